#!/usr/bin/env bash
# Makes docs/screenshot.png: the demo window after one click on its button,
# on a virtual X display with a small window manager for the window's frame.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --on-display ]; then
  ./scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target Vellmora vellmora-demo-device
  rm -rf build/demo # a first start: no history yet
  exec xvfb-run --auto-servernum --server-args="-screen 0 640x640x24 -dpi 96" \
    "$0" --on-display
fi

openbox >/dev/null 2>&1 &
wm=$!
./scripts/run-demo.sh >build/screenshot-demo.log 2>&1 &
demo=$!
trap 'kill "$demo" "$wm" 2>/dev/null || true' EXIT

window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Vellmora$' | head -n 1)
sleep 1 # the window manager's frame

# One click on the button, the way a user starts a run.
xdotool mousemove --window "$window" 164 186 click 1
history=build/demo/history.csv
for _ in $(seq 600); do
  [ -s "$history" ] && break
  sleep 0.1
done
[ -s "$history" ] || { echo "screenshot.sh: the run wrote no history" >&2; exit 1; }
xdotool mousemove 630 630 # no hover highlight in the picture
sleep 1

mkdir -p docs
import -frame -window "$window" docs/screenshot.png

# Closing ends Vellmora as a user would; run-demo.sh then stops the device.
kill -TERM "$(xdotool getwindowpid "$window")"
wait "$demo"
echo "docs/screenshot.png written"
