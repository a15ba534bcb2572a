#!/usr/bin/env bash
# The Dask scan's overhead: an archive of one-minute recordings decoded by a cluster of two
# dask-worker processes (one thread each) on this machine, against quavix-decode -j 2 on the
# same files. Both write the same JSON Lines (checked). Prints the wall time of each run, the
# ratio of the wall times and the throughput per core (seconds of audio per second of
# one core's time).
#
# Usage: bench/python-dask.sh [BUILD_DIR] [FILES] [ROUNDS]   (build/release, 400, 3)
# Needs the build's quavix-decode, quavix-play and Python package, Debian's python3 with
# python3-distributed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
files="${2:-400}"
rounds="${3:-3}"
bin="$build/bin"
python=/usr/bin/python3
export PYTHONPATH="$PWD/$build/python${PYTHONPATH:+:$PYTHONPATH}"
for needed in "$bin/quavix-decode" "$bin/quavix-play" "$build/python/quavix/__init__.py"; do
  [ -e "$needed" ] || { echo "python-dask: $needed is missing: build $build first" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
# The workers go before the scheduler (a worker whose scheduler is gone first may hang in its
# close), and whatever has not gone after five seconds is killed.
cleanup() {
  local group pid
  for group in "${pids[*]:1}" "${pids[0]:-}"; do
    for pid in $group; do kill -TERM "$pid" 2>/dev/null || true; done
    for _ in $(seq 1 50); do
      local alive=0
      for pid in $group; do kill -0 "$pid" 2>/dev/null && alive=1; done
      [ "$alive" = 0 ] && break
      sleep 0.1
    done
    for pid in $group; do kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Twenty distinct one-minute calls at 8000 Hz (20 keys, one every 3 s), copied to make the archive.
echo "== making $files one-minute files in $work"
keys=(0123456789ABCD*#0123 5551234567890#*ABCD 9876543210DCBA#*9876 1593572468*#0ABCD13)
for i in $(seq 0 19); do
  k=${keys[$((i % 4))]}
  "$bin/quavix-play" --keys "${k:$((i % 5))}${k:0:$((i % 5))}" --tone-ms $((60 + i)) --gap-ms $((2940 - i)) \
    --level-db -$((8 + i)) --write "$work/base-$i.wav"
done
for n in $(seq 1 "$files"); do
  cp "$work/base-$((n % 20)).wav" "$work/call-$n.wav"
  echo "$work/call-$n.wav"
done >"$work/list"
audio_seconds=$("$python" - "$work/list" <<'EOF'
import sys, wave
total = 0.0
for name in open(sys.argv[1]).read().split():
    with wave.open(name) as w:
        total += w.getnframes() / w.getframerate()
print(f"{total:.0f}")
EOF
)
echo "   $audio_seconds s of audio"

echo "== starting dask-scheduler and two dask-worker processes on 127.0.0.1"
dask-scheduler --host 127.0.0.1 --port 0 --dashboard-address :0 --scheduler-file "$work/scheduler.json" \
  >"$work/cluster.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 600); do [ -s "$work/scheduler.json" ] && break; sleep 0.1; done
for _ in 1 2; do
  dask-worker --scheduler-file "$work/scheduler.json" --host 127.0.0.1 --nthreads 1 --no-nanny \
    --no-dashboard --local-directory "$work" >>"$work/cluster.log" 2>&1 &
  pids+=($!)
done
address=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["address"])' "$work/scheduler.json")
"$python" -c 'import sys, distributed; distributed.Client(sys.argv[1]).wait_for_workers(2, timeout=120)' "$address"

# One timed run: its wall time (the scan's work is in the workers, so its own CPU says little).
timed() { # LABEL COMMAND...
  local label=$1
  shift
  /usr/bin/time -f "%e" -o "$work/time" "$@"
  echo "$label $(cat "$work/time")" >>"$work/times"
}

: >"$work/times"
for r in $(seq 1 "$rounds"); do
  echo "== round $r"
  timed decode "$bin/quavix-decode" -j 2 --json --files-from "$work/list" >"$work/decode.jsonl"
  timed scan "$python" -m quavix.scan --scheduler "$address" --files-from "$work/list" --out "$work/scan.jsonl"
  cmp -s "$work/decode.jsonl" "$work/scan.jsonl" ||
    { echo "python-dask: the scan's lines differ from quavix-decode's" >&2; exit 1; }
done
# The same scan from a program that already has its client (a notebook): without the start of a
# Python process, its imports (distributed, pandas: seconds) and its connection.
"$python" - "$address" "$work/list" "$rounds" >>"$work/times" <<'EOF'
import sys, time
import distributed, pandas, quavix.dask
client = distributed.Client(sys.argv[1])
paths = open(sys.argv[2]).read().split()
for _ in range(int(sys.argv[3])):
    start = time.perf_counter()
    table = quavix.dask.scan(paths, client)
    print("client", f"{time.perf_counter() - start:.2f}")
assert table["error"].isna().all()
client.close()
EOF

echo "== results: median wall time of $rounds rounds"
"$python" - "$work/times" "$audio_seconds" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
audio = float(sys.argv[2])
kinds = (("decode", "quavix-decode -j 2"), ("scan", "python3 -m quavix.scan"), ("client", "quavix.dask.scan(client)"))
wall = {k: statistics.median(float(r[1]) for r in rows if r[0] == k) for k, _ in kinds}
for k, label in kinds:
    print(f"{label:26} wall {wall[k]:7.2f} s {audio / wall[k]:8.0f} s of audio per s,"
          f" {audio / wall[k] / 2:7.0f} per core")
print(f"overhead: wall / quavix-decode's: the command {wall['scan'] / wall['decode']:.2f},"
      f" a program with its client {wall['client'] / wall['decode']:.2f}")
EOF
