# Sourced by scripts/screenshot.sh and bench/keystore.sh: Debian's
# gnome-keyring, the desktop's key store, on a private session bus in a
# folder of the caller's, with its login keyring in that folder, created and
# unlocked with a made-up password.
#   keyring_service_start FOLDER   sets DBUS_SESSION_BUS_ADDRESS
#   keyring_service_stop

keyring_service_pids=()

keyring_service_start() { # folder
  local folder=$1 unlocked=""
  mkdir -p "$folder/home/data" "$folder/home/run"
  chmod 700 "$folder/home/run"
  cat >"$folder/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=$folder/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
  dbus-daemon --nofork --config-file="$folder/bus.conf" 2>"$folder/bus.log" &
  keyring_service_pids+=($!)
  for _ in $(seq 150); do [ -S "$folder/bus" ] && break; sleep 0.1; done
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$folder/bus
  printf 'keyring password' | HOME="$folder/home" XDG_DATA_HOME="$folder/home/data" \
    XDG_RUNTIME_DIR="$folder/home/run" gnome-keyring-daemon --foreground --unlock \
    --components=secrets >"$folder/keyring.log" 2>&1 &
  keyring_service_pids+=($!)
  for _ in $(seq 150); do
    unlocked=$(dbus-send --print-reply --dest=org.freedesktop.secrets \
      /org/freedesktop/secrets/collection/login org.freedesktop.DBus.Properties.Get \
      string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null || true)
    [[ $unlocked == *"boolean false"* ]] && return 0
    sleep 0.1
  done
  echo "gnome-keyring did not start; its log:" >&2
  cat "$folder/keyring.log" >&2
  return 1
}

keyring_service_stop() {
  local pid
  for pid in "${keyring_service_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  keyring_service_pids=()
}
