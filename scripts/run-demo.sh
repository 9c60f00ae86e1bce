#!/usr/bin/env bash
# Installs what is needed, builds Vellmora and the demo device into build/,
# starts the demo device on 127.0.0.1 and then Vellmora from a demo folder of
# its own (the executable, its config.ini, the downloaded day files and the
# history file). Closing the window stops the demo device.
#   scripts/run-demo.sh           the demo folder is build/demo
#   scripts/run-demo.sh FOLDER    any other demo folder
set -euo pipefail
demo=$([ $# -gt 0 ] && realpath -m "$1" || true)
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake --preset default >/dev/null
cmake --build --preset default --target Vellmora vellmora-demo-device

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo.sh: Vellmora needs a desktop; no DISPLAY or WAYLAND_DISPLAY is set." >&2
  exit 1
fi

demo=${demo:-$PWD/build/demo}
mkdir -p "$demo/downloads"
cp build/default/app/Vellmora "$demo/Vellmora"

# The device prints the base URL of its log folder, then serves until stopped.
url_file="$demo/device-url"
rm -f "$url_file"
build/default/demo/vellmora-demo-device >"$url_file" &
device=$!
trap 'kill "$device" 2>/dev/null || true; wait "$device" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$url_file" ] && break
  kill -0 "$device" 2>/dev/null || { echo "run-demo.sh: the demo device did not start" >&2; exit 1; }
  sleep 0.1
done
url=$(head -n 1 "$url_file")
echo "Demo device: $url"

# The device listens on a new port each time, so the settings are laid anew;
# the sections after MAIN (the tariffs) stay as they were.
kept=""
if [ -f "$demo/config.ini" ]; then
  kept=$(awk '/^\[/ { keep = ($0 !~ /^\[MAIN\]/) } keep' "$demo/config.ini")
fi
printf '[MAIN]\r\nURL=%s\r\nCountLogfiles=30\r\nLog=%s/\r\nCsvFile=%s\r\n' \
  "$url" "$demo/downloads" "$demo/history.csv" >"$demo/config.ini"
if [ -n "$kept" ]; then
  printf '\r\n%s\n' "$kept" >>"$demo/config.ini"
fi

"$demo/Vellmora"
