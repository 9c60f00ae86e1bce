#!/usr/bin/env bash
# DownloadFile against the curl command line, side by side in one run, both
# fetching from the same nginx on 127.0.0.1:
#   - 1,000 day files of 1 KiB one after another, each on a fresh connection:
#     DownloadBench (one DownloadFile per file) against one curl process with
#     all URLs in one --config file and "Connection: close". Target: at most
#     1.5 times curl's time.
#   - one 1 GiB body into a file: DownloadBench against "curl -o". Targets:
#     at least 80 % of curl's throughput, peak memory under 32 MiB.
# Each measurement is the best of five rounds, taken in turns: the machine
# is shared, and the best round is the one least disturbed.
#
#   bench/download.sh           the full size
#   bench/download.sh --short   100 files and 64 MiB, to try the script out
#
# Needs a build (cmake --preset default && cmake --build --preset default).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/nginx.sh

count=1000
big_mib=1024
rounds=5
if [ "${1:-}" = "--short" ]; then
  count=100
  big_mib=64
fi

build=${BUILD_DIR:-build/default}
bench_bin=$build/bench/DownloadBench
cmake --build "$build" --target DownloadBench >/dev/null
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/download-bench.XXXXXX")
cleanup() {
  nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

# Day files of 1 KiB: a day's first minutes as a reading device writes them.
mkdir -p "$work/www/days"
awk -v count="$count" -v folder="$work/www/days" 'BEGIN {
  for (i = 0; i < count; i++) {
    file = sprintf("%s/day_%04d.csv", folder, i)
    text = ""
    for (m = 1; length(text) < 1024; m++)
      text = text sprintf("2026-12-15T%02d:%02d:00,main,%d.%03d,0.004,no error\n",
                          int(m / 60), m % 60, 4711 + int(m / 250), (m * 4) % 1000)
    printf "%s", substr(text, 1, 1024) > file
    close(file)
  }
}'
truncate -s "${big_mib}M" "$work/www/big.bin"

nginx_start "$work/www" "$work/nginx"
days_url="${NGINX_URL}days/"

: >"$work/curl.config"
for i in $(seq 0 $((count - 1))); do
  name=$(printf 'day_%04d.csv' "$i")
  printf 'url = "%s%s"\noutput = "%s/out-curl/%s"\n' "$days_url" "$name" "$work" "$name" \
    >>"$work/curl.config"
done

now() { date +%s%N; }
best() { sort -n | head -1; }

# Prints nanoseconds.
run_many_ours() {
  rm -rf "$work/out-ours" && mkdir -p "$work/out-ours"
  local start end
  start=$(now)
  "$bench_bin" many "$days_url" "$count" "$work/out-ours" >/dev/null
  end=$(now)
  echo $((end - start))
}
run_many_curl() {
  rm -rf "$work/out-curl" && mkdir -p "$work/out-curl"
  local start end
  start=$(now)
  curl -s -S --fail -H 'Connection: close' -K "$work/curl.config"
  end=$(now)
  echo $((end - start))
}
# Prints "nanoseconds peak-KiB".
run_big() {
  rm -f "$work/big.out"
  local start end
  start=$(now)
  /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >/dev/null
  end=$(now)
  echo "$((end - start)) $(cat "$work/time.txt")"
}

echo "Warming up (server, page cache, binaries) ..."
run_many_ours >/dev/null
run_many_curl >/dev/null
run_big "$bench_bin" one "${NGINX_URL}big.bin" "$work/big.out" >/dev/null

many_ours=() many_curl=() big_ours=() big_curl=() mem_ours=() mem_curl=()
for round in $(seq 1 "$rounds"); do
  echo "Round $round of $rounds ..."
  many_ours+=("$(run_many_ours)")
  many_curl+=("$(run_many_curl)")
  read -r ns kib < <(run_big "$bench_bin" one "${NGINX_URL}big.bin" "$work/big.out")
  big_ours+=("$ns") mem_ours+=("$kib")
  read -r ns kib < <(run_big curl -s -S --fail -o "$work/big.out" "${NGINX_URL}big.bin")
  big_curl+=("$ns") mem_curl+=("$kib")
done

# The files are what the server holds.
cmp -s "$work/www/days/day_0000.csv" "$work/out-ours/day_0000.csv"
cmp -s "$work/www/days/day_$(printf %04d $((count - 1))).csv" \
  "$work/out-ours/day_$(printf %04d $((count - 1))).csv"
"$bench_bin" one "${NGINX_URL}big.bin" "$work/big.out" >/dev/null
cmp -s "$work/www/big.bin" "$work/big.out"

many_ours_ns=$(printf '%s\n' "${many_ours[@]}" | best)
many_curl_ns=$(printf '%s\n' "${many_curl[@]}" | best)
big_ours_ns=$(printf '%s\n' "${big_ours[@]}" | best)
big_curl_ns=$(printf '%s\n' "${big_curl[@]}" | best)
mem_ours_kib=$(printf '%s\n' "${mem_ours[@]}" | sort -n | tail -1)
mem_curl_kib=$(printf '%s\n' "${mem_curl[@]}" | sort -n | tail -1)

LC_ALL=C awk -v count="$count" -v big_mib="$big_mib" \
  -v mo="$many_ours_ns" -v mc="$many_curl_ns" -v bo="$big_ours_ns" -v bc="$big_curl_ns" \
  -v ro="$mem_ours_kib" -v rc="$mem_curl_kib" 'BEGIN {
  bytes = big_mib * 1048576
  ratio_many = mo / mc
  tp_ours = bytes / (bo / 1e9) / 1e6
  tp_curl = bytes / (bc / 1e9) / 1e6
  ratio_big = tp_ours / tp_curl
  mem = ro / 1024
  ok_many = ratio_many <= 1.5
  ok_big = ratio_big >= 0.8
  ok_mem = mem < 32
  printf "\n%-34s %12s %12s %8s  %-10s %s\n", "", "DownloadFile", "curl", "ratio", "target", ""
  printf "%-34s %12.3f %12.3f %8.2f  %-10s %s\n", count " x 1 KiB, seconds", mo / 1e9, mc / 1e9,
         ratio_many, "<= 1.50", ok_many ? "met" : "MISSED"
  printf "%-34s %12.3f %12.3f\n", "  per file, ms", mo / 1e6 / count, mc / 1e6 / count
  printf "%-34s %12.0f %12.0f %8.2f  %-10s %s\n", big_mib " MiB body, MB/s", tp_ours, tp_curl,
         ratio_big, ">= 0.80", ok_big ? "met" : "MISSED"
  printf "%-34s %12.1f %12.1f %8s  %-10s %s\n", big_mib " MiB body, peak memory MiB", mem, rc / 1024,
         "", "< 32", ok_mem ? "met" : "MISSED"
  exit !(ok_many && ok_big && ok_mem)
}'
