#!/usr/bin/env bash
# Makes docs/screenshot.png: the demo window after one click on its button,
# on a virtual X display with a small window manager for the window's frame.
# The demo runs from "~/Vellmora demo" of a made-up user, /home/user, so that
# the picture shows a folder a user would have and nothing of this machine.
#
# With --chart it makes docs/consumption.png instead: the Consumption window
# on a demo history of two years that the click has brought up to date.
# With --cost it makes docs/cost.png: the same history with the tariffs of a
# gas bill, in money per billing year with the forecast of the year in
# progress, in an Irish English locale for its euro sign.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --on-display ]; then
  chart=${1:-}
  ./scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target Vellmora vellmora-demo-device vellmora-demo-history
  exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -dpi 96" \
    "$0" --on-display "$chart"
fi
chart=${2:-}

# The made-up /home lives in a temporary folder; a mount namespace of the
# demo's own shows it in place of /home, to the demo alone.
homes=$(mktemp -d)
demo_folder="Vellmora demo"
mkdir -p "$homes/user/$demo_folder"
history="$homes/user/$demo_folder/history.csv"
case "$chart" in
--chart | --cost)
  build/default/demo/vellmora-demo-history "$history" 730
  ;;
esac
if [ "$chart" = --cost ]; then
  # Two bills: the tariff of the billing year before, and the one now.
  export LC_ALL=en_IE.UTF-8
  printf '%s\r\n' '[ENERGY]' 'BillingYearStart=10-01' '' \
    '[TARIFF 2024-10-01]' 'CalorificValue=11.312' 'ZNumber=0.9634' 'EnergyPrice=0.1129' \
    'BasePrice=148.00' 'AdvancePayment=215.00' '' \
    '[TARIFF 2025-10-01]' 'CalorificValue=11.245' 'ZNumber=0.9634' 'EnergyPrice=0.1189' \
    'BasePrice=156.00' 'AdvancePayment=255.00' >"$homes/user/$demo_folder/config.ini"
fi

openbox >/dev/null 2>&1 &
wm=$!
unshare --map-root-user --mount sh -c \
  'mount --bind "$1" /home && HOME=/home/user exec ./scripts/run-demo.sh "/home/user/$2"' \
  sh "$homes" "$demo_folder" >build/screenshot-demo.log 2>&1 &
demo=$!
trap 'kill "$demo" "$wm" 2>/dev/null || true; rm -rf "$homes"' EXIT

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
if [ "$chart" = --chart ] || [ "$chart" = --cost ]; then
  # Ctrl+G opens the chart; Alt+W shows the last 13 weeks; Alt+B the
  # billing years and Ctrl+3 their cost.
  xdotool windowactivate --sync "$window" key ctrl+g
  shot=$(timeout 30 xdotool search --sync --onlyvisible --name '^Consumption$' | head -n 1)
  sleep 1
  if [ "$chart" = --cost ]; then
    xdotool windowactivate --sync "$shot" key alt+b
    sleep 0.5
    xdotool key ctrl+3
    picture=docs/cost.png
  else
    xdotool windowactivate --sync "$shot" key alt+w
    picture=docs/consumption.png
  fi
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
