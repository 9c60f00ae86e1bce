# shellcheck shell=bash
# Debian's influxd (InfluxDB 1.x) on 127.0.0.1 for benchmarks and checks, with
# a configuration, data and log of its own: nothing of the system's influxd is
# read or touched. Needs curl.
#
#   source bench/lib/influxd.sh
#   influxd_start WORK_FOLDER   start it on free ports, with its configuration,
#                               data and log in WORK_FOLDER (made when
#                               missing); sets INFLUXD_PORT, INFLUXD_URL
#                               ("http://127.0.0.1:PORT") and INFLUXD_LOG.
#                               With INFLUXD_LOG_REQUESTS=1 the log has every
#                               request and query too (a cost that a benchmark
#                               would measure).
#   influxd_stop                stop it; its data stays
#   influxd_restart             start it again on the same ports with its data,
#                               as a database that was down for a while
#
# One server per shell, started by the shell itself (not in a $(...)), which
# waits for it in influxd_stop. A start that is not answered within 15 s
# returns 1 with the log's tail on stderr.

INFLUXD_BIN=${INFLUXD_BIN:-influxd}

influxd_start() {
  INFLUXD_WORK=${1:?influxd_start: which work folder?}
  mkdir -p "$INFLUXD_WORK"
  INFLUXD_WORK=$(cd "$INFLUXD_WORK" && pwd)
  INFLUXD_LOG=$INFLUXD_WORK/influxd.log
  local log_requests=false
  [ "${INFLUXD_LOG_REQUESTS:-}" != 1 ] || log_requests=true

  local port status
  for _ in 1 2 3 4 5; do
    # The backup service's port beside the HTTP one: parallel servers would
    # all want 8088.
    port=$((20000 + RANDOM % 40000))
    while _influxd_listening "$port" || _influxd_listening $((port + 1)); do
      port=$((20000 + RANDOM % 40000))
    done
    cat >"$INFLUXD_WORK/influxd.conf" <<CONF
reporting-disabled = true
bind-address = "127.0.0.1:$((port + 1))"
[meta]
  dir = "$INFLUXD_WORK/meta"
[data]
  dir = "$INFLUXD_WORK/data"
  wal-dir = "$INFLUXD_WORK/wal"
  query-log-enabled = $log_requests
[http]
  bind-address = "127.0.0.1:$port"
  log-enabled = $log_requests
# Without it the server writes its own statistics every 10 s.
[monitor]
  store-enabled = false
[logging]
  suppress-logo = true
CONF
    INFLUXD_PORT=$port
    INFLUXD_URL="http://127.0.0.1:$port"
    export INFLUXD_PORT INFLUXD_URL
    status=0
    _influxd_launch || status=$?
    [ "$status" -eq 2 ] || return "$status"
  done
  echo "influxd_start: influxd found no free ports, five times:" >&2
  tail -n 20 "$INFLUXD_LOG" >&2
  return 1
}

influxd_restart() {
  [ -n "${INFLUXD_WORK:-}" ] || { echo "influxd_restart: influxd_start first" >&2; return 1; }
  local status=0
  _influxd_launch || status=$?
  [ "$status" -ne 2 ] || echo "influxd_restart: port $INFLUXD_PORT was taken while influxd was down" >&2
  [ "$status" -eq 0 ]
}

influxd_stop() {
  if [ -n "${INFLUXD_PID:-}" ]; then
    kill "$INFLUXD_PID" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$INFLUXD_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$INFLUXD_PID" 2>/dev/null || true
    wait "$INFLUXD_PID" 2>/dev/null || true
  fi
  INFLUXD_PID=
}

_influxd_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts influxd on its configuration and waits until it answers /ping.
# Returns 2 when it ended because another program had a port, 1 on any other
# failure.
_influxd_launch() {
  # Appended, so that a restart keeps what the first run said; only this
  # run's lines count.
  local from said
  from=$(($(stat -c %s "$INFLUXD_LOG" 2>/dev/null || echo 0) + 1))
  "$INFLUXD_BIN" -config "$INFLUXD_WORK/influxd.conf" >>"$INFLUXD_LOG" 2>&1 </dev/null &
  INFLUXD_PID=$!
  for _ in $(seq 1 150); do
    said=$(tail -c "+$from" "$INFLUXD_LOG")
    if ! kill -0 "$INFLUXD_PID" 2>/dev/null; then
      wait "$INFLUXD_PID" 2>/dev/null || true
      INFLUXD_PID=
      said=$(tail -c "+$from" "$INFLUXD_LOG")
      [[ $said != *"address already in use"* ]] || return 2
      echo "influxd ended at its start:" >&2
      tail -n 20 "$INFLUXD_LOG" >&2
      return 1
    fi
    # Its own word that it has the port: another server may answer /ping on
    # it in the moment before influxd would find it taken.
    if [[ $said == *'msg="Listening on HTTP"'*" addr=127.0.0.1:$INFLUXD_PORT "* ]] &&
      [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "$INFLUXD_URL/ping")" = 204 ]; then
      return 0
    fi
    sleep 0.1
  done
  influxd_stop
  echo "influxd did not answer $INFLUXD_URL/ping within 15 s:" >&2
  tail -n 20 "$INFLUXD_LOG" >&2
  return 1
}
