#!/usr/bin/env bash
# Live CPU cost: parec, the dialog (quavix, capturing with its plot) and quavix-decode --live,
# each capturing the same continuous DTMF stream at 48000 Hz from a private PulseAudio server,
# measured over the same 20 s from /proc (user + system time of the whole process), in percent
# of one core. Per-thread figures come first; the last three lines are
#   parec: X.XX %
#   dialog: X.XX %
#   decode-live: X.XX %
#
# Usage: bench/live-cpu.sh            QUAVIX_BUILD_DIR names the build tree with bin/quavix,
#                                     bin/quavix-decode and bin/quavix-play (default build/release)
# The dialog runs on a private Xvfb display with "quavix --start", its settings in a temporary
# XDG_CONFIG_HOME whose rate is 48000 Hz (QUAVIX_BENCH_DIALOG_ARGS adds arguments).
set -uo pipefail
cd "$(dirname "$0")/.."
build="${QUAVIX_BUILD_DIR:-build/release}"
seconds=20
rate=48000
for program in quavix quavix-decode quavix-play; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "live-cpu: $build/bin/$program is not built (cmake --preset release; cmake --build build/release)" >&2
    exit 2
  fi
done
for program in pulseaudio pactl parec Xvfb; do
  command -v "$program" >/dev/null || { echo "live-cpu: $program is not installed" >&2; exit 2; }
done

work="$(mktemp -d)"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" PULSE_STATE_PATH="$work/state"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/Quavix"
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# The private server: a null sink whose monitor is the default source.
pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n \
  --load="module-null-sink sink_name=bench_sink sink_properties=device.description=Bench_Sink" \
  --load=module-native-protocol-unix --log-level=error 2>"$work/pulse.err" &
pids+=($!)
for _ in $(seq 1 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || { echo "live-cpu: the server did not start" >&2; cat "$work/pulse.err" >&2; exit 1; }
pactl set-default-sink bench_sink
pactl set-default-source bench_sink.monitor

# Continuous DTMF: every key, 70 ms tones and 50 ms gaps, looped into the sink for the whole run.
"$build/bin/quavix-play" --keys "0123456789*#ABCD" --rate "$rate" --write "$work/keys.wav" >/dev/null
"$build/bin/quavix-play" "$work/keys.wav" --seconds $((seconds + 60)) >/dev/null 2>&1 &
pids+=($!)

# The dialog's remembered rate, and a display for it.
printf '[capture]\nrate=%s\n' "$rate" >"$XDG_CONFIG_HOME/Quavix/quavix.ini"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done

parec --device=bench_sink.monitor --rate=$rate --channels=2 --format=s16le >/dev/null &
parec_pid=$!; pids+=($parec_pid)
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$build/bin/quavix" --start ${QUAVIX_BENCH_DIALOG_ARGS:-} \
  >/dev/null 2>"$work/dialog.err" &
dialog_pid=$!; pids+=($dialog_pid)
"$build/bin/quavix-decode" --live --rate $rate --seconds $((seconds + 30)) >/dev/null 2>"$work/decode.err" &
decode_pid=$!; pids+=($decode_pid)

sleep 3 # start-up is not what is measured
hz=$(getconf CLK_TCK)
# ticks PID: user + system clock ticks of the process so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# thread_ticks PID: "tid name<TAB>ticks<TAB>context switches" for each of its threads.
thread_ticks() {
  for task in /proc/"$1"/task/*; do
    switches=$(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$task/status" 2>/dev/null)
    sed -E 's/^([0-9]+) \((.*)\) (.*)$/\1 \2\t\3/' "$task/stat" 2>/dev/null |
      awk -F'\t' -v sw="$switches" '{ split($2, f, " "); print $1 "\t" f[12] + f[13] "\t" sw }'
  done
}
declare -A before after
for name in parec dialog decode; do
  pid_var="${name}_pid"; pid="${!pid_var}"
  before[$name]=$(ticks "$pid")
  thread_ticks "$pid" >"$work/$name.before"
done
sleep $seconds
for name in parec dialog decode; do
  pid_var="${name}_pid"; pid="${!pid_var}"
  if [ ! -d "/proc/$pid" ]; then
    echo "live-cpu: $name ended early; its standard error:" >&2
    cat "$work/$name.err" 2>/dev/null >&2
  fi
  after[$name]=$(ticks "$pid")
  thread_ticks "$pid" >"$work/$name.after"
done

percent() { awk -v d="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * d / hz / s }'; }
for name in parec dialog decode; do
  # Per thread: the change of each thread alive at both ends.
  # Per thread: the change of each thread alive at both ends, with its wake-ups per second
  # (context switches, voluntary or not).
  join -t $'\t' <(sort "$work/$name.before") <(sort "$work/$name.after") |
    awk -F'\t' -v hz="$hz" -v s="$seconds" -v who="$name" \
      '{ split($1, id, " "); name = substr($1, length(id[1]) + 2);
         printf "  %s thread %s (%s): %.2f %%, %.0f switches/s\n", who, id[1], name,
                100 * ($4 - $2) / hz / s, ($5 - $3) / s }'
done
echo "parec: $(percent $((after[parec] - before[parec]))) %"
echo "dialog: $(percent $((after[dialog] - before[dialog]))) %"
echo "decode-live: $(percent $((after[decode] - before[decode]))) %"
