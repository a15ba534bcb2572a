#!/usr/bin/env bash
# Installs the dependencies, builds the release preset and starts Quavix.
# Usage: scripts/run.sh [quavix switches]      (scripts/run.sh --help lists them)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
build="${QUAVIX_BUILD_DIR:-build/release}"
cmake --preset release -B "$build" ${QUAVIX_CMAKE_ARGS:-} >/dev/null
targets=(--target quavix)
[ -d tools/quavix-decode ] && targets+=(--target quavix-decode)
cmake --build "$build" "${targets[@]}"
exe="$build/bin/quavix"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Headless: show the detector at work on the build's sample file instead of failing.
  sample="$build/samples/dtmf-sample.wav"
  cmake --build "$build" --target quavix_sample >/dev/null 2>&1 || true
  cat >&2 <<MSG
There is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so Quavix cannot open
its window. Run it in a virtual X server with

  xvfb-run -a -s "-screen 0 1280x900x24" $exe

(scripts/screenshot.sh does that and saves a picture of the window), or decode without a window
with $build/bin/quavix-decode (--help lists its options). Decoding the sample file now:

  $build/bin/quavix-decode $sample
MSG
  if [ -f "$sample" ]; then
    exec "$build/bin/quavix-decode" "$sample"
  fi
  exit 1
fi
exec "$exe" "$@"
