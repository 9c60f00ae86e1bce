#!/usr/bin/env bash
# A collection run over 365 days against a real web server (Debian's nginx on
# 127.0.0.1) serving realistic day files of 1,440 lines, from an empty
# history, side by side in one run with
#   (a) a shell loop that does the same with one curl and one awk per day, and
#   (b) one curl process that only downloads the same files, each on a fresh
#       connection,
# then a second collection run over the 365 days that are now present.
#
#   bench/run365.sh [BUILD_DIR]        (default build/default)
#   DAYS=30 bench/run365.sh            a short run
#   ROUNDS=5 bench/run365.sh           best of 5 rounds (default 3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
days=${DAYS:-365}
bench=$build/bench/Run365Bench
[ -x "$bench" ] || { echo "build Run365Bench first: cmake --build --preset default --target Run365Bench" >&2; exit 1; }

# shellcheck source=lib/nginx.sh
source "$root/bench/lib/nginx.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/run365.XXXXXX")
cleanup() {
  nginx_stop || true
  rm -rf "$work"
}
trap cleanup EXIT

export LC_ALL=C
now_ns() { date +%s%N; }
ms_since() { awk -v from="$1" -v to="$(now_ns)" 'BEGIN { printf "%.1f", (to - from) / 1e6 }'; }

"$bench" generate "$work/www" "$days"
mapfile -t dates < <(ls "$work/www/data" | sed -n 's/^data_\(.*\)\.csv$/\1/p' | sort)
bytes=$(du -sb "$work/www/data" | cut -f1)
nginx_start "$work/www"
url=$NGINX_URL

# Best of ROUNDS for (b) and for Vellmora, each round from scratch; the shell
# loop is slow enough to be measured once.
rounds=${ROUNDS:-3}
for d in "${dates[@]}"; do
  printf 'url = "%sdata/data_%s.csv"\noutput = "%s/b/data_%s.csv"\n' "$url" "$d" "$work" "$d"
done >"$work/b.config"
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

b_ms= v_ms= v_run= v2_ms= v2_run=
for round in $(seq 1 "$rounds"); do
  # (b) One curl, every file on a connection of its own.
  rm -rf "$work/b" && mkdir -p "$work/b"
  start=$(now_ns)
  curl --silent --fail --header 'Connection: close' --config "$work/b.config"
  b_ms=$(best "$(ms_since "$start")" "$b_ms")

  # Vellmora from an empty history, then again with every day present. Both
  # are timed from outside like curl, process start included, and inside
  # (the run alone, which the second run's target is about).
  rm -rf "$work/v" && mkdir -p "$work/v"
  start=$(now_ns)
  read -r run_ms v_lines < <("$bench" run "$url" "$work/v/" "$work/v/Values.csv" "$days")
  v_ms=$(best "$(ms_since "$start")" "$v_ms")
  v_run=$(best "$run_ms" "$v_run")
  start=$(now_ns)
  read -r run_ms v2_lines < <("$bench" run "$url" "$work/v/" "$work/v/Values.csv" "$days")
  v2_ms=$(best "$(ms_since "$start")" "$v2_ms")
  v2_run=$(best "$run_ms" "$v2_run")
done

# (a) The shell loop: one curl and one awk per day.
mkdir -p "$work/a"
start=$(now_ns)
printf 'Date;Value\r\n' >"$work/a/Values.csv"
for d in "${dates[@]}"; do
  if curl --silent --fail --output "$work/a/data_$d.csv" "${url}data/data_$d.csv"; then
    awk -F, -v day="$d" '/no error/ { v = $3 } END { printf "%s;%.2f\r\n", day, v }' \
      "$work/a/data_$d.csv" >>"$work/a/Values.csv"
  fi
done
a_ms=$(ms_since "$start")

a_lines=$(wc -l <"$work/a/Values.csv")
b_files=$(ls "$work/b" | wc -l)
[ "$v_lines" -eq $((days + 1)) ] && [ "$a_lines" -eq $((days + 1)) ] && [ "$b_files" -eq "$days" ] &&
  [ "$v2_lines" -eq $((days + 1)) ] || { echo "a run did not collect every day" >&2; exit 1; }

awk -v days="$days" -v mb="$bytes" -v rounds="$rounds" -v a="$a_ms" -v b="$b_ms" \
  -v v="$v_ms" -v vr="$v_run" -v v2="$v2_ms" -v v2r="$v2_run" 'BEGIN {
  printf "%d days, day files of 1,440 lines (%.1f MB in all) from nginx on 127.0.0.1\n", days, mb / 1e6
  printf "best of %d rounds, the shell loop once; process start-up counts everywhere\n\n", rounds
  printf "%-46s %10s %9s %12s\n", "", "total ms", "ms/day", "run alone"
  printf "%-46s %10.1f %9.3f\n", "(b) curl, downloads only, fresh connections", b, b / days
  printf "%-46s %10.1f %9.3f\n", "(a) shell loop, curl + awk per day", a, a / days
  printf "%-46s %10.1f %9.3f %12.1f\n", "Vellmora, first run (download, extract, save)", v, v / days, vr
  printf "%-46s %10.1f %9.3f %12.1f\n", "Vellmora, second run (every day present)", v2, v2 / days, v2r
  ok = 1
  printf "\nVellmora / (b): %.2fx (target: at most 2x)\n", v / b;          ok = ok && v <= 2 * b
  printf "(a) / Vellmora: %.1fx (target: more than 20x)\n", a / v;        ok = ok && a > 20 * v
  printf "second run alone: %.1f ms (target: under 50 ms)\n", v2r;       ok = ok && v2r < 50
  if (!ok) { print "TARGET MISSED"; exit 1 }
}'
