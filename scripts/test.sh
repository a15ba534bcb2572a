#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the whole test suite with a private PulseAudio
# server. Usage: scripts/test.sh [preset]   (dev by default; also release, asan, tsan)
# Under CI (QUAVIX_CI_TIMES set by .ci/run) the configure, compile, link and test times of the
# preset join CI's table of steps.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ci-steps.sh
preset="${1:-dev}"
t0=$SECONDS
scripts/install-deps.sh
ci_note "  $preset: packages" $((SECONDS - t0))
t0=$SECONDS
cmake --preset "$preset" ${QUAVIX_CMAKE_ARGS:-}
ci_note "  $preset: configure" $((SECONDS - t0))
t0=$SECONDS
cmake --build --preset "$preset"
ci_note "  $preset: build" $((SECONDS - t0)) "$(scripts/build-times.sh "build/$preset")"
t0=$SECONDS
rc=0
tests/scripts/with-pulse.sh ctest --preset "$preset" || rc=$?
ci_note "  $preset: tests" $((SECONDS - t0))
exit $rc
