#!/usr/bin/env bash
# Installs the build into a scratch prefix and starts the console the way its desktop
# entry does. Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/tq70-console bin/tq70-sim bin/tq70ctl share/applications/tq70-console.desktop \
         share/icons/hicolor/64x64/apps/tq70-console.png; do
  [[ -e $prefix/$f ]] || { echo "not installed: $f"; exit 1; }
done

desktop=$prefix/share/applications/tq70-console.desktop
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop"
fi
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
[[ -e $prefix/share/icons/hicolor/64x64/apps/$icon.png ]] || { echo "icon $icon not installed"; exit 1; }

# Start it as the desktop would (found on PATH), in a settings folder of its own; it
# must still be running after a few seconds (it waits for the operator).
export PATH="$prefix/bin:$PATH" XDG_CONFIG_HOME="$prefix/config" QT_QPA_PLATFORM=offscreen
status=0
timeout 4 $exec_line >/dev/null 2>&1 || status=$?
if [[ $status -ne 124 ]]; then
  echo "the installed console ended on its own (status $status)"
  exit 1
fi
echo "installed and started from its desktop entry"
