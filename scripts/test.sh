#!/usr/bin/env bash
# Installs what is needed, builds everything into build/ and runs all tests:
# once as built for users, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

echo "== Tests"
cmake --preset default
cmake --build --preset default
ctest --preset default

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan

if [ -d fuzz ]; then
  echo "== Fuzz targets, short run"
  ./scripts/fuzz.sh --short
fi
