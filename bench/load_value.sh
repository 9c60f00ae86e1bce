#!/usr/bin/env bash
# LoadValue against awk and wc -l on the same 100 MiB day data file, in one
# run. Builds nothing: run it after the build, e.g.
#   bench/load_value.sh [build/default/bench/LoadValueBench] [MiB]
set -euo pipefail
cd "$(dirname "$0")/.."

bench=${1:-build/default/bench/LoadValueBench}
size=${2:-100}
if [[ ! -x $bench ]]; then
    echo "$bench not found: build the project first (cmake --build --preset default)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/data_2026-12-15.csv

# Writes the file, reads it with LoadValue (best of three) and reports.
report=$("$bench" --size "$size" --file "$file")
echo "$report"
loadValue=$(sed -n 's/^LoadValue: .* \([0-9.]*\) MB\/s.*/\1/p' <<<"$report")
bytes=$(stat -c %s "$file")

# Best of three wall-clock seconds of a command, its output dropped.
best() {
    local best="" t
    for _ in 1 2 3; do
        t=$( { /usr/bin/time -f %e "$@" >/dev/null; } 2>&1 )
        if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$t
        fi
    done
    echo "$best"
}

awkSeconds=$(best awk -F, '/no error/{v=$3} END{print v}' "$file")
wcSeconds=$(best wc -l "$file")

awkName=$(readlink -f "$(command -v awk)")
throughput() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.0f", (s > 0 ? b / s / 1e6 : 0) }'; }
awkRate=$(throughput "$awkSeconds")
wcRate=$(throughput "$wcSeconds")

echo
printf '%-28s %8s MB/s\n' "LoadValue" "$loadValue" "awk ($awkName)" "$awkRate" "wc -l (ceiling)" "$wcRate"
awk -v l="$loadValue" -v a="$awkRate" 'BEGIN { printf "LoadValue / awk: %.1fx (target: 3x)\n", l / a }'
