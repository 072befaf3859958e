#!/usr/bin/env bash
# The project's test command (CI runs it through .ci/run). After installing what is
# missing, it runs these steps in order and stops with a failure at the first that fails:
#   1. normal build in build/ (warnings as errors) and every test;
#   2. the fuzz targets built with clang in build-fuzz/, each run for FUZZ_SECONDS (15);
#   3. the suites that drive our parsing, buffers and lifetimes (unit, pty, fault, and the
#      network and command-line suites labelled live-sanitized) again under AddressSanitizer + UBSan,
#      built in build-asan/ (only what those suites need);
#   4. valgrind's leak check over a console session that opens a port, reads and closes;
#   5. the Windows build's tests under Wine (label windows), in one Wine prefix made for the
#      run: the plain layers' unit tests, and tq70ctl.exe against tq70-sim through a COM port
#      (WINDOWS_TESTS=0 leaves this step out).
# The fuzz build (build-fuzz/) and the Windows cross build (tq70ctl.exe and those unit
# tests, in build-windows/) need nothing of the steps in front of them, so they start before
# step 1, in the background at the lowest priority: they run on the core time the other
# steps leave idle (tests waiting on real time, link tails), and steps 2 and 5 wait only for
# what is left of them.
# The time of each step is printed at the end. Longer fuzzing: scripts/fuzz.sh [SECONDS].
#
#   bash scripts/test.sh --quick   builds and runs only the unit-labelled tests (no real
#                                  time, no devices): the loop to run while working.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fuzz_seconds=${FUZZ_SECONDS:-15}
export QT_QPA_PLATFORM=offscreen
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

# Tests run by the CTest steps; a step that returns had no failure.
tests_run=0
tests_skipped=0
# ctest_counted ARGS...: runs ctest, shows its output, adds its test count to tests_run.
ctest_counted() {
  local log n
  log=$(mktemp)
  ctest "$@" | tee "$log"  # with pipefail a failing ctest fails here
  n=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  skipped=$(grep -c '(Skipped)$' "$log" || true)
  rm -f "$log"
  tests_run=$((tests_run + ${n:-0} - skipped))
  tests_skipped=$((tests_skipped + skipped))
}

normal_suite() {
  bash scripts/build.sh build -DTQ70_WERROR=ON
  ctest_counted --test-dir build --output-on-failure -j2
}

fuzz_smoke() {
  finish_background "fuzz build"
  bash scripts/fuzz.sh "$fuzz_seconds"
}

# Beyond the defaults (leaks included): globals read before they are made, and stack
# frames used after their function returned. The window and live suites ran in step 1;
# what they add under the sanitizers is covered by the fault suite and the leak check.
# Unoptimised (Debug): the checks are the same and the build takes half the time.
sanitizer_suite() {
  bash scripts/build.sh build-asan -DTQ70_WERROR=ON -DTQ70_SANITIZE=ON -DTQ70_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
    --target tq70_sanitized_tests
  ASAN_OPTIONS=check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=print_stacktrace=1 ctest_counted --test-dir build-asan --output-on-failure -j2 -L '^(unit|pty|fault|live-sanitized)$'
}

# The live test starts the simulated module, opens COM1 on its pseudo-terminal, reads two
# channels and closes the window (which closes the port). Only leaks and memory errors of
# the console process count; the module runs in a child that valgrind does not follow.
leak_check() {
  local session=build/tests/console/tq70_console_live_tests
  [[ -x $session ]] || { echo "missing $session (is the simulated module built?)" >&2; return 1; }
  valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=1 --num-callers=30 \
    "$session" --gtest_filter=LiveConsoleTest.ReadsAChannelFromTheModule
}

# Builds that need nothing of the steps in front of them start at once, in the background,
# each in a process group of its own at nice 19: they run on the core time those steps leave
# idle (tests waiting on real time, link tails), and the step that needs one waits only for
# what is left of it.
declare -A bg_pid=() bg_log=()
# start_background NAME FUNCTION: runs FUNCTION so, its output kept for finish_background.
start_background() {
  bg_log[$1]=$(mktemp)
  set -m  # a process group of its own: stop_backgrounds ends the compilers with it
  ( renice -n 19 -p "$BASHPID" >/dev/null; "$2" ) >"${bg_log[$1]}" 2>&1 &
  bg_pid[$1]=$!
  set +m
}

# finish_background NAME: waits for the build, shows its output and notes its time.
finish_background() {
  local start=$SECONDS rc=0
  wait "${bg_pid[$1]}" || rc=$?
  bg_pid[$1]=
  cat "${bg_log[$1]}"
  local built
  built=$(sed -n 's/^built in \([0-9]*\) s$/\1/p' "${bg_log[$1]}")
  timings+=("$(printf '%-30s %5s s, of which %d s waited for' "$1 (background)" "${built:-?}" $((SECONDS - start)))")
  rm -f "${bg_log[$1]}"
  return $rc
}

stop_backgrounds() {
  local name
  for name in "${!bg_pid[@]}"; do
    [[ -n ${bg_pid[$name]} ]] || continue
    kill -- "-${bg_pid[$name]}" 2>/dev/null || true
    wait "${bg_pid[$name]}" 2>/dev/null || true
    rm -f "${bg_log[$name]}"
  done
  bg_pid=()
  if [[ -n $windows_prefix ]]; then
    WINEPREFIX=$windows_prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$windows_prefix"
    windows_prefix=
  fi
}

fuzz_build() {
  local start=$SECONDS
  bash scripts/fuzz.sh --build-only
  echo "built in $((SECONDS - start)) s"
}

# The Wine prefix (its first boot) and the cross build.
windows_prefix=
windows_build() {
  local start=$SECONDS
  WINEPREFIX=$windows_prefix WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  echo "Wine prefix made in $((SECONDS - start)) s"
  bash scripts/build-windows.sh build-windows -DTQ70_BUILD_TESTS=ON -DTQ70_SIM="$root/build/sim/tq70-sim" \
    --target tq70ctl tq70_windows_tests
  echo "built in $((SECONDS - start)) s"
}

windows_suite() {
  local rc=0
  finish_background "Windows cross build" || rc=$?
  if ((rc == 0)); then
    WINEPREFIX=$windows_prefix WINEDEBUG=-all ctest_counted --test-dir build-windows --output-on-failure -L windows || rc=$?
  fi
  stop_backgrounds
  return $rc
}

timings=()
print_timings() {
  stop_backgrounds
  ((${#timings[@]} > 0)) || return 0
  echo
  echo "Step times:"
  printf '  %s\n' "${timings[@]}"
  printf '  %-30s %5d s\n' "in all, packages checked too" "$SECONDS"
}
trap print_timings EXIT

# run_step TITLE FUNCTION: runs one step and notes how long it took.
run_step() {
  local start=$SECONDS
  echo
  echo "==== $1"
  "$2"
  timings+=("$(printf '%-30s %5d s' "$1" $((SECONDS - start)))")
}

quick_suite() {
  bash scripts/build.sh build -DTQ70_WERROR=ON --target tq70_unit_tests
  ctest_counted --test-dir build --output-on-failure -j2 -L unit
}

case "${1:-}" in
  "") ;;
  --quick)
    bash scripts/install-deps.sh
    run_step "unit tests" quick_suite
    trap - EXIT
    print_timings
    echo "tests: ${tests_run} passed, 0 failed, ${tests_skipped} skipped"
    exit 0
    ;;
  *) echo "unknown option: $1 (--quick, or nothing for the full run)" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
start_background "fuzz build" fuzz_build
if [[ ${WINDOWS_TESTS:-1} != 0 ]]; then
  windows_prefix=$(mktemp -d)
  start_background "Windows cross build" windows_build
fi
run_step "build and tests" normal_suite
run_step "fuzz targets (${fuzz_seconds} s each)" fuzz_smoke
run_step "tests under ASan + UBSan" sanitizer_suite
run_step "valgrind leak check" leak_check
if [[ ${WINDOWS_TESTS:-1} != 0 ]]; then
  run_step "Windows tests under Wine" windows_suite
fi

trap - EXIT
print_timings
echo "tests: ${tests_run} passed, 0 failed, ${tests_skipped} skipped"
