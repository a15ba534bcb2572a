#!/usr/bin/env bash
# Runs the decoder's device-loss test N times in a row, each run with a private PulseAudio server
# of its own (tests/scripts/with-pulse.sh), and stops at the first failure. A loss that is found
# only now and then (a backend's stream thread that spins after its server died) shows here.
#
# Usage: tests/scripts/repeat-loss-test.sh [N] [BUILD_DIR]
#   N          runs (default 20)
#   BUILD_DIR  the build tree with bin/test_tools_decode_loss and bin/quavix-decode
#              (default build/dev; build/asan and build/tsan for the sanitizers)
# QUAVIX_LOSS_FILTER chooses the cases (a GoogleTest filter; default: every backend's).
set -uo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-20}"
build="${2:-build/dev}"
filter="${QUAVIX_LOSS_FILTER:-*DecodeLoss.LiveCaptureEnds*}"
test="$build/bin/test_tools_decode_loss"
if [ ! -x "$test" ] || [ ! -x "$build/bin/quavix-decode" ]; then
  echo "repeat-loss-test: build test_tools_decode_loss and quavix-decode in $build first" >&2
  exit 2
fi
export QUAVIX_BIN_DIR="$PWD/$build/bin"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
start=$SECONDS
for i in $(seq 1 "$runs"); do
  run_start=$SECONDS
  if ! timeout 300 tests/scripts/with-pulse.sh "$test" --gtest_filter="$filter" >"$log" 2>&1 ||
     grep -q "SKIPPED \]" "$log"; then
    cat "$log"
    echo "repeat-loss-test: run $i of $runs failed or skipped ($build, $((SECONDS - start)) s)" >&2
    exit 1
  fi
  echo "repeat-loss-test: run $i of $runs passed ($(grep -c '^\[       OK \]' "$log") cases, $((SECONDS - run_start)) s)"
done
echo "repeat-loss-test: $runs runs passed in $((SECONDS - start)) s ($build)"
