#!/usr/bin/env bash
# Runs every test program of the Windows cross build under wine64, each once as a whole: a wine
# start per test, as ctest makes, costs about a second, which for some 700 tests is longer than
# the tests themselves. Cases that need what this build or wine does not have are left out by
# name, each group with its reason (printed). Prints one line per program and the totals.
# Usage: scripts/windows-test.sh BUILD_DIR   (WINEPREFIX, WINEDEBUG set by the caller)
set -euo pipefail
build="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
wine=/usr/lib/wine/wine64

reasons=(
  "inputs made on the fly by sox, ffmpeg and /bin/sh pipelines, which wine has not"
  "FLAC and Ogg: this libsndfile is built without codec libraries"
  "a full disk (/dev/full) and a closed pipe's SIGPIPE are POSIX"
  "no PulseAudio on Windows: the no-server messages do not apply"
  "stopping by SIGINT/SIGTERM sent to another process: Windows has no such signals"
)
patterns=(
  "Formats/DecodesEveryFormat.*:Formats/DecodesEveryRawFormat.*:DecodesHeadedStreams.*:DecodesManyFiles.*:DecodesEachChannel.*:DecodesToJson.*"
  "Formats/PlayFormats.WritesByNameAndPlaysWhatItWrote/e:Formats/PlayFormats.WritesByNameAndPlaysWhatItWrote/f"
  "Tools/Output.*"
  "Cases/BadInput.GivesOneLineAndStatus2/no_sound_server:PlayTool.BadInputGetsOneLineAndStatusTwo"
  "PlayTool.StopsBySequenceEndAndBySignal"
)
filter=""
for i in "${!reasons[@]}"; do
  echo "left out (${reasons[$i]}): ${patterns[$i]//:/ }"
  filter="$filter${filter:+:}${patterns[$i]}"
done

export QUAVIX_BIN_DIR="$build/bin"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
# Two programs at a time, the longest first; the CPU-heavy stress run last, once the decoder's
# timed live-pipe cases are over.
programs=()
for p in test_tools_decode test_tools_play test_soundfile test_detector test_capture test_playback \
         test_tools_common test_wave_device test_wavefile test_platform test_sound_ring test_capture_pulse test_stress; do
  [ -f "$build/bin/$p.exe" ] && programs+=("$p")
done
for p in "$build"/bin/test_*.exe; do
  p="$(basename "$p" .exe)"
  [[ " ${programs[*]} " == *" $p "* ]] || programs+=("$p")
done
run_one() {
  local p="$1" t0=$SECONDS status=0
  (cd "$build/bin" && timeout 600 "$wine" "./$p.exe" --gtest_filter="-$filter" 2>&1 | tr -d '\r' >"$logs/$p.log"; exit "${PIPESTATUS[0]}") || status=$?
  echo "$status $((SECONDS - t0))" >"$logs/$p.status"
}
export -f run_one
export build wine filter logs
printf '%s\n' "${programs[@]}" | xargs -P "${QUAVIX_JOBS:-2}" -I{} bash -c 'run_one {}'

failed=0 passed=0 skipped=0 total=0
for p in "${programs[@]}"; do
  read -r status seconds <"$logs/$p.status"
  ran="$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran\..*/\1/p' "$logs/$p.log" | tail -1)"
  ok="$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\./\1/p' "$logs/$p.log" | tail -1)"
  skip="$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?,.*/\1/p' "$logs/$p.log" | tail -1)"
  total=$((total + ${ran:-0})) passed=$((passed + ${ok:-0})) skipped=$((skipped + ${skip:-0}))
  printf '%-20s %4s tests, %4s passed, %3s skipped, %4s s, status %s\n' "$p" "${ran:-?}" "${ok:-0}" "${skip:-0}" \
    "$seconds" "$status"
  if [ "$status" -ne 0 ]; then
    failed=1
    grep -E '^\[  FAILED  \]|Failure' "$logs/$p.log" | head -40 >&2 || tail -40 "$logs/$p.log" >&2
  fi
done
echo "windows tests: ${#programs[@]} programs, $total tests run, $passed passed, $skipped skipped"
exit $failed
