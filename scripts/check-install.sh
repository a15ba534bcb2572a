#!/usr/bin/env bash
# Checks what an installation brings, without installing anything system-wide:
#  - the desktop entry and the AppStream metainfo validate;
#  - `cmake --install` into a temporary prefix puts exactly the expected files in place, and the
#    programs installed there work: quavix-play writes a key sequence, quavix-decode reads it back,
#    quavix-redact masks it;
#  - the Debian package holds the same files under /usr, has the expected control fields and
#    dependencies, and no maintainer scripts.
# Builds the package first (scripts/package.sh). Usage: scripts/check-install.sh
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "$(scripts/package.sh | tail -n 1)")
build=$(dirname "$deb")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# The GStreamer plugin, where the tree builds it, in GStreamer's own plugin folder.
gst_plugin=""
if grep -q '^QUAVIX_WITH_GSTREAMER:BOOL=ON' "$build/CMakeCache.txt"; then
  gst_plugin="lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/gstreamer-1.0/libgstquavix.so"
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Every file an installation brings, relative to the prefix.
expected_files() {
  printf '%s\n' bin/quavix bin/quavix-decode bin/quavix-play \
    share/applications/quavix.desktop \
    share/metainfo/io.github.quavix.Quavix.metainfo.xml \
    share/icons/hicolor/scalable/apps/quavix.svg \
    share/man/man1/quavix.1.gz share/man/man1/quavix-decode.1.gz share/man/man1/quavix-play.1.gz \
    share/bash-completion/completions/quavix-decode share/bash-completion/completions/quavix-play
  printf '%s\n' bin/quavix-redact share/man/man1/quavix-redact.1.gz share/bash-completion/completions/quavix-redact
  [ -z "$gst_plugin" ] || echo "$gst_plugin"
  for size in 16 32 48 64 128 256; do
    echo "share/icons/hicolor/${size}x${size}/apps/quavix.png"
  done
}

same_files() { # WHAT ACTUAL-LIST
  local differences
  differences=$(diff <(expected_files | LC_ALL=C sort) <(LC_ALL=C sort <<<"$2") |
    sed -n 's/^</  missing:/p; s/^>/  unexpected:/p' || true)
  [ -z "$differences" ] || fail "$1 differ from the expected files:"$'\n'"$differences"
}

echo "== desktop entry and metainfo"
desktop-file-validate ui/resources/quavix.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$build/packaging/io.github.quavix.Quavix.metainfo.xml" ||
  fail "appstreamcli validate"

echo "== cmake --install into a temporary prefix"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
same_files "the installed files" "$(cd "$prefix/usr" && find . ! -type d | sed 's|^\./||')"
for page in "$prefix"/usr/share/man/man1/*.1.gz; do
  gzip -t "$page" && zcat "$page" | grep -q '^\.SH NAME' || fail "$page is no compressed man page"
done
for program in quavix quavix-decode quavix-play quavix-redact; do
  [ "$("$prefix/usr/bin/$program" --version)" = "$program $version" ] || fail "$program --version"
done
"$prefix/usr/bin/quavix-play" --keys '5551234#ABCD' --write "$prefix/keys.wav"
keys=$("$prefix/usr/bin/quavix-decode" "$prefix/keys.wav" | awk '{ printf "%s", $2 }')
[ "$keys" = '5551234#ABCD' ] || fail "the installed quavix-decode read '$keys' from quavix-play's keys"
"$prefix/usr/bin/quavix-redact" --check "$prefix/keys.wav" "$prefix/masked.wav" >/dev/null ||
  fail "the installed quavix-redact did not mask quavix-play's keys"
if [ -n "$gst_plugin" ]; then
  gst_keys=$(GST_PLUGIN_PATH="$(dirname "$prefix/usr/$gst_plugin")" GST_REGISTRY="$prefix/registry.bin" \
    gst-launch-1.0 -m filesrc location="$prefix/keys.wav" ! decodebin ! audioconvert ! quavixdetect ! fakesink |
    sed -n 's/.*dtmf-event, type=(int)1, number=(int)\([0-9]*\),.*/\1/p' |
    awk '{ printf "%s", substr("0123456789*#ABCD", $1 + 1, 1) }') || true
  [ "$gst_keys" = '5551234#ABCD' ] || fail "the installed plugin's quavixdetect read '$gst_keys' from quavix-play's keys"
fi

echo "== the package: $deb"
info=$(dpkg-deb -I "$deb")
field() { sed -n "s/^ $1: //p" <<<"$info"; }
[ "$(field Package)" = quavix ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
depends=$(field Depends)
gst_libraries=""
[ -z "$gst_plugin" ] || gst_libraries="libgstreamer1.0-0 libgstreamer-plugins-base1.0-0"
for library in libpulse0 libportaudio2 libsndfile1 libpcap0.8 qt6-qpa-plugins libqt6widgets6 libc6 libstdc++6 \
  $gst_libraries; do
  [[ ", $depends," == *", $library"[\ ,]* ]] || fail "Depends lacks $library: $depends"
done
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | LC_ALL=C sort | paste -sd' ' -)
[ "$control" = "control md5sums" ] || fail "the control archive holds more than control and md5sums: $control"
same_files "the package's files" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||')"
file_report=$(cd "$prefix" && dpkg-deb -x "$deb" unpacked && file unpacked/usr/bin/*)
[ -z "$gst_plugin" ] || file_report+=$'\n'$(cd "$prefix" && file "unpacked/usr/$gst_plugin")
if grep -q 'not stripped' <<<"$file_report"; then
  fail "the package's programs are not stripped"
fi

echo "Depends: $depends"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print "  " $6 }'
# The Python package, where the tree builds it: python3-quavix beside the programs' package.
python_deb=$(ls "$build"/python3-quavix_*.deb 2>/dev/null || true)
if grep -q '^QUAVIX_BUILD_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "== the Python package: $python_deb"
  if [ -z "$python_deb" ]; then
    fail "no python3-quavix package beside $deb"
  else
    python_files=$(dpkg-deb -c "$python_deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort)
    python_expected=$(printf '%s\n' __init__.py dask.py scan.py "_core.cpython-$(/usr/bin/python3 -c \
      'import sys; print("%d%d" % sys.version_info[:2])')-$(dpkg-architecture -qDEB_HOST_MULTIARCH).so" |
      sed 's|^|lib/python3/dist-packages/quavix/|' | LC_ALL=C sort)
    [ "$python_files" = "$python_expected" ] || fail "python3-quavix holds: $python_files"
    dpkg-deb -x "$python_deb" "$prefix/python"
    python_keys=$(PYTHONPATH="$prefix/python/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
      'import quavix, sys; print("".join(p.key for p in quavix.decode_file(sys.argv[1])), quavix.__version__)' \
      "$prefix/keys.wav") || true
    [ "$python_keys" = "5551234#ABCD $version" ] || fail "the packaged quavix read '$python_keys' from quavix-play's keys"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "check-install: $failures failed"
  exit 1
fi
echo "check-install: every check passed"
