#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the programs need, when they are
# missing. Safe to run again: it only calls apt-get when something is absent.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libmodbus-dev mbpoll tshark
  libmosquitto-dev libtomlplusplus-dev mosquitto mosquitto-clients openssl
  qt6-charts-dev libqt6opengl6-dev libcli11-dev nlohmann-json3-dev libudev-dev ser2net
  fonts-arphic-uming qt6-translations-l10n
  xvfb xauth imagemagick xdg-utils desktop-file-utils
  clang libclang-rt-14-dev valgrind
  lintian man-db bash-completion poppler-utils
  locales
  g++-mingw-w64-x86-64-posix wine64 bsdutils
)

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

# tshark's package asks whether non-root users may capture; the answer is given beforehand
# (no: the tests only read capture files), so that the install never waits for a reply.
preseed_tshark() {
  dpkg-query -W -f='${Status}' tshark 2>/dev/null | grep -q 'install ok installed' && return 0
  echo 'wireshark-common wireshark-common/install-setuid boolean false' | "${sudo_cmd[@]}" debconf-set-selections
}

source "$(dirname "$0")/install-missing.sh"
preseed_tshark
install_missing "${packages[@]}"
ensure_comma_locale
