#!/usr/bin/env bash
# End-to-end speed of quavix-decode (start-up, reading and conversion included):
#  1. the CPU time for a 10-minute 8 kHz mono file with 3000 keys, in the default (validated)
#     mode and with --raw, side by side with spandsp's DTMF receiver on the same file;
#  2. the same sound as a G.711 mu-law WAV (through libsndfile) against 16-bit PCM;
#  3. the wall time of 40 copies of a 1-minute file with the default -j against -j 1.
# CPU: the best of several runs of user + system time; wall: the best of a few runs.
#
# Usage: bench/decode-e2e.sh [build-dir]   (default build/release; configured and built as needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
runs="${RUNS:-7}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" -j2 --target quavix-decode quavix-play quavix-dtmf-gen >/dev/null
have_spandsp=0
if cmake --build "$build" -j2 --target bench_spandsp_decode >/dev/null 2>&1; then
  have_spandsp=1
fi

work="$build/bench"
mkdir -p "$work"
file="$work/decode-e2e.wav"
if [ ! -f "$file" ]; then
  "$build/bin/quavix-dtmf-gen" --random 3000 --seconds 600 --noise-dbfs -40 --seed 42 "$file" >"$work/decode-e2e.keys"
fi
truth="$(cat "$work/decode-e2e.keys")"
mulaw="$work/decode-e2e-mulaw.wav"
if [ ! -f "$mulaw" ]; then
  sox "$file" -e mu-law "$mulaw"
fi
decode="$build/bin/quavix-decode"

# cpu_seconds CMD...: the least user + system time of $runs runs, in seconds.
cpu_seconds() {
  local best="" t
  for _ in $(seq 1 "$runs"); do
    t=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$t"; fi
  done
  echo "$best"
}

# wall_seconds CMD...: the least elapsed time of 3 runs, in seconds.
wall_seconds() {
  local best="" t
  for _ in 1 2 3; do
    t=$( { TIMEFORMAT='%3R'; time "$@" >/dev/null 2>&1; } 2>&1)
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$t"; fi
  done
  echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# found KEYS: how many keys were found, and whether they are exactly the keys written.
found() {
  if [ "$1" = "$truth" ]; then echo "${#1} keys, all as written"; else echo "${#1} keys, differing from the ${#truth} written"; fi
}

row() { printf '%-40s %8s  %s\n' "$1" "$2" "$3"; }

echo "== 10-minute 8 kHz mono file, 3000 keys, noise at -40 dBFS"
row "decoder" "CPU s" "result"
validated_keys="$("$decode" "$file" | awk '{ printf "%s", $2 }')"
validated="$(cpu_seconds "$decode" "$file")"
row "quavix-decode (validated)" "$validated" "$(found "$validated_keys")"
raw_keys="$("$decode" --raw "$file" | awk '{ printf "%s", $2 }')"
raw=""
for kernel in auto baseline plain; do
  if "$decode" --kernel "$kernel" --help >/dev/null 2>&1; then
    t="$(cpu_seconds "$decode" --raw --kernel "$kernel" "$file")"
    [ -n "$raw" ] || raw="$t"
    row "quavix-decode --raw --kernel $kernel" "$t" "$(found "$raw_keys")"
  fi
done
if cmake --build "$build" -j2 --target bench_validator_decode >/dev/null 2>&1; then
  validator_keys="$("$build/bin/bench_validator_decode" "$file")"
  row "key validator alone" "$(cpu_seconds "$build/bin/bench_validator_decode" "$file")" "$(found "$validator_keys")"
fi
if [ "$have_spandsp" = 1 ]; then
  spandsp_keys="$("$build/bin/bench_spandsp_decode" "$file")"
  spandsp="$(cpu_seconds "$build/bin/bench_spandsp_decode" "$file")"
  row "spandsp dtmf_rx" "$spandsp" "$(found "$spandsp_keys")"
  echo "validated / spandsp: $(ratio "$validated" "$spandsp") (at most 0.5 wanted);" \
       "raw / spandsp: $(ratio "$raw" "$spandsp")"
else
  echo "spandsp not found (libspandsp-dev): no comparison"
fi

echo
echo "== the same sound as a mu-law WAV (libsndfile) against 16-bit PCM"
mulaw_validated="$(cpu_seconds "$decode" "$mulaw")"
mulaw_raw="$(cpu_seconds "$decode" --raw "$mulaw")"
row "quavix-decode mu-law (validated)" "$mulaw_validated" "$(found "$("$decode" "$mulaw" | awk '{ printf "%s", $2 }')")"
row "quavix-decode --raw mu-law" "$mulaw_raw" "$(found "$("$decode" --raw "$mulaw" | awk '{ printf "%s", $2 }')")"
echo "mu-law / PCM CPU: validated $(ratio "$mulaw_validated" "$validated"), raw $(ratio "$mulaw_raw" "$raw") (at most 1.3 wanted)"

echo
echo "== 40 copies of a 1-minute file: default -j ($(nproc) cores) against -j 1"
batch="$work/batch"
if [ ! -f "$batch/copy-40.wav" ]; then
  mkdir -p "$batch"
  "$build/bin/quavix-dtmf-gen" --random 300 --seconds 60 --noise-dbfs -40 --seed 7 "$batch/one.wav" >/dev/null
  for i in $(seq 1 40); do cp "$batch/one.wav" "$batch/copy-$i.wav"; done
fi
copies=("$batch"/copy-*.wav)
one_job="$(wall_seconds "$decode" -j 1 "${copies[@]}")"
all_jobs="$(wall_seconds "$decode" "${copies[@]}")"
row "quavix-decode -j 1 (wall s)" "$one_job" "$("$decode" -j 1 "${copies[@]}" | wc -l) presses"
row "quavix-decode (wall s)" "$all_jobs" "$("$decode" "${copies[@]}" | wc -l) presses"
echo "default -j / -j 1 wall time: $(ratio "$all_jobs" "$one_job") (at most 0.6 wanted)"
