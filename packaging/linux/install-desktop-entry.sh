#!/bin/sh
# Adds Vellmora to your desktop's application menu, for you alone: writes the
# menu entry, pointing at the Vellmora in this folder, and the icon below
# ~/.local/share (or $XDG_DATA_HOME). Needs no root and writes nothing else.
# Run it again after moving the folder.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
apps=$data/applications
icons=$data/icons/hicolor

# The executable's path as one quoted argument of Exec, with the escapes of the
# desktop entry format: \ " ` $ inside the quotes, then every \ once more for
# the string value, and % as %%.
exec_path=$(printf '%s' "$here/Vellmora" |
  sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')

mkdir -p "$apps" "$icons/scalable/apps" "$icons/256x256/apps"
cp "$here/vellmora.svg" "$icons/scalable/apps/vellmora.svg"
cp "$here/vellmora.png" "$icons/256x256/apps/vellmora.png"

entry=$apps/vellmora.desktop
sed -e "s|^Exec=.*|Exec=\"$(printf '%s' "$exec_path" | sed 's/[|&\\]/\\&/g')\"|" \
  "$here/vellmora.desktop" >"$entry.tmp"
mv "$entry.tmp" "$entry"
echo "Vellmora is in your application menu: $entry"
