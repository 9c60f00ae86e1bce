#!/usr/bin/env bash
# A collection run over 365 days against a real web server (Debian's nginx on
# 127.0.0.1) serving realistic day files of 1,440 lines, from an empty
# history, side by side in one run with
#   (a) a shell loop that does the same with one curl and one awk per day, and
#   (b) one curl process that only downloads the same files, each on a fresh
#       connection,
# the same run through the window (offscreen unless QT_QPA_PLATFORM says
# otherwise), then a second collection run over the 365 days that are now
# present. With --https, the run over plain http beside the same run over
# https, against a test CA that the script makes and that only the runs and
# curl are told to trust; curl also trusting that CA alone shows what the
# handshakes cost with no bundle to read.
#
#   bench/run365.sh [--https] [BUILD_DIR]   (default build/default)
#   DAYS=30 bench/run365.sh                 a short run
#   ROUNDS=5 bench/run365.sh                best of 5 rounds (default 3)
set -euo pipefail

https=
if [ "${1:-}" = --https ]; then
  https=1
  shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
days=${DAYS:-365}
bench=$build/bench/Run365Bench
window_bench=$build/bench/WindowRunBench
for program in "$bench" "$window_bench"; do
  [ -x "$program" ] || { echo "build it first: cmake --build --preset default --target $(basename "$program")" >&2; exit 1; }
done

# shellcheck source=lib/nginx.sh
source "$root/bench/lib/nginx.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/run365.XXXXXX")
cleanup() {
  nginx_stop || true
  rm -rf "$work"
}
trap cleanup EXIT

export LC_ALL=C
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
now_ns() { date +%s%N; }
ms_since() { awk -v from="$1" -v to="$(now_ns)" 'BEGIN { printf "%.1f", (to - from) / 1e6 }'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

"$bench" generate "$work/www" "$days"
mapfile -t dates < <(ls "$work/www/data" | sed -n 's/^data_\(.*\)\.csv$/\1/p' | sort)
bytes=$(du -sb "$work/www/data" | cut -f1)

if [ -n "$https" ]; then
  # A CA of our own and a certificate for 127.0.0.1 signed by it, with P-256
  # keys as small devices use them. The runs trust a bundle of the system's
  # roots and this CA, a file of their own: they read as much as with the
  # system's bundle, and the system trusts nothing new.
  tls=$work/tls
  mkdir -p "$tls"
  key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${key[@]}" -days 2 -subj "/CN=run365 test CA" \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
  openssl req "${key[@]}" -subj "/CN=127.0.0.1" \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
  printf 'subjectAltName = IP:127.0.0.1\n' >"$tls/ext.cnf"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
    -CAcreateserial -days 2 -extfile "$tls/ext.cnf" -out "$tls/server.pem" 2>/dev/null
  cat /etc/ssl/certs/ca-certificates.crt "$tls/ca.pem" >"$tls/roots.pem" 2>/dev/null ||
    cp "$tls/ca.pem" "$tls/roots.pem"
  NGINX_TLS_CERT=$tls/server.pem NGINX_TLS_KEY=$tls/server.key nginx_start "$work/www"
else
  nginx_start "$work/www"
fi
url=$NGINX_URL

# One curl, every file on a connection of its own; prints its milliseconds.
curl_config() {
  local base=$1 out=$2 d
  for d in "${dates[@]}"; do
    printf 'url = "%sdata/data_%s.csv"\noutput = "%s/data_%s.csv"\n' "$base" "$d" "$out" "$d"
  done
}
curl_run() {
  local out=$1 start
  shift
  rm -rf "$out" && mkdir -p "$out" && sync
  start=$(now_ns)
  curl --silent --fail --header 'Connection: close' "$@"
  ms_since "$start"
}

# A first collection run into a fresh folder, timed from outside (process
# start included) and inside (the run alone); prints "total run lines".
vellmora_run() {
  local program=$1 out=$2 start run_ms lines
  shift 2
  rm -rf "$out" && mkdir -p "$out" && sync
  start=$(now_ns)
  read -r run_ms lines < <("$program" "$@")
  echo "$(ms_since "$start") $run_ms $lines"
}

rounds=${ROUNDS:-3}

# The result tables: a heading, then one row per side with its milliseconds
# and, where there is one, the run alone.
table='
function heading(how) {
  printf "%d days, day files of 1,440 lines (%.1f MB in all) from nginx on 127.0.0.1\n", days, mb / 1e6
  printf "%s\n\n%-46s %10s %9s %12s\n", how, "", "total ms", "ms/day", "run alone"
}
function row(name, ms, alone) {
  printf "%-46s %10.1f %9.3f", name, ms, ms / days
  if (alone == "") print ""; else printf " %12.1f\n", alone
}'

if [ -n "$https" ]; then
  curl_config "$url" "$work/b" >"$work/b.config"
  curl_config "$NGINX_TLS_URL" "$work/bs" >"$work/bs.config"
  b_ms= bs_ms= b1_ms= h_ms= h_run= s_ms= s_run=
  for round in $(seq 1 "$rounds"); do
    b_ms=$(best "$(curl_run "$work/b" --config "$work/b.config")" "$b_ms")
    bs_ms=$(best "$(curl_run "$work/bs" --cacert "$tls/roots.pem" --config "$work/bs.config")" "$bs_ms")
    b1_ms=$(best "$(curl_run "$work/bs" --cacert "$tls/ca.pem" --config "$work/bs.config")" "$b1_ms")
    read -r total run h_lines < <(vellmora_run "$bench" "$work/h" run "$url" "$work/h/" "$work/h/Values.csv" "$days")
    h_ms=$(best "$total" "$h_ms"); h_run=$(best "$run" "$h_run")
    read -r total run s_lines < <(vellmora_run "$bench" "$work/s" run "$NGINX_TLS_URL" "$work/s/" \
      "$work/s/Values.csv" "$days" "$tls/roots.pem")
    s_ms=$(best "$total" "$s_ms"); s_run=$(best "$run" "$s_run")
  done
  [ "$h_lines" -eq $((days + 1)) ] && [ "$s_lines" -eq $((days + 1)) ] &&
    [ "$(ls "$work/bs" | wc -l)" -eq "$days" ] &&
    cmp -s "$work/h/Values.csv" "$work/s/Values.csv" || { echo "a run did not collect every day" >&2; exit 1; }

  awk -v days="$days" -v mb="$bytes" -v rounds="$rounds" -v b="$b_ms" -v bs="$bs_ms" -v b1="$b1_ms" \
    -v h="$h_ms" -v hr="$h_run" -v s="$s_ms" -v sr="$s_run" "$table"'
  BEGIN {
    heading(sprintf("best of %d rounds; every file on a fresh connection; process start-up counts", rounds))
    row("curl, http", b)
    row("curl, https", bs)
    row("curl, https, only the test CA trusted", b1)
    row("Vellmora, first run over http", h, hr)
    row("Vellmora, first run over https", s, sr)
    printf "\ncurl https / http: %.2fx; with only the test CA: %.2fx\n", bs / b, b1 / b
    printf "Vellmora https / curl https with only the test CA: %.2fx\n", s / b1
    printf "Vellmora https / http: %.2fx (target: at most 1.5x)\n", s / h
    if (s > 1.5 * h) { print "TARGET MISSED"; exit 1 }
  }'
  exit
fi

curl_config "$url" "$work/b" >"$work/b.config"
b_ms= v_ms= v_run= w_ms= w_run= v2_ms= v2_run=
for round in $(seq 1 "$rounds"); do
  b_ms=$(best "$(curl_run "$work/b" --config "$work/b.config")" "$b_ms")

  read -r total run v_lines < <(vellmora_run "$bench" "$work/v" run "$url" "$work/v/" "$work/v/Values.csv" "$days")
  v_ms=$(best "$total" "$v_ms"); v_run=$(best "$run" "$v_run")
  # The second run over the days now present (the run alone is what counts).
  start=$(now_ns)
  read -r run v2_lines < <("$bench" run "$url" "$work/v/" "$work/v/Values.csv" "$days")
  v2_ms=$(best "$(ms_since "$start")" "$v2_ms"); v2_run=$(best "$run" "$v2_run")

  # Through the window: from the click, once the window has painted, until
  # the window is idle again.
  read -r total run w_lines < <(vellmora_run "$window_bench" "$work/w" "$url" "$work/w/" "$work/w/Values.csv" "$days")
  w_ms=$(best "$total" "$w_ms"); w_run=$(best "$run" "$w_run")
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
  [ "$v2_lines" -eq $((days + 1)) ] && [ "$w_lines" -eq $((days + 1)) ] &&
  cmp -s "$work/v/Values.csv" "$work/w/Values.csv" || { echo "a run did not collect every day" >&2; exit 1; }

awk -v days="$days" -v mb="$bytes" -v rounds="$rounds" -v a="$a_ms" -v b="$b_ms" \
  -v v="$v_ms" -v vr="$v_run" -v w="$w_ms" -v wr="$w_run" -v v2="$v2_ms" -v v2r="$v2_run" "$table"'
BEGIN {
  heading(sprintf("best of %d rounds, the shell loop once; process start-up counts everywhere", rounds))
  row("(b) curl, downloads only, fresh connections", b)
  row("(a) shell loop, curl + awk per day", a)
  row("Vellmora, first run (download, extract, save)", v, vr)
  row("Vellmora, first run through the window", w, wr)
  row("Vellmora, second run (every day present)", v2, v2r)
  ok = 1
  printf "\nVellmora / (b): %.2fx (target: at most 1.4x)\n", v / b;       ok = ok && v <= 1.4 * b
  printf "window / windowless, click to end: %.2fx (target: at most 1.05x)\n", wr / vr
  ok = ok && wr <= 1.05 * vr
  printf "window, click to end / (b): %.2fx (target: at most 1.25x)\n", wr / b
  ok = ok && wr <= 1.25 * b
  printf "(a) / Vellmora: %.1fx (target: more than 20x)\n", a / v;        ok = ok && a > 20 * v
  printf "second run alone: %.1f ms (target: under 50 ms)\n", v2r;       ok = ok && v2r < 50
  if (!ok) { print "TARGET MISSED"; exit 1 }
}'
