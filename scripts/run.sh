#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console.
#
#   bash scripts/run.sh            # the console on the serial adapters that are wired;
#                                  # with none, a demo on the simulated module
#   bash scripts/run.sh --demo     # always the demo
#   bash scripts/run.sh --hardware # never the demo
#
# The demo starts tq70-sim on a pseudo-terminal, points COM1 at it in a settings folder
# of its own (the technician's settings are never touched) and stops the simulator when
# the console exits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mode=auto
for arg in "$@"; do
  case "$arg" in
    --demo) mode=demo ;;
    --hardware) mode=hardware ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $arg (try --help)" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
# The programs (console, simulator, tq70ctl) and what `cmake --install build` needs; the
# test command builds everything else.
source scripts/programs.sh
bash scripts/build.sh build --target "${programs[@]}"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: start this from a desktop session (or under xvfb-run to try it headless)." >&2
  exit 1
fi

if [[ $mode == auto ]]; then
  if compgen -G '/dev/ttyUSB*' >/dev/null || compgen -G '/dev/ttyACM*' >/dev/null; then
    mode=hardware
  else
    mode=demo
  fi
fi

if [[ $mode == hardware ]]; then
  exec build/console/tq70-console
fi

demo=$(mktemp -d "${TMPDIR:-/tmp}/tq70-demo.XXXXXX")
link="$demo/ttyTQ70"
mkdir -p "$demo/config/tq70-console"
cat >"$demo/config/tq70-console/tq70-console.conf" <<CONF
[Ports]
COM1=$link

[Config]
ComPort=1
Baudrate=5
CONF

# The probes sit in a 25 °C bath; CH2 reads 0.6 high and CH5 0.4 low, so that
# 工具 → 偏移校准… against 25 has something to correct.
build/sim/tq70-sim --link "$link" --address 1 --baud 5 --fault 6 \
  --truth 25 --sensor-error 2:0.6 --sensor-error 5:-0.4 --noise 0.1 &
sim=$!
cleanup() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -rf "$demo"
}
trap cleanup EXIT INT TERM
for _ in $(seq 50); do [[ -e $link ]] && break; sleep 0.1; done
[[ -e $link ]] || { echo "the simulated module did not start" >&2; exit 1; }

echo "Demo: the simulated TQ70 (station 1, 9600 8N1, channel 6 in sensor fault) is on COM1."
echo "Choose COM1 and 9600, press 打开, then 读取所有."
echo "Its probes sit in a 25 °C bath, CH2 0.6 high and CH5 0.4 low: try 工具 → 偏移校准… with 25."
XDG_CONFIG_HOME="$demo/config" build/console/tq70-console
