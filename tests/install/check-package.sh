#!/usr/bin/env bash
# Makes the Debian package from a build folder and checks it as a user and Debian would:
# its control fields, that it holds what it should, that lintian finds no error or
# warning, and that the programs inside answer --help and --version without a display.
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null
deb=$(ls "$work"/tq70-console_*_amd64.deb)

fail() { echo "$*"; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tq70-console ]] || fail "Package: $(field Package)"
[[ $(field Architecture) == amd64 ]] || fail "Architecture: $(field Architecture)"
# The CJK font too: without it every caption is an empty box (no library names it).
for dep in libqt6widgets6 libqt6charts6 libmodbus5 libc6 fonts-arphic-uming; do
  field Depends | grep -q "$dep" || fail "Depends lacks $dep: $(field Depends)"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in usr/bin/tq70-console usr/bin/tq70ctl usr/bin/tq70-sim \
         usr/share/applications/tq70-console.desktop usr/share/icons/hicolor/64x64/apps/tq70-console.png \
         usr/share/man/man1/tq70-console.1.gz usr/share/man/man1/tq70ctl.1.gz usr/share/man/man1/tq70-sim.1.gz \
         usr/share/bash-completion/completions/tq70ctl \
         usr/share/doc/tq70-console/copyright usr/share/doc/tq70-console/changelog.gz \
         usr/share/doc/tq70-console/README.md usr/share/doc/tq70-console/tq70ctl.md \
         usr/share/doc/tq70-console/mqtt.md usr/share/doc/tq70-console/examples/tq70-gateway.conf \
         usr/lib/systemd/system/tq70-gateway@.service usr/lib/sysusers.d/tq70-gateway.conf; do
  grep -qx "./$f" <<<"$contents" || fail "not in the package: $f"
done

lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian found errors or warnings"

# The gateway's user comes from the maintainer scripts (systemd-sysusers).
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst | grep -q 'systemd-sysusers tq70-gateway.conf' ||
  fail "postinst does not make the gateway's user"

# The unpacked programs answer on a terminal with no display at all.
dpkg-deb -x "$deb" "$work/root"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/tq70-console" --help | grep -q '^Usage: tq70-console' ||
  fail "tq70-console --help without a display"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/tq70-console" --version | grep -q '^tq70-console ' ||
  fail "tq70-console --version without a display"
"$work/root/usr/bin/tq70ctl" --help | grep -q 'tq70ctl' || fail "tq70ctl --help"
"$work/root/usr/bin/tq70-sim" --help | grep -q '^Usage: tq70-sim' || fail "tq70-sim --help"
for page in tq70-console tq70ctl tq70-sim; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man $page: $warnings"
done
# What Tab offers after "read", after "set type 3" and after "--parity".
completion=$(bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" &&
  offer() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; _tq70ctl; echo "${COMPREPLY[*]}"; } &&
  offer tq70ctl read "" && offer tq70ctl --port COM1 set type 3 "" && offer tq70ctl --parity ""' \
  _ "$work/root/usr/share/bash-completion/completions/tq70ctl")
expected=$'temps offsets types station baud parity stop module-temp id all\nK J R S T E B N\nnone odd even'
[[ $completion == "$expected" ]] || fail "bash completion offers: $completion"
echo "package $(basename "$deb") checked"
