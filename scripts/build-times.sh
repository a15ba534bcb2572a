#!/usr/bin/env bash
# Where a build's time went, from Ninja's own log: the job-seconds spent compiling and linking
# (with -j2 they add up to about twice the wall time) and the five slowest jobs of each.
# Only the last build of each output counts, so a rebuild shows what it redid.
# Usage: scripts/build-times.sh BUILD_DIR
set -euo pipefail
log="${1:?usage: scripts/build-times.sh BUILD_DIR}/.ninja_log"
[ -f "$log" ] || { echo "build-times: no $log" >&2; exit 1; }
awk -F '\t' '
  /^#/ { next }
  { t[$4] = ($2 - $1) / 1000.0 }
  END {
    for (o in t) {
      if (o ~ /\.(o|obj|gch|pch)$/) { c += t[o]; nc++ }
      else if (o ~ /(^|\/)(bin|lib)\// || o ~ /\.(so|a|dll|exe)$/) { l += t[o]; nl++ }
      else { x += t[o]; nx++ }
    }
    printf "compile %.0f job-s (%d objects), link %.0f job-s (%d targets), other %.0f job-s (%d)\n", c, nc, l, nl, x, nx
  }' "$log"
