#!/usr/bin/env bash
# The README's commands in the order a newcomer types them: `bash scripts/run.sh` builds
# only scripts/programs.sh's targets, and then `cmake --install build` and the command-line
# walk-through (build/cli/tq70ctl, build/sim/tq70-sim) must find everything they use.
# Checked on the build's own dependency graph (ninja -t graph), so nothing is rebuilt:
# every file the install copies out of the build folder, and every program the README
# runs from it, is made by those targets. The programs answer --version.
# Usage: check-walkthrough.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$(realpath "$2")
source "$source_dir/scripts/programs.sh"

fail() { echo "$*"; exit 1; }
made=$(ninja -C "$build" -t graph "${programs[@]}" | sed -n 's/^"[^"]*" \[label="\([^"]*\)"\]$/\1/p' | sort -u)
is_made() { grep -qxF "$1" <<<"$made" || grep -qxF "$build/$1" <<<"$made"; }

installed=$(cat $(find "$build" -name cmake_install.cmake) | grep -o "\"$build/[^\"$]*\"" | tr -d '"' | grep -v "/cmake_install\.cmake$" | sort -u)
[[ -n $installed ]] || fail "no file of the build folder is installed: $build"
while read -r file; do
  is_made "${file#"$build"/}" || fail "cmake --install needs $file, which run.sh does not build"
done <<<"$installed"

readme_programs=$(grep -oE '\bbuild/(cli|sim|console)/[a-z0-9-]+\b' "$source_dir/README.md" | sort -u)
[[ -n $readme_programs ]] || fail "the README names no program under build/"
while read -r program; do
  is_made "${program#build/}" || fail "the README runs $program, which run.sh does not build"
done <<<"$readme_programs"
# PATH=$PWD/build/cli:$PATH, then plain `tq70ctl ...`.
if grep -q 'build/cli:\$PATH' "$source_dir/README.md"; then
  is_made cli/tq70ctl || fail "the README puts build/cli on PATH, and run.sh does not build tq70ctl"
fi

for program in sim/tq70-sim cli/tq70ctl console/tq70-console; do
  name=$(basename "$program")
  version=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$build/$program" --version 2>&1) ||
    fail "$name --version: $version"
  [[ $version == "$name "* ]] || fail "$name --version says: $version"
done
echo "run.sh builds what the README's next commands use: $(wc -l <<<"$installed") installed files, $(wc -l <<<"$readme_programs") programs"
