#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one, two at a
# time (one per core), either for SECONDS or for a number of inputs:
#   scripts/fuzz.sh [SECONDS] [TARGET...]        default 600 s per target
#   scripts/fuzz.sh --runs N [TARGET...]         N inputs per target (10000000 for a full run)
#   scripts/fuzz.sh --build-only [TARGET...]     builds the targets, runs none
# Each target prints the inputs it ran, the time and the inputs per second.
#
# A target starts from its committed seeds (fuzz/corpus/<target>/, only read) and from
# the inputs earlier runs kept (build-fuzz/corpus/<target>/, where new ones go). An input
# that breaks a target is saved under build-fuzz/artifacts/<target>/, the end of the log
# is shown, and the script fails once every target has run. Replay one input with
#   build-fuzz/fuzz/<target> build-fuzz/artifacts/<target>/<file>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
limit=(-max_total_time=600)
build_only=0
if [[ ${1:-} == --build-only ]]; then
  build_only=1
  shift
elif [[ ${1:-} == --runs ]]; then
  limit=(-runs="${2:?--runs needs a number}")
  shift 2
elif [[ ${1:-} =~ ^[0-9]+$ ]]; then
  limit=(-max_total_time="$1")
  shift
fi
targets=("$@")
((${#targets[@]} > 0)) || targets=(fuzz_hex_text fuzz_reply_check fuzz_codings fuzz_reply_decoder fuzz_reply_match fuzz_ini_edit)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTQ70_FUZZ=ON -DTQ70_WERROR=ON \
  -DTQ70_BUILD_TESTS=OFF -DTQ70_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
((build_only == 0)) || exit 0

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1
# No fill pattern in fresh blocks and a smaller quarantine: every check stays, the targets
# stop spending their time in memset and page faults (several times the inputs a second).
export ASAN_OPTIONS=${ASAN_OPTIONS:-max_malloc_fill_size=0:quarantine_size_mb=16}

# run_target T: runs one target; its summary goes to build-fuzz/T.result.
run_target() {
  local t=$1 log="$build/$1.log" start=$SECONDS
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  # Replies and request texts are short; 1 KiB leaves room for floods and junk.
  if "$build/fuzz/$t" "${limit[@]}" -max_len=1024 -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    local runs corpus secs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    corpus=$(grep -oE 'corp: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2 || true)
    secs=$((SECONDS - start))
    printf '%s: passed, %s inputs in %d s (%s/s), corpus of %s\n' "$t" "$runs" "$secs" \
      "$(awk -v r="$runs" -v s="$secs" 'BEGIN { printf "%.0f", r / (s > 0 ? s : 1) }')" "$corpus" >"$build/$t.result"
  else
    { echo "$t: FAILED (full log: $log)"; tail -n 60 "$log"; } >"$build/$t.result"
    return 1
  fi
}

failed=()
pids=()
names=()
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do sleep 0.2; done
  run_target "$t" &
  pids+=($!)
  names+=("$t")
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${names[$i]}")
  cat "$build/${names[$i]}.result"
done

if ((${#failed[@]} > 0)); then
  echo "Fuzz targets that failed: ${failed[*]} (inputs in $build/artifacts/)"
  exit 1
fi
