# Sourced by scripts/screenshot.sh and bench/health.sh: Debian's dunst, the
# desktop's notification service, on the X display in DISPLAY and on a
# private session bus in a folder of the caller's, which starts no service
# by itself.
#   notification_service_start FOLDER   sets DBUS_SESSION_BUS_ADDRESS
#   notification_service_stop

notification_service_pids=()

notification_service_start() { # folder
  local folder=$1 owned=""
  cat >"$folder/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=$folder/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
  dbus-daemon --nofork --config-file="$folder/bus.conf" 2>"$folder/bus.log" &
  notification_service_pids+=($!)
  for _ in $(seq 150); do [ -S "$folder/bus" ] && break; sleep 0.1; done
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$folder/bus
  # Notifications stay until closed, so that none is gone before it is seen.
  printf '[global]\n    font = DejaVu Sans 10\n    width = 420\n    offset = 12x12\n    timeout = 0\n    history_length = 1000\n' \
    >"$folder/dunstrc"
  dunst -config "$folder/dunstrc" >"$folder/dunst.log" 2>&1 &
  notification_service_pids+=($!)
  for _ in $(seq 150); do
    owned=$(dbus-send --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null || true)
    [[ $owned == *"boolean true"* ]] && return 0
    sleep 0.1
  done
  echo "dunst did not start; its log:" >&2
  cat "$folder/dunst.log" >&2
  return 1
}

notification_service_stop() {
  local pid
  for pid in "${notification_service_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  notification_service_pids=()
}
