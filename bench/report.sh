#!/usr/bin/env bash
# `Vellmora --report --by day` on a 20-year daily history (7,300 readings)
# as a whole process, beside `Vellmora --version` (the process start alone)
# and awk working out the same daily differences, in one run. Goal: the report
# costs at most 1.3 times the bare start. RUNS runs each (default 40): with
# hyperfine when it is there, and taking turns, timed by bash's clock.
#
#   bench/report.sh [build/default/app/Vellmora]
#
# Then, from EnergyBench beside it, the arithmetic behind the consumption
# window's unit switch (goal: the whole switch under 50 ms).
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
history=$work/history.csv
config=$work/config.ini
export LC_ALL=C # a decimal point, in the history and in the report

# 7,300 daily readings up to yesterday, more gas in winter.
gawk -v days=7300 'BEGIN {
    printf "Date;Value\r\n"
    value = 1000
    now = systime()
    for (i = days; i >= 1; --i) {
        t = now - i * 86400
        season = cos(2 * 3.14159265 * (strftime("%j", t) - 15) / 365.25)
        value += 1.2 + 6.0 * (season + 0.3 > 0 ? season + 0.3 : 0)
        printf "%s;%.2f\r\n", strftime("%Y-%m-%d", t), value
    }
}' >"$history"
first=$(sed -n 2p "$history" | cut -c1-4)
{
    printf '[MAIN]\r\nCsvFile=%s\r\n\r\n[ENERGY]\r\nBillingYearStart=10-01\r\n' "$history"
    # A tariff a year, as the supplier's letters come.
    for ((year = first; year <= first + 20; ++year)); do
        printf '\r\n[TARIFF %d-10-01]\r\nCalorificValue=11.245\r\nZNumber=0.9634\r\n' "$year"
        printf 'EnergyPrice=0.1%03d\r\nBasePrice=156.00\r\nAdvancePayment=125.00\r\n' $((year - first))
    done
} >"$config"

# The daily differences, as the report's first two columns give them.
cat >"$work/differences.awk" <<'AWK'
BEGIN { FS = ";"; print "Period;m3" }
NR > 1 { sub(/\r$/, "", $2); if (NR > 2) printf "%s;%.3f\n", $1, $2 - last; last = $2 }
AWK

report=("$vellmora" --report --by day --config "$config")
"${report[@]}" >"$work/report.txt"
gawk -f "$work/differences.awk" "$history" >"$work/awk.txt"
if ! diff -q <(cut -d';' -f1-2 "$work/report.txt") "$work/awk.txt" >/dev/null; then
    echo "the report's m³ differ from awk's daily differences" >&2
    exit 1
fi
echo "history: $(($(wc -l <"$history") - 1)) readings; report: $(($(wc -l <"$work/report.txt") - 1)) days," \
    "$(grep -c ';;' "$work/report.txt" || true) of them without a tariff"
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 5 --runs "$runs" --export-json "$work/times.json" \
        -n "Vellmora --version" "$vellmora --version" \
        -n "Vellmora --report --by day" "${report[*]}" \
        -n "awk, the daily differences" "gawk -f $work/differences.awk $history" >/dev/null
    python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
# Wall time waits for the processor on a busy machine; the processor time
# (user + system) does not, so both are shown against the bare start.
start, startCpu = results[0]["median"], results[0]["user"] + results[0]["system"]
print("| ms (hyperfine) | median | mean ± σ | min | × start (median) | CPU ms (mean) | × start (CPU) |")
print("|---|---|---|---|---|---|---|")
for r in results:
    cpu = r["user"] + r["system"]
    print(f"| {r['command']} | {r['median']*1e3:.1f} | {r['mean']*1e3:.1f} ± {r['stddev']*1e3:.1f} "
          f"| {r['min']*1e3:.1f} | {r['median']/start:.2f} | {cpu*1e3:.1f} | {cpu/startCpu:.2f} |")
PY
    echo
fi

# hyperfine runs each command's runs in one block, so a load that comes and
# goes on a shared machine can favour one of them: here they take turns.
take_turns "$runs" start "Vellmora --version" "$vellmora --version" \
    "Vellmora --report --by day" "${report[*]}" \
    "awk, the daily differences" "gawk -f $work/differences.awk $history"

# The core's side of the window's unit switch, on a history of the same size.
energyBench=$(dirname "$vellmora")/../bench/EnergyBench
if [[ -x $energyBench ]]; then
    echo
    ROUNDS=${ROUNDS:-5} "$energyBench"
else
    echo "EnergyBench not built: the unit switch's arithmetic is left out" >&2
fi
