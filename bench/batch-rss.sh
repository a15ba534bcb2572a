#!/usr/bin/env bash
# Memory of a batch with --events on long files: the maximum resident set size of quavix-decode
# (/usr/bin/time -v) for a batch of 10 and of 200 files, the first file four times as long as
# the others, so that the workers finish the later files while the first is still decoding.
# Flat figures mean the workers' run-ahead is bounded; before that bound, every finished file's
# text was held until the first one was printed.
#
# Usage: bench/batch-rss.sh [build-dir] [minutes per file] [jobs]
#        (defaults: build/release, 2 minutes, 4 jobs; the build is configured and built as needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
minutes="${2:-2}"
jobs="${3:-4}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" -j2 --target quavix-decode quavix-play >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A key every 120 ms with no gap between the tones: a minute is 500 keys.
keys="$(printf '1234567890ABCD*#%.0s' $(seq 1 $((minutes * 500 / 16 + 1))))"
"$build/bin/quavix-play" --keys "$keys" --tone-ms 100 --gap-ms 20 --write "$work/long.wav"
sox "$work/long.wav" "$work/long.wav" "$work/long.wav" "$work/long.wav" "$work/first.wav"

for count in 10 200; do
  files=("$work/first.wav")
  for i in $(seq 2 "$count"); do
    ln -sf "$work/long.wav" "$work/file-$i.wav"
    files+=("$work/file-$i.wav")
  done
  rss="$( { /usr/bin/time -v "$build/bin/quavix-decode" -j "$jobs" --events "${files[@]}" >/dev/null; } 2>&1 |
    sed -n 's/.*Maximum resident set size (kbytes): //p')"
  echo "$count files of $minutes min (the first $((4 * minutes)) min), -j $jobs, --events: max RSS ${rss} kB"
done
