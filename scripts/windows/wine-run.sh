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
# Wine keeps the Linux Qt's QT_ variables from Windows programs and passes
# WINEQT_ ones on under their QT_ names: so the tests' QT_QPA_PLATFORM.
for variable in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
  eval "export WINE$variable=\"\$$variable\""
done
# Qt Test writes to stderr, where ctest reads it, not to the debugger, which
# is where it writes when there is no console window.
export WINEQT_FORCE_STDERR_LOGGING=1
# The offscreen platform reads font files from a folder and takes its first
# family for "sans-serif": a folder of DejaVu Sans alone, the font that the
# Linux tests measure their text in.
fonts="$prefix/offscreen-fonts"
mkdir -p "$fonts"
for font in DejaVuSans.ttf DejaVuSans-Bold.ttf; do
  [ -e "$fonts/$font" ] || ln -s "/usr/share/fonts/truetype/dejavu/$font" "$fonts/" 2>/dev/null || true
done
export WINEQT_QPA_FONTDIR="${QT_QPA_FONTDIR:-$(windows_path "$fonts")}"
# The output goes through files: a Wine service that a test program happens to
# start inherits its handles and would hold ctest's pipe open after the test.
output=$(mktemp -d)
trap 'rm -rf "$output"' EXIT
status=0
wine "$@" >"$output/out" 2>"$output/err" </dev/null || status=$?
cat "$output/out"
cat "$output/err" >&2
exit "$status"
