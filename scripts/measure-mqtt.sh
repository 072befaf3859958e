# The gateway's table for scripts/measure.sh (sourced there: it uses its $work, $sim, $ctl,
# wait_until, fail, note and stop, and its pids for the cleanup).
#
# Twelve simulated modules at 115200 8E1 (tq70-sim --stations 1-12), tq70ctl publish polling
# them back to back (--interval 0.05, shorter than a poll) into a mosquitto of its own on a
# loopback port, mosquitto_sub counting the states that arrive. First the bus poll's own
# rate, the same twelve polled by `tq70ctl log --stations 1-12` with nothing published (the
# time of N+1 polls less that of one). Then over $mqtt_seconds: the readings the broker
# delivered per second beside it (the goal: at least 0.95 of it, the broker never slowing
# the poll) and beside those the gateway took over its whole run; the gateway's CPU
# (utime + stime over the run, from /proc) and its resident memory a tenth into the run and
# at its end. Then the drain: a spool of 10,000 readings (written in the gateway's own
# format, times of 2020) and the time from the gateway's start until the last of them
# arrived, the live readings going on beside them.

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
count_states() { grep -c '/state ' "$1" 2>/dev/null || true; }

mqtt_start() {  # the broker and the watcher
  local port=$1
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nmax_queued_messages 0\n' "$port" >"$work/mosquitto.conf"
  mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
  broker_pid=$!
  wait_until "mosquitto_pub -p $port -t probe -m x 2>/dev/null" || { cat "$work/mosquitto.log" >&2; fail "mosquitto did not start"; }
  mosquitto_sub -p "$port" -t 'm/#' -v -q 1 >"$work/watched.txt" 2>&1 &
  watch_pid=$!
  sleep 1
}

mqtt_stop_all() {
  stop "$gateway_pid"; gateway_pid=
  stop "$watch_pid"; watch_pid=
  stop "$broker_pid"; broker_pid=
  stop "$bus_pid"; bus_pid=
}

mqtt_table() {
  command -v mosquitto >/dev/null || fail "mosquitto is missing (bash scripts/install-deps.sh installs it)"
  note "the MQTT gateway: twelve modules at 115200 published for ${mqtt_seconds} s, then a 10,000-reading spool drained"
  local link=$work/ttyGW port ticks0 ticks1 t0 t1 rss_early rss_end taken delivered hz
  port=$(free_port)
  "$sim" --link "$link" --stations 1-12 --baud 11 --parity 2 2>"$work/gw-sim.log" &
  bus_pid=$!
  wait_until '[[ $(readlink "$link" 2>/dev/null) == /dev/pts/* ]]' || fail "tq70-sim --stations 1-12 did not come up"
  local line=("$ctl" --port "$link" --baud 115200 --parity even) l0 l1 l2
  l0=$(date +%s%N)
  "${line[@]}" log --stations 1-12 --interval 0.05 --count 1 >/dev/null || fail "tq70ctl log --stations failed"
  l1=$(date +%s%N)
  "${line[@]}" log --stations 1-12 --interval 0.05 --count $((bus_polls + 1)) >/dev/null || fail "tq70ctl log --stations failed"
  l2=$(date +%s%N)
  local alone
  alone=$(awk -v n="$bus_polls" -v one="$((l1 - l0))" -v many="$((l2 - l1))" 'BEGIN { printf "%.2f", 12 * n / ((many - one) / 1e9) }')
  mqtt_start "$port"
  local gateway=("$ctl" --json --port "$link" --baud 115200 --parity even publish --broker "mqtt://127.0.0.1:$port"
                 --stations 1-12 --interval 0.05 --topic-prefix m --spool "$work/spool")
  local g0 g1
  g0=$(date +%s%N)
  "${gateway[@]}" >"$work/gateway.json" 2>"$work/gateway.log" &
  gateway_pid=$!
  sleep 5  # connected and polling
  hz=$(getconf CLK_TCK)
  ticks0=$(cpu_ticks "$gateway_pid")
  t0=$(date +%s%N)
  local before
  before=$(count_states "$work/watched.txt")
  sleep $((mqtt_seconds / 10))
  rss_early=$(rss_kib "$gateway_pid")
  sleep $((mqtt_seconds - mqtt_seconds / 10))
  ticks1=$(cpu_ticks "$gateway_pid")
  rss_end=$(rss_kib "$gateway_pid")
  t1=$(date +%s%N)
  kill -TERM "$gateway_pid"; wait "$gateway_pid" 2>/dev/null || true; gateway_pid=
  g1=$(date +%s%N)
  sleep 1
  delivered=$(($(count_states "$work/watched.txt") - before))
  taken=$(sed -n 's/.*"taken":\([0-9]*\).*/\1/p' "$work/gateway.json")
  local published waiting
  published=$(sed -n 's/.*"published":\([0-9]*\).*/\1/p' "$work/gateway.json")
  waiting=$(sed -n 's/.*"waiting":\([0-9]*\).*/\1/p' "$work/gateway.json")
  local taken_rate delivered_rate cpu
  read -r taken_rate delivered_rate cpu <<<"$(awk -v taken="$taken" -v d="$delivered" -v a="$t0" -v b="$t1" \
      -v g0="$g0" -v g1="$g1" -v t0="$ticks0" -v t1="$ticks1" -v hz="$hz" 'BEGIN {
    s = (b - a) / 1e9
    printf "%.2f %.2f %.2f\n", taken / ((g1 - g0) / 1e9), d / s, 100 * (t1 - t0) / hz / s }')"
  stop "$watch_pid"; watch_pid=
  stop "$broker_pid"; broker_pid=

  # The drain: 10,000 readings of 2020 in the spool, then the gateway with the broker up.
  rm -rf "$work/spool"; mkdir -p "$work/spool"
  awk 'BEGIN { for (i = 0; i < 10000; i++) printf "{\"time\":\"2020-01-01T00:%02d:%02d.%03d+00:00\",\"station\":%d,\"temps\":[20.1,20.2,20.3,20.4,20.5,20.6,20.7,20.8],\"faults\":[],\"module_temp\":30.0,\"id\":1,\"answered\":true}\n", int(i / 600) % 60, int(i / 10) % 60, (i % 10) * 100, i % 12 + 1 }' \
    >"$work/spool/00000000000000000000.spool"
  : >"$work/watched.txt"
  mqtt_start "$port"
  local d0 d1
  d0=$(date +%s%N)
  "${gateway[@]}" >/dev/null 2>"$work/drain.log" &
  gateway_pid=$!
  local i
  for ((i = 0; i < 6000; i++)); do
    (($(grep -c '"2020-' "$work/watched.txt" 2>/dev/null || true) >= 10000)) && break
    sleep 0.05
  done
  d1=$(date +%s%N)
  local drained
  drained=$(grep -c '"2020-' "$work/watched.txt" || true)
  mqtt_stop_all
  cat <<EOF2

The MQTT gateway: \`tq70ctl publish\` of twelve simulated modules at 115200 8E1 polled back to back (\`--interval 0.05\`), QoS 1, to Debian's mosquitto on the loopback; ${mqtt_seconds} s timed.

| Figure | Measured | Beside it |
|---|---|---|
| Readings per second delivered to a subscriber, beside those the gateway's poll took over its whole run | ${delivered_rate} / ${taken_rate} | ratio $(awk -v a="$delivered_rate" -v b="$taken_rate" 'BEGIN { printf "%.3f", a / b }') (goal ≥ 0.95: publishing keeps the poll's pace); ${taken} taken, ${published} published, ${waiting} left in the spool at the stop |
| The gateway's poll beside the bus poll alone (\`tq70ctl log --stations 1-12\`, ${bus_polls} polls, nothing published or synced), readings per second | ${taken_rate} / ${alone} | ratio $(awk -v a="$taken_rate" -v b="$alone" 'BEGIN { printf "%.3f", a / b }'): what the spool's sync before each poll and the identifier and module temperature read every 30 s cost the poll back to back |
| Gateway CPU over the run (% of one core) | ${cpu} | |
| Gateway resident memory a tenth into the run / at its end (MiB) | $(awk -v k="$rss_early" 'BEGIN { printf "%.1f", k / 1024 }') / $(awk -v k="$rss_end" 'BEGIN { printf "%.1f", k / 1024 }') | flat is the goal |
| A spool of 10,000 readings drained, gateway start to the last delivered (s) | $(awk -v a="$d0" -v b="$d1" 'BEGIN { printf "%.2f", (b - a) / 1e9 }') | ${drained} of 10,000 arrived; the live readings went on beside them |
EOF2
}
