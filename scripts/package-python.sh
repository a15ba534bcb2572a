#!/usr/bin/env bash
# Builds the Debian package python3-quavix (the Python package quavix for Debian's python3) from
# a configured and built tree, as scripts/package.sh leaves it. Prints the package's path.
# Usage: scripts/package-python.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: scripts/package-python.sh BUILD_DIR}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
next_minor=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % (sys.version_info[0], sys.version_info[1] + 1))')
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --component python --prefix "$stage/usr" >/dev/null
strip --strip-unneeded "$stage"/usr/lib/python3/dist-packages/quavix/_core.*.so
mkdir -p "$stage/DEBIAN"
# The extension is built for this python3's ABI; libsndfile is opened at run time.
cat >"$stage/DEBIAN/control" <<CONTROL
Package: python3-quavix
Version: $version
Architecture: $arch
Maintainer: $(sed -n 's/^QUAVIX_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
Section: python
Priority: optional
Homepage: https://github.com/quavix/quavix
Depends: python3 (>= $python_version), python3 (<< $next_minor), python3-numpy, libsndfile1, libc6, libstdc++6, libgcc-s1
Recommends: python3-pandas, python3-distributed
Description: DTMF telephone key decoder for Python
 The quavix package finds DTMF telephone keys in numpy arrays and sound files
 of every format quavix-decode reads, without holding the GIL; quavix.dask and
 python3 -m quavix.scan decode archives of recordings on a Dask cluster.
CONTROL
rm -f "$build"/python3-quavix_*.deb
deb="$build/python3-quavix_${version}_${arch}.deb"
dpkg-deb --root-owner-group --build "$stage" "$deb" >/dev/null
echo "$deb"
