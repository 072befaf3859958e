#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the programs need, when they are
# missing. Safe to run again: it only calls apt-get when something is absent.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libmodbus-dev mbpoll
  qt6-charts-dev libqt6opengl6-dev libcli11-dev nlohmann-json3-dev libudev-dev ser2net
  fonts-arphic-uming qt6-translations-l10n
  xvfb xauth imagemagick xdg-utils desktop-file-utils
  clang libclang-rt-14-dev valgrind
  lintian man-db bash-completion poppler-utils
  locales
  g++-mingw-w64-x86-64-posix wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# A locale that writes numbers with a decimal comma: the tests check that files and
# frames never take it up.
ensure_comma_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  local gen=/etc/locale.gen
  "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' "$gen"
  grep -q '^de_DE\.UTF-8 UTF-8' "$gen" || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a "$gen" >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
}

sudo_cmd=()
if [[ $(id -u) -ne 0 ]] && command -v sudo >/dev/null; then sudo_cmd=(sudo); fi

if ((${#missing[@]} == 0)); then
  ensure_comma_locale
  exit 0
fi

echo "Installing: ${missing[*]}"
if [[ $(id -u) -ne 0 && ${#sudo_cmd[@]} -eq 0 ]]; then
  echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
if ! { "${sudo_cmd[@]}" apt-get update -qq && \
       "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "Installing the packages failed." >&2
  exit 1
fi
rm -f "$log"
echo "Installed."
ensure_comma_locale
