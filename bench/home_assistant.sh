#!/usr/bin/env bash
# Home Assistant's long-term statistics against the stand-in of its
# WebSocket API on 127.0.0.1 (tests/support/HomeAssistantServer), in process:
#
#  1. A 20-year history (7,300 days, with tariffs: three statistics) written
#     from nothing, read back included. Target: within 1 s.
#  2. The run of a day that adds one day: login, get_config, one import per
#     statistic and its read-back. Target: at most 30 ms.
#
#   bench/home_assistant.sh [BUILD_DIR]   (default build/default)
#   ROUNDS=5 bench/home_assistant.sh      best of 5 rounds (default 3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
bench=$build/bench/HomeAssistantBench
[ -x "$bench" ] || { echo "build it first: cmake --build --preset default --target HomeAssistantBench" >&2; exit 1; }
"$bench" "${ROUNDS:-3}"
