#!/usr/bin/env bash
# What crafted inputs cost: peak memory (maximum resident set size, /usr/bin/time -v) and CPU
# (user + system) of the tools on a few bytes that claim huge counts. Each must stay under
# 100 MB and a second of CPU whatever it claims:
#   - a 262 KB WAV of 8-bit PCM whose header says 65535 channels, given to quavix-redact and to
#     quavix-decode --each-channel (refused with one line, status 2);
#   - a 44-byte stream header of 65535 channels and 200 KB of zeros on quavix-redact's standard
#     input (refused the same way);
#   - a 7 MB capture of 100 000 RTP streams of one packet each, all at one moment (decoded
#     within the limit on streams alive at once, with one warning);
#   - a capture of one stream whose timestamp leaps 60 s at each of 200 packets (each leap a new
#     segment rather than a minute of silence for the validator).
# The inputs are made here (python3) under the build folder's bench/, not committed.
#
# Usage: bench/reader-bounds.sh [build-dir]   (default build/release; configured and built as
#        needed; NO_BUILD=1 takes the programs in build-dir/bin as they are)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
command -v /usr/bin/time >/dev/null || { echo "reader-bounds: /usr/bin/time is needed (apt-get install time)" >&2; exit 1; }

if [ -z "${NO_BUILD:-}" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset release -B "$build" >/dev/null
  fi
  cmake --build "$build" -j2 --target quavix-decode quavix-redact >/dev/null
fi
work="$build/bench/reader-bounds"
mkdir -p "$work"

python3 - "$work" <<'PY'
import struct, sys, os
work = sys.argv[1]

def wav_header(channels, bits, data_size):
    align = channels * bits // 8
    fmt = struct.pack('<HHIIHH', 1, channels, 8000, 8000 * align, align, bits)
    return (b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + data_size) + b'WAVE' +
            b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', data_size))

# 4 frames of 65535 channels of 8-bit PCM: 262 KB.
data = bytes([0x80]) * (65535 * 4)
with open(os.path.join(work, 'channels-65535.wav'), 'wb') as f:
    f.write(wav_header(65535, 8, len(data)) + data)
# A streamed header (sizes unknown) and 200 KB of zeros.
with open(os.path.join(work, 'channels-65535.stream'), 'wb') as f:
    h = bytearray(wav_header(65535, 8, 0))
    h[4:8] = h[40:44] = b'\xff\xff\xff\xff'
    f.write(bytes(h) + bytes(200 * 1024))

def pcap(path, packets):
    with open(path, 'wb') as f:
        f.write(struct.pack('<IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))  # Ethernet
        for sec, usec, src_port, seq, ts, ssrc, payload in packets:
            rtp = struct.pack('>BBHII', 0x80, 0, seq, ts, ssrc) + payload
            udp = struct.pack('>HHHH', src_port, 40002, 8 + len(rtp), 0) + rtp
            ip = struct.pack('>BBHHHBBH4s4s', 0x45, 0, 20 + len(udp), 0, 0x4000, 64, 17, 0,
                             bytes([10, 0, 0, 1]), bytes([10, 0, 0, 2])) + udp
            frame = b'\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\x08\x00' + ip
            f.write(struct.pack('<IIII', sec, usec, len(frame), len(frame)) + frame)

T0 = 1772366400
# 100 000 streams of one packet each (no payload), all at one moment.
pcap(os.path.join(work, 'streams-100000.pcap'),
     ((T0, 0, 30000, 1, 0, n + 1, b'') for n in range(100000)))
# One stream: four steady packets, then 200 that each leap 60 s (480 000 ticks), 20 ms apart.
def leaps():
    ts = 0
    for i in range(204):
        ts += 160 if i < 4 else 480000
        yield (T0 + i // 50, (i % 50) * 20000, 30000, i + 1, ts & 0xFFFFFFFF, 0x1EAF, bytes([0xFF]) * 160)
pcap(os.path.join(work, 'leaps-200.pcap'), leaps())
PY

# measure NAME INPUT CMD...: one line of peak memory, CPU and exit status; standard input from INPUT.
measure() {
  local name="$1" input="$2"
  shift 2
  local status=0
  # Held to 4 GB of address space: a reader that believes the header fails here rather than
  # taking the machine's memory.
  (ulimit -v $((4 * 1024 * 1024)); exec /usr/bin/time -v -o "$work/time" "$@" <"$input" >/dev/null 2>"$work/stderr") ||
    status=$?
  local kb user sys
  kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
  user=$(awk -F': ' '/User time/ {print $2}' "$work/time")
  sys=$(awk -F': ' '/System time/ {print $2}' "$work/time")
  local verdict
  verdict=$(python3 -c "print('ok' if $kb < 100 * 1024 and $user + $sys < 1.0 else 'OVER')")
  printf '%-40s %8.1f MB  %5.2f s CPU  status %s  %s  (%s)\n' "$name" "$(python3 -c "print($kb / 1024)")" \
    "$(python3 -c "print($user + $sys)")" "$status" "$verdict" "$(head -c 120 "$work/stderr" | head -n 1)"
}

bin="$build/bin"
measure "redact 65535-channel WAV" /dev/null "$bin/quavix-redact" "$work/channels-65535.wav" "$work/out.wav"
measure "decode --each-channel 65535-ch WAV" /dev/null "$bin/quavix-decode" --each-channel "$work/channels-65535.wav"
measure "redact - - 65535-channel stream" "$work/channels-65535.stream" "$bin/quavix-redact" - -
measure "decode capture, 100000 1-packet streams" /dev/null "$bin/quavix-decode" "$work/streams-100000.pcap"
measure "decode capture, 200 leaps of 60 s" /dev/null "$bin/quavix-decode" "$work/leaps-200.pcap"
