#!/usr/bin/env bash
# End-to-end speed: the CPU time quavix-decode takes for a 10-minute 8 kHz mono file with 3000
# keys (start-up, reading and conversion included), side by side with spandsp's DTMF receiver
# decoding the same file. Best of several runs of user + system time.
#
# Usage: bench/decode-e2e.sh [build-dir]   (default build/release; configured and built as needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
runs="${RUNS:-7}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" -j2 --target quavix-decode quavix-dtmf-gen >/dev/null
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

# cpu_seconds CMD...: the least user + system time of $runs runs, in seconds.
cpu_seconds() {
  local best="" t
  for _ in $(seq 1 "$runs"); do
    t=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$t"; fi
  done
  echo "$best"
}

# found KEYS: how many keys were found, and whether they are exactly the keys written.
found() {
  if [ "$1" = "$truth" ]; then echo "${#1} keys, all as written"; else echo "${#1} keys, differing from the ${#truth} written"; fi
}

quavix_keys="$("$build/bin/quavix-decode" "$file" | awk '{ printf "%s", $2 }')"
printf '%-34s %8s  %s\n' "decoder" "CPU s" "result"
for kernel in auto baseline plain; do
  if "$build/bin/quavix-decode" --kernel "$kernel" --help >/dev/null 2>&1; then
    printf '%-34s %8s  %s\n' "quavix-decode --kernel $kernel" "$(cpu_seconds "$build/bin/quavix-decode" --kernel "$kernel" "$file")" "$(found "$quavix_keys")"
  fi
done
if cmake --build "$build" -j2 --target bench_validator_decode >/dev/null 2>&1; then
  validator_keys="$("$build/bin/bench_validator_decode" "$file")"
  printf '%-34s %8s  %s\n' "key validator alone" "$(cpu_seconds "$build/bin/bench_validator_decode" "$file")" "$(found "$validator_keys")"
fi
if [ "$have_spandsp" = 1 ]; then
  spandsp_keys="$("$build/bin/bench_spandsp_decode" "$file")"
  printf '%-34s %8s  %s\n' "spandsp dtmf_rx" "$(cpu_seconds "$build/bin/bench_spandsp_decode" "$file")" "$(found "$spandsp_keys")"
else
  echo "spandsp not found (libspandsp-dev): no comparison"
fi
