#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset) and runs each for SECONDS, starting from its
# seed corpus and every input it ever crashed on (copied to a temporary folder, so the
# repository is not written). Fails when a target crashes, or when an input takes memory out of
# proportion (more than 512 MB resident, or one allocation of more than 256 MB: a few bytes that
# claim a huge count are a finding, not a pass); the input is kept under the build folder and
# named in the output: add it to tests/fuzz/regressions/<target>/.
# Usage: scripts/fuzz.sh SECONDS        (build folder: $QUAVIX_FUZZ_BUILD_DIR, default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: scripts/fuzz.sh SECONDS}"
build="${QUAVIX_FUZZ_BUILD_DIR:-build/fuzz}"

cmake --preset fuzz -B "$build" ${QUAVIX_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target quavix_fuzzers -j 2
manifest="$build/fuzzers.txt"
[ -s "$manifest" ] || { echo "fuzz: no fuzz targets in $manifest" >&2; exit 1; }

# Leaks of the third-party decoders (libsndfile's codecs) are theirs, not the targets'.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0}"

# Two targets at a time (a core each): the run's wall time halves, each target keeps its SECONDS.
jobs="${QUAVIX_FUZZ_JOBS:-2}"
# Memory an input may take (the sanitizers' own share included). The address sanitizer keeps
# freed memory aside to catch its later use (256 MB by default), which would count towards the
# resident limit whatever the input: a quarter of that still catches a use soon after the free.
rss_limit="${QUAVIX_FUZZ_RSS_MB:-512}"
malloc_limit="${QUAVIX_FUZZ_MALLOC_MB:-256}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=64}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Runs one target; its verdict line goes to $work/NAME/result, its findings to standard error.
run_target() {
  local name="$1" binary="$2" corpus="$3" regressions="$4" dir log result execs
  mkdir -p "$work/$name/corpus" "$build/fuzz-crashes/$name"
  for dir in "$corpus" "$regressions"; do
    [ -d "$dir" ] && find "$dir" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$work/$name/corpus/" \;
  done
  log="$work/$name/log"
  if "$binary" "$work/$name/corpus" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -rss_limit_mb="$rss_limit" -malloc_limit_mb="$malloc_limit" \
      -artifact_prefix="$build/fuzz-crashes/$name/" >"$log" 2>&1; then
    result="ok"
  else
    result="FAILED"
    grep -E "ERROR|SUMMARY|Test unit written|artifact" "$log" | head -20 >&2 || true
  fi
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)"
  echo "fuzz $name: $result, $execs executions in $seconds s" | tee "$work/$name/result"
}

names=()
while IFS=$'\t' read -r name binary corpus regressions; do
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_target "$name" "$binary" "$corpus" "$regressions" &
done <"$manifest"
wait
status=0
for name in "${names[@]}"; do
  grep -q ': ok,' "$work/$name/result" 2>/dev/null || status=1
done
exit $status
