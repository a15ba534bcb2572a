#!/usr/bin/env bash
# Quality of the key validator beside the detector's own decisions, spandsp's dtmf_rx and
# multimon-ng: sweeps over generated keys (among them the same key pressed again soon after,
# beside a line's echo copy of a key) and false keys per minute on generated speech
# (espeak-ng, several languages and voices), music (MIDI chords and melodies rendered by
# fluidsynth) and noise. Prints a Markdown table.
#
# --holdout: false keys only, on a second set never used for tuning: other voices, languages
# and texts, other instruments and melodies.
#
# Usage: bench/score-validator.sh [--holdout] [build-dir]   (default build/release; configured and built as needed)
#        QUAVIX_VALIDATOR_MATERIAL_ONLY=1 makes the material and stops (bench/score-redact.sh uses its music).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/talk-off-material.sh
holdout=""
if [ "${1:-}" = "--holdout" ]; then
  holdout=1
  shift
fi
build="${1:-build/release}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
[ "${QUAVIX_VALIDATOR_MATERIAL_ONLY:-}" = 1 ] || cmake --build "$build" -j2 --target bench_validator_score >/dev/null

material="$build/bench/score-material"
[ -z "$holdout" ] || material="$build/bench/score-holdout"
mkdir -p "$material"

talk_off_material "$material" ${holdout:+--holdout}

[ "${QUAVIX_VALIDATOR_MATERIAL_ONLY:-}" = 1 ] && exit 0
"$build/bin/bench_validator_score" ${holdout:+--talk-off} "$material"
