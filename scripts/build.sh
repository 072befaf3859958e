#!/usr/bin/env bash
# Configures and builds one build folder.
# Usage: build.sh DIR [cmake arguments] [--target T...]  (everything when no target is named)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
configure=()
targets=()
while (($#)); do
  if [[ $1 == --target ]]; then
    shift
    while (($#)) && [[ $1 != -* ]]; do targets+=("$1"); shift; done
  else
    configure+=("$1")
    shift
  fi
done
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" >/dev/null
if ((${#targets[@]})); then
  cmake --build "$dir" --target "${targets[@]}"
else
  cmake --build "$dir"
fi
