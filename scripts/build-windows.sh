#!/usr/bin/env bash
# Cross-builds tq70ctl for Windows with Debian's MinGW-w64: DIR/tq70ctl.exe, one statically
# linked file that runs on a Windows machine with nothing installed; no Qt, so its record
# commands write the JSON record alone (the PDF needs the Linux build or the console).
# Installs the cross compiler (and the header-only CLI11 and nlohmann-json it shares with
# the Linux build) when they are missing.
# Usage: build-windows.sh [DIR] [cmake arguments] [--target T...]
#   DIR defaults to build-windows; the targets to tq70ctl. scripts/test.sh adds
#   -DTQ70_BUILD_TESTS=ON and the target tq70_windows_tests for the tests under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=build-windows
if (($#)) && [[ $1 != -* ]]; then dir=$1; shift; fi
source "$root/scripts/build-args.sh"
split_build_args "$@"
((${#targets[@]})) || targets=(tq70ctl)

packages=(g++-mingw-w64-x86-64-posix libcli11-dev nlohmann-json3-dev cmake ninja-build)
source "$root/scripts/install-missing.sh"
install_missing "${packages[@]}"

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTQ70_BUILD_GUI=OFF -DTQ70_CLI_RECORD=OFF -DTQ70_BUILD_BENCH=OFF \
  -DTQ70_BUILD_TESTS=OFF "${configure[@]}" >/dev/null
cmake --build "$dir" --target "${targets[@]}"
if [[ " ${targets[*]} " == *" tq70ctl "* ]]; then
  cp "$dir/cli/tq70ctl.exe" "$dir/tq70ctl.exe"
  echo "$dir/tq70ctl.exe"
fi
