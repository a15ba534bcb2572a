#!/usr/bin/env bash
# quavixdetect beside GStreamer's dtmfdetect (gst-plugins-bad, over spandsp) on the same stream:
# 8 kHz mono S16LE, the only format dtmfdetect takes. For each element (and quavixdetect's plain
# rule):
#  - CPU seconds per minute of audio on a 10-minute file of 3000 keys (the one of
#    bench/decode-e2e.sh), the same pipeline without a detector subtracted, and the keys found;
#  - keys found on the talk-off material of bench/score-validator.sh (speech and music at 8 kHz,
#    without a key: every key found is false).
# CPU: user + system of the gst-launch-1.0 process, averaged over LOOPS runs, the least of RUNS.
#
# Usage: bench/gst-detect.sh [build-dir]   (default build/release; configured and built as needed)
#        RUNS (default 3) and LOOPS (default 1) set the repeat counts.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/cpu-time.sh
source bench/lib/talk-off-material.sh
build="${1:-build/release}"
runs="${RUNS:-3}"
loops="${LOOPS:-1}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" -j2 --target gstquavix quavix-dtmf-gen >/dev/null
work="$build/bench"
mkdir -p "$work"
export GST_PLUGIN_PATH="$build/gst" GST_REGISTRY="$work/gst-registry.bin"
rm -f "$GST_REGISTRY"
if ! gst-inspect-1.0 dtmfdetect >/dev/null 2>&1; then
  echo "dtmfdetect is missing: apt-get install gstreamer1.0-plugins-bad (scripts/install-deps.sh)" >&2
  exit 2
fi

file="$work/decode-e2e.wav"
if [ ! -f "$file" ]; then
  "$build/bin/quavix-dtmf-gen" --random 3000 --seconds 600 --noise-dbfs -40 --seed 42 "$file" >"$work/decode-e2e.keys"
fi
truth="$(cat "$work/decode-e2e.keys")"
material="$build/bench/score-material"
talk_off_material "$material"
talk_off="$work/talk-off-8000.raw"
cat "$material"/speech-*-8000.raw "$material"/music-*-8000.raw >"$talk_off"
talk_off_minutes=$(awk -v b="$(stat -c %s "$talk_off")" 'BEGIN { printf "%.1f", b / 2 / 8000 / 60 }')

mono="audio/x-raw,format=S16LE,rate=8000,channels=1"
from_file=(filesrc "location=$file" ! wavparse ! audioconvert ! audioresample ! "$mono")
from_talk_off=(filesrc "location=$talk_off" ! rawaudioparse format=pcm pcm-format=s16le sample-rate=8000
               num-channels=1 ! "$mono")

# keys SOURCE-ARRAY-NAME ELEMENT...: the keys the element's dtmf-event messages give, in order.
keys() {
  local -n source="$1"
  shift
  gst-launch-1.0 -m "${source[@]}" ! "$@" ! fakesink |
    sed -n 's/.*dtmf-event, type=(int)1, number=(int)\([0-9]*\),.*/\1/p' |
    awk '{ printf "%s", substr("0123456789*#ABCD", $1 + 1, 1) }'
}

# per_minute SECONDS: CPU seconds per minute of the 10-minute file, less the bare pipeline's.
per_minute() { awk -v t="$1" -v b="$bare" 'BEGIN { printf "%.4f", (t - b) / 10 }'; }

found() {
  if [ "$1" = "$truth" ]; then echo "${#1} of ${#truth}, all as written"; else echo "${#1}, differing from the ${#truth} written"; fi
}

row() { printf '%-30s %14s  %-32s %s\n' "$1" "$2" "$3" "$4"; }

bare="$(cpu_seconds gst-launch-1.0 -q "${from_file[@]}" ! fakesink)"
echo "== 8 kHz mono S16LE: 10 minutes, 3000 keys, noise at -40 dBFS; talk-off: $talk_off_minutes minutes of" \
     "speech and music (load $(load)); the pipeline alone: $bare s"
row "element" "CPU s / min" "keys found" "false keys on talk-off"
for element in "quavixdetect" "quavixdetect rule=plain" "dtmfdetect"; do
  read -r -a e <<<"$element"
  t="$(cpu_seconds gst-launch-1.0 -q "${from_file[@]}" ! "${e[@]}" ! fakesink)"
  row "$element" "$(per_minute "$t")" "$(found "$(keys from_file "${e[@]}")")" "$(keys from_talk_off "${e[@]}" | wc -c)"
done
