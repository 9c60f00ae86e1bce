#!/usr/bin/env bash
# Makes docs/guide/screenshot.png: the demo window after one click on its
# button, on a virtual X display with a small window manager for the window's
# frame. The demo runs from "~/Vellmora demo" of a made-up user, /home/user, so
# that the picture shows a folder a user would have and nothing of this machine.
# Each picture goes beside the page of the user's guide that shows it.
#
# With --chart it makes docs/guide/consumption.png instead: the Consumption
# window on a demo history of two years that the click has brought up to date.
# With --cost it makes docs/guide/cost.png: the same history with the tariffs
# of a gas bill, in money per billing year with the forecast of the year in
# progress, in an Irish English locale for its euro sign.
#
# With --readings it makes docs/guide/readings.png: the Consumption window on
# the history of --chart, into which a day without a value, a misread and a
# newest reading in doubt are put after the click, in the day view with the
# misread's tooltip.
#
# With --daily it makes docs/guide/daily.png: the dialog "Collect every day…",
# opened from the log pane's menu after the click.
# With --archive it makes docs/guide/archive.png: the dialog "Archive older
# years…" on a demo history of seven years, opened the same way.
# With --publishing it makes docs/guide/publishing.png: the dialog
# "Publishing…", opened the same way, filled with a made-up broker and database,
# two of whose secrets are in a GNOME keyring on a private session bus.
#
# With --health it makes docs/guide/daily-health.png and
# docs/guide/health-tooltip.png: the demo window of a history whose daily job
# has found the device silent for days, not clicked, its history pane's tooltip
# and its dialog "Collect every day…", each telling the collection's health.
# With --notification it makes docs/guide/notification.png: the desktop
# notification of such a `Vellmora --collect`, as Debian's dunst shows it on
# a private session bus.
#
# With --windows [--chart|--daily|--notification] [FOLDER] it makes
# docs/guide/windows.png (with --chart docs/guide/windows-consumption.png, with
# --daily docs/guide/windows-daily.png) the same way from the Windows bundle
# FOLDER; with --notification docs/guide/windows-notification.png, the balloon
# of a `Vellmora.exe --collect` whose device does not answer, in the
# notification area of Wine's virtual desktop with a taskbar (the desktop named
# "shell"), as a task's run shows it,
# by default build/bundle/Vellmora-<version>-windows-x86_64, under Wine in a
# new prefix, from "Documents\Vellmora demo" of a made-up user.
set -euo pipefail
cd "$(dirname "$0")/.."

# One click on the button, the way a user starts a run; back when the run has
# added to the history.
click_and_wait_for_history() { # window, history file
  local lines_before
  lines_before=$(lines_of "$2")
  xdotool mousemove --window "$1" 164 186 click 1
  for _ in $(seq 600); do
    [ "$(lines_of "$2")" -gt "$lines_before" ] && return 0
    sleep 0.1
  done
  echo "screenshot.sh: the run wrote no history" >&2
  exit 1
}
lines_of() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

# The log pane's menu, whose last entries are "Collect every day…" and
# "Publishing…". The menu is gone before a search for the dialog starts: a
# window that vanishes under xdotool's search ends it with BadWindow.
open_from_menu() { # window, keys to the entry from the menu's end
  local window=$1
  shift
  xdotool mousemove --window "$window" 160 360 click 3
  sleep 1
  xdotool key "$@" Return
  sleep 1
}
open_daily_dialog() { open_from_menu "$1" Up Up; }
open_archive_dialog() { open_from_menu "$1" Up Up Up; }
open_publishing_dialog() { open_from_menu "$1" Up; }

# The bundle and the Linux demo tools are copied, so that a rebuild cannot
# pull them away under the running program.
windows_screenshot() {
  local chart="" bundle="" version
  for argument in "$@"; do
    case "$argument" in
    --chart) chart=--chart ;;
    --daily) chart=--daily ;;
    --notification) chart=--notification ;;
    -*) echo "screenshot.sh: unknown option $argument" >&2; exit 2 ;;
    *) bundle=$argument ;;
    esac
  done
  if [ -z "$bundle" ]; then
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows-cross/CMakeCache.txt 2>/dev/null || true)
    if [ -n "$version" ]; then
      bundle=build/bundle/Vellmora-$version-windows-x86_64
    else
      bundle=$(find build/bundle -maxdepth 1 -type d -name 'Vellmora-*-windows-x86_64' 2>/dev/null | sort -V | tail -n 1)
    fi
  fi
  if [ -z "$bundle" ] || [ ! -f "$bundle/Vellmora.exe" ]; then
    echo "screenshot.sh: no Windows bundle${bundle:+ in $bundle}; ./scripts/windows.sh makes one" >&2
    exit 1
  fi
  command -v wine >/dev/null || { echo "screenshot.sh: Wine is missing; ./scripts/windows.sh deps installs it" >&2; exit 1; }
  [ -f /usr/share/wine/fonts/tahoma.ttf ] ||
    echo "screenshot.sh: Wine's Tahoma is missing (Debian's fonts-wine); the picture will not show Windows' font" >&2
  if [ ! -x build/default/demo/vellmora-demo-device ] || [ ! -x build/default/demo/vellmora-demo-history ]; then
    ./scripts/install-deps.sh
    cmake --preset default >/dev/null
    cmake --build --preset default --target vellmora-demo-device vellmora-demo-history
  fi
  exec timeout 900 xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -dpi 96" \
    "$0" --on-windows-display "$chart" "$(realpath "$bundle")"
}

windows_on_display() {
  local chart=$1 bundle=$2
  local user=user demo_folder="Vellmora demo"
  # Global, for the trap that runs after the function has returned.
  work=$(mktemp -d) device="" wm="" app=""
  # A home of its own, so that no shell folder of Wine's links to this one.
  # shellcheck source=windows/wine-env.sh
  source scripts/windows/wine-env.sh
  wine_env "$work/prefix"
  export HOME="$work/home" USER="$user" LOGNAME="$user"
  mkdir -p "$HOME"
  cp build/default/demo/vellmora-demo-device build/default/demo/vellmora-demo-history "$work/"
  trap 'kill $app $device $wm 2>/dev/null || true; wine_stop; rm -rf "$work"' EXIT

  wine_start >"$work/wineboot.log" 2>&1 ||
    { cat "$work/wineboot.log" >&2; echo "screenshot.sh: wineboot failed" >&2; exit 1; }
  wine_windows_fonts
  local demo="$WINEPREFIX/drive_c/users/$user/Documents/$demo_folder"
  local windows_demo="C:\\users\\$user\\Documents\\$demo_folder"
  mkdir -p "$demo/downloads"
  cp -r "$bundle/." "$demo/"
  local history="$demo/history.csv"
  [ "$chart" = --chart ] && "$work/vellmora-demo-history" "$history" 730
  if [ "$chart" = --notification ]; then
    four_days_old_history "$history"
    printf '[MAIN]\r\nURL=http://127.0.0.1:9/\r\nCountLogfiles=30\r\nLog=%s\\downloads\\\r\nCsvFile=%s\\history.csv\r\n' \
      "$windows_demo" "$windows_demo" >"$demo/config.ini"
    # The run waits for its balloon to go, at most 30 s.
    wine explorer /desktop=shell,1024x768 "$windows_demo\\Vellmora.exe" --collect \
      >build/screenshot-windows.log 2>&1 &
    app=$!
    sleep 8 # Wine's start, the run against a device that does not answer, the balloon
    mkdir -p docs/guide
    # The balloon and the taskbar: the bottom of an otherwise empty desktop.
    import -window root "$work/screen.png"
    convert "$work/screen.png" -gravity south -crop 1024x120+0+0 +repage docs/guide/windows-notification.png
    timeout 40 tail --pid="$app" -f /dev/null || true
    echo "docs/guide/windows-notification.png written"
    return 0
  fi

  # The device prints the base URL of its log folder, then serves until stopped.
  "$work/vellmora-demo-device" >"$work/device-url" &
  device=$!
  for _ in $(seq 100); do
    [ -s "$work/device-url" ] && break
    kill -0 "$device" 2>/dev/null || { echo "screenshot.sh: the demo device did not start" >&2; exit 1; }
    sleep 0.1
  done
  printf '[MAIN]\r\nURL=%s\r\nCountLogfiles=30\r\nLog=%s\\downloads\\\r\nCsvFile=%s\\history.csv\r\n' \
    "$(head -n 1 "$work/device-url")" "$windows_demo" "$windows_demo" >"$demo/config.ini"

  openbox >/dev/null 2>&1 &
  wm=$!
  wine "$windows_demo\\Vellmora.exe" >build/screenshot-windows.log 2>&1 &
  app=$!
  local window
  window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Vellmora$' | head -n 1)
  [ -n "$window" ] || { echo "screenshot.sh: Vellmora.exe showed no window, see build/screenshot-windows.log" >&2; exit 1; }
  sleep 2 # the window manager's frame, Wine's first paint

  click_and_wait_for_history "$window" "$history"
  sleep 1 # the last line of the run into the log pane

  local shot=$window picture=docs/guide/windows.png
  mkdir -p docs/guide
  if [ "$chart" = --chart ]; then
    xdotool windowactivate --sync "$window" key ctrl+g
    shot=$(timeout 30 xdotool search --sync --onlyvisible --name '^Consumption$' | head -n 1)
    [ -n "$shot" ] || { echo "screenshot.sh: Ctrl+G opened no Consumption window" >&2; exit 1; }
    sleep 2
    xdotool windowactivate --sync "$shot" key alt+w
    picture=docs/guide/windows-consumption.png
  elif [ "$chart" = --daily ]; then
    # On, so that the picture shows the task read back from the scheduler.
    wine "$windows_demo\\Vellmora.exe" --schedule 07:00 >>build/screenshot-windows.log 2>&1
    open_daily_dialog "$window"
    shot=$(timeout 30 xdotool search --sync --onlyvisible --name '^Collect every day$' | head -n 1)
    [ -n "$shot" ] || { echo "screenshot.sh: the log pane's menu opened no dialog" >&2; exit 1; }
    sleep 1
    picture=docs/guide/windows-daily.png
  fi
  xdotool mousemove 1020 760 # no hover highlight in the picture
  sleep 1
  import -frame -window "$shot" "$picture"

  # Closed as a user would close it; the trap ends whatever is left.
  xdotool windowactivate --sync "$window" key alt+F4 2>/dev/null || true
  timeout 20 tail --pid="$app" -f /dev/null || true
  echo "$picture written"
}

# A history whose newest day is four days old, the days before it back to
# a month ago.
four_days_old_history() { # file
  printf 'Date;Value\r\n' >"$1"
  for back in $(seq 30 -1 4); do
    printf '%s;%s.25\r\n' "$(date -d "-$back days" +%F)" $((4800 - back)) >>"$1"
  done
}

# The status file that the daily job left after runs that found the device
# at url silent.
silent_device_status() { # history file, device url
  local now yesterday where
  now=$(date -d 'today 07:00' +%FT%T)
  yesterday=$(date -d '-1 day' +%F)
  where=${2#http://}
  where=${where%%/*}
  printf '%s\n' "Time=$now" ExitCode=0 DaysAdded=0 Message= "LastSuccess=$now" FailedRuns=0 \
    FailedPublishings=0 PublishingMessage= "NotCollectedDay=$yesterday" \
    "NotCollectedReason=device not asked again: could not connect to $where" Notified= >"$1.last-run"
}

# dunst on the virtual display and a bus of its own; Vellmora --collect
# against a device that does not answer sends it the notification.
notification_on_display() {
  # Global, for the trap that runs after the function has returned.
  work=$(mktemp -d)
  # shellcheck source=lib/notification-service.sh
  source scripts/lib/notification-service.sh
  trap 'notification_service_stop; rm -rf "$work"' EXIT
  notification_service_start "$work"

  four_days_old_history "$work/history.csv"
  printf '[MAIN]\r\nURL=http://127.0.0.1:9/\r\nCountLogfiles=30\r\nLog=%s/downloads/\r\nCsvFile=%s/history.csv\r\n' \
    "$work" "$work" >"$work/config.ini"
  build/default/app/Vellmora --collect --quiet --config "$work/config.ini" || true
  sleep 1
  mkdir -p docs/guide
  import -window root "$work/screen.png"
  convert "$work/screen.png" -trim +repage -bordercolor black -border 12 docs/guide/notification.png
  echo "docs/guide/notification.png written"
}

case "${1:-}" in
--on-display)
  [ "${2:-}" = --notification ] && { notification_on_display; exit 0; }
  ;;
--windows)
  shift
  windows_screenshot "$@"
  ;;
--on-windows-display)
  windows_on_display "$2" "$3"
  exit 0
  ;;
esac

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
--chart | --cost | --readings)
  build/default/demo/vellmora-demo-history "$history" 730
  ;;
--archive)
  build/default/demo/vellmora-demo-history "$history" 2600
  ;;
--health)
  four_days_old_history "$history"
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

if [ "$chart" = --publishing ]; then
  # The dialog tells where each secret is kept: a keyring of the picture's own.
  keyring=$(mktemp -d)
  # shellcheck source=lib/keyring-service.sh
  source scripts/lib/keyring-service.sh
  keyring_service_start "$keyring"
fi
in_demo_home() { # command...: run where the demo sees its folder
  unshare --map-root-user --mount sh -c 'mount --bind "$1" /home && shift && exec "$@"' \
    sh "$homes" "$@"
}

openbox >/dev/null 2>&1 &
wm=$!
in_demo_home sh -c 'HOME=/home/user exec ./scripts/run-demo.sh "/home/user/$1"' \
  sh "$demo_folder" >build/screenshot-demo.log 2>&1 &
demo=$!
trap 'kill "$demo" "$wm" 2>/dev/null || true; rm -rf "$homes"
  [ -z "${keyring:-}" ] || { keyring_service_stop; rm -rf "$keyring"; }' EXIT

window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Vellmora$' | head -n 1)
sleep 1 # the window manager's frame

if [ "$chart" = --health ]; then
  # No click: the daily job's runs found the device silent.
  silent_device_status "$history" "$(head -n 1 "$homes/user/$demo_folder/device-url")"
  mkdir -p docs/guide
  xdotool mousemove --window "$window" 200 330
  sleep 2 # the tooltip's delay
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "$((WIDTH + 200))x$((HEIGHT + 50))+$((X - 4))+$((Y - 44))" +repage \
    docs/guide/health-tooltip.png
  echo "docs/guide/health-tooltip.png written"
  open_daily_dialog "$window"
  shot=$(timeout 30 xdotool search --sync --onlyvisible --name '^Collect every day$' | head -n 1)
  xdotool mousemove 1020 760
  sleep 1
  import -frame -window "$shot" docs/guide/daily-health.png
  kill -TERM "$(xdotool getwindowpid "$window")"
  wait "$demo"
  echo "docs/guide/daily-health.png written"
  exit 0
fi

click_and_wait_for_history "$window" "$history"

mkdir -p docs/guide
if [ "$chart" = --readings ]; then
  # The newest line falls, the fourth from the end rises by 900 m³ and falls
  # back, the seventh holds no value: each in the decimal separator of the
  # line it replaces.
  awk -F';' -v OFS=';' '
    { line[NR] = $0 }
    END {
      for (i = 1; i <= NR; i++) {
        split(line[i], field, ";")
        comma = index(field[2], ",") > 0
        value = field[2]; gsub(",", ".", value)
        if (i == NR - 6) value = 0
        else if (i == NR - 3) value += 900
        else if (i == NR) value -= 50
        else { printf "%s\r\n", line[i]; continue }
        text = sprintf("%.2f", value)
        if (comma) gsub("\\.", ",", text)
        printf "%s;%s\r\n", field[1], text
      }
    }' RS='\r\n' "$history" >"$history.new"
  mv "$history.new" "$history"
  xdotool windowactivate --sync "$window" key ctrl+g
  shot=$(timeout 30 xdotool search --sync --onlyvisible --name '^Consumption$' | head -n 1)
  # As wide as the screen, which keeps the tooltip within the window.
  xdotool windowmove --sync "$shot" 0 0 windowsize --sync "$shot" 1024 560
  sleep 1
  # The misread's marker is the only orange on the screen: its tooltip
  # comes while the mouse rests on it.
  import -window root "$homes/screen.png"
  convert "$homes/screen.png" "$homes/screen.txt"
  at=$(grep -m 1 -i '#E67E22' "$homes/screen.txt" | cut -d: -f1 || true)
  if [ -z "$at" ]; then
    echo "screenshot.sh: no misread marker on the chart" >&2
    exit 1
  fi
  xdotool mousemove "${at%,*}" "$((${at#*,} + 2))"
  sleep 2
  # From the screen, so that the tooltip's own window is in the picture: the
  # window with its frame.
  x=$(xwininfo -id "$shot" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$shot" | sed -n 's/.*Absolute upper-left Y: *//p')
  eval "$(xdotool getwindowgeometry --shell "$shot")"
  IFS=', ' read -r left right top bottom < <(xprop -id "$shot" _NET_FRAME_EXTENTS |
    sed 's/.*= //')
  import -window root -crop \
    "$((WIDTH + left + right))x$((HEIGHT + top + bottom))+$((x - left))+$((y - top))" \
    +repage docs/guide/readings.png
  kill -TERM "$(xdotool getwindowpid "$window")"
  wait "$demo"
  echo "docs/guide/readings.png written"
  exit 0
fi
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
    picture=docs/guide/cost.png
  else
    xdotool windowactivate --sync "$shot" key alt+w
    picture=docs/guide/consumption.png
  fi
else
  if [ "$chart" = --daily ]; then
    open_daily_dialog "$window"
    shot=$(timeout 30 xdotool search --sync --onlyvisible --name '^Collect every day$' | head -n 1)
    picture=docs/guide/daily.png
  elif [ "$chart" = --archive ]; then
    open_archive_dialog "$window"
    shot=$(timeout 30 xdotool search --sync --onlyvisible --name '^Archive older years$' | head -n 1)
    picture=docs/guide/archive.png
  elif [ "$chart" = --publishing ]; then
    # Added after the run, so that the picture shows the settings before
    # any publishing rather than a broker that is not there. No real secret.
    printf '%s\r\n' '' '[MQTT]' 'Host=broker.home' 'Port=8883' 'TLS=1' 'User=vellmora' \
      'Password=example-only' 'Topic=home/gasmeter' 'Name=Gas meter cellar' '' \
      '[INFLUX]' 'URL=http://db.home:8086' 'Version=2' 'Org=home' 'Bucket=meters' \
      'Token=example-token-not-real' '' '[HOMEASSISTANT]' 'URL=http://homeassistant.local:8123' \
      'Token=example-ha-token-not-real' >>"$homes/user/$demo_folder/config.ini"
    # The broker's password and the database's token in the keyring, set as
    # on a server; Home Assistant's token left in the file, to be moved.
    for target in mqtt influx; do
      echo "example-$target-secret" | in_demo_home build/default/app/Vellmora --set-secret "$target" \
        --config "/home/user/$demo_folder/config.ini" >/dev/null
    done
    open_publishing_dialog "$window"
    shot=$(timeout 30 xdotool search --sync --onlyvisible --name '^Publishing$' | head -n 1)
    picture=docs/guide/publishing.png
  else
    shot=$window
    picture=docs/guide/screenshot.png
  fi
fi
xdotool mousemove 1020 760 # no hover highlight in the picture
sleep 1
import -frame -window "$shot" "$picture"

# Closing ends Vellmora as a user would; run-demo.sh then stops the device.
kill -TERM "$(xdotool getwindowpid "$window")"
wait "$demo"
echo "$picture written"
