#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one for SECONDS
# (default 600). Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#
# A target starts from its committed seeds (fuzz/corpus/<target>/, only read) and from
# the inputs earlier runs kept (build-fuzz/corpus/<target>/, where new ones go). An input
# that breaks a target is saved under build-fuzz/artifacts/<target>/, the end of the log
# is shown, and the script fails once every target has run. Replay one input with
#   build-fuzz/fuzz/<target> build-fuzz/artifacts/<target>/<file>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${1:-600}
(($# > 0)) && shift
targets=("$@")
((${#targets[@]} > 0)) || targets=(fuzz_hex_text fuzz_reply_check fuzz_codings fuzz_reply_decoder)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTQ70_FUZZ=ON -DTQ70_WERROR=ON \
  -DTQ70_BUILD_TESTS=OFF -DTQ70_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1
failed=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  log="$build/$t.log"
  # Replies and request texts are short; 1 KiB leaves room for floods and junk.
  if "$build/fuzz/$t" -max_total_time="$seconds" -max_len=1024 -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    corpus=$(grep -oE 'corp: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2 || true)
    echo "$t: passed, $runs inputs in ${seconds} s, corpus of $corpus"
  else
    failed+=("$t")
    echo "$t: FAILED (full log: $log)"
    tail -n 60 "$log"
  fi
done

if ((${#failed[@]} > 0)); then
  echo "Fuzz targets that failed: ${failed[*]} (inputs in $build/artifacts/)"
  exit 1
fi
