#!/usr/bin/env bash
# What the collection's health and its desktop notification add to a
# `Vellmora --collect` run: HealthBench times the end of a run as it was (the
# status file alone) beside the end of a run now, with nothing new to tell
# and with a notice each time, sent to Debian's dunst on a virtual display
# (Xvfb) and a private session bus that the script starts and stops. Then
# the same without any session bus. Target: a notice adds at most 20 ms.
#
#   bench/health.sh [BUILD_DIR]   (default build/default)
#   ROUNDS=100 bench/health.sh    median of 100 rounds (default 50)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
bench=$build/bench/HealthBench
[ -x "$bench" ] || { echo "build it first: cmake --build --preset default --target HealthBench" >&2; exit 1; }
for tool in Xvfb dbus-daemon dunst; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps.sh installs it" >&2; exit 1; }
done
rounds=${ROUNDS:-50}

work=$(mktemp -d "${TMPDIR:-/tmp}/health.XXXXXX")
pids=()
cleanup() {
  notification_service_stop 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 150); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")

# shellcheck source=../scripts/lib/notification-service.sh
source "$root/scripts/lib/notification-service.sh"
notification_service_start "$work"
bus=$DBUS_SESSION_BUS_ADDRESS
unset DBUS_SESSION_BUS_ADDRESS

echo "== with dunst on a private session bus"
DBUS_SESSION_BUS_ADDRESS=$bus "$bench" "$rounds" | tee "$work/dunst.txt"
echo
echo "== without a session bus"
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/no-runtime" "$bench" "$rounds"

added=$(sed -n 's/^added, median: .* with nothing to tell, \([-0-9.]*\) ms with a notice$/\1/p' "$work/dunst.txt")
echo
if awk -v a="$added" 'BEGIN { exit !(a <= 20) }'; then
  echo "a notice adds $added ms (target: at most 20 ms)"
else
  echo "a notice adds $added ms (target: at most 20 ms)"
  echo "TARGET MISSED"
  exit 1
fi
