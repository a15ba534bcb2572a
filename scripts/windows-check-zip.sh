#!/usr/bin/env bash
# Runs the programs of the Windows zip under wine, from a folder of their own: quavix-play.exe
# writes keys as WAV and as AIFF (through the zipped libsndfile), quavix-decode.exe must find
# them in both and in the WAV on standard input.
# Usage: scripts/windows-check-zip.sh ZIP   (with WINEPREFIX and WINEDEBUG set by the caller)
set -euo pipefail
zip="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
(cd "$dir" && cmake -E tar xf "$zip")
cd "$dir"/*/
echo "zip contents:"; ls -l
wine=/usr/lib/wine/wine64
keys=159D
fail=0
for file in keys.wav keys.aiff; do
  "$wine" ./quavix-play.exe --keys "$keys" --write "$file" </dev/null
done
check() { # what, output ("SECONDS KEY" lines)
  local got
  got="$(printf '%s\n' "$2" | tr -d '\r' | awk '{ printf "%s", $2 }')"
  if [ "$got" = "$keys" ]; then
    echo "ok: $1 -> $got"
  else
    echo "FAILED: $1 -> '$2' (expected $keys)" >&2
    fail=1
  fi
}
check "keys.wav" "$("$wine" ./quavix-decode.exe keys.wav </dev/null)"
check "keys.aiff" "$("$wine" ./quavix-decode.exe keys.aiff </dev/null)"
check "keys.wav on standard input" "$("$wine" ./quavix-decode.exe - <keys.wav)"
exit $fail
