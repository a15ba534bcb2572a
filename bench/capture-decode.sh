#!/usr/bin/env bash
# Decoding a capture of many calls: quavix-decode beside `tcpdump -r CAPTURE -w /dev/null` (which
# only reads and writes the packets), measured in turns in one run; MB/s; peak memory of a
# 60 s and a 20 s capture of the same calls (memory follows the calls alive, not the length);
# the keys found against those written; and what `tshark -Y rtpevent` lists beside Quavix.
# The capture (100 calls of 60 s, G.711 both ways, keys in the audio and as telephone-events)
# is generated under the build folder, not committed.
#
# Usage: bench/capture-decode.sh [build-dir]   (default build/release; configured and built as needed)
#        CALLS (100), SECONDS_PER_CALL (60), RUNS (3) set the capture and the repeat count.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
calls="${CALLS:-100}"
seconds="${SECONDS_PER_CALL:-60}"
runs="${RUNS:-3}"
for tool in tcpdump tshark /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "capture-decode: $tool is needed (scripts/install-deps.sh)" >&2; exit 1; }
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" -j2 --target quavix-decode quavix-capture-gen >/dev/null
work="$build/bench"
mkdir -p "$work"
capture="$work/calls-${calls}x${seconds}.pcap"
short="$work/calls-${calls}x20.pcap"
[ -f "$capture" ] || "$build/bin/quavix-capture-gen" --calls "$calls" --seconds "$seconds" "$capture" >"$capture.keys"
[ -f "$short" ] || "$build/bin/quavix-capture-gen" --calls "$calls" --seconds 20 "$short" >"$short.keys"
decode="$build/bin/quavix-decode"

# cpu CMD...: user + system seconds of the program itself (os.wait4's usage of the child).
cpu() {
  python3 - "$@" <<'PY'
import os, subprocess, sys
proc = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, _, usage = os.wait4(proc.pid, 0)
print(f"{usage.ru_utime + usage.ru_stime:.3f}", end="")
PY
}
peak_kb() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

bytes=$(stat -c %s "$capture")
mb=$(python3 -c "print(f'{$bytes / 1e6:.1f}')")
echo "capture: $capture, $mb MB, $calls calls of $seconds s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
best_q=""; best_t=""
for i in $(seq 1 "$runs"); do
  q=$(cpu "$decode" "$capture"); t=$(cpu tcpdump -r "$capture" -w /dev/null)
  echo "  run $i: quavix-decode $q s CPU, tcpdump $t s CPU"
  best_q=$(python3 -c "print(min(x for x in [$q, ${best_q:-1e9}]))")
  best_t=$(python3 -c "print(min(x for x in [$t, ${best_t:-1e9}]))")
done
python3 - "$best_q" "$best_t" "$bytes" <<'PY'
import sys
q, t, b = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
print(f"least CPU: quavix-decode {q:.3f} s, tcpdump {t:.3f} s, ratio {q / t:.2f}; quavix-decode {b / 1e6 / q:.0f} MB/s of CPU")
PY
echo "peak memory: $(peak_kb "$decode" "$capture") KB for ${seconds} s calls, $(peak_kb "$decode" "$short") KB for 20 s calls; tcpdump $(peak_kb tcpdump -r "$capture" -w /dev/null) KB"

"$decode" "$capture" >"$work/capture.out"
tones=$(grep -vc '\[event\]' "$work/capture.out" || true)
events=$(grep -c '\[event\]' "$work/capture.out" || true)
echo "written: $(cat "$capture.keys"); quavix-decode: $tones tone keys, $events event keys"
# tshark: each telephone-event is one (source, RTP timestamp) with its end packets.
tshark -r "$capture" -Y rtpevent -T fields -e ip.src -e rtp.ssrc -e rtp.timestamp -e rtpevent.event_id \
    -e rtpevent.end_of_event 2>/dev/null >"$work/tshark-events.txt" || true
echo "tshark -Y rtpevent: $(wc -l <"$work/tshark-events.txt") packets, $(cut -f1-3 "$work/tshark-events.txt" | sort -u | wc -l) events"

# The small captures the fuzz seeds hold (VLAN, SLL, SLL2, raw IP, IPv6; events with and
# without SDP): the events tshark lists beside those quavix-decode prints.
for seed in tests/fuzz/corpus/capture/*; do
  # (tshark fails on a cut capture after listing what it read: its status is not ours)
  listed=$( (tshark -r "$seed" -Y rtpevent -T fields -e rtp.ssrc -e rtp.timestamp 2>/dev/null || true) | sort -u | wc -l)
  # Without SDP tshark needs telling: RTP by its looks, and the event's payload type (one).
  for type in 101 96; do
    told=$( (tshark -o rtp.heuristic_rtp:TRUE -o rtpevent.event_payload_type_value:$type -r "$seed" -Y rtpevent \
        -T fields -e rtp.ssrc -e rtp.timestamp 2>/dev/null || true) | sort -u | wc -l)
    if [ "$told" -gt 0 ]; then break; fi
  done
  printed=$("$decode" "$seed" 2>/dev/null | grep -c '\[event\]' || true)
  echo "  $(basename "$seed"): tshark -Y rtpevent $listed events ($told with RTP by its looks and PT $type told), quavix-decode $printed"
done
