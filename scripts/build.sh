#!/usr/bin/env bash
# Configures and builds one build folder.
# Usage: build.sh DIR [cmake arguments] [--target T...]  (everything when no target is named)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
source "$root/scripts/build-args.sh"
split_build_args "$@"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" >/dev/null
if ((${#targets[@]})); then
  cmake --build "$dir" --target "${targets[@]}"
else
  cmake --build "$dir"
fi
