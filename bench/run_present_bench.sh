#!/usr/bin/env bash
# The saver on a virtual X server at three monitor sizes: frames per second and the processor
# time it takes (this process only, all its threads; the X server's own work is not counted),
# then the presentation benchmark (bench/present_bench.cpp). Run after a release build:
#
#   bench/run_present_bench.sh build/release/app/alvenor build/release/bench/present_bench
#
# Each size runs the saver twice, to 60 and to 60 + FRAMES frames; the difference of the two
# leaves start-up out. Measure on a quiet machine: the load average is printed with the figures.
#
# Run as root with Xorg's dummy driver installed, it also runs the saver on two 1920x1080
# monitors of a real X server at 60, 75 and 144 Hz (RATES), on the software GPU and through
# OpenGL (GPUS): frames per second on each monitor (the goal is the device's rate, 60, whatever
# the monitor's own) and the processor time of the saver.
set -euo pipefail
saver=${1:?the saver program}
bench=${2:-}
frames=${FRAMES:-600}
display=${BENCH_DISPLAY:-:121}

command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }
work=$(mktemp -d)
xvfb_pid=
xorg_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    [ -n "$xorg_pid" ] && kill "$xorg_pid" 2>/dev/null && wait "$xorg_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Prints "wall user system" seconds of one run of the saver to `count` frames, then the
# pictures shown on each monitor.
run_saver() {
    local count=$1 on=${2:-$display}
    /usr/bin/time -f "%e %U %S" -o "$work/time" \
        env -u WINSIM_DISPLAY -u WINSIM_VSYNC DISPLAY="$on" WINSIM_QUIT_AFTER="$count" \
        WINSIM_PRESENT_COUNTS=1 WINSIM_DRIVE_C="$work/c" "$saver" /s 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; return 1; }
    echo "$(cat "$work/time") $(sed -n 's/^winsim: monitor [0-9]* was shown \([0-9]*\) pictures.*$/\1/p' \
        "$work/stderr" | tr '\n' ' ')"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %8s %10s\n' size fps "cpu %"
for size in 1280x1024 1920x1080 3840x2160; do
    Xvfb "$display" -nolisten tcp -screen 0 "${size}x24" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
    read -r w1 u1 s1 _ < <(run_saver 60)
    read -r w2 u2 s2 _ < <(run_saver $((60 + frames)))
    awk -v n="$frames" -v size="$size" -v w1="$w1" -v u1="$u1" -v s1="$s1" \
        -v w2="$w2" -v u2="$u2" -v s2="$s2" 'BEGIN {
            wall = w2 - w1; cpu = (u2 + s2) - (u1 + s1)
            printf "%-11s %8.1f %10.0f\n", size, n / wall, 100 * cpu / wall }'
    kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$(id -u)" -eq 0 ] && command -v Xorg >/dev/null && command -v xrandr >/dev/null &&
    command -v gtf >/dev/null && [ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ]; then
    config=$(cd "$(dirname "$0")/.." && pwd)/tests/desktop/xorg-dummy.conf
    Xorg -displayfd 3 -config "$config" -noreset -nolisten tcp -novtswitch -sharevts \
        -logfile "$work/Xorg.log" 3>"$work/display" >/dev/null 2>&1 &
    xorg_pid=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    xorg=":$(head -1 "$work/display")"
    # Both monitors at each refresh rate in turn (a gtf modeline for each), on each GPU: the
    # goal is the rate the device asks for, 60 pictures a second, whatever the monitor's own.
    for rate in ${RATES:-60 75 144}; do
        mode=1920x1080_$rate
        if [ "$rate" != 60 ]; then
            # shellcheck disable=SC2046 # the modeline's words are xrandr's arguments
            DISPLAY=$xorg xrandr --newmode "$mode" $(gtf 1920 1080 "$rate" |
                sed -n 's/^ *Modeline "[^"]*" *//p')
            DISPLAY=$xorg xrandr --addmode DUMMY0 "$mode"
        fi
        DISPLAY=$xorg xrandr --addmode DUMMY1 "$mode"
        DISPLAY=$xorg xrandr --output DUMMY0 --mode "$mode" --pos 0x0 \
            --output DUMMY1 --mode "$mode" --pos 1920x0
        # The toolkit sees a new output only once a client has listed the monitors.
        DISPLAY=$xorg xrandr --listmonitors >/dev/null
        for gpu in ${GPUS:-software opengl}; do
            echo "Xorg, dummy driver, two 1920x1080 monitors at $rate Hz, WINSIM_GPU=$gpu:"
            { read -r w1 u1 s1 a1 b1 && read -r w2 u2 s2 a2 b2; } < <(
                WINSIM_GPU=$gpu run_saver 60 "$xorg" &&
                    WINSIM_GPU=$gpu run_saver $((60 + frames)) "$xorg") ||
                { echo "the saver failed"; continue; }
            awk -v w1="$w1" -v u1="$u1" -v s1="$s1" -v a1="$a1" -v b1="${b1:-0}" \
                -v w2="$w2" -v u2="$u2" -v s2="$s2" -v a2="$a2" -v b2="${b2:-0}" 'BEGIN {
                    wall = w2 - w1; cpu = (u2 + s2) - (u1 + s1)
                    printf "%-11s %8.1f %10s\n", "monitor 1", (a2 - a1) / wall, ""
                    printf "%-11s %8.1f %10s\n", "monitor 2", (b2 - b1) / wall, ""
                    printf "%-11s %8s %10.0f\n", "saver", "", 100 * cpu / wall }'
        done
    done
    kill "$xorg_pid"; wait "$xorg_pid" 2>/dev/null || true; xorg_pid=
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
else
    echo "two monitors on Xorg: skipped (needs root, Xorg, xrandr, gtf and the dummy video driver)"
fi

if [ -n "$bench" ]; then
    "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
fi
