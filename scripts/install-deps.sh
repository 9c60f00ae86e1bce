#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing, benchmarking and
# running the demo need. Works as root, or through sudo for anyone else.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-charts-dev qt6-svg-dev
  qt6-websockets-dev # the tests' stand-in for Home Assistant's WebSocket API
  libqt6opengl6-dev # Qt Charts' CMake package needs it and does not pull it in
  libcurl4-openssl-dev libssl-dev ca-certificates
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm
  nginx-light curl gawk openssl time tzdata
  # the daily collection's crontab path, tested against the real command
  cron
  # publishing: the MQTT client library, and the broker and databases that
  # the tests start on loopback
  libmosquitto-dev mosquitto influxdb victoria-metrics
  # reading back what the broker retains (the Windows zip's publish check)
  mosquitto-clients
  # the desktop notification of a failing background collection: a real
  # notification service on a private session bus, on Xvfb below
  dunst dbus-daemon dbus-bin
  # secrets in the desktop's key store (QtKeychain speaks the Secret Service
  # through libsecret), and the real keyring and its command-line reader that
  # the tests use
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring libsecret-tools
  # running the window, screenshots
  xvfb xauth x11-apps x11-utils imagemagick fonts-dejavu-core xdotool openbox
  libxcb-cursor0 qt6-qpa-plugins
  # the portable bundle carries the Wayland platform too
  qt6-wayland
  # the Windows compile check
  g++-mingw-w64-x86-64-posix
  # profiling
  linux-perf
)

# shellcheck source=lib/apt.sh
source "$(dirname "$0")/lib/apt.sh"

# Skip the network entirely when everything is in place already.
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
