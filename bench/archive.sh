#!/usr/bin/env bash
# 30 years of daily readings in one history file, and the same years split by
# `Vellmora --archive` into a history and its archive: `Vellmora --report
# --by day` on each as a whole process, taking turns, RUNS runs each (default
# 40); then ArchiveBench beside it for the chart, best of ROUNDS (default
# 20) rounds taking turns. Goal: the split history within 1.1 times the one
# file.
#
#   bench/archive.sh [build/default/app/Vellmora]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/turns.sh
source bench/lib/turns.sh

vellmora=${1:-build/default/app/Vellmora}
runs=${RUNS:-40}
if [[ ! -x $vellmora ]]; then
    echo "$vellmora not found: build the project first (cmake --build --preset default)" >&2
    exit 1
fi
vellmora=$(readlink -f "$vellmora")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C # a decimal point, in the history and in the report
mkdir -p "$work/one" "$work/split"

# 10,957 daily readings up to yesterday, more gas in winter.
gawk -v days=10957 'BEGIN {
    printf "Date;Value\r\n"
    value = 1000
    now = systime()
    for (i = days; i >= 1; --i) {
        t = now - i * 86400
        season = cos(2 * 3.14159265 * (strftime("%j", t) - 15) / 365.25)
        value += 1.2 + 6.0 * (season + 0.3 > 0 ? season + 0.3 : 0)
        printf "%s;%.2f\r\n", strftime("%Y-%m-%d", t), value
    }
}' >"$work/one/history.csv"
cp "$work/one/history.csv" "$work/split/history.csv"
for folder in one split; do
    printf '[MAIN]\r\nCountLogfiles=30\r\nCsvFile=%s\r\n' "$work/$folder/history.csv" \
        >"$work/$folder/config.ini"
done
"$vellmora" --archive --config "$work/split/config.ini"
echo "history file: $(wc -c <"$work/one/history.csv") bytes in one;" \
    "$(wc -c <"$work/split/history.csv") and an archive of" \
    "$(wc -c <"$work/split/history.archive.csv") bytes split"

"$vellmora" --report --by day --config "$work/one/config.ini" >"$work/one.txt" 2>/dev/null
"$vellmora" --report --by day --config "$work/split/config.ini" >"$work/split.txt" 2>/dev/null
if ! cmp -s "$work/one.txt" "$work/split.txt"; then
    echo "the report of the split history differs from the one file's" >&2
    exit 1
fi
echo "report: $(($(wc -l <"$work/one.txt") - 1)) days, the same for both"
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

take_turns "$runs" "one file" \
    "one file" "$vellmora --report --by day --config $work/one/config.ini" \
    "split" "$vellmora --report --by day --config $work/split/config.ini"

archiveBench=$(dirname "$vellmora")/../bench/ArchiveBench
if [[ -x $archiveBench ]]; then
    echo
    ROUNDS=${ROUNDS:-20} QT_QPA_PLATFORM=offscreen "$archiveBench" 2>&1 |
        grep -v -e 'does not support' -e XDG_RUNTIME_DIR
else
    echo "ArchiveBench not built: the chart is left out" >&2
fi
