#!/usr/bin/env bash
# Makes docs/screenshot.png: the demo window after one click on its button,
# on a virtual X display with a small window manager for the window's frame.
# The demo runs from "~/Vellmora demo" of a made-up user, /home/user, so that
# the picture shows a folder a user would have and nothing of this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --on-display ]; then
  ./scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target Vellmora vellmora-demo-device
  exec xvfb-run --auto-servernum --server-args="-screen 0 640x640x24 -dpi 96" \
    "$0" --on-display
fi

# The made-up /home lives in a temporary folder; a mount namespace of the
# demo's own shows it in place of /home, to the demo alone.
homes=$(mktemp -d)
mkdir -p "$homes/user"
demo_folder="Vellmora demo"

openbox >/dev/null 2>&1 &
wm=$!
unshare --map-root-user --mount sh -c \
  'mount --bind "$1" /home && HOME=/home/user exec ./scripts/run-demo.sh "/home/user/$2"' \
  sh "$homes" "$demo_folder" >build/screenshot-demo.log 2>&1 &
demo=$!
trap 'kill "$demo" "$wm" 2>/dev/null || true; rm -rf "$homes"' EXIT

window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Vellmora$' | head -n 1)
sleep 1 # the window manager's frame

# One click on the button, the way a user starts a run.
xdotool mousemove --window "$window" 164 186 click 1
history="$homes/user/$demo_folder/history.csv"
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
