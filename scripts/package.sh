#!/usr/bin/env bash
# Makes the Debian package of the console, tq70ctl and the simulator:
#   bash scripts/package.sh [OUTDIR]     (default: the build folder, build/)
# It installs what is missing, builds the three programs in build/ and runs CPack, which
# computes the dependencies from the binaries (dpkg-shlibdeps); then lintian checks it.
# Install the result with: sudo apt install ./tq70-console_VERSION_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=$(realpath -m "${1:-build}")

bash scripts/install-deps.sh
source scripts/programs.sh
bash scripts/build.sh build --target "${programs[@]}"
mkdir -p "$out"
cpack -G DEB --config build/CPackConfig.cmake -B "$out" >/dev/null
rm -rf "$out/_CPack_Packages"
deb=$(ls -t "$out"/tq70-console_*_amd64.deb | head -n 1)
lintian --fail-on error,warning "$deb"
echo "$deb"
