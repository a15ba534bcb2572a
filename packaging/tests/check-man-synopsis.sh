#!/usr/bin/env bash
# A man page's SYNOPSIS has one entry per usage line of its program's --help ("Usage: ..." and
# each "  or:  ..."), each whole: a usage line that --help wraps would reach the page as an entry
# without the program's name, or as none at all.
# Usage: check-man-synopsis.sh PROGRAM PAGE.1     Exit 0 when they agree, 1 otherwise.
set -euo pipefail
program=$1 page=$2
name=$(basename "$program")

usage_lines=$(LC_ALL=C "$program" --help | grep -cE "^(Usage|  or): +$name( |$)" || true)
synopsis=$(awk '/^\.SH/ { inside = ($0 ~ /^\.SH "?SYNOPSIS"?$/); next } inside' "$page")
entries=$(grep -cE "^\.B $name$" <<<"$synopsis" || true)
other=$(grep -vcE "^\.B $name$|^\.br$|^[^.]" <<<"$synopsis" || true)

if [ "$usage_lines" -eq 0 ] || [ "$entries" -ne "$usage_lines" ] || [ "$other" -ne 0 ]; then
  echo "FAIL: $(basename "$page"): SYNOPSIS has $entries entries (and $other other lines) for $usage_lines usage lines"
  exit 1
fi
echo "$(basename "$page"): SYNOPSIS has the $entries usage lines of --help"
