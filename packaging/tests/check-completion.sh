#!/usr/bin/env bash
# Completes command lines of quavix-decode and quavix-play as bash would and checks what is
# offered: options read from the program's --help, values left alone, files where files go.
# Usage: check-completion.sh COMPLETION-SCRIPT QUAVIX-DECODE QUAVIX-PLAY [QUAVIX-REDACT]
# Exit 0 when every case passes, 1 when one fails, 77 (skipped) without bash-completion.
set -o pipefail
script=$(realpath "$1") decode=$(realpath "$2") play=$(realpath "$3")
redact=""
[ -n "${4:-}" ] && redact=$(realpath "$4")
library=/usr/share/bash-completion/bash_completion
if [ ! -r "$library" ]; then
  echo "SKIP: $library is missing (package bash-completion)"
  exit 77
fi
# shellcheck source=/dev/null
source "$library"
# shellcheck source=/dev/null
source "$script"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir folder
touch keys.wav notes.txt

# The words offered for the last word of a command line, sorted, on one line.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local previous=""
  [ "$COMP_CWORD" -gt 0 ] && previous=${COMP_WORDS[COMP_CWORD - 1]}
  _quavix_tool "$1" "${COMP_WORDS[COMP_CWORD]}" "$previous"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ' -
}

failures=0
passes=0
# expect "WHAT" "EXPECTED OFFERS" WORD...
expect() {
  local what=$1 expected=$2
  shift 2
  local got
  got=$(offers "$@")
  if [ "$got" = "$expected" ]; then
    passes=$((passes + 1))
  else
    echo "FAIL: $what: '$*' offered '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}
# includes "WHAT" "OPTION..." WORD...: every option named is among the offers.
includes() {
  local what=$1 wanted=$2
  shift 2
  local got option
  got=" $(offers "$@") "
  for option in $wanted; do
    if [[ $got != *" $option "* ]]; then
      echo "FAIL: $what: '$*' did not offer $option (offered:$got)"
      failures=$((failures + 1))
      return
    fi
  done
  passes=$((passes + 1))
}

expect "a prefix names one option" "--threshold" "$decode" --thr
expect "options after a value" "--twist-db" "$decode" --rate 8000 --tw
expect "a number is typed, not completed" "" "$decode" --channel ""
expect "a device index is typed" "" "$play" --device ""
expect "the sole file name completes" "folder keys.wav notes.txt" "$decode" ""
expect "a file after the options" "keys.wav" "$decode" --events k
expect "a file value completes as a file" "folder keys.wav notes.txt" "$play" --keys 123 --write ""
expect "an option with no value is followed by options" "--events" "$decode" --trace --ev
expect "version" "--version" "$play" --vers
includes "every decode option" "--channel --device --events --help --kernel --list-devices --live --rate \
--seconds --snr-db --threshold --trace --twist-db --version" "$decode" --
includes "every play option" "--device --gap-ms --help --keys --level-db --list-devices --rate --seconds \
--tone-ms --twist-db --version --write" "$play" --

if [ -n "$redact" ]; then
  expect "an output folder completes as a folder" "folder" "$redact" a.wav --out-dir ""
  expect "the guard is typed" "" "$redact" --guard ""
  includes "every redact option" "--channels --check --encoding --files-from --fill --format --guard --help \
--in-place --jobs --json --only-key-channel --out-dir --rate --show-keys --version" "$redact" --
fi

# Each option offered once, and nothing offered but options: no punctuation from the text.
for program in "$decode" "$play" $redact; do
  list=$(offers "$program" -- | tr ' ' '\n')
  stray=$(grep -vxE -- '--[a-z0-9][a-z0-9-]*' <<<"$list"; uniq -d <<<"$list")
  if [ -n "$stray" ]; then
    echo "FAIL: $program offered words that are no options, or twice: $stray"
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
done

echo "completion: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
