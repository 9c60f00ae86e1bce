#!/usr/bin/env bash
# Makes docs/screenshot.png: the demo window after one click on its button,
# on a virtual X display with a small window manager for the window's frame.
#
# With --chart it makes docs/consumption.png instead: the Consumption window
# on a demo history of two years that the click has brought up to date.
set -euo pipefail
cd "$(dirname "$0")/.."

history=build/demo/history.csv

if [ "${1:-}" != --on-display ]; then
  chart=${1:-}
  ./scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target Vellmora vellmora-demo-device vellmora-demo-history
  rm -rf build/demo # a first start: no history yet
  if [ "$chart" = --chart ]; then
    mkdir -p build/demo
    build/default/demo/vellmora-demo-history "$history" 730
  fi
  exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -dpi 96" \
    "$0" --on-display "$chart"
fi
chart=${2:-}

openbox >/dev/null 2>&1 &
wm=$!
./scripts/run-demo.sh >build/screenshot-demo.log 2>&1 &
demo=$!
trap 'kill "$demo" "$wm" 2>/dev/null || true' EXIT

window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Vellmora$' | head -n 1)
sleep 1 # the window manager's frame

history_lines() {
  if [ -f "$history" ]; then wc -l <"$history"; else echo 0; fi
}

# One click on the button, the way a user starts a run.
lines_before=$(history_lines)
xdotool mousemove --window "$window" 164 186 click 1
for _ in $(seq 600); do
  [ "$(history_lines)" -gt "$lines_before" ] && break
  sleep 0.1
done
[ "$(history_lines)" -gt "$lines_before" ] || { echo "screenshot.sh: the run wrote no history" >&2; exit 1; }

mkdir -p docs
if [ "$chart" = --chart ]; then
  # Ctrl+G opens the chart; Alt+W shows the last 13 weeks.
  xdotool windowactivate --sync "$window" key ctrl+g
  shot=$(timeout 30 xdotool search --sync --onlyvisible --name '^Consumption$' | head -n 1)
  sleep 1
  xdotool windowactivate --sync "$shot" key alt+w
  picture=docs/consumption.png
else
  shot=$window
  picture=docs/screenshot.png
fi
xdotool mousemove 1020 760 # no hover highlight in the picture
sleep 1
import -frame -window "$shot" "$picture"

# Closing ends Vellmora as a user would; run-demo.sh then stops the device.
kill -TERM "$(xdotool getwindowpid "$window")"
wait "$demo"
echo "$picture written"
