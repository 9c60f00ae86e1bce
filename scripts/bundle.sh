#!/usr/bin/env bash
# Makes the portable Linux form of Vellmora: the folder
# build/bundle/Vellmora-<version>-linux-x86_64/ and the same packed as .tar.gz.
# The folder runs where no Qt 6, libcurl or libmosquitto is installed: it
# holds the executable with the libraries and Qt plugins that a desktop may
# lack, an icon, and install-desktop-entry.sh. What goes in: packaging/linux/.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake --preset default >/dev/null
cmake --build --preset default --target Vellmora

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/default/CMakeCache.txt)
name="Vellmora-$version-linux-$(uname -m)"
folder="build/bundle/$name"
rm -rf "$folder" "$folder.tar.gz"
cmake --install build/default --component bundle --strip --prefix "$folder" >/dev/null
tar -C build/bundle -czf "$folder.tar.gz" "$name"

size=$(stat -c %s "$folder.tar.gz")
echo "$folder.tar.gz: $(awk -v s="$size" 'BEGIN { printf "%.1f MiB", s / 1048576 }') packed"
