# Timing of CI's steps, sourced by .ci/run and scripts/test.sh.
# `ci_step NAME COMMAND...` runs a command and notes its wall time under NAME in the file
# $QUAVIX_CI_TIMES (made by ci_times_begin); ci_times_table prints every note as a table, and
# .ci/run prints it on every exit, a failed run's too, so the slow step shows where it stopped.

ci_times_begin() {
  if [ -z "${QUAVIX_CI_TIMES:-}" ]; then
    QUAVIX_CI_TIMES="$(mktemp)"
    export QUAVIX_CI_TIMES
  fi
}

# ci_note NAME SECONDS [DETAIL]
ci_note() {
  [ -n "${QUAVIX_CI_TIMES:-}" ] || return 0
  printf '%s\t%s\t%s\n' "$1" "$2" "${3:-}" >>"$QUAVIX_CI_TIMES"
}

ci_step() {
  local name="$1" t0=$SECONDS rc=0
  shift
  ci_note "$name" "" "(running)"
  "$@" || rc=$?
  ci_note "$name" $((SECONDS - t0)) "$([ $rc -eq 0 ] || echo "FAILED (status $rc)")"
  echo "== $name done in $((SECONDS - t0)) s (status $rc)"
  return $rc
}

ci_times_table() {
  [ -s "${QUAVIX_CI_TIMES:-}" ] || return 0
  echo
  echo "== CI time by step"
  # A step's first line holds its place above the lines its commands add; its last line, its time.
  awk -F '\t' '
    !($1 in secs) { order[n++] = $1 }
    { secs[$1] = $2; detail[$1] = $3 }
    END {
      for (i = 0; i < n; i++) {
        name = order[i]
        printf "%-34s %6s s  %s\n", name, secs[name] == "" ? "-" : secs[name], detail[name]
        if (name !~ /^  /) total += secs[name]
      }
      printf "%-34s %6d s\n", "total", total
    }' "$QUAVIX_CI_TIMES"
}
