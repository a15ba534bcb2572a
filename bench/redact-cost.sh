#!/usr/bin/env bash
# What quavix-redact costs, beside quavix-decode on the same sound:
#  1. the CPU time to redact the 10-minute 8 kHz mono file of bench/decode-e2e.sh (3000 keys)
#     to a file, against quavix-decode's on the same file, measured in turns (at most 2x wanted);
#     the keys quavix-decode finds in the output (none wanted);
#  2. the stream at 48000 Hz stereo: the CPU of `quavix-redact --rate 48000 --channels 2 - -`
#     over a minute of sound, as a share of one core over the sound's length (below 1 % wanted);
#  3. the stream's delay, measured: 8 kHz samples written in 10 ms pieces at the pace of the
#     sound, the time from writing each piece to reading it back (the look-ahead, 70 ms at the
#     default guard, plus what the pipe and the scheduler add).
# CPU: user + system time of the program itself, averaged over LOOPS runs, the least of RUNS.
#
# Usage: bench/redact-cost.sh [build-dir]   (default build/release; configured and built as needed)
#        RUNS (default 5) and LOOPS (default 3) set the repeat counts.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/cpu-time.sh
build="${1:-build/release}"
runs="${RUNS:-5}"
loops="${LOOPS:-3}"
py=/usr/bin/python3

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" -j2 --target quavix-decode quavix-redact quavix-dtmf-gen >/dev/null

work="$build/bench"
mkdir -p "$work"
file="$work/decode-e2e.wav" # the same file as bench/decode-e2e.sh
if [ ! -f "$file" ]; then
  "$build/bin/quavix-dtmf-gen" --random 3000 --seconds 600 --noise-dbfs -40 --seed 42 "$file" >"$work/decode-e2e.keys"
fi
decode="$build/bin/quavix-decode"
redact="$build/bin/quavix-redact"
out="$work/redact-cost-out.wav"

echo "== 10-minute 8 kHz mono file, 3000 keys: redact to a file against decode, in turns (load $(load))"
dec="" red=""
for _ in $(seq 1 "$runs"); do
  dec="$(least "$(cpu_once "$decode" "$file")" "$dec")"
  red="$(least "$(cpu_once "$redact" "$file" "$out")" "$red")"
done
spans=$("$redact" "$file" "$out" | wc -l)
left=$("$decode" "$out" | wc -l)
printf '%-34s %8s\n' "quavix-decode (CPU s)" "$dec" "quavix-redact IN OUT (CPU s)" "$red"
echo "redact / decode CPU: $(ratio "$red" "$dec") (at most 2 wanted); $spans spans masked," \
     "$("$decode" "$file" | wc -l) keys before, $left after"

echo
echo "== the stream at 48000 Hz stereo, 60 s of sound with keys (load $(load))"
stream="$work/redact-stream-48k.wav"
if [ ! -f "$stream" ]; then
  "$build/bin/quavix-dtmf-gen" --rate 48000 --channels 2 --random 100 --seconds 60 --noise-dbfs -40 --seed 9 \
    "$stream" >/dev/null
fi
raw="$work/redact-stream-48k.raw"
[ -f "$raw" ] || tail -c +45 "$stream" >"$raw"
best=""
for _ in $(seq 1 "$runs"); do
  t="$(cpu_average "$loops" "$raw" "$redact" --rate 48000 --channels 2 - -)"
  best="$(least "$t" "$best")"
done
echo "CPU $best s for 60 s of sound: $(awk -v t="$best" 'BEGIN { printf "%.3f", 100 * t / 60 }') % of a core" \
     "(below 1 % wanted)"

echo
echo "== the stream's delay: 8 kHz mono in 10 ms pieces at the pace of the sound, 5 s (load $(load))"
"$py" - "$redact" <<'PY'
import os, subprocess, sys, threading, time
redact = sys.argv[1]
rate, piece_ms, seconds = 8000, 10, 5
piece = rate * piece_ms // 1000 * 2
proc = subprocess.Popen([redact, "--rate", str(rate), "--channels", "1", "-", "-"], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
written = []  # (end byte, time)
def write():
    start = time.monotonic()
    for i in range(seconds * 1000 // piece_ms):
        time.sleep(max(0.0, start + i * piece_ms / 1000 - time.monotonic()))
        proc.stdin.write(b"\0" * piece)
        written.append(((i + 1) * piece, time.monotonic()))
    proc.stdin.close()
threading.Thread(target=write).start()
delays, got = [], 0
while True:
    data = proc.stdout.read1(65536) if hasattr(proc.stdout, "read1") else os.read(proc.stdout.fileno(), 65536)
    if not data:
        break
    got += len(data)
    now = time.monotonic()
    delays += [now - t for end, t in list(written) if end <= got and end > got - len(data)]
proc.wait()
delays = sorted(d * 1000 for d in delays[: len(delays) - 8])  # the last pieces leave at the end of the input
print(f"{got} bytes out for {seconds * rate * 2} in; delay from writing a piece to reading it back: "
      f"median {delays[len(delays) // 2]:.1f} ms, 95th percentile {delays[int(len(delays) * 0.95)]:.1f} ms "
      f"(look-ahead 70 ms at the default guard, at most 100 ms)")
PY
echo "load average at the end: $(load)"
