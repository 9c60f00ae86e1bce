#!/usr/bin/env bash
# Installs what is needed, builds everything into build/ and runs all tests:
# once as built for users (and then from the portable bundle), once under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of every
# fuzz target. First of all, where the Windows dependencies are built,
# Vellmora for Windows is built and tested under Wine (scripts/windows.sh);
# elsewhere every source is compiled for Windows, syntax only.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# The Windows build proper needs its dependency cache: built here once (about
# half an hour), or unpacked from a packed one (../shared/windows-cache) where
# its keys match. It runs then, or when asked for; without it, every source is
# at least compiled for Windows (syntax only).
windows=""
if [ "${VELLMORA_WINDOWS:-}" = 1 ]; then
  windows=1
elif ./scripts/windows.sh cache-found; then
  ./scripts/windows.sh packages
  ! ./scripts/windows.sh cache-ready >/dev/null || windows=1
fi
if [ -n "$windows" ]; then
  echo "== Windows: Vellmora.exe and its tests under Wine, the zip"
  ./scripts/windows.sh | tee "$logs/windows.log"
else
  echo "== Windows build skipped: no dependency cache yet; VELLMORA_WINDOWS=1 ./scripts/test.sh (or ./scripts/windows.sh) builds it, once, in about half an hour"
  echo "== Windows compile check"
  ./scripts/check-windows.sh
fi

echo "== Tests"
cmake --preset default
cmake --build --preset default
ctest --preset default | tee "$logs/default.log"

echo "== The portable bundle, where no Qt 6, ICU, libcurl or libmosquitto is installed"
./scripts/test-bundle.sh

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan | tee "$logs/asan.log"

if [ -d fuzz ]; then
  echo "== Fuzz targets, short run"
  ./scripts/fuzz.sh --short
fi

# ctest and test-bundle.sh stop this script on a failure, so every count here
# passed.
passed=$(grep -hoE 'tests failed out of [0-9]+' "$logs"/*.log | grep -oE '[0-9]+$' |
  awk '{n += $1} END {print n + 0}')
passed=$((passed + 1)) # test-bundle.sh
echo "Tests: $passed passed, 0 failed"
