#!/usr/bin/env bash
# What reading the MQTT password from the GNOME keyring adds to a `--collect`
# that finds one new day on a device (nginx serving day files) and publishes
# it to Debian's mosquitto, which wants a login: the run whose password sits
# in the keyring (Debian's gnome-keyring on a private session bus, unlocked)
# beside the same run whose password sits in config.ini, with no session bus
# at all. Target: at most 20 ms more.
#
#   bench/keystore.sh [BUILD_DIR]   (default build/default)
#   ROUNDS=5 bench/keystore.sh      best of 5 rounds (default 3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
vellmora=$build/app/Vellmora
generator=$build/bench/Run365Bench
for program in "$vellmora" "$generator"; do
  [ -x "$program" ] || { echo "build it first: cmake --build --preset default --target $(basename "$program")" >&2; exit 1; }
done
for tool in mosquitto mosquitto_passwd gnome-keyring-daemon dbus-daemon; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    { echo "$tool is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
done

# shellcheck source=lib/nginx.sh
source "$root/bench/lib/nginx.sh"
# shellcheck source=../scripts/lib/keyring-service.sh
source "$root/scripts/lib/keyring-service.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/keystore.XXXXXX")
pids=()
cleanup() {
  nginx_stop || true
  keyring_service_stop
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
    listening "$port" || { echo "$port"; return; }
  done
}

password="bench horse"
mqtt_port=$(free_port)
mkdir -p "$work/mqtt"
"$(command -v mosquitto_passwd || echo /usr/bin/mosquitto_passwd)" -b -c "$work/mqtt/passwords" \
  vellmora "$password"
{
  echo "listener $mqtt_port 127.0.0.1"
  echo "allow_anonymous false"
  echo "password_file $work/mqtt/passwords"
  echo "persistence false"
  [ "$(id -u)" -eq 0 ] && echo "user root"
} >"$work/mqtt/mosquitto.conf"
"$(command -v mosquitto || echo /usr/sbin/mosquitto)" -c "$work/mqtt/mosquitto.conf" \
  >"$work/mqtt/log" 2>&1 &
pids+=($!)
for _ in $(seq 150); do listening "$mqtt_port" && break; sleep 0.1; done

keyring_service_start "$work/keyring"
bus=$DBUS_SESSION_BUS_ADDRESS
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$work/nobus"

# The device: yesterday's and the day before as realistic day files; a
# history of two years that ends the day before the device's last day.
"$generator" generate "$work/www" 2 >/dev/null
nginx_start "$work/www" "$work/nginx"
last=$(ls "$work/www/data" | sed -n 's/^data_\(.*\)\.csv$/\1/p' | sort | tail -n 1)
awk -v last="$last" 'BEGIN {
  printf "Date;Value\r\n"
  cmd = "date -d " last " +%s"; cmd | getline t; close(cmd)
  for (i = 730; i >= 1; i--)
    printf "%s;%.3f\r\n", strftime("%Y-%m-%d", t - i * 86400 + 43200), 4000 + (730 - i) * 1.5
}' >"$work/before.csv"
before_lines=$(wc -l <"$work/before.csv")

settings() { # folder, then the password line or none
  printf '[MAIN]\r\nURL=%s\r\nCountLogfiles=2\r\nLog=%s/log/\r\nCsvFile=%s/Values.csv\r\n' \
    "$NGINX_URL" "$1" "$1"
  printf '[MQTT]\r\nHost=127.0.0.1\r\nPort=%s\r\nUser=vellmora\r\n%s' "$mqtt_port" "${2:-}"
}
mkdir -p "$work/file" "$work/store"
settings "$work/file" "Password=$password"$'\r\n' >"$work/file/config.ini"
settings "$work/store" >"$work/store/config.ini"
echo "$password" | DBUS_SESSION_BUS_ADDRESS=$bus "$vellmora" --set-secret mqtt \
  --config "$work/store/config.ini" >/dev/null

collect_once() { # folder, then the environment's settings; prints its milliseconds
  local folder=$1 start
  shift
  cp "$work/before.csv" "$folder/Values.csv"
  rm -f "$folder/Values.csv.status"
  start=$(now_ns)
  env "$@" "$vellmora" --collect --quiet --config "$folder/config.ini" ||
    { echo "a run in $folder did not publish" >&2; exit 1; }
  ms_since "$start"
  [ "$(wc -l <"$folder/Values.csv")" -eq $((before_lines + 1)) ] ||
    { echo "a run did not find the new day" >&2; exit 1; }
}
rounds=${ROUNDS:-3}
file_ms= store_ms=
for _ in $(seq 1 "$rounds"); do
  file_ms=$(best "$(collect_once "$work/file" XDG_RUNTIME_DIR="$work/nobus")" "$file_ms")
  store_ms=$(best "$(collect_once "$work/store" DBUS_SESSION_BUS_ADDRESS="$bus")" "$store_ms")
done

awk -v rounds="$rounds" -v file="$file_ms" -v store="$store_ms" 'BEGIN {
  printf "best of %d rounds; process start-up counts\n\n", rounds
  printf "--collect finding one new day, published to mosquitto with a login\n"
  printf "  %-52s %9.1f ms\n", "password in config.ini, no session bus", file
  printf "  %-52s %9.1f ms\n", "password in the GNOME keyring", store
  printf "  the key store adds %.1f ms (target: at most 20 ms)\n", store - file
  if (store - file > 20) { print "TARGET MISSED"; exit 1 }
}'
