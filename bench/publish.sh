#!/usr/bin/env bash
# What publishing costs, against Debian's influxd and mosquitto on 127.0.0.1,
# each with a configuration and data of its own in a temporary folder:
#
#  1. The backfill of a 20-year history (7,300 days) into an empty InfluxDB
#     database, `Vellmora --publish` as a whole process (reading the history,
#     working out the days, eight requests of at most 1,000 lines), beside
#     one curl process posting the same line protocol (Vellmora's dry run)
#     in the same eight requests. Target: at most 1.5 times curl. The databases have one shard per
#     ten years, so that the figures show the clients, not influxd making a
#     shard for each of 1,040 weeks (about 10 s for either).
#  2. What publishing to both targets adds to a `--collect` run that finds one
#     new day on a device (nginx serving day files), on a history of the last
#     two years (a collection run holds at most some eight years): the run
#     with [MQTT] and [INFLUX] set beside the same run without them. Target:
#     at most 30 ms more.
#
#   bench/publish.sh [BUILD_DIR]   (default build/default)
#   ROUNDS=5 bench/publish.sh      best of 5 rounds (default 3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
vellmora=$build/app/Vellmora
generator=$build/bench/Run365Bench
for program in "$vellmora" "$generator"; do
  [ -x "$program" ] || { echo "build it first: cmake --build --preset default --target $(basename "$program")" >&2; exit 1; }
done
for tool in influxd mosquitto curl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    { echo "$tool is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
done

# shellcheck source=lib/nginx.sh
source "$root/bench/lib/nginx.sh"
# shellcheck source=lib/influxd.sh
source "$root/bench/lib/influxd.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/publish.XXXXXX")
pids=()
cleanup() {
  nginx_stop || true
  influxd_stop || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export LC_ALL=C
now_ns() { date +%s%N; }
ms_since() { awk -v from="$1" -v to="$(now_ns)" 'BEGIN { printf "%.1f", (to - from) / 1e6 }'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    listening "$port" || listening $((port + 1)) || { echo "$port"; return; }
  done
}
wait_for() {
  local what=$1 i
  shift
  for i in $(seq 1 150); do
    "$@" && return 0
    sleep 0.1
  done
  echo "$what did not start" >&2
  exit 1
}

influxd_start "$work/influx"
influx=$INFLUXD_URL
influx_query() { curl -sf -XPOST "$influx/query" --data-urlencode "q=$1" >/dev/null; }
count_points() {
  curl -sf -G "$influx/query" --data-urlencode "db=$1" \
    --data-urlencode 'q=SELECT count(reading) FROM gas' | sed -n 's/.*,\([0-9]*\)\]\].*/\1/p'
}

mqtt_port=$(free_port)
mkdir -p "$work/mqtt"
{
  echo "listener $mqtt_port 127.0.0.1"
  echo "allow_anonymous true"
  echo "persistence false"
  [ "$(id -u)" -eq 0 ] && echo "user root"
} >"$work/mqtt/mosquitto.conf"
"$(command -v mosquitto || echo /usr/sbin/mosquitto)" -c "$work/mqtt/mosquitto.conf" \
  >"$work/mqtt/log" 2>&1 &
pids+=($!)
wait_for mosquitto listening "$mqtt_port"

# The device: yesterday's and the days before as realistic day files.
"$generator" generate "$work/www" 2 >/dev/null
nginx_start "$work/www" "$work/nginx"
mapfile -t device_days < <(ls "$work/www/data" | sed -n 's/^data_\(.*\)\.csv$/\1/p' | sort)

# A 20-year history that ends the day before the device's first day.
days=7300
first=$(date -d "${device_days[0]} - $days days" +%F)
awk -v days="$days" -v first="$first" 'BEGIN {
  printf "Date;Value\r\n"
  cmd = "date -d " first " +%s"; cmd | getline t; close(cmd)
  v = 1000
  for (i = 0; i < days; i++) {
    printf "%s;%.3f\r\n", strftime("%Y-%m-%d", t + i * 86400 + 43200), v
    v += 1 + (i % 13) * 0.25
  }
}' >"$work/history.csv"

settings() { # history file, then any further sections
  printf '[MAIN]\r\nURL=%s\r\nCountLogfiles=2\r\nLog=%s/log/\r\nCsvFile=%s\r\n' \
    "$NGINX_URL" "$work" "$1"
  shift
  printf '%s' "$@"
}
rounds=${ROUNDS:-3}

# 1. The backfill, each round into fresh databases.
cp "$work/history.csv" "$work/backfill.csv"
settings "$work/backfill.csv" "[INFLUX]"$'\r\n'"URL=$influx"$'\r\n'"Database=x"$'\r\n' \
  >"$work/dry.ini"
"$vellmora" --publish --dry-run --config "$work/dry.ini" | grep '^gas,' >"$work/lines"
split -l 1000 "$work/lines" "$work/batch."
batches=("$work"/batch.*)
v_ms= c_ms=
for round in $(seq 1 "$rounds"); do
  influx_query "CREATE DATABASE v$round WITH SHARD DURATION 520w"
  influx_query "CREATE DATABASE c$round WITH SHARD DURATION 520w"
  rm -f "$work/backfill.csv.published"
  settings "$work/backfill.csv" "[INFLUX]"$'\r\n'"URL=$influx"$'\r\n'"Database=v$round"$'\r\n' \
    >"$work/v$round.ini"
  start=$(now_ns)
  "$vellmora" --publish --quiet --config "$work/v$round.ini"
  v_ms=$(best "$(ms_since "$start")" "$v_ms")
  # One curl process for all requests, one after the other (--next).
  curl_args=()
  for batch in "${batches[@]}"; do
    [ ${#curl_args[@]} -eq 0 ] || curl_args+=(--next)
    curl_args+=(-sf -XPOST "$influx/write?db=c$round&precision=s" --data-binary "@$batch")
  done
  start=$(now_ns)
  curl "${curl_args[@]}"
  c_ms=$(best "$(ms_since "$start")" "$c_ms")
  [ "$(count_points "v$round")" = "$days" ] && [ "$(count_points "c$round")" = "$days" ] ||
    { echo "round $round: a database did not get every day" >&2; exit 1; }
done

# 2. One new day, with and without both targets. Each round starts from the
# history without the device's last day, every earlier day already sent.
influx_query "CREATE DATABASE collect WITH SHARD DURATION 520w"
base=$work/collect
mkdir -p "$base"
{ head -n 1 "$work/history.csv"; tail -n 730 "$work/history.csv"; } >"$base/Values.csv"
targets="[MQTT]"$'\r\n'"Host=127.0.0.1"$'\r\n'"Port=$mqtt_port"$'\r\n'
targets+="[INFLUX]"$'\r\n'"URL=$influx"$'\r\n'"Database=collect"$'\r\n'
settings "$base/Values.csv" >"$work/off.ini"
settings "$base/Values.csv" "$targets" >"$work/on.ini"
"$vellmora" --collect --quiet --config "$work/on.ini"
head -n -1 "$base/Values.csv" >"$work/before.csv"
before_lines=$(wc -l <"$work/before.csv")
settings "$work/before.csv" "$targets" >"$work/before.ini"
"$vellmora" --publish --quiet --all --config "$work/before.ini"
cp "$work/before.csv.published" "$work/before.published"
off_ms= on_ms=
collect_once() { # settings file; prints its milliseconds
  cp "$work/before.csv" "$base/Values.csv"
  cp "$work/before.published" "$base/Values.csv.published"
  local start
  start=$(now_ns)
  "$vellmora" --collect --quiet --config "$1"
  ms_since "$start"
  [ "$(wc -l <"$base/Values.csv")" -eq $((before_lines + 1)) ] ||
    { echo "a run did not find the new day" >&2; exit 1; }
}
for round in $(seq 1 "$rounds"); do
  off_ms=$(best "$(collect_once "$work/off.ini")" "$off_ms")
  on_ms=$(best "$(collect_once "$work/on.ini")" "$on_ms")
done

awk -v days="$days" -v rounds="$rounds" -v v="$v_ms" -v c="$c_ms" -v off="$off_ms" -v on="$on_ms" \
  -v batches="${#batches[@]}" 'BEGIN {
  printf "best of %d rounds; process start-up counts\n\n", rounds
  printf "Backfill of %d days into an empty InfluxDB 1.6 database (%d requests)\n", days, batches
  printf "  %-52s %9.1f ms\n", "curl posting the same line protocol", c
  printf "  %-52s %9.1f ms\n", "Vellmora --publish", v
  printf "  Vellmora / curl: %.2fx (target: at most 1.5x)\n\n", v / c
  printf "--collect finding one new day, history of 730 days\n"
  printf "  %-52s %9.1f ms\n", "without targets", off
  printf "  %-52s %9.1f ms\n", "with MQTT and InfluxDB on 127.0.0.1", on
  printf "  publishing adds %.1f ms (target: at most 30 ms)\n", on - off
  if (v > 1.5 * c || on - off > 30) { print "TARGET MISSED"; exit 1 }
}'
