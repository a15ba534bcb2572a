#!/usr/bin/env bash
# A man page lists the options its program's --help lists, in two ways:
#  - entries: each option that begins an indented line of --help ("  --rate R   the sample rate")
#    is the tag of an entry of the page (.TP), and the page has no entry --help lacks;
#  - mentions: every option named anywhere in --help is named in the page, and the reverse
#    (the sections the page adds itself, NAME and SEE ALSO, aside).
# Usage: check-man-options.sh PROGRAM PAGE.1     Exit 0 when both agree, 1 otherwise.
set -euo pipefail
program=$1 page=$2

# Options at the heads of pieces of text, one per line: "--name", "-h", or a switch "/Name", "/?".
options_in() {
  { grep -oE -- '(^|[][ ,(|])(--?[A-Za-z][A-Za-z0-9-]*|/[A-Z][A-Za-z]*|/\?)' || true; } |
    sed -E 's/^[][ ,(|]//' | LC_ALL=C sort -u
}

# The tag of an entry: "--channel M" or "/Register, /Regserver" -> its options.
tag_options() {
  sed -E 's/, +/\n/g' | sed -E 's/ .*//' | { grep -E -- '^(-|/)' || true; } | LC_ALL=C sort -u
}

# The page's text lines as a reader sees them: font changes, escapes and macros gone.
page_text() {
  sed -E -e 's/\\f[BIRP]//g; s/\\f\(CW//g; s/\\[,/&]//g; s/\\-/-/g; s/\\e/\\/g' "$page"
}

# Only the sections the page takes from --help.
help_sections() {
  awk '/^\.SH/ { skip = ($0 ~ /^\.SH "?(NAME|SEE ALSO)"?$/); next } !skip'
}

help=$(LC_ALL=C "$program" --help)
help_entries=$({ grep -E '^ {1,10}[-/]' <<<"$help" || true; } | sed -E 's/^ +//; s/ {2,}.*//' | tag_options)
page_entries=$(page_text | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' | tag_options)
help_mentions=$(options_in <<<"$help")
page_mentions=$(page_text | help_sections | { grep -vE '^\.(TH|SH|SS|TP|IP|PP|HP|br|nf|fi)( |$)' || true; } |
  sed -E 's/^\.[A-Z]+ //' | options_in)

status=0
compare() {
  local what=$1 from_help=$2 from_page=$3
  if [ "$from_help" != "$from_page" ]; then
    echo "FAIL: $(basename "$page"): its $what differ from those of $(basename "$program") --help:"
    diff <(echo "$from_help") <(echo "$from_page") | sed -n 's/^</  only in --help:/p; s/^>/  only in the page:/p'
    status=1
  fi
}
compare "option entries" "$help_entries" "$page_entries"
compare "options named" "$help_mentions" "$page_mentions"
if [ -z "$help_entries$help_mentions" ]; then
  echo "FAIL: $(basename "$program") --help names no option at all"
  status=1
fi
[ $status -eq 0 ] && echo "$(basename "$page"): $(wc -w <<<"$help_mentions") options agree with --help"
exit $status
