#!/usr/bin/env bash
# Zips the Windows cross build's two programs, the DLLs they load and a README.
# Usage: scripts/windows-package.sh BUILD_DIR   (a tree configured with the windows preset;
#        prints the zip's path on its last line)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: $0 BUILD_DIR}"
deps="$(sed -n 's/^QUAVIX_WINDOWS_DEPS:[A-Z]*=//p' "$build/CMakeCache.txt")"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
cmake --build "$build" --target quavix-decode quavix-play >/dev/null
name="quavix-${version}-windows-x86_64"
stage="$build/package/$name"
rm -rf "$stage" "$build/package/$name.zip"
mkdir -p "$stage"
cp "$build/bin/quavix-decode.exe" "$build/bin/quavix-play.exe" "$deps"/bin/*.dll "$deps"/bin/*.txt "$stage/"
# Windows readers expect CR LF in a text file.
sed 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
x86_64-w64-mingw32-strip "$stage"/*.exe "$stage"/*.dll
(cd "$build/package" && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "$(cd "$build/package" && pwd)/$name.zip"
