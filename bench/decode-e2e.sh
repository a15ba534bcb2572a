#!/usr/bin/env bash
# End-to-end speed of quavix-decode (start-up, reading and conversion included):
#  1. the CPU time for a 10-minute 8 kHz mono file with 3000 keys, in the default (validated)
#     mode and with --raw, side by side with spandsp's DTMF receiver on the same file;
#  2. the same sound as a G.711 mu-law WAV against 16-bit PCM;
#  3. the wall time of 40 copies of a 1-minute file with the default -j against -j 1.
# CPU: user + system time, averaged over LOOPS runs back to back (a single run of ~20 ms is
# within a millisecond or two of the clock's resolution), the least of RUNS such averages.
# Wall: the least of WALL_RUNS runs. Each pair compared in a ratio is measured in turns, so that
# other work on the machine weighs on both sides alike; the load average is printed beside.
#
# Usage: bench/decode-e2e.sh [build-dir]   (default build/release; configured and built as needed)
#        RUNS (default 7), LOOPS (default 5) and WALL_RUNS (default 15) set the repeat counts.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/cpu-time.sh
build="${1:-build/release}"
runs="${RUNS:-7}"
loops="${LOOPS:-5}"
wall_runs="${WALL_RUNS:-15}"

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

# wall_once CMD...: elapsed seconds of one run.
wall_once() {
  { TIMEFORMAT='%3R'; time "$@" >/dev/null 2>&1; } 2>&1
}

# found KEYS: how many keys were found, and whether they are exactly the keys written.
found() {
  if [ "$1" = "$truth" ]; then echo "${#1} keys, all as written"; else echo "${#1} keys, differing from the ${#truth} written"; fi
}

row() { printf '%-40s %8s  %s\n' "$1" "$2" "$3"; }

echo "== 10-minute 8 kHz mono file, 3000 keys, noise at -40 dBFS (load $(load))"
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
echo "== the same sound as a mu-law WAV against 16-bit PCM, measured in turns (load $(load))"
row "decoder" "CPU s" "result"
pcm_v="" mulaw_v="" pcm_r="" mulaw_r=""
for _ in $(seq 1 "$runs"); do
  pcm_v="$(least "$(cpu_once "$decode" "$file")" "$pcm_v")"
  mulaw_v="$(least "$(cpu_once "$decode" "$mulaw")" "$mulaw_v")"
  pcm_r="$(least "$(cpu_once "$decode" --raw "$file")" "$pcm_r")"
  mulaw_r="$(least "$(cpu_once "$decode" --raw "$mulaw")" "$mulaw_r")"
done
row "quavix-decode PCM (validated)" "$pcm_v" "$(found "$validated_keys")"
row "quavix-decode mu-law (validated)" "$mulaw_v" "$(found "$("$decode" "$mulaw" | awk '{ printf "%s", $2 }')")"
row "quavix-decode --raw PCM" "$pcm_r" "$(found "$raw_keys")"
row "quavix-decode --raw mu-law" "$mulaw_r" "$(found "$("$decode" --raw "$mulaw" | awk '{ printf "%s", $2 }')")"
echo "mu-law / PCM CPU: validated $(ratio "$mulaw_v" "$pcm_v"), raw $(ratio "$mulaw_r" "$pcm_r") (at most 1.3 wanted)"

echo
echo "== 40 copies of a 1-minute file: default -j ($(nproc) cores) against -j 1, in turns (load $(load))"
batch="$work/batch"
if [ ! -f "$batch/copy-40.wav" ]; then
  mkdir -p "$batch"
  "$build/bin/quavix-dtmf-gen" --random 300 --seconds 60 --noise-dbfs -40 --seed 7 "$batch/one.wav" >/dev/null
  for i in $(seq 1 40); do cp "$batch/one.wav" "$batch/copy-$i.wav"; done
fi
copies=("$batch"/copy-*.wav)
one_job="" all_jobs=""
for _ in $(seq 1 "$wall_runs"); do
  one_job="$(least "$(wall_once "$decode" -j 1 "${copies[@]}")" "$one_job")"
  all_jobs="$(least "$(wall_once "$decode" "${copies[@]}")" "$all_jobs")"
done
row "quavix-decode -j 1 (wall s)" "$one_job" "$("$decode" -j 1 "${copies[@]}" | wc -l) presses"
row "quavix-decode (wall s)" "$all_jobs" "$("$decode" "${copies[@]}" | wc -l) presses"
echo "default -j / -j 1 wall time: $(ratio "$all_jobs" "$one_job") (at most 0.6 wanted)"
echo "load average at the end: $(load)"
