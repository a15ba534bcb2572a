#!/usr/bin/env bash
# The key masker on the material of bench/score-paths.sh: the call with its keys sent through
# every path (phone codecs, line echo, rooms, a phone's speaker, keys under a voice at several
# speech-to-key ratios), masked by the library as quavix-redact masks a file, then decoded by
# quavix's validated and plain rules, spandsp's dtmf_rx and multimon-ng. Per path: the keys each
# finds in the keyed stretches before masking and after it (keys left, goal 0), and the share of
# non-key audio masked on the talk-off material through the path (the call's speech without its
# keys, and music; goal at most 2 % each).
#
# Usage: bench/score-redact.sh [build-dir] [path-name...]   (default build/release, every path)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
shift || true
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" -j2 --target bench_redact_score >/dev/null
# the music of bench/score-validator.sh's talk-off material, through the paths as well
ls "$build"/bench/score-material/music-*-8000.raw >/dev/null 2>&1 ||
  QUAVIX_VALIDATOR_MATERIAL_ONLY=1 bench/score-validator.sh "$build"
QUAVIX_PATHS_MATERIAL_ONLY=1 bench/score-paths.sh "$build" "$@"
if [ $# -eq 0 ]; then
  mapfile -t paths < <(ls "$build/bench/path-material/paths")
  set -- "${paths[@]}"
fi
"$build/bin/bench_redact_score" "$build/bench/path-material" "$@"
