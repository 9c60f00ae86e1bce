# take_turns RUNS LABEL NAME COMMAND [NAME COMMAND ...]: runs each COMMAND (a
# string, split at blanks) RUNS times as a whole process, the commands taking
# turns, each round in another order, so that a load that comes and goes on a
# shared machine hits them alike; timed by bash's own clock, no process for
# the timing. Prints a Markdown table of each one's median and least time,
# against the first's as "× LABEL". Their output goes nowhere.
take_turns() {
    local runs=$1 label=$2
    shift 2
    local names=() commands=()
    while (($# >= 2)); do
        names+=("$1")
        commands+=("$2")
        shift 2
    done
    local count=${#commands[@]} turns round k i start end
    turns=$(mktemp)
    for ((round = 0; round < runs; ++round)); do
        for ((k = 0; k < count; ++k)); do
            i=$(((round + k) % count))
            start=$EPOCHREALTIME
            ${commands[i]} >/dev/null 2>&1
            end=$EPOCHREALTIME
            echo "$i ${start/[.,]/} ${end/[.,]/}"
        done
    done >"$turns"
    python3 - "$turns" "$label" "${names[@]}" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    i, start, end = map(int, line.split())
    times.setdefault(i, []).append((end - start) / 1e3)
label, names = sys.argv[2], sys.argv[3:]
first = statistics.median(times[0]), min(times[0])
print(f"| ms, taking turns ({len(times[0])} rounds) | median | min | × {label} (median) | × {label} (min) |")
print("|---|---|---|---|---|")
for i, name in enumerate(names):
    median, least = statistics.median(times[i]), min(times[i])
    print(f"| {name} | {median:.1f} | {least:.1f} | {median/first[0]:.2f} | {least/first[1]:.2f} |")
PY
    rm -f "$turns"
}
