#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, "fuzz" preset) and runs them.
#   scripts/fuzz.sh --short              every target, about 60 s in all
#   scripts/fuzz.sh --long SECONDS [T..] each (or the named) target SECONDS long,
#                                        or FUZZ_RUNS executions if that comes first
# Seeds come from fuzz/corpus/<target>; what the fuzzer learns goes to
# build/fuzz/corpus/<target>, crashes to build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:---short}
case "$mode" in
  --short) seconds=0 ;;
  --long) seconds=${2:?"--long needs a number of seconds"}; shift 2 ;;
  *) echo "usage: $0 --short | --long SECONDS [TARGET...]" >&2; exit 2 ;;
esac
[ "$mode" = --short ] && shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin=build/fuzz/fuzz
mapfile -t targets < <(if [ $# -gt 0 ]; then printf '%s\n' "$@"; else
  find "$bin" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' | sort; fi)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets" >&2; exit 1; }
if [ "$seconds" -eq 0 ]; then
  seconds=$(( 60 / ${#targets[@]} ))
  [ "$seconds" -ge 5 ] || seconds=5
fi

mkdir -p build/fuzz/artifacts
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for target in "${targets[@]}"; do
  work=build/fuzz/corpus/$target
  seeds=fuzz/corpus/$target
  mkdir -p "$work" "$seeds"
  log=build/fuzz/$target.log
  extra=()
  [ -f "fuzz/$target.dict" ] && extra+=(-dict="fuzz/$target.dict")
  [ -n "${FUZZ_RUNS:-}" ] && extra+=(-runs="$FUZZ_RUNS")
  # Once RSS passes half the limit, libFuzzer would purge AddressSanitizer's
  # caches every second; the page faults that follow slow a long run 4x.
  if "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -purge_allocator_interval=-1 -artifact_prefix=build/fuzz/artifacts/"$target"- "${extra[@]}" \
      "$work" "$seeds" >"$log" 2>&1; then
    runs=$(grep -oE 'Done [0-9]+ runs' "$log" | tail -1 | grep -oE '[0-9]+' || echo "?")
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || echo "?")
    printf '%-28s ok   %12s runs  cov %6s  (%ss)\n' "$target" "$runs" "$cov" "$seconds"
  else
    printf '%-28s FAILED, see %s\n' "$target" "$log"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
