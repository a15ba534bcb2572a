#!/usr/bin/env bash
# Builds the Debian package quavix_<version>_<arch>.deb with CPack from the release preset.
# Usage: scripts/package.sh          (the last line printed is the package's path)
# Install it with: sudo apt-get install ./build/package/quavix_*.deb
# Where the tree builds the Python package, python3-quavix_<version>_<arch>.deb lands beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
# scripts/package.sh windows: the zip of the Windows cross build (build/windows, or
# QUAVIX_PACKAGE_DIR) instead.
if [ "${1:-}" = windows ]; then
  exec scripts/windows-package.sh "${QUAVIX_PACKAGE_DIR:-build/windows}"
fi
scripts/install-deps.sh
build="${QUAVIX_PACKAGE_DIR:-build/package}"
# The release preset in a tree of its own without tests and benchmarks: CPack builds the whole
# tree before it packs, and the package needs only the programs and their data.
cmake --preset release -B "$build" -DQUAVIX_BUILD_TESTS=OFF -DQUAVIX_BUILD_BENCH=OFF \
  ${QUAVIX_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
rm -f "$build"/quavix_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
# The Python package as a second Debian package, python3-quavix, from the same tree.
if grep -q '^QUAVIX_BUILD_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
  scripts/package-python.sh "$build" >/dev/null
fi
ls "$build"/quavix_*.deb
