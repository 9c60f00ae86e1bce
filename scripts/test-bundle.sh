#!/usr/bin/env bash
# Checks the portable bundle where no Qt 6, ICU, libcurl or libmosquitto is
# installed. Makes it with bundle.sh from the default build that test.sh made,
# unpacks it into an empty folder and then, in a private mount namespace in
# which every system copy of those libraries and of Qt's plugins is an empty
# file, runs a collection with the bundled Vellmora against the demo device and
# opens its window on a virtual display. Also checks the licenses in the folder
# and install-desktop-entry.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "test-bundle.sh: $*" >&2
  exit 1
}

# Every Qt, ICU, curl and mosquitto library that ldd lists must resolve inside
# the bundle.
check_ldd() {
  local bundle=$1 listing stray
  listing=$(ldd "$bundle/Vellmora")
  if grep -q 'not found' <<<"$listing"; then
    fail "libraries not found: $(grep 'not found' <<<"$listing")"
  fi
  for library in libQt6Core libQt6Widgets libQt6Charts libicuuc libicudata libcurl \
    libmosquitto; do
    grep -qF "$library.so" <<<"$listing" || fail "ldd lists no $library"
  done
  stray=$(grep -E 'lib(Qt6|icu|curl|mosquitto)' <<<"$listing" | grep -vF "=> $bundle/lib/" || true)
  [ -z "$stray" ] || fail "resolved outside the bundle: $stray"
}

# The licenses, as the Windows zip has them: Vellmora's own, and the copyright
# file of the Debian package of every library and Qt plugin in the folder,
# each byte for byte as the system has it (no CR LF as in the zip).
check_licenses() {
  local bundle=$1 multiarch owners file suffix packages package
  cmp -s LICENSE "$bundle/licenses/Vellmora.txt" || fail "licenses/Vellmora.txt is not LICENSE"
  multiarch=$(gcc -print-multiarch)
  # One query for all: each reads dpkg's database anew.
  owners=$(cd "$bundle" && find lib plugins -type f |
    sed -e "s#^lib/#*/$multiarch/#" -e 's#^plugins/#*/qt6/plugins/#' |
    xargs -d '\n' dpkg-query --search 2>/dev/null || true)
  while IFS= read -r -d '' file; do
    case $file in
    lib/*) suffix="/$multiarch/${file#lib/}" ;;
    *) suffix="/qt6/$file" ;;
    esac
    # "libqt6core6:amd64: /usr/lib/x86_64-linux-gnu/libQt6Core.so.6"
    packages=$(awk -v s="$suffix" 'substr($NF, length($NF) - length(s) + 1) == s' <<<"$owners" |
      sed -e 's#: /.*##' -e 's#, #\n#g' | sed 's#:.*##' | sort -u)
    [ -n "$packages" ] || fail "no Debian package owns the bundle's $file"
    for package in $packages; do
      cmp -s "/usr/share/doc/$package/copyright" "$bundle/licenses/$package.txt" ||
        fail "the bundle has no licenses/$package.txt for its $file"
    done
  done < <(cd "$bundle" && find lib plugins -type f -print0)
  echo "The bundle carries the licenses of Vellmora and of $(($(ls "$bundle/licenses" | wc -l) - 1)) Debian packages"
}

# Settings for a 10-day collection from the device into folder $3.
write_settings() {
  printf '[MAIN]\r\nURL=%s\r\nCountLogfiles=10\r\nLog=%s/downloads/\r\nCsvFile=%s/history.csv\r\n' \
    "$2" "$3" "$3" >"$1"
}

# Every mapped Qt, ICU, curl and mosquitto library and every Qt plugin of a
# running process must come from the bundle, the X11 platform plugin among them.
check_mapped() {
  local bundle=$1 pid=$2 mapped stray
  mapped=$(awk '{print $6}' "/proc/$pid/maps" | grep -E 'lib(Qt6|icu|curl|mosquitto)|/plugins/' | sort -u)
  grep -qxF "$bundle/plugins/platforms/libqxcb.so" <<<"$mapped" ||
    fail "the window does not use the bundle's xcb plugin: $mapped"
  stray=$(grep -vF "$bundle/" <<<"$mapped" || true)
  [ -z "$stray" ] || fail "the window loaded from outside the bundle: $stray"
}

# install-desktop-entry.sh writes the entry and the icon below the user's data
# folder only, with the folder's executable in Exec, escaped as desktop
# entries need it.
check_desktop_entry() {
  local folder=$1 expected=$2 home=$work/home entry
  rm -rf "$home"
  mkdir "$home"
  HOME=$home XDG_DATA_HOME='' "$folder/install-desktop-entry.sh" >/dev/null
  entry=$home/.local/share/applications/vellmora.desktop
  [ "$(grep '^Exec=' "$entry")" = "Exec=$expected" ] ||
    fail "$entry has $(grep '^Exec=' "$entry"), not Exec=$expected"
  [ -s "$home/.local/share/icons/hicolor/scalable/apps/vellmora.svg" ] ||
    fail "install-desktop-entry.sh wrote no icon"
  [ "$(find "$home" -type f | wc -l)" -eq 3 ] ||
    fail "install-desktop-entry.sh wrote more than the entry and two icons: $(find "$home" -type f)"
}

case "${1:-}" in
--window)
  # On the virtual display: the bundled window appears with its icon and
  # opens the chart of the collected history, and closing it writes
  # config.ini beside the executable.
  bundle=$2
  touch -d @0 "$bundle/config.ini"
  env -u QT_QPA_PLATFORM -u QT_PLUGIN_PATH "$bundle/Vellmora" >"$bundle/../window.log" 2>&1 &
  pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Vellmora$' | head -n 1) ||
    { cat "$bundle/../window.log" >&2; fail "the window did not appear"; }
  [ -n "$window" ] || fail "the window did not appear"
  # Width and height of the icon's first image come first.
  xprop -id "$window" -notype 32c _NET_WM_ICON | grep -q '= 256, 256, ' ||
    fail "the window has not got Vellmora's icon"
  xdotool windowfocus --sync "$window" key ctrl+g
  timeout 30 xdotool search --sync --onlyvisible --name '^Consumption$' >/dev/null ||
    fail "Ctrl+G opened no Consumption window"
  check_mapped "$bundle" "$pid"
  kill -TERM "$pid"
  wait "$pid" || fail "the window ended with code $?"
  [ "$(stat -c %Y "$bundle/config.ini")" -gt 0 ] ||
    fail "closing the window did not write config.ini beside it"
  echo "The bundled window appeared on the virtual display and showed the chart"
  exit 0
  ;;
--hidden)
  # In the private mount namespace.
  bundle=$2 work=$3 url=$4
  : >"$work/empty"
  dirs=()
  for d in /usr/lib /usr/local/lib /lib /lib64; do
    [ -d "$d" ] && [ ! -L "$d" ] && dirs+=("$d")
  done
  hidden=0
  while IFS= read -r -d '' file; do
    mount --bind "$work/empty" "$file"
    hidden=$((hidden + 1))
  done < <(find "${dirs[@]}" -type f \( -name 'libQt6*' -o -name 'libicu*' -o -name 'libcurl*' \
    -o -name 'libmosquitto*' -o -path '*/qt6/plugins/*' \) -print0)
  echo "Hidden: $hidden system files of Qt 6, ICU, libcurl and libmosquitto"
  if build/default/app/Vellmora --version >/dev/null 2>&1; then
    fail "the build tree's Vellmora still starts: the system's libraries are not hidden"
  fi

  check_ldd "$bundle"

  # A collection without a display and with an empty environment, from
  # config.ini beside the bundled executable, gives the same history as the
  # build tree's Vellmora did with the system's libraries.
  mkdir "$work/bundled"
  write_settings "$bundle/config.ini" "$url" "$work/bundled"
  timeout 60 env -i "$bundle/Vellmora" --collect >"$work/bundled/collected" 2>"$work/bundled/errors" ||
    fail "the bundled collection ended with code $?: $(cat "$work/bundled/errors")"
  cmp "$work/reference/history.csv" "$work/bundled/history.csv" ||
    fail "the bundled collection's history differs from the reference: $(cat "$work/bundled/history.csv")"
  [ "$(tail -n +2 "$work/bundled/history.csv" | tr -d '\r')" = "$(cat "$work/bundled/collected")" ] ||
    fail "the bundled collection printed other lines than it appended"
  echo "The bundled Vellmora --collect wrote $(wc -l <"$work/bundled/collected") days to the history"

  xvfb-run --auto-servernum --server-args="-screen 0 640x480x24" "$0" --window "$bundle"
  exit 0
  ;;
esac

work=$(mktemp -d)
device=
trap '[ -z "$device" ] || kill "$device" 2>/dev/null || true; rm -rf "$work"' EXIT

packed=$(./scripts/bundle.sh | tail -n 1)
echo "$packed"
archive=${packed%%: *}
mkdir "$work/unpacked"
tar -C "$work/unpacked" -xzf "$archive"
bundle=$(echo "$work/unpacked"/Vellmora-*)
[ -x "$bundle/Vellmora" ] || fail "no Vellmora in $archive"

# The bundled copies win even where the system has its own.
check_ldd "$bundle"
check_licenses "$bundle"

check_desktop_entry "$bundle" "\"$bundle/Vellmora\""
odd=$work/'odd "name" $HOME\100%'
mkdir "$odd"
cp "$bundle"/{install-desktop-entry.sh,vellmora.desktop,vellmora.svg,vellmora.png} "$odd/"
check_desktop_entry "$odd" '"'"$work"'/odd \\"name\\" \\$HOME\\\\100%%/Vellmora"'

# The demo device prints the base URL of its log folder, then serves until
# stopped; it needs the system's Qt, so it runs out here.
build/default/demo/vellmora-demo-device >"$work/device-url" &
device=$!
for _ in $(seq 100); do
  [ -s "$work/device-url" ] && break
  kill -0 "$device" 2>/dev/null || fail "the demo device did not start"
  sleep 0.1
done
url=$(head -n 1 "$work/device-url")

# The history that the build tree's Vellmora collects with the system's libraries.
mkdir "$work/reference"
write_settings "$work/reference/config.ini" "$url" "$work/reference"
timeout 60 env -i build/default/app/Vellmora --collect --quiet --config "$work/reference/config.ini" ||
  fail "the reference collection ended with code $?"
[ "$(wc -l <"$work/reference/history.csv")" -gt 1 ] || fail "the reference collection collected nothing"

if [ "$(id -u)" -eq 0 ]; then
  unshare -m -- "$0" --hidden "$bundle" "$work" "$url"
else
  unshare -r -m -- "$0" --hidden "$bundle" "$work" "$url"
fi
echo "The bundle runs where no Qt 6, ICU, libcurl or libmosquitto is installed"
