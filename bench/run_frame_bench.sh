#!/usr/bin/env bash
# Runs frame_bench several times (five repetitions each) and prints, for every benchmark, the
# median over the runs of each run's median, then how the bar (OSMesa) and the limit (the
# plain loop) compare with our device, from the median and from the best of the runs; last,
# the CPU the saver itself uses when paced at 60 Hz on a headless 1920 x 1080 monitor, over a
# fixed number of frames. The machine should be quiet: the load average is printed with each
# run.
#   bench/run_frame_bench.sh [path/to/frame_bench] [runs, default 3]
# The saver is taken from app/ next to the benchmark's bench/ (ALVENOR=path overrides).
set -euo pipefail

bench=${1:-build/bench/frame_bench}
runs=${2:-3}
[[ -x "$bench" ]] || { echo "run_frame_bench: no benchmark program at $bench" >&2; exit 2; }
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "run_frame_bench: runs must be a positive number" >&2; exit 2; }

rows=$(mktemp)
header=$(mktemp)
drive=$(mktemp -d)
trap 'rm -f "$rows" "$header"; rm -rf "$drive"' EXIT

for ((run = 1; run <= runs; ++run)); do
    echo "run $run of $runs, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv \
        2>/dev/null >"$header.run"
    head -n 1 "$header.run" >"$header"
    grep '_median"' "$header.run" >>"$rows"
    rm -f "$header.run"
done

# The column of a counter, from the CSV header.
column() { tr ',' '\n' <"$header" | tr -d '"' | grep -nx "$1" | cut -d: -f1; }
ms=$(column ms_per_frame)
cpu=$(column cpu_ms_per_frame)
ns=$(column ns_per_pixel)

# The median of one counter over the runs of one benchmark.
median() {
    local values count
    values=$(grep "^\"$1/" "$rows" | cut -d, -f"$2" | sort -g)
    count=$(printf '%s\n' "$values" | wc -l)
    printf '%s\n' "$values" | sed -n "$(((count + 1) / 2))p"
}

# The smallest value of one counter over the runs: on a host whose speed drifts from minute to
# minute, each benchmark's best run is the steadier figure to compare.
best() {
    grep "^\"$1/" "$rows" | cut -d, -f"$2" | sort -g | head -n 1
}

printf '\n%-28s %14s %18s %14s\n' benchmark ms_per_frame cpu_ms_per_frame ns_per_pixel
names=$(cut -d, -f1 "$rows" | tr -d '"' | sed 's#/[a-z_]*_median$##' | awk '!seen[$0]++')
for name in $names; do
    printf '%-28s %14s %18s %14s\n' "$name" "$(median "$name" "$ms")" "$(median "$name" "$cpu")" "$(median "$name" "$ns")"
done

# Ours against the bar and the limit, and two threads against one, from one statistic over the
# runs (median or best).
compare() {
    local stat=$1 threads ours bar limit oursCpu barCpu limitCpu
    echo
    echo "from the $stat of the runs:"
    for threads in 1 2; do
        ours=$($stat "BM_DeviceFrame/threads:$threads" "$ms")
        bar=$($stat "BM_OsmesaFrame/threads:$threads" "$ms")
        limit=$($stat "BM_LimitLoop/threads:$threads" "$ms")
        oursCpu=$($stat "BM_DeviceFrame/threads:$threads" "$cpu")
        barCpu=$($stat "BM_OsmesaFrame/threads:$threads" "$cpu")
        limitCpu=$($stat "BM_LimitLoop/threads:$threads" "$cpu")
        if [[ -n "$ours" && -n "$bar" ]]; then
            awk -v t="$threads" -v o="$ours" -v b="$bar" -v oc="$oursCpu" -v bc="$barCpu" 'BEGIN {
                printf "%s thread(s): OSMesa/ours wall %.3f (ours %.2fx its time), CPU %.3f (ours %.2fx)\n",
                       t, b / o, o / b, bc / oc, oc / bc }'
        fi
        if [[ -n "$ours" && -n "$limit" ]]; then
            awk -v t="$threads" -v o="$ours" -v l="$limit" -v oc="$oursCpu" -v lc="$limitCpu" 'BEGIN {
                printf "%s thread(s): ours/limit wall %.2f, CPU %.2f\n", t, o / l, oc / lc }'
        fi
    done
    local ones twos
    ones=$($stat "BM_DeviceFrame/threads:1" "$ms")
    twos=$($stat "BM_DeviceFrame/threads:2" "$ms")
    if [[ -n "$ones" && -n "$twos" ]]; then
        awk -v a="$ones" -v b="$twos" 'BEGIN { printf "ours: two threads %.2fx faster than one\n", a / b }'
    fi
}
compare median
compare best

# The paced saver: frames presented at the monitor's 60 Hz, CPU time of the whole process
# (drawing, clears, presentation, the main loop's sleeps and wake-ups) per second of wall time.
saver=${ALVENOR:-$(dirname "$bench")/../app/alvenor}
frames=600
if [[ -x "$saver" ]]; then
    timing=$(env -u DISPLAY WINSIM_DISPLAY=headless:1920x1080@60 WINSIM_QUIT_AFTER=$frames \
        WINSIM_DRIVE_C="$drive" /usr/bin/time -f '%e %U %S' "$saver" /s 2>&1 >/dev/null | tail -n 1)
    echo
    echo "paced saver, 1920x1080 at 60 Hz, $frames frames, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    awk -v t="$timing" 'BEGIN { split(t, f, " ");
        printf "%.2f s wall, %.2f s CPU: %.1f%% of one core\n", f[1], f[2] + f[3],
               100 * (f[2] + f[3]) / f[1] }'
else
    echo "run_frame_bench: no saver at $saver; the paced measurement is skipped" >&2
fi
