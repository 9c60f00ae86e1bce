#!/usr/bin/env bash
# The consumption window on a full history of 4,700 daily readings, beside the
# time for reading that history alone; offscreen, best of ROUNDS (default 5).
#
#   bench/consumption.sh [build/default/bench/ConsumptionBench]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$root/build/default/bench/ConsumptionBench}
[ -x "$bench" ] || { echo "build ConsumptionBench first: cmake --build --preset default --target ConsumptionBench" >&2; exit 1; }
# The offscreen platform's notes on what it cannot do are left out.
ROUNDS=${ROUNDS:-5} QT_QPA_PLATFORM=offscreen "$bench" 2>&1 |
  grep -v -e 'does not support' -e XDG_RUNTIME_DIR
