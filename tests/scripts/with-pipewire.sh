#!/usr/bin/env bash
# Runs a command with a private PipeWire server and its PulseAudio server, as most desktops now
# have them: pipewire, wireplumber and pipewire-pulse inside a D-Bus session of their own, with a
# temporary XDG_RUNTIME_DIR, a null sink "test_sink" (made with pactl) whose monitor is the
# default source, and a silent keep-alive stream so that captured data flows at once.
# Exports QUAVIX_TEST_PULSE=1 while the server runs, as with-pulse.sh does; without PipeWire
# installed it runs the command alone, and the tests that need a server skip with a message.
set -uo pipefail

for program in pipewire wireplumber pipewire-pulse dbus-run-session pactl; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "with-pipewire: $program is not installed; the server tests will be skipped" >&2
    exec "$@"
  fi
done
# PipeWire's session manager talks over D-Bus: a session bus of our own, not the machine's.
if [ -z "${QUAVIX_PIPEWIRE_BUS:-}" ]; then
  export QUAVIX_PIPEWIRE_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

export XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export PIPEWIRE_RUNTIME_DIR="$XDG_RUNTIME_DIR"
unset PULSE_SERVER PIPEWIRE_REMOTE
log="$XDG_RUNTIME_DIR/pipewire.err"
pids=()
stop() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$XDG_RUNTIME_DIR"
}
pipewire 2>>"$log" & pids+=($!)
for _ in $(seq 1 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.05; done
wireplumber 2>>"$log" & pids+=($!)
pipewire-pulse 2>>"$log" & pids+=($!)
for _ in $(seq 1 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
if ! pactl info >/dev/null 2>&1 ||
   ! pactl load-module module-null-sink sink_name=test_sink sink_properties=device.description=Test_Sink \
     >/dev/null; then
  echo "with-pipewire: the private server did not start:" >&2
  cat "$log" >&2
  stop
  exit 1
fi
# The session manager links new streams by the defaults: wait until the sink is there for it.
for _ in $(seq 1 100); do pactl list short sinks | grep -q test_sink && break; sleep 0.05; done
pactl set-default-sink test_sink
pactl set-default-source test_sink.monitor
pacat --playback --device=test_sink --latency-msec=20 --rate=8000 --channels=2 --format=s16le /dev/zero &
pids+=($!)
timeout 5 parec --device=test_sink.monitor --rate=8000 --channels=2 --format=s16le --latency-msec=10 \
  2>/dev/null | head -c 4 >/dev/null
export QUAVIX_TEST_PULSE=1

"$@"
rc=$?
stop
exit $rc
