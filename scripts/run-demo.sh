#!/usr/bin/env bash
# Installs what is needed, builds Vellmora into build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake --preset default
cmake --build --preset default --target Vellmora
exec build/default/app/Vellmora
