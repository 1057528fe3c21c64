#!/usr/bin/env bash
# The saver on a virtual X server at three monitor sizes: frames per second and the processor
# time it takes (this process only, all its threads; the X server's own work is not counted),
# then the presentation benchmark (bench/present_bench.cpp). Run after a release build:
#
#   bench/run_present_bench.sh build/release/app/alvenor build/release/bench/present_bench
#
# Each size runs the saver twice, to 60 and to 60 + FRAMES frames; the difference of the two
# leaves start-up out. Measure on a quiet machine: the load average is printed with the figures.
set -euo pipefail
saver=${1:?the saver program}
bench=${2:-}
frames=${FRAMES:-600}
display=${BENCH_DISPLAY:-:121}

command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }
work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Prints "wall user system" seconds of one run of the saver to `count` frames.
run_saver() {
    local count=$1
    /usr/bin/time -f "%e %U %S" -o "$work/time" \
        env -u WINSIM_DISPLAY -u WINSIM_VSYNC DISPLAY="$display" WINSIM_QUIT_AFTER="$count" \
        WINSIM_DRIVE_C="$work/c" "$saver" /s 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; return 1; }
    cat "$work/time"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %8s %10s\n' size fps "cpu %"
for size in 1280x1024 1920x1080 3840x2160; do
    Xvfb "$display" -nolisten tcp -screen 0 "${size}x24" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
    read -r w1 u1 s1 < <(run_saver 60)
    read -r w2 u2 s2 < <(run_saver $((60 + frames)))
    awk -v n="$frames" -v size="$size" -v w1="$w1" -v u1="$u1" -v s1="$s1" \
        -v w2="$w2" -v u2="$u2" -v s2="$s2" 'BEGIN {
            wall = w2 - w1; cpu = (u2 + s2) - (u1 + s1)
            printf "%-11s %8.1f %10.0f\n", size, n / wall, 100 * cpu / wall }'
    kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ -n "$bench" ]; then
    "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
fi
