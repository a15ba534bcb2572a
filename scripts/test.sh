#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the whole test suite with a private PulseAudio
# server. Usage: scripts/test.sh [preset]   (dev by default; also release, asan, tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
scripts/install-deps.sh
cmake --preset "$preset" ${QUAVIX_CMAKE_ARGS:-}
cmake --build --preset "$preset"
exec tests/scripts/with-pulse.sh ctest --preset "$preset"
