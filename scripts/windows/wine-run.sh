#!/bin/sh
# Runs one Windows program under Wine, the way every Windows test runs:
#   wine-run.sh <dependency cache> <Wine prefix> program.exe [arguments]
# ctest starts it as the cross build's emulator. The DLLs come from the
# dependency cache and the MinGW run time, found through WINEPATH; the locale
# is the one the prefix was made in, or Wine rewrites its registry first.
set -eu
cache=$1 prefix=$2
shift 2

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=C.UTF-8
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
path=
for dir in "$cache/qt/bin" "$cache/curl/bin" "$cache/openssl/bin" \
  /usr/x86_64-w64-mingw32/lib "$gcc_runtime"; do
  path="$path${path:+;}$(windows_path "$dir")"
done
export WINEPATH="$path"
exec wine "$@"
