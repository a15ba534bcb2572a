#!/usr/bin/env bash
# Shows the main dialog at work in a virtual X server and saves a picture of it:
# Quavix on the in-process sound system (a cycle of telephone keys), Start pressed, the cursor
# over the plot with its tooltip. Usage: scripts/screenshot.sh [output.png]   (docs/screenshot.png by default)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshot.png}"
scripts/install-deps.sh
build="${QUAVIX_BUILD_DIR:-build/release}"
cmake --preset release -B "$build" ${QUAVIX_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target quavix
mkdir -p "$(dirname "$out")"

export QUAVIX_AUDIO=simulated
export QUAVIX_SIM_KEYS="${QUAVIX_SIM_KEYS:-159D*0#}"
export QUAVIX_EXE="$PWD/$build/bin/quavix" QUAVIX_SHOT="$(realpath -m "$out")"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  set -euo pipefail
  "$QUAVIX_EXE" & pid=$!
  trap "kill $pid 2>/dev/null || true" EXIT
  wid=""
  for _ in $(seq 1 100); do
    wid=$(xdotool search --name "^Quavix$" 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "screenshot: the window did not appear" >&2; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  # No window manager: give the window the keyboard, then Tab from the device list to Start.
  xdotool windowfocus --sync "$wid"
  xdotool key --window "$wid" Tab space
  sleep 4
  # The cursor over the plot: the cross-hair, the level under it and the tooltip naming the lane
  # (a window of its own: the picture is taken of the screen where the dialog is).
  xdotool mousemove --window "$wid" $((WIDTH * 40 / 100)) $((HEIGHT * 52 / 100))
  sleep 3
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$QUAVIX_SHOT"
'
echo "screenshot: $out"
