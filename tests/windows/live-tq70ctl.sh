#!/usr/bin/env bash
# tq70ctl.exe under Wine against the simulated module: tq70-sim on a pseudo-terminal that
# Wine's COM5 points at. The same outputs and exit codes as on Linux: the eight
# temperatures (null for a faulted channel), a profile applied and read back, 3 for a wrong
# rate, 4 for a COM port that does not exist, the record written as JSON; files named the
# Windows way (backslashes, a folder and names in Chinese), \\.\COM5, and the Chinese labels
# on a console.
# Usage: live-tq70ctl.sh TQ70CTL.EXE TQ70-SIM   (WINEPREFIX: an existing prefix to use)
set -euo pipefail
exe=$1
sim=$2
[[ -x $sim ]] || { echo "no tq70-sim at '$sim' (configure with -DTQ70_SIM=...)" >&2; exit 1; }
wine=${TQ70_WINE:-/usr/lib/wine/wine64}
work=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [[ -n ${WINEPREFIX:-} ]] && rm -f "$WINEPREFIX/dosdevices/com5"
  rm -rf "$work"
}
trap cleanup EXIT
export WINEDEBUG=-all
# Wine passes the arguments on in the terminal's encoding: UTF-8, as a Windows user's
# command prompt passes Chinese names in UTF-16.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
if [[ -z ${WINEPREFIX:-} ]]; then
  export WINEPREFIX=$work/prefix
  "$wine" wineboot --init >/dev/null 2>&1
fi

"$sim" --link "$work/ttySIM" --fault 6 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do [[ -L $work/ttySIM ]] && break; sleep 0.1; done
[[ -L $work/ttySIM ]] || { echo "tq70-sim did not start"; cat "$work/sim.log"; exit 1; }
ln -sfn "$(readlink -f "$work/ttySIM")" "$WINEPREFIX/dosdevices/com5"

failures=0
ctl() { "$wine" "$exe" "$@" 2>>"$work/stderr.log" | tr -d '\r'; return "${PIPESTATUS[0]}"; }
check() {  # check NAME EXPECTED-EXIT PYTHON-CONDITION-ON-out -- ARGS...
  local name=$1 want=$2 cond=$3
  shift 4
  local out rc=0
  out=$(ctl "$@") || rc=$?
  if [[ $rc -ne $want ]] || ! OUT=$out python3 -c "import json, os; out = os.environ['OUT']; import sys; sys.exit(0 if ($cond) else 1)"; then
    echo "FAIL $name: exit $rc (want $want): $out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "read temps" 0 "(lambda t: len(t) == 8 and t[5] is None and all(isinstance(v, float) for i, v in enumerate(t) if i != 5))(json.loads(out)['temps'])" \
  -- --port COM5 --json read temps
cat >"$work/profile.json" <<'JSON'
{"format": "tq70-profile", "version": 1,
 "module": {"types": ["J", "K", "K", "K", "K", "K", "K", "T"], "offsets": [0.5, 0, 0, 0, 0, 0, 0, -1.5]}}
JSON
check "apply" 0 "all(s['state'] == 'done' for s in json.loads(out)['steps'])" \
  -- --port COM5 --json apply "Z:$work/profile.json"
check "read back" 0 "(lambda m: m['types'][0] == 'J' and m['types'][7] == 'T' and m['offsets'][0] == 0.5 and m['offsets'][7] == -1.5)(json.loads(out)['module'])" \
  -- --port COM5 --json dump
# A row's time carries its offset from UTC as +HH:MM (the C library's %z is a zone's name here).
check "log" 0 "json.loads(out)['rows'] == 1 and __import__('re').fullmatch(r'\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d', open('$work/log.csv', encoding='utf-8-sig').read().splitlines()[1].split(',')[0])" \
  -- --port COM5 --json log --interval 1 --count 1 -o "Z:$work/log.csv"
# Written byte for byte (no \r added), so a second run can add its row under the header.
check "log --append" 0 "json.loads(out)['rows'] == 1 and (lambda b: b'\\r' not in b and len(b.splitlines()) == 3)(open('$work/log.csv', 'rb').read())" \
  -- --port COM5 --json log --interval 1 --count 1 -o "Z:$work/log.csv" --append
# The [Ports] overrides come from %APPDATA%\tq70-console\tq70-console.conf, as the help says.
appdata=$("$wine" cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
conf_dir="$("$wine" winepath -u "$appdata" 2>/dev/null | tr -d '\r')/tq70-console"
mkdir -p "$conf_dir"
printf '[Ports]\nCOM9=\\\\\\\\.\\\\COM5\n' >"$conf_dir/tq70-console.conf"
check "COM map" 0 "len(json.loads(out)['temps']) == 8" -- --port COM9 --json read temps
rm -rf "$conf_dir"
# Paths the Windows way: backslashes and a drive, then a folder and names in Chinese too.
check "dump to Z:\\...\\plain.json" 0 "json.load(open('$work/plain.json'))['format'] == 'tq70-profile'" \
  -- --port COM5 --json dump -o "$("$wine" winepath -w "$work" 2>/dev/null | tr -d '\r')\\plain.json"
mkdir -p "$work/记录"
win=$("$wine" winepath -w "$work/记录" 2>/dev/null | tr -d '\r')
check "dump to Z:\\...\\记录\\模块 配置.json" 0 "json.load(open('$work/记录/模块 配置.json', encoding='utf-8'))['format'] == 'tq70-profile'" \
  -- --port COM5 --json dump -o "$win\\模块 配置.json"
check "apply it back" 0 "json.loads(out)['changes'] == []" -- --port COM5 --json apply "$win\\模块 配置.json"
check "log to a Chinese name" 0 "json.loads(out)['rows'] == 1 and len(open('$work/记录/温度.csv', 'rb').read().splitlines()) == 2" \
  -- --port COM5 --json log --interval 1 --count 1 -o "$win\\温度.csv"
check "\\\\.\\COM5" 0 "len(json.loads(out)['temps']) == 8" -- --port '\\.\COM5' --json read temps
check "COM range" 2 "'COM numbers go from 1 to 256' in json.loads(out)['error']" -- --port 300 --json read temps
# On a console (Wine's, on a pseudo-terminal here) the monitor's labels and 错误 read as
# Chinese, not as the bytes of the console's code page (the console draws a blank as a
# cursor move, dropped here with the other escape sequences).
console=$(timeout 120 script -qec "$wine $exe --port COM5 --verbose read temps" /dev/null 2>&1 | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r') || true
if grep -q '发送:' <<<"$console" && grep -q '接收:' <<<"$console" && grep -q '错误' <<<"$console"; then
  echo "ok   Chinese on the console"
else
  echo "FAIL Chinese on the console: $console"
  failures=$((failures + 1))
fi
check "help names the map" 0 "'COM1-256' in out and '%APPDATA%' in out and '/dev/' not in out" -- --help
check "wrong rate" 3 "json.loads(out)['exit_code'] == 3" -- --port COM5 --json --baud 19200 --timeout 100 --retries 1 read temps
check "no such COM" 4 "'no such device' in json.loads(out)['error']" -- --port COM250 --json read temps
# No PDF writer in this build: the record is its JSON, and the output says where the PDF is made.
check "record JSON" 0 "'Linux build' in json.loads(out)['note'] and (lambda r: r['module']['parity'] == 'none' and r['tolerance']['kind'] == 'class1')(json.load(open('$work/r.json', encoding='utf-8')))" \
  -- --port COM5 --json record -o "Z:$work/r.pdf" --tolerance class1
check "publish absent" 2 "'no MQTT gateway' in json.loads(out)['error']" -- --json publish --broker mqtt://127.0.0.1 --stations 1
exit $((failures > 0))
