#!/usr/bin/env bash
# Runs a command with a private PulseAudio server: a null sink "test_sink" whose monitor is the
# default source, and a silent keep-alive stream so that captured data flows at once.
# Exports QUAVIX_TEST_PULSE=1 while the server runs; without pulseaudio installed it runs the
# command alone, and the tests that need the server skip with a message.
set -uo pipefail

if ! command -v pulseaudio >/dev/null 2>&1; then
  echo "with-pulse: pulseaudio is not installed; the PulseAudio tests will be skipped" >&2
  exec "$@"
fi

export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_STATE_PATH="$XDG_RUNTIME_DIR/state"
unset PULSE_SERVER
pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n \
  --load="module-null-sink sink_name=test_sink sink_properties=device.description=Test_Sink" \
  --load=module-native-protocol-unix --log-level=warn 2>"$XDG_RUNTIME_DIR/pulse.err" &
PA_PID=$!
for _ in $(seq 1 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
if ! pactl info >/dev/null 2>&1; then
  echo "with-pulse: the private server did not start:" >&2
  cat "$XDG_RUNTIME_DIR/pulse.err" >&2
  kill -TERM $PA_PID 2>/dev/null
  exit 1
fi
pactl set-default-sink test_sink
pactl set-default-source test_sink.monitor
pacat --playback --device=test_sink --latency-msec=20 --rate=8000 --channels=2 --format=s16le /dev/zero &
KEEP_PID=$!
# The first record stream on a fresh server waits about two seconds for its first data; that
# wait is taken here once, so that no test's first capture pays it.
timeout 5 parec --device=test_sink.monitor --rate=8000 --channels=2 --format=s16le --latency-msec=10 \
  2>/dev/null | head -c 4 >/dev/null
export QUAVIX_TEST_PULSE=1
export QUAVIX_TEST_PULSE_PID=$PA_PID

"$@"
rc=$?

kill -TERM $KEEP_PID 2>/dev/null
kill -TERM $PA_PID 2>/dev/null
wait $PA_PID 2>/dev/null
rm -rf "$XDG_RUNTIME_DIR"
exit $rc
