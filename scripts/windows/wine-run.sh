#!/bin/sh
# Runs one Windows program under Wine, the way every Windows test runs:
#   wine-run.sh <dependency cache> <Wine prefix> program.exe [arguments]
# ctest starts it as the cross build's emulator. The DLLs come from the
# dependency cache and the MinGW run time, found through WINEPATH; the rest
# of the setup is the one in wine-env.sh.
set -eu
cache=$1 prefix=$2
shift 2

# shellcheck source=windows/wine-env.sh
. "$(dirname "$0")/wine-env.sh"
wine_env "$prefix"
wine_dll_path "$cache"
wine_pass_qt_variables
wine_offscreen_fonts
# The output goes through files: a Wine service that a test program happens to
# start inherits its handles and would hold ctest's pipe open after the test.
output=$(mktemp -d)
trap 'rm -rf "$output"' EXIT
status=0
wine "$@" >"$output/out" 2>"$output/err" </dev/null || status=$?
cat "$output/out"
cat "$output/err" >&2
exit "$status"
