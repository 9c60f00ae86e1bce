#!/usr/bin/env bash
# Installs what is needed, builds everything into build/ and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake --preset default
cmake --build --preset default
ctest --preset default
