#!/usr/bin/env bash
# Proves that a Vellmora program really publishes: against Debian's mosquitto
# (plain and with TLS) and influxd, and the tests' stand-in for Home
# Assistant, started here on free loopback ports, it runs --publish and reads
# back what the broker retains and what the database and the recorder hold. windows.sh runs it on the zip's Vellmora.exe under Wine; a Linux
# build's Vellmora runs it the same way, without Wine.
#
#   check-publish.sh PROGRAM [WINEPREFIX]
#
# PROGRAM ending in .exe runs under Wine, in WINEPREFIX (default: a new one in
# the work folder). Needs mosquitto, mosquitto-clients, influxdb, openssl and
# curl (scripts/install-deps.sh), and the Linux build's stand-in for Home
# Assistant (build/default/tests/support/vellmora-home-assistant-stand-in;
# VELLMORA_HA_STAND_IN names another).
set -euo pipefail

program=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
# shellcheck source-path=SCRIPTDIR source=wine-env.sh
source "$here/wine-env.sh"
# shellcheck source-path=SCRIPTDIR source=../../bench/lib/influxd.sh
source "$here/../../bench/lib/influxd.sh"

say() { echo "windows: publish-check: $*"; }
fail() {
  echo "windows: step publish-check failed: $*" >&2
  exit 1
}

for tool in mosquitto mosquitto_sub influxd openssl curl ss; do
  command -v "$tool" >/dev/null || fail "no $tool here; scripts/install-deps.sh installs it"
done
stand_in=$(realpath -m "${VELLMORA_HA_STAND_IN:-$here/../../build/default/tests/support/vellmora-home-assistant-stand-in}")
[ -x "$stand_in" ] ||
  fail "no Home Assistant stand-in at $stand_in; cmake --build --preset default --target vellmora-home-assistant-stand-in builds it"

work=$(mktemp -d "${TMPDIR:-/tmp}/vellmora-publish-check.XXXXXX")
declare -A server_pid=() server_command=() ports=()
wine_running=

stop_server() { # name
  local pid=${server_pid[$1]:-}
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  server_pid[$1]=
}

# On every way out; after a failure the servers' logs and the runs' output
# stay.
cleanup() {
  local status=$? name
  for name in "${!server_pid[@]}"; do
    stop_server "$name"
  done
  influxd_stop
  [ -z "$wine_running" ] || wine_stop
  if [ "$status" -eq 0 ]; then
    rm -rf "$work"
  else
    echo "windows: publish-check: the servers' logs and the runs' output are in $work" >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- The servers -------------------------------------------------------------

# Sets ports[key] to a port nobody listens on now, nor one of ours. Another
# process may still take it before the server binds it: start_new_server then
# tries another.
taken_ports=" "
pick_port() { # key
  local port
  while :; do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    [[ $taken_ports == *" $port "* ]] && continue
    ss -Htln "sport = :$port" | grep -q . && continue
    taken_ports+="$port "
    ports[$1]=$port
    return
  done
}

# The server's own process listens on the port.
listens() { # pid port
  ss -Htlnp "sport = :$2" | grep -q "pid=$1,"
}

# Starts a server on its configuration $work/NAME.conf and waits until its
# process listens on its port and ready (a command) says so. Answers 1 when
# the process ends first, as it does when its port was taken.
start_server() { # name port ready...
  local name=$1 port=$2 pid
  shift 2
  # shellcheck disable=SC2086 # the program and its option
  ${server_command[$name]} "$work/$name.conf" >>"$work/$name.log" 2>&1 </dev/null &
  pid=$!
  server_pid[$name]=$pid
  for _ in $(seq 150); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      server_pid[$name]=
      return 1
    fi
    listens "$pid" "$port" && "$@" && return 0
    sleep 0.1
  done
  tail -n 20 "$work/$name.log" >&2
  fail "$name did not listen on 127.0.0.1:$port within 15 s"
}

# For a fresh set of ports each attempt: write_NAME picks them and writes the
# configuration.
start_new_server() { # name ready...
  local name=$1
  for _ in 1 2 3 4 5; do
    "write_$name"
    start_server "$name" "${ports[$name]}" "${@:2}" && return 0
  done
  tail -n 20 "$work/$name.log" >&2
  fail "$name ended at every start, five times on ports that were free a moment before"
}

always() { true; }

server_command=([mosquitto]="mosquitto -c" [mosquitto_tls]="mosquitto -c"
  [mosquitto_login]="mosquitto -c")

write_mosquitto_config() { # name [tls]
  local name=$1
  pick_port "$name"
  {
    echo "listener ${ports[$name]} 127.0.0.1"
    echo "persistence false"
    echo "allow_anonymous true"
    echo "log_dest stderr"
    # As root the broker would switch to the user mosquitto, which cannot
    # read the work folder.
    [ "$(id -u)" -ne 0 ] || echo "user root"
    if [ "${2:-}" = tls ]; then
      echo "certfile $work/broker-certificate.pem"
      echo "keyfile $work/broker-key.pem"
    fi
  } >"$work/$name.conf"
  if [ "${2:-}" = login ]; then
    sed -i 's/^allow_anonymous true$/allow_anonymous false/' "$work/$name.conf"
    echo "password_file $work/passwords" >>"$work/$name.conf"
  fi
}
write_mosquitto() { write_mosquitto_config mosquitto; }
write_mosquitto_tls() { write_mosquitto_config mosquitto_tls tls; }
write_mosquitto_login() { write_mosquitto_config mosquitto_login login; }

influx_query() { # database statement
  curl -sS --fail --max-time 10 "$INFLUXD_URL/query" --data-urlencode "db=$1" \
    --data-urlencode "q=$2" || fail "influxd did not answer the query $2"
}

points_in_influx() {
  local answer
  answer=$(influx_query home 'SELECT count(reading) FROM gas')
  # {"results":[{"statement_id":0,"series":[{..."values":[["1970-...Z",60]]}]}]}
  sed -n 's/.*"values":\[\["[^"]*",\([0-9]*\)\]\].*/\1/p' <<<"$answer" | grep . ||
    echo "none ($answer)"
}

# The self-signed certificate of the TLS broker, for 127.0.0.1.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
  -subj "/CN=Vellmora publish check" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
  -keyout "$work/broker-key.pem" -out "$work/broker-certificate.pem" >"$work/openssl.log" 2>&1 ||
  fail "openssl made no certificate: $(cat "$work/openssl.log")"

begin=$SECONDS start=$SECONDS
start_new_server mosquitto always
start_new_server mosquitto_tls always
mosquitto_passwd -b -c "$work/passwords" vellmora "check horse" >"$work/passwd.log" 2>&1 ||
  fail "mosquitto_passwd wrote no password file: $(cat "$work/passwd.log")"
start_new_server mosquitto_login always
# Every request in its log, for a run that fails.
INFLUXD_LOG_REQUESTS=1 influxd_start "$work/influxd" || fail "influxd did not start"
answer=$(influx_query "" 'CREATE DATABASE home')
[[ $answer != *'"error"'* ]] || fail "influxd did not make the database: $answer"
say "mosquitto on ${ports[mosquitto]}, with TLS on ${ports[mosquitto_tls]}, influxd on" \
  "$INFLUXD_PORT, up in $((SECONDS - start)) s"

# The retained messages of topics, one "topic payload" line each, in the order
# the broker sends them.
retained() { # port [mosquitto_sub options...] -- topics...
  local port=$1 options=() topics=()
  shift
  while [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  for topic in "$@"; do
    topics+=(-t "$topic")
  done
  timeout 15 mosquitto_sub -h 127.0.0.1 -p "$port" "${options[@]}" -C $# -W 5 -v "${topics[@]}" ||
    true
}

# --- The program ---------------------------------------------------------------

# Windows paths for a Windows program.
if [[ $program == *.exe ]]; then
  native() { wine_windows_path "$1"; }
  newline=$'\r\n'
  wine_env "$(realpath -m "${2:-$work/wine}")"
  wine_running=1
  wine_start >"$work/wine-start.log" 2>&1 ||
    fail "Wine did not start in $WINEPREFIX: $(tail -n 5 "$work/wine-start.log")"
else
  native() { printf '%s' "$1"; }
  newline=$'\n'
fi

# Runs the program with arguments; sets status, out and err. What input
# holds is its standard input.
runs=0
input=
run() {
  runs=$((runs + 1))
  local base="$work/run$runs" launcher=()
  [[ $program != *.exe ]] || launcher=(wine)
  printf '%s\n' "$*" >"$base.arguments"
  status=0
  # Through files: a Wine service may hold a pipe open after the program.
  env -u VELLMORA_MQTT_PASSWORD -u VELLMORA_INFLUX_PASSWORD -u VELLMORA_INFLUX_TOKEN \
    -u VELLMORA_HA_TOKEN \
    timeout 60 "${launcher[@]}" "$program" "$@" >"$base.out" 2>"$base.err" \
    < <(printf '%s' "$input") || status=$?
  [ "$status" -ne 124 ] || fail "Vellmora $* did not end within 60 s"
  out=$(tr -d '\r' <"$base.out")
  err=$(tr -d '\r' <"$base.err")
}

expect_run() { # expected status, what, arguments...
  local expected=$1 what=$2
  shift 2
  run "$@"
  [ "$status" -eq "$expected" ] ||
    fail "$what: Vellmora $* ended with $status, not $expected; it said:$newline$out$newline$err"
}

expect_text() { # text, where, what
  [[ $2 == *"$1"* ]] || fail "$3: expected $1 in:$newline$2"
}

ini() { # file, lines...
  local file=$1
  shift
  printf "%s$newline" "$@" >"$file" # newline is \n or \r\n
}

day() { date -d "-$1 days" +%F; }

# 60 days ending yesterday, 3.5 m³ a day; and one day before those, for the
# history that grows while the database is down.
write_history() { # first days back
  local back
  {
    printf 'Date;Value%s' "$newline"
    for back in $(seq "$1" -1 1); do
      printf '%s;%s%s' "$(day "$back")" "$(awk -v b="$back" 'BEGIN { print 4906.5 - 3.5 * (b - 1) }')" "$newline"
    done
  } >"$work/history.csv"
}

write_history 60
history=$(native "$work/history.csv")
ini "$work/config.ini" "[MAIN]" "CsvFile=$history" \
  "[MQTT]" "Host=127.0.0.1" "Port=${ports[mosquitto]}" \
  "[INFLUX]" "URL=$INFLUXD_URL" "Database=home"
config=$(native "$work/config.ini")
influx_target="InfluxDB $INFLUXD_URL"

# Everything, first time.
start=$SECONDS
expect_run 0 "the first publication" --publish --config "$config"
expect_text "$influx_target: 60 days sent." "$out" "the first publication"
expect_text "127.0.0.1:${ports[mosquitto]}: the state of $(day 1) published." "$out" "the first publication"
points=$(points_in_influx)
[ "$points" = 60 ] || fail "the database holds $points points after the first publication, not 60"
state_topic=vellmora/gasmeter/state
reading_topic=homeassistant/sensor/vellmora_gasmeter/reading/config
messages=$(retained "${ports[mosquitto]}" -- "$state_topic" "$reading_topic")
state=$(sed -n "s|^$state_topic ||p" <<<"$messages")
reading=$(sed -n "s|^$reading_topic ||p" <<<"$messages")
[ -n "$state" ] || fail "the broker retains no $state_topic; it retains:$newline$messages"
[ -n "$reading" ] || fail "the broker retains no $reading_topic; it retains:$newline$messages"
expect_text "\"reading\":4906.5" "$state" "the retained state"
expect_text "\"date\":\"$(day 1)\"" "$state" "the retained state"
expect_text '"unit_of_measurement":"m³"' "$reading" "the reading sensor's discovery"
say "the first --publish sent 60 days and the sensors ($((SECONDS - start)) s)"

# Nothing new.
start=$SECONDS
expect_run 0 "the second publication" --publish --config "$config"
expect_text "$influx_target: no new day to send." "$out" "the second publication"
points=$(points_in_influx)
[ "$points" = 60 ] || fail "the database holds $points points after the second publication, not 60"
say "the second --publish sent no new day ($((SECONDS - start)) s)"

# The broker with TLS: trusted through CAFile, and not trusted without it, as
# the test certificate is in no system store.
start=$SECONDS
tls_broker=("[MQTT]" "Host=127.0.0.1" "Port=${ports[mosquitto_tls]}" "TLS=1")
ini "$work/tls.ini" "[MAIN]" "CsvFile=$history" "${tls_broker[@]}" \
  "CAFile=$(native "$work/broker-certificate.pem")"
expect_run 0 "TLS with the broker's certificate as CAFile" --publish --config "$(native "$work/tls.ini")"
messages=$(retained "${ports[mosquitto_tls]}" --cafile "$work/broker-certificate.pem" -- "$state_topic")
expect_text "\"reading\":4906.5" "$messages" "the state retained by the TLS broker"
ini "$work/untrusted.ini" "[MAIN]" "CsvFile=$history" "${tls_broker[@]}"
expect_run 3 "TLS without CAFile" --publish --config "$(native "$work/untrusted.ini")"
expect_text "its certificate is not trusted" "$err" "TLS without CAFile"
say "TLS: published with CAFile, refused as not trusted without ($((SECONDS - start)) s)"

# The database down: the other target gets its part, the day read in
# meanwhile stays pending, and goes once the database is back.
start=$SECONDS
influxd_stop
write_history 61
expect_run 3 "the database down" --publish --config "$config"
expect_text "$influx_target" "$err" "the database down"
expect_text "127.0.0.1:${ports[mosquitto]}: the state of $(day 1) published." "$out" "the database down"
influxd_restart ||
  fail "influxd did not start again on $INFLUXD_PORT: $(tail -n 5 "$INFLUXD_LOG")"
expect_run 0 "the database back" --publish --config "$config"
# The new first day, and the day after it, which now has a day's use.
expect_text "$influx_target: 2 days sent." "$out" "the database back"
points=$(points_in_influx)
[ "$points" = 61 ] || fail "the database holds $points points after it came back, not 61"
say "influxd down: exit code 3, and the pending days sent once it was back ($((SECONDS - start)) s)"
# The broker's password kept where the program keeps secrets (Wine's
# Credential Manager for Vellmora.exe, config.ini for a Linux build without a
# session bus), read back by a --publish that logs in with it.
start=$SECONDS
ini "$work/login.ini" "[MAIN]" "CsvFile=$history" \
  "[MQTT]" "Host=127.0.0.1" "Port=${ports[mosquitto_login]}" "User=vellmora"
input="check horse$newline"
expect_run 0 "--set-secret mqtt" --set-secret mqtt --config "$(native "$work/login.ini")"
input=
[[ $(cat "$work/login.ini") != *"check horse"* ]] || [[ $program != *.exe ]] ||
  fail "--set-secret wrote the password into config.ini, not the Credential Manager"
expect_run 0 "the password from --set-secret" --publish --config "$(native "$work/login.ini")"
messages=$(retained "${ports[mosquitto_login]}" -u vellmora -P "check horse" -- "$state_topic")
expect_text "\"reading\":4906.5" "$messages" "the state retained by the broker with a login"
expect_run 0 "--set-secret mqtt --remove" --set-secret mqtt --remove --config "$(native "$work/login.ini")"
expect_run 3 "the password removed" --publish --config "$(native "$work/login.ini")"
expect_text "the login was refused" "$err" "the password removed"
say "the broker's password kept by --set-secret, logged in with, removed ($((SECONDS - start)) s)"

# Home Assistant's statistics, written over its WebSocket API to the tests'
# stand-in (Debian 12 cannot run Home Assistant): every day once, then none.
start=$SECONDS
"$stand_in" "$work/recorder" >"$work/home_assistant.url" 2>"$work/home_assistant.log" </dev/null &
server_pid[home_assistant]=$!
for _ in $(seq 100); do
  [ -s "$work/home_assistant.url" ] && break
  sleep 0.1
done
ha_url=$(head -n 1 "$work/home_assistant.url")
[ -n "$ha_url" ] || fail "the Home Assistant stand-in did not start: $(cat "$work/home_assistant.log")"
ini "$work/home_assistant.ini" "[MAIN]" "CsvFile=$history" \
  "[HOMEASSISTANT]" "URL=$ha_url" "Token=t0ken-of-an-admin"
expect_run 0 "Home Assistant's statistics" --publish --config "$(native "$work/home_assistant.ini")"
expect_text "Home Assistant $ha_url: 61 days sent" "$out" "Home Assistant's statistics"
for _ in $(seq 20); do
  [ "$(cat "$work/recorder" 2>/dev/null)" = "vellmora:gas_meter 61" ] && break
  sleep 0.1
done
[ "$(cat "$work/recorder" 2>/dev/null)" = "vellmora:gas_meter 61" ] ||
  fail "the stand-in's recorder holds $(cat "$work/recorder" 2>/dev/null || echo nothing), not vellmora:gas_meter 61"
expect_run 0 "Home Assistant's statistics again" --publish --config "$(native "$work/home_assistant.ini")"
expect_text "Home Assistant $ha_url: no new day to send" "$out" "Home Assistant's statistics again"
say "Home Assistant: 61 days of statistics, then no new day ($((SECONDS - start)) s)"

say "$(basename "$program") published for real, in $((SECONDS - begin)) s all told"
