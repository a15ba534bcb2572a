#!/usr/bin/env bash
# The Windows step of CI: cross-builds the libraries (cached, scripts/windows-deps.sh), the
# command-line tools and their tests with mingw-w64, runs the tests under wine64, makes the zip
# (scripts/package.sh windows) and decodes a WAV with the zipped program under wine.
# Usage: scripts/windows-build.sh        Installs what it needs (mingw-w64, wine64, ...).
# wine runs headless in a fresh prefix of its own: no display, no sound device (the tests use the
# simulated sound system).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

# The 64-bit posix-thread cross compilers only (mingw-w64 would bring the 32-bit ones too).
packages=(g++-mingw-w64-x86-64-posix wine64 wine googletest dpkg-dev cmake ninja-build pkg-config)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# QUAVIX_WINDOWS_DEPS, when set, names libraries built already (by scripts/windows-deps.sh).
if [ -z "${QUAVIX_WINDOWS_DEPS:-}" ]; then
  QUAVIX_WINDOWS_DEPS="$(scripts/windows-deps.sh | tail -1)"
fi
export QUAVIX_WINDOWS_DEPS
echo "== windows: libraries ready in $((SECONDS - start)) s ($QUAVIX_WINDOWS_DEPS)"

# A fresh wine prefix, without a display, without the Mono and Gecko installers and without
# wine's sound drivers (whose ALSA messages would join the programs' standard error).
wine_home="$(mktemp -d)"
export WINEPREFIX="$wine_home/prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv,wineoss.drv=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$wine_home"
}
trap cleanup EXIT
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
echo "== windows: wine prefix made in $((SECONDS - start)) s"

# Paths found in an older prefix of the libraries must not outlive it: a new prefix, a new cache.
cache=build/windows/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qx "QUAVIX_WINDOWS_DEPS:[A-Z]*=$QUAVIX_WINDOWS_DEPS" "$cache"; then
  rm -f "$cache"
fi
cmake --preset windows ${QUAVIX_CMAKE_ARGS:-} >/dev/null
cmake --build build/windows -j"${QUAVIX_JOBS:-2}"
echo "== windows: build done in $((SECONDS - start)) s"
scripts/windows-test.sh build/windows
echo "== windows: tests done in $((SECONDS - start)) s"

zip="$(QUAVIX_PACKAGE_DIR=build/windows scripts/package.sh windows | tail -1)"
scripts/windows-check-zip.sh "$zip"
echo "== windows: zip checked in $((SECONDS - start)) s"
