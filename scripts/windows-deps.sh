#!/usr/bin/env bash
# Cross-builds the libraries the Windows build needs, from Debian's own sources, into a prefix
# outside the repository: GoogleTest (Debian's googletest package), libsndfile with its built-in
# formats (WAV, AU, AIFF, CAF, W64, RF64, ...; no external codecs: Debian has no mingw builds of
# FLAC, Vorbis, Opus or mpg123) and PortAudio with WASAPI and WMME.
# Usage: scripts/windows-deps.sh [PREFIX]   (prints the prefix on its last line)
# The prefix's name carries the three versions and this script's hash: a prefix that is there
# and complete is used as it is, so only a new version or a changed recipe rebuilds.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
triplet=x86_64-w64-mingw32
toolchain="$here/../cmake/toolchains/mingw-w64-x86_64.cmake"
jobs="${QUAVIX_JOBS:-2}"

# The version Debian has of a source package, from the binary package built from it.
version_of() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null ||
    apt-cache show --no-all-versions "$1" | sed -n 's/^Version: //p' | head -1
}
sndfile_v="$(version_of libsndfile1)"
portaudio_v="$(version_of libportaudio2)"
gtest_v="$(version_of googletest)"
recipe="$(sha256sum "$0" | cut -c1-12)"
cache="${QUAVIX_WINDOWS_CACHE:-$HOME/.cache/quavix-windows}"
prefix="${1:-$cache/deps-sndfile_${sndfile_v}-portaudio_${portaudio_v}-gtest_${gtest_v}-$recipe}"
prefix="${prefix//[:+~]/_}"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work="$cache/work"
if [ -z "${1:-}" ]; then
  rm -rf "$cache"/deps-* # an older build of the libraries is of no more use
fi
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"
export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-}"
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-}"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -Wno-dev)

# apt fetches source packages only with a deb-src entry: one beside Debian's own entries.
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    $sudo tee /etc/apt/sources.list.d/quavix-deb-src.sources >/dev/null
  $sudo apt-get update -qq
fi

# Debian's source package with Debian's patches applied (dpkg-source), at the version above.
fetch() {
  local package="$1" version="$2" dir="$3"
  apt-get source --download-only "$package=$version" >/dev/null 2>apt-source.err ||
    { cat apt-source.err >&2; exit 1; }
  dpkg-source --no-check -x "${package}_${version#*:}.dsc" "$dir" >/dev/null
}

# Each step's output goes to a log, shown when the step fails.
log="$work/build.log"
run() {
  "$@" >>"$log" 2>&1 || { echo "failed: $*" >&2; tail -40 "$log" >&2; exit 1; }
}

start=$SECONDS
echo "== GoogleTest $gtest_v" >&2
run cmake "${common[@]}" -S /usr/src/googletest -B gtest-build -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
run cmake --build gtest-build -j"$jobs"
run cmake --install gtest-build

echo "== libsndfile $sndfile_v" >&2
fetch libsndfile "$sndfile_v" sndfile-src
run cmake "${common[@]}" -S sndfile-src -B sndfile-build -DBUILD_SHARED_LIBS=ON \
  -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF -DENABLE_PACKAGE_CONFIG=OFF \
  -DENABLE_COMPATIBLE_LIBSNDFILE_NAME=ON
run cmake --build sndfile-build -j"$jobs"
run cmake --install sndfile-build

echo "== PortAudio $portaudio_v" >&2
fetch portaudio19 "$portaudio_v" portaudio-src
run cmake "${common[@]}" -S portaudio-src -B portaudio-build -DPA_USE_WMME=ON -DPA_USE_WASAPI=ON \
  -DPA_USE_DS=OFF -DPA_USE_WDMKS=OFF -DPA_USE_WDMKS_DEVICE_INFO=OFF -DPA_USE_ASIO=OFF \
  -DPA_BUILD_TESTS=OFF -DPA_BUILD_EXAMPLES=OFF
run cmake --build portaudio-build -j"$jobs" --target portaudio
mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
cp portaudio-build/libportaudio*.dll "$prefix/bin/"
cp portaudio-build/libportaudio*.dll.a "$prefix/lib/"
cp portaudio-src/include/portaudio.h "$prefix/include/"
cp portaudio-src/LICENSE.txt "$prefix/bin/portaudio-LICENSE.txt"
cp sndfile-src/COPYING "$prefix/bin/libsndfile-COPYING.txt"
cat >"$prefix/lib/pkgconfig/portaudio-2.0.pc" <<PC
prefix=$prefix
Name: PortAudio
Description: Portable audio I/O (cross-built for Windows)
Version: ${portaudio_v%%-*}
Libs: -L\${prefix}/lib -lportaudio
Cflags: -I\${prefix}/include
PC
rm -rf "$work"
touch "$prefix/.complete"
echo "== libraries built in $((SECONDS - start)) s" >&2
echo "$prefix"
