#!/usr/bin/env bash
# Measures the console and prints one Markdown table: start-up beside a plain Qt Widgets
# program, reply latency against the simulated module beside the delay the design itself
# waits, idle CPU and peak memory beside the plain program, tq70ctl reading all eight
# temperatures beside mbpoll reading the same registers, the trend's memory and redraw
# after a day (steady, flickering, random faults), the cost of syncing each recorded CSV
# row, a calibration of eight channels beside the wire time of its exchanges, and the
# codec benchmark; then a second table: twelve simulated modules on one line polled by
# tq70ctl beside the wire's own limit, and the time of a full scan; and a third: listening,
# the frame cutter's accuracy behind a USB adapter and tq70ctl listen's CPU on a busy line.
# Builds what it needs in build-measure (Release), starts and stops the simulator and an
# X server itself. Figures only: nothing here passes or fails on a number.
#
# A fourth table: tq70ctl publish, the MQTT gateway, with the twelve modules at 115200 and a
# local mosquitto: readings published per second beside the poll's own, its CPU and memory over
# the run, and the drain of a 10,000-reading spool.
#
# Usage: bash scripts/measure.sh [bus|listen|mqtt]   (bus, listen, mqtt: only that table, no display needed)
# Knobs (environment): TQ70_MEASURE_RUNS (start-ups of each program, default 10),
# TQ70_MEASURE_READS (timed reads, default 20; also the runs of tq70ctl and mbpoll), TQ70_MEASURE_IDLE (idle seconds, default
# 10), TQ70_MEASURE_QPA (xcb on a private Xvfb, the default, or offscreen),
# TQ70_MEASURE_CALIBRATIONS (calibrations timed, default 3, about 20 s each), TQ70_MEASURE_POLLS
# (polls of the twelve modules timed at each rate, default 30), TQ70_MEASURE_LISTEN_S (seconds of
# the busy line listened to, default 20), TQ70_MEASURE_CUT_FRAMES (made-up frames cut at each
# rate, default 100000), TQ70_MEASURE_MQTT_SECONDS (the gateway's run, default 120; an hour,
# 3600, is the full run).
set -euo pipefail
only=${1:-}
[[ -z $only || $only == bus || $only == listen || $only == mqtt ]] || { echo "usage: bash scripts/measure.sh [bus|listen|mqtt]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-measure
runs=${TQ70_MEASURE_RUNS:-10}
reads=${TQ70_MEASURE_READS:-20}
idle=${TQ70_MEASURE_IDLE:-10}
calibrations=${TQ70_MEASURE_CALIBRATIONS:-3}
qpa=${TQ70_MEASURE_QPA:-xcb}
bus_polls=${TQ70_MEASURE_POLLS:-30}
listen_s=${TQ70_MEASURE_LISTEN_S:-20}
cut_frames=${TQ70_MEASURE_CUT_FRAMES:-100000}
mqtt_seconds=${TQ70_MEASURE_MQTT_SECONDS:-120}

note() { echo "measure: $*" >&2; }
fail() { note "$*"; exit 1; }

# ------------------------------------------------------------------ scratch and cleanup
work=$(mktemp -d)
sim_pid=
bus_pid=
x_pid=
probe_pid=
feed_pid=
listen_pid=
broker_pid=
watch_pid=
gateway_pid=
stop() {  # stop PID: SIGTERM and wait for it
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  if [[ -n $probe_pid ]]; then stop "$probe_pid"; fi
  if [[ -n $listen_pid ]]; then stop "$listen_pid"; fi
  if [[ -n $feed_pid ]]; then stop "$feed_pid"; fi
  if [[ -n $sim_pid ]]; then stop "$sim_pid"; fi
  if [[ -n $bus_pid ]]; then stop "$bus_pid"; fi
  if [[ -n $x_pid ]]; then stop "$x_pid"; fi
  if [[ -n $gateway_pid ]]; then stop "$gateway_pid"; fi
  if [[ -n $watch_pid ]]; then stop "$watch_pid"; fi
  if [[ -n $broker_pid ]]; then stop "$broker_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ------------------------------------------------------------------ build
note "building (Release) in $build"
build_log=$work/build.log
targets=(tq70-sim tq70ctl tq70_bench_turnaround tq70_bench_listen)
if [[ -z $only ]]; then
  targets+=(tq70_bench_codec tq70_bench_exec tq70_bench_console_probe tq70_bench_minimal_qt tq70_bench_bare_controls
            tq70_bench_trend)
fi
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTQ70_BUILD_TESTS=OFF \
         -DTQ70_BUILD_GUI=ON -DTQ70_BUILD_BENCH=ON -DTQ70_SANITIZE=OFF &&
       cmake --build "$build" -j2 --target "${targets[@]}"; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  fail "the build failed"
fi
sim=$build/sim/tq70-sim
stamped=$build/bench/tq70_bench_exec
console=$build/bench/tq70_bench_console_probe
plain=$build/bench/tq70_bench_minimal_qt
bare=$build/bench/tq70_bench_bare_controls
codec_bench=$build/bench/tq70_bench_codec
trend_probe=$build/bench/tq70_bench_trend
ctl=$build/cli/tq70ctl
turnaround_probe=$build/bench/tq70_bench_turnaround
listen_probe=$build/bench/tq70_bench_listen

# Polls a condition for up to 10 s.
wait_until() {
  local i
  for ((i = 0; i < 200; i++)); do
    if eval "$1"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# ------------------------------------------------------------------ twelve modules on one line
# tq70-sim --stations 1-12 at 8E1 (11 bits a byte, as the wire's limit counts them), at
# 9600 and at 115200. For each rate: the simulator's own time (tq70_bench_turnaround, the
# twelve asked in turn as a poll asks them, medians of 60): its turn-around, from the
# request's end on the wire to its answer's first byte, and how late its answer's last
# byte comes beyond the answer's wire time (it paces the bytes itself, and a busy
# machine wakes it late); the
# polls of all twelve per second of `tq70ctl log --stations 1-12` (the time of a log of
# N+1 polls less that of one poll, so that start-up and the port's opening drop out), the
# wire's limit, and a full 1-247 scan timed beside its computed length.
bus_row() {  # bus_row RATE BAUD_CODE
  local rate=$1 code=$2 link=$work/ttyBUS t0 t1 t2 t3 t4 turnaround turnaround_max late
  "$sim" --link "$link" --stations 1-12 --baud "$code" --parity 2 2>"$work/bus-sim.log" &
  bus_pid=$!
  wait_until '[[ $(readlink "$link" 2>/dev/null) == /dev/pts/* ]]' ||
    { cat "$work/bus-sim.log" >&2; fail "tq70-sim --stations 1-12 did not come up"; }
  "$turnaround_probe" "$link" "$rate" even 60 12 >"$work/turnaround.txt" || fail "tq70_bench_turnaround failed"
  turnaround=$(sed -n 's/^turnaround_ms=//p' "$work/turnaround.txt")
  turnaround_max=$(sed -n 's/^turnaround_max_ms=//p' "$work/turnaround.txt")
  late=$(sed -n 's/^late_ms=//p' "$work/turnaround.txt")
  local ctl_bus=("$ctl" --port "$link" --baud "$rate" --parity even)
  t0=$(date +%s%N)
  "${ctl_bus[@]}" log --stations 1-12 --interval 0.05 --count 1 >/dev/null || fail "tq70ctl log --stations failed"
  t1=$(date +%s%N)
  "${ctl_bus[@]}" log --stations 1-12 --interval 0.05 --count $((bus_polls + 1)) >"$work/bus.csv" ||
    fail "tq70ctl log --stations failed"
  t2=$(date +%s%N)
  if grep -q "no reply" "$work/bus.csv"; then note "$rate: some polls went unanswered"; fi
  t3=$(date +%s%N)
  "${ctl_bus[@]}" scan >/dev/null || fail "tq70ctl scan failed"
  t4=$(date +%s%N)
  stop "$bus_pid"
  bus_pid=
  # Per module and poll: request 8 + answer 21 bytes at 11 bits a byte, the silence after
  # the answer (3.5 characters, 1.75 ms above 19200 bit/s; the one before it is the
  # simulator's, inside its turn-around), then the simulator's own time. A silent station
  # in the scan: the request's wire time in whole milliseconds, as the link counts it, and
  # module::kModuleTurnaroundMs (50); a module found: its three reads.
  awk -v rate="$rate" -v ta="$turnaround" -v ta_max="$turnaround_max" -v late="$late" -v n="$bus_polls" \
      -v one="$(((t1 - t0) / 1000))" -v many="$(((t2 - t1) / 1000))" -v scan="$(((t4 - t3) / 1000))" 'BEGIN {
    ch = 11 / rate * 1000
    gap = rate > 19200 ? 1.75 : 3.5 * ch
    module = (8 + 21) * ch + gap + ta + late
    limit = 1000 / (12 * module)
    measured = n / ((many - one) / 1e6)
    silent = int(8 * ch + 0.999999) + 50
    found = (8 + 7 + 8 + 7 + 8 + 21) * ch + 3 * (gap + ta + late)
    printf "| %d | %.1f (max %.1f) + %.1f | %.2f | %.2f | %.2f | %.1f | %.1f | %.1f |\n", rate, ta, ta_max, late, measured,
      limit, measured / limit, scan / 1e6, (235 * silent + 12 * found) / 1000, 247 * silent / 1000
  }'
}

bus_table() {
  note "twelve simulated modules at 9600 and 115200 (8E1): turn-around, $bus_polls polls of all twelve, a full scan"
  # In this shell, not a subshell: a failure's cleanup stops the simulator.
  bus_row 9600 5 >"$work/bus.rows"
  bus_row 115200 11 >>"$work/bus.rows"
  cat <<EOF

Twelve simulated modules on one line (\`tq70-sim --stations 1-12\`, 8E1), polled by \`tq70ctl log --stations 1-12\`; $bus_polls polls timed at each rate.

| Rate | Simulator's own time: turn-around, request end to answer (max) + its answer's lateness (ms, medians of 60) | Polls of all twelve per second | Wire's limit (polls/s) | Ratio | Scan 1-247 with the twelve, measured (s) | computed (s) | Scan 1-247 of an empty line, computed (s) |
|---|---|---|---|---|---|---|---|
$(<"$work/bus.rows")
EOF
}

# ------------------------------------------------------------------ listening
# The cutter on made-up traffic read through a USB adapter (tq70_bench_listen cut), and
# tq70ctl listen on a pseudo-terminal that tq70_bench_listen feed fills back to back at
# 115200's wire pace (each frame written whole when its last byte would have left the
# wire): its CPU over the busy stretch (from /proc: ticks of user and system time), and
# the frames it heard whole beside those fed.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
listen_table() {
  note "listening: $cut_frames made-up frames cut at 9600 and 115200; tq70ctl listen on a busy 115200 line for about $listen_s s"
  "$listen_probe" cut "$cut_frames" >"$work/cut.txt" || fail "tq70_bench_listen cut failed"
  cut_figure() { sed -n "s/^cut_$1=//p" "$work/cut.txt"; }
  "$listen_probe" feed 115200 "$listen_s" "$work/go" >"$work/feed.txt" &
  feed_pid=$!
  wait_until 'grep -q "^link=" "$work/feed.txt"' || fail "tq70_bench_listen feed did not start"
  local link t0 t1 c0 c1 hz fed summary i
  link=$(sed -n 's/^link=//p' "$work/feed.txt")
  "$ctl" --port "$link" --baud 115200 --json listen >"$work/listen.json" 2>"$work/listen.err" &
  listen_pid=$!
  # The feeder begins once the listener holds the line open.
  wait_until '[[ -n $(find "/proc/$listen_pid/fd" -lname "$(readlink "$link")" 2>/dev/null) ]]' ||
    fail "tq70ctl listen did not open $link"
  touch "$work/go"
  sleep 1
  t0=$(date +%s%N)
  c0=$(cpu_ticks "$listen_pid")
  for ((i = 0; i < 10 * (listen_s + 30); i++)); do
    grep -q "^fed_frames=" "$work/feed.txt" && break
    sleep 0.1
  done
  c1=$(cpu_ticks "$listen_pid")
  t1=$(date +%s%N)
  sleep 1
  kill -INT "$listen_pid"
  wait "$listen_pid" || note "tq70ctl listen ended with $? ($(cat "$work/listen.err"))"
  listen_pid=
  stop "$feed_pid"
  feed_pid=
  hz=$(getconf CLK_TCK)
  fed=$(sed -n 's/^fed_frames=//p' "$work/feed.txt")
  summary=$(tail -n1 "$work/listen.json")
  field() { grep -o "\"$1\":[0-9]*" <<<"$summary" | head -n1 | cut -d: -f2; }
  cat <<EOF

Listening (\`tq70ctl listen\`; the cutter alone in \`tq70_bench_listen cut\`: made-up requests and replies of 03, 06, 10 and exceptions, some unanswered, read through a USB adapter's packets of up to 62 bytes sent at a latency timer of 1–16 ms, the reader looking every millisecond).

| Figure | Measured | Goal |
|---|---|---|
| Frames cut wrong (split, merged or shifted) at 9600: wrong of all, per 10,000 | $(cut_figure 9600_wrong) of $(cut_figure 9600_frames), $(cut_figure 9600_per10000) | 0 |
| Frames cut wrong at 115200: wrong of all, per 10,000 | $(cut_figure 115200_wrong) of $(cut_figure 115200_frames), $(cut_figure 115200_per10000) | 0 |
| tq70ctl listen on a busy 115200 line (frames back to back on a pseudo-terminal), CPU over $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e9 }') s (% of one core) | $(awk -v c="$((c1 - c0))" -v hz="$hz" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", 100 * c / hz / ((b - a) / 1e9) }') | a few % |
| Frames fed / heard whole / failed their CRC / bytes not a frame | $fed / $(field good_frames) / $(field crc_failed) / $(field not_a_frame_bytes) | all / all / 0 / 0 |
EOF
}

source "$root/scripts/measure-mqtt.sh"
if [[ $only == bus ]]; then
  bus_table
  exit 0
fi
if [[ $only == listen ]]; then
  listen_table
  exit 0
fi
if [[ $only == mqtt ]]; then
  mqtt_table
  exit 0
fi

# ------------------------------------------------------------------ display, simulator
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime

case $qpa in
  xcb)
    command -v Xvfb >/dev/null || fail "Xvfb is missing (bash scripts/install-deps.sh installs it)"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    x_pid=$!
    wait_until '[[ -s $work/display ]]' || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
    export DISPLAY=:$(head -n1 "$work/display")
    export QT_QPA_PLATFORM=xcb
    platform="xcb on Xvfb (display $DISPLAY, 1280x1024x24, no window manager)"
    ;;
  offscreen)
    export QT_QPA_PLATFORM=offscreen
    platform="Qt offscreen platform"
    ;;
  *) fail "TQ70_MEASURE_QPA is xcb or offscreen, not \"$qpa\"" ;;
esac

link=$work/ttySIM
"$sim" --link "$link" --verbose 2>"$work/sim.log" &
sim_pid=$!
wait_until '[[ $(readlink "$link" 2>/dev/null) == /dev/pts/* ]]' ||
  { cat "$work/sim.log" >&2; fail "tq70-sim did not come up"; }

# The probe's settings: COM1 is the simulator; the window's remembered port and rate land
# here, not in the user's settings.
ini=$work/tq70-console.ini
printf '[Ports]\nCOM1=%s\n' "$link" >"$ini"

# ------------------------------------------------------------------ helpers
# Value of KEY=... lines in a probe's output, one a line.
field() { sed -n "s/^$1=//p" <<<"$2"; }

# stats FILE DECIMALS -> "median p90 min max n" (p90 by nearest rank).
stats() {
  sort -g "$1" | awk -v d="$2" '
    { v[NR] = $1 }
    END {
      n = NR
      if (n == 0) { print "- - - - 0"; exit }
      m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      k = int(0.9 * n); if (k < 0.9 * n) k++; if (k < 1) k = 1
      f = "%." d "f"
      printf f " " f " " f " " f " %d\n", m, v[k], v[1], v[n], n
    }'
}

# "median (min–max)" of FILE.
spread() {
  local s
  read -r -a s <<<"$(stats "$1" "${2:-0}")"
  echo "${s[0]} (${s[2]}–${s[3]})"
}

# run_probe SECONDS PROGRAM ARGS... -> its standard output. Runs in the background so that
# an interrupt reaches the trap at once and the cleanup can stop the probe.
run_probe() {
  local limit=$1
  shift
  timeout "$limit" "$@" >"$work/probe.out" 2>>"$work/probe.log" &
  probe_pid=$!
  wait "$probe_pid" || { cat "$work/probe.log" >&2; fail "$* failed"; }
  probe_pid=
}

# ------------------------------------------------------------------ start-up
note "start-up: $runs runs of each program after one warm-up run ($platform)"
for ((i = 0; i <= runs; i++)); do
  run_probe 60 "$stamped" "$console" startup "$ini"
  out=$(<"$work/probe.out")
  if ((i > 0)); then
    field main_ms "$out" >>"$work/console.main"
    field loaded_ms "$out" >>"$work/console.loaded"
    field painted_ms "$out" >>"$work/console.painted"
  fi
  run_probe 60 "$stamped" "$plain" startup
  out=$(<"$work/probe.out")
  if ((i > 0)); then
    field main_ms "$out" >>"$work/plain.main"
    field shown_ms "$out" >>"$work/plain.loaded"
    field painted_ms "$out" >>"$work/plain.painted"
  fi
  run_probe 60 "$stamped" "$bare" startup
  out=$(<"$work/probe.out")
  if ((i > 0)); then
    field shown_ms "$out" >>"$work/bare.loaded"
    field painted_ms "$out" >>"$work/bare.painted"
  fi
done

# ------------------------------------------------------------------ latency, idle, memory
note "reply latency: $reads reads of CH1 at 9600 baud, then ${idle} s idle with the port open"
run_probe $((reads * 5 + idle + 60)) "$console" session "$ini" "$work/sim.log" "$reads" "$idle"
out=$(<"$work/probe.out")
field latency_ms "$out" >"$work/latency"
failed_reads=$(field failed_reads "$out")
console_cpu=$(field idle_cpu_percent "$out")
console_rss=$(field peak_rss_kib "$out")

note "plain Qt program: ${idle} s idle"
run_probe $((idle + 60)) "$plain" idle "$idle"
out=$(<"$work/probe.out")
plain_cpu=$(field idle_cpu_percent "$out")
plain_rss=$(field peak_rss_kib "$out")

note "the same controls alone: ${idle} s idle"
run_probe $((idle + 60)) "$bare" idle "$idle"
out=$(<"$work/probe.out")
bare_rss=$(field peak_rss_kib "$out")

# ------------------------------------------------------------------ tq70ctl beside mbpoll
# Process start to exit of one read of the eight temperature registers (station 1, 9600
# 8N1), each program in turn, after one warm-up run of each.
command -v mbpoll >/dev/null || fail "mbpoll is missing (bash scripts/install-deps.sh installs it)"
note "tq70ctl read temps beside mbpoll: $reads runs of each at 9600 baud"
# time_run FILE PROGRAM ARGS...: appends the milliseconds from start to exit to FILE.
time_run() {
  local file=$1 t0 t1
  shift
  t0=$(date +%s%N)
  "$@" >/dev/null 2>>"$work/probe.log" || fail "$* failed"
  t1=$(date +%s%N)
  if [[ $file != - ]]; then awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f\n", (b - a) / 1e6 }' >>"$file"; fi
}
for ((i = 0; i <= reads; i++)); do
  out=-
  if ((i > 0)); then out=$work/ctl.read; fi
  time_run "$out" "$ctl" --port "$link" --station 1 read temps
  if ((i > 0)); then out=$work/mbpoll.read; fi
  time_run "$out" mbpoll -m rtu -a 1 -b 9600 -d 8 -s 1 -P none -t 4 -0 -r 40 -c 8 -1 "$link"
done
# Wire time of the exchange at 9600 8N1 (10 bits a byte): the 8-byte request, the module's
# 3.5-character silence before it answers, the 21-byte reply.
wire_ms=$(awk 'BEGIN { printf "%.1f", (8 + 3.5 + 21) * 10 / 9600 * 1000 }')

stop "$sim_pid"
sim_pid=

# ------------------------------------------------------------------ calibration
# tq70ctl calibrate of all eight channels with 10 readings a pass at the default 1 s, on a
# fresh module at a steady truth each time (so that offsets are written), process start to
# exit. Beside it the floor: the 19 intervals the command waits by design (9 within each
# pass, 1 between the write and the check) plus the wire time of the frames it exchanged
# at 9600 8N1 (10 bits a byte, 3.5 characters of silence before each reply), counted from
# its --verbose output.
note "tq70ctl calibrate: $calibrations calibrations of eight channels, 10 readings a pass at 1 s"
for ((i = 1; i <= calibrations; i++)); do
  "$sim" --link "$link" --truth 100 --noise 0 --sensor-error 2:1.3 --sensor-error 5:-0.8 2>"$work/sim.log" &
  sim_pid=$!
  wait_until '[[ $(readlink "$link" 2>/dev/null) == /dev/pts/* ]]' ||
    { cat "$work/sim.log" >&2; fail "tq70-sim did not come up"; }
  t0=$(date +%s%N)
  "$ctl" --port "$link" --json --verbose calibrate --ref 100 --samples 10 >/dev/null 2>"$work/calibrate.frames" ||
    { cat "$work/calibrate.frames" >&2; fail "tq70ctl calibrate failed"; }
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f\n", (b - a) / 1e9 }' >>"$work/calibrate.s"
  stop "$sim_pid"
  sim_pid=
done
# The last run's frames: "发送: HH HH ..." and "接收: HH HH ...", one a line.
read -r cal_exchanges cal_wire_ms < <(awk '
  /^发送: / { n++; bytes += NF - 1 + 3.5 }
  /^接收: / { bytes += NF - 1 }
  END { printf "%d %.0f\n", n, bytes * 10 / 9600 * 1000 }' "$work/calibrate.frames")
cal_floor_s=$(awk -v w="$cal_wire_ms" 'BEGIN { printf "%.2f", 19 + w / 1000 }')

# ------------------------------------------------------------------ codec
note "codec benchmark (3 repetitions, medians)"
"$codec_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv >"$work/codec.csv" 2>/dev/null || fail "tq70_bench_codec failed"
# codec NAME COLUMN SCALE -> the median's figure in that column (items_per_second 7,
# bytes_per_second 6), divided by SCALE.
codec() {
  awk -F, -v name="\"$1_median\"" -v col="$2" -v scale="$3" \
    '$1 == name { printf "%.1f", $col / scale; found = 1 } END { if (!found) printf "-" }' "$work/codec.csv"
}

# ------------------------------------------------------------------ trend
# Three patterns, each in a process of its own: a steady line, CH1 flickering into fault
# every other poll, faults and missed polls at random.
for pattern in steady flicker random; do
  note "trend ($pattern): 24 hours of 1 s polls through the trend's data path, then redraws"
  "$trend_probe" --pattern "$pattern" >"$work/trend-$pattern.txt" 2>/dev/null || fail "tq70_bench_trend --pattern $pattern failed"
done
trend() { sed -n "s/^$2=//p" "$work/trend-$1.txt"; }
trend_row() {  # trend_row PATTERN WHAT: the memory and redraw rows of one pattern
  echo "| Trend, $2: memory after 24 h of 1 s polls, growth over the open trend window (MiB) | $(mib "$(trend "$1" trend_rss_growth_kib)") | < 20 | goal; $(trend "$1" trend_samples) samples kept, $(trend "$1" trend_runs) runs and $(trend "$1" trend_points) points drawn |"
  echo "| Trend, $2: chart redraw with 24 h in view, data / data and paint: CPU time (ms, median of 30); wall time (ms, median, max); the first redraw after the day, wall (ms) | CPU $(trend "$1" trend_redraw_cpu_ms) / $(trend "$1" trend_redraw_paint_cpu_ms); wall $(trend "$1" trend_redraw_ms) (max $(trend "$1" trend_redraw_max_ms)) / $(trend "$1" trend_redraw_paint_ms) (max $(trend "$1" trend_redraw_paint_max_ms)); first $(trend "$1" trend_first_redraw_ms) | < 16 | goal: one frame |"
}
# The recording's sync, on the disk of the build folder (a tmpfs would make it free).
note "trend: recording rows 1 s apart, each synced to the disk"
"$trend_probe" --sync-cost "$build" >"$work/sync.txt" 2>/dev/null || fail "tq70_bench_trend --sync-cost failed"
sync_cost() { sed -n "s/^$1=//p" "$work/sync.txt"; }

# ------------------------------------------------------------------ table
read -r -a lat <<<"$(stats "$work/latency" 0)"
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
median() { read -r -a s <<<"$(stats "$1" 0)"; echo "${s[0]}"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
pct() { awk -v p="$1" 'BEGIN { printf "%.2f", p }'; }
cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
qt_version=$(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo "?")

cat <<EOF
Machine: ${cpu_model:-unknown CPU}, $(nproc) cores, Linux $(uname -r), Qt $qt_version; load average at the start $(cut -d' ' -f1-3 /proc/loadavg).
Display: $platform. Start-up: $runs runs each, median (min–max). Latency: ${lat[4]} reads timed, ${failed_reads%.*} failed. tq70ctl and mbpoll: $reads runs each, median (min–max).

| Figure | tq70 console | Beside it | What stands beside it |
|---|---|---|---|
| Start-up: exec to main() entered (ms) | $(spread "$work/console.main") | $(spread "$work/plain.main") | plain Qt Widgets program |
| Start-up: exec to main window loaded (ms) | $(spread "$work/console.loaded") | $(spread "$work/plain.loaded") | plain program: exec to its window shown |
| Start-up: exec to first paint done (ms) | $(spread "$work/console.painted") | $(spread "$work/plain.painted") | plain Qt Widgets program |
| Start-up beside the same controls alone: window loaded / first paint (ms) | $(median "$work/console.loaded") / $(median "$work/console.painted") | $(spread "$work/bare.loaded") / $(spread "$work/bare.painted") | the window's controls in the same face, nothing else; ratio $(ratio "$(median "$work/console.painted")" "$(median "$work/bare.painted")") at first paint |
| Reply latency, last reply byte on the line to CH1 decoded (ms): median / p90 (min–max) | ${lat[0]} / ${lat[1]} (${lat[2]}–${lat[3]}) | 400–500, ≈475 typical | the design's own wait: silence > 100 ms seen on the 50 ms poll (100–200 ms), then the 300 ms settle |
| Read of the eight temperatures at 9600, process start to exit (ms) | $(spread "$work/ctl.read" 1) | $(spread "$work/mbpoll.read" 1) | mbpoll reading the same eight registers once; the exchange's wire time alone is ${wire_ms} ms |
| Idle CPU, port open, ${idle} s (% of one core) | $(pct "$console_cpu") | $(pct "$plain_cpu") | plain program, idle ${idle} s |
| Peak memory, VmHWM (MiB) | $(mib "$console_rss") | $(mib "$plain_rss") | plain program |
| Peak memory beside the same controls alone (MiB) | $(mib "$console_rss") | $(mib "$bare_rss") | the window's controls in the same face, nothing else; ratio $(ratio "$console_rss" "$bare_rss") |
$(trend_row steady "steady line")
$(trend_row flicker "CH1 flickering")
$(trend_row random "random faults and misses")
| CSV row at 1 s polls, written and synced (fdatasync) before the next poll (ms, median of 10, max) | $(sync_cost csv_row_sync_ms) (max $(sync_cost csv_row_sync_max_ms)) | $(sync_cost csv_row_write_ms) | the same row written without the sync; the trend and tq70ctl log share the writer |
| Calibration of eight channels, 10 readings a pass at 1 s, write and check: tq70ctl calibrate, process start to exit (s) | $(spread "$work/calibrate.s" 2) | ${cal_floor_s} | the floor: the 19 one-second waits between readings plus the wire time of its ${cal_exchanges} exchanges at 9600 (${cal_wire_ms} ms) |
| Codec: frames built (M/s), MakeFrame of a 6-byte request | $(codec BM_MakeFrame 7 1e6) | – | |
| Codec: replies checked (M/s), CheckCRC of a 21-byte read-all reply | $(codec BM_CheckCRC_ReadAllReply 7 1e6) | – | |
| Codec: CRC-16 over 21 bytes (MB/s) | $(codec BM_Crc16/21 6 1e6) | $(codec BM_TableCrc16/21 6 1e6) | byte-at-a-time table-driven CRC-16 |
| Codec: CRC-16 over 4096 bytes (MB/s) | $(codec BM_Crc16/4096 6 1e6) | $(codec BM_TableCrc16/4096 6 1e6) | byte-at-a-time table-driven CRC-16 |
EOF
bus_table
listen_table
mqtt_table
