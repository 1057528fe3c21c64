#!/usr/bin/env bash
# Runs frame_bench several times (five repetitions each) and prints, for every benchmark, the
# median over the runs of each run's median, then how the bar (OSMesa) and the limit (the
# plain loop) compare with our device, and our device through OpenGL with the bar, from the
# median and from the best of the runs; last, the CPU the saver itself uses when paced at
# 60 Hz on a headless 1920 x 1080 monitor, on the software GPU and through OpenGL. The machine
# should be quiet: the load average is printed with each run. Exits with status 1, saying why,
# when the saver cannot be measured through OpenGL.
#   bench/run_frame_bench.sh [path/to/frame_bench] [runs, default 3; 0: the paced saver only]
# The saver is taken from app/ next to the benchmark's bench/ (ALVENOR=path overrides).
set -euo pipefail

bench=${1:-build/bench/frame_bench}
runs=${2:-3}
[[ -x "$bench" ]] || { echo "run_frame_bench: no benchmark program at $bench" >&2; exit 2; }
[[ "$runs" =~ ^[0-9]+$ ]] || { echo "run_frame_bench: runs must be a number" >&2; exit 2; }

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

# The column of a counter, from the CSV header; empty when no benchmark reported it.
column() { tr ',' '\n' <"$header" | tr -d '"' | grep -nx "$1" | cut -d: -f1 || true; }
ms=$(column ms_per_frame)
cpu=$(column cpu_ms_per_frame)
ns=$(column ns_per_pixel)
caller=$(column caller_cpu_ms_per_frame)
allocs=$(column allocs_per_frame)
heap=$(column heap_allocs_per_frame)
drawing=$(column drawing_threads)

# The median of one counter over the runs of one benchmark.
median() {
    local values count
    [[ -n "$2" ]] || return 0
    values=$(grep "^\"$1/" "$rows" | cut -d, -f"$2" | sort -g)
    count=$(printf '%s\n' "$values" | wc -l)
    printf '%s\n' "$values" | sed -n "$(((count + 1) / 2))p"
}

# The smallest value of one counter over the runs: on a host whose speed drifts from minute to
# minute, each benchmark's best run is the steadier figure to compare.
best() {
    [[ -n "$2" ]] || return 0
    grep "^\"$1/" "$rows" | cut -d, -f"$2" | sort -g | head -n 1
}

if ((runs > 0)); then
    # caller_cpu: the CPU time of the drawing thread alone (OpenGL's frames); allocs: operator new
    # calls per frame; heap: blocks taken from the C heap per frame, the GL driver's included.
    printf '\n%-30s %12s %12s %12s %10s %8s %8s\n' benchmark ms_per_frame cpu_ms_frame \
        ns_per_pixel caller_cpu allocs heap
    names=$(cut -d, -f1 "$rows" | tr -d '"' | sed 's#/[a-z_]*_median$##' | awk '!seen[$0]++')
    for name in $names; do
        printf '%-30s %12s %12s %12s %10s %8s %8s\n' "$name" "$(median "$name" "$ms")" \
            "$(median "$name" "$cpu")" "$(median "$name" "$ns")" "$(median "$name" "$caller")" \
            "$(median "$name" "$allocs")" "$(median "$name" "$heap")"
    done
fi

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
    # Our device through OpenGL beside llvmpipe drawing the same program directly, with as
    # many rasterizer threads; and the share of the frame's CPU time left on the drawing thread.
    local gl glCpu glCaller glThreads
    gl=$($stat "BM_OpenGlDeviceFrame" "$ms")
    glCpu=$($stat "BM_OpenGlDeviceFrame" "$cpu")
    glCaller=$($stat "BM_OpenGlDeviceFrame" "$caller")
    glThreads=$(median "BM_OpenGlDeviceFrame" "$drawing")
    if [[ -n "$gl" ]]; then
        bar=$($stat "BM_OsmesaFrame/threads:${glThreads%.*}" "$ms")
        barCpu=$($stat "BM_OsmesaFrame/threads:${glThreads%.*}" "$cpu")
        awk -v g="$gl" -v gc="$glCpu" -v c="$glCaller" -v n="$glThreads" 'BEGIN {
            printf "ours through OpenGL (%d llvmpipe threads): %.3f ms per frame, CPU %.3f ms, of which %.3f ms (%.1f%%) on the drawing thread\n",
                   n, g, gc, c, 100 * c / gc }'
        if [[ -n "$bar" ]]; then
            awk -v g="$gl" -v b="$bar" -v gc="$glCpu" -v bc="$barCpu" -v n="$glThreads" 'BEGIN {
                printf "ours through OpenGL against OSMesa, %d thread(s): wall %.2fx its time, CPU %.2fx\n",
                       n, g / b, gc / bc }'
        fi
    else
        echo "ours through OpenGL: not measured (frame_bench skipped it: OpenGL cannot be used here)"
    fi
    local ones twos
    ones=$($stat "BM_DeviceFrame/threads:1" "$ms")
    twos=$($stat "BM_DeviceFrame/threads:2" "$ms")
    if [[ -n "$ones" && -n "$twos" ]]; then
        awk -v a="$ones" -v b="$twos" 'BEGIN { printf "ours: two threads %.2fx faster than one\n", a / b }'
    fi
}
if ((runs > 0)); then
    compare median
    compare best
fi

# The paced saver: frames presented at the monitor's 60 Hz on a headless 1920 x 1080 monitor,
# on the software GPU and through OpenGL in turn, three rounds, and the middle of each figure
# over the rounds (the machine's load drifts from minute to minute). CPU time per second of
# wall time, from the process's threads as the system lists them, sampled every 0.2 s after a
# warm-up (start-up, program translation and the driver's own compilation left out) until the
# saver quits after a fixed number of frames; the last values of each thread are kept, so
# threads that end early still count. Through OpenGL, the threads Mesa names "llvmpipe-N" are
# its rasterizer: on a machine with a GPU that work is the GPU's, so "our threads" are all the
# others (the saver's own, and the GL driver's work on the thread that draws).
saver=${ALVENOR:-$(dirname "$bench")/../app/alvenor}
frames=900
warmup=3
rounds=3
opengl_failed=""

# Whether a process is still running: it exists and has not ended (a zombie until waited for).
running() {
    local line
    read -r line 2>/dev/null <"/proc/$1/stat" || return 1
    line=${line##*) }
    [[ ${line%% *} != Z ]]
}

# One paced run; prints "seconds ours_seconds llvmpipe_seconds" for the window measured.
# $1: the WINSIM_GPU value; the saver's standard error goes to $2.
paced_cpu() {
    local gpu=$1 errors=$2 pid started task tid line rest ns
    local -A first=() last=() llvmpipe=()
    local baseline="" latest=""
    env -u DISPLAY WINSIM_GPU="$gpu" WINSIM_GPU_REPORT=1 WINSIM_DISPLAY=headless:1920x1080@60 \
        WINSIM_QUIT_AFTER=$frames WINSIM_DRIVE_C="$drive" "$saver" /s >/dev/null 2>"$errors" &
    pid=$!
    started=$EPOCHREALTIME
    while running "$pid"; do
        local sampled=$EPOCHREALTIME seen=0
        for task in /proc/"$pid"/task/*; do
            tid=${task##*/}
            read -r line 2>/dev/null <"$task/stat" || continue
            # Running time in nanoseconds where the kernel keeps it, else user + system ticks.
            if ! read -r ns _ 2>/dev/null <"$task/schedstat"; then
                rest=${line##*) }
                read -ra fields <<<"$rest"
                ns=$(((fields[11] + fields[12]) * 1000000000 / $(getconf CLK_TCK)))
            fi
            line=${line#*(}
            [[ ${line%)*} == llvmpipe-* ]] && llvmpipe[$tid]=1
            last[$tid]=$ns
            [[ -z "$baseline" ]] && first[$tid]=$ns
            seen=1
        done
        if ((seen)); then
            latest=$sampled
            if [[ -z "$baseline" ]] && awk -v a="$started" -v b="$sampled" -v w="$warmup" \
                'BEGIN { exit !(b - a >= w) }'; then
                baseline=$sampled
            fi
        fi
        sleep 0.2
    done
    wait "$pid" || return 1
    [[ -n "$baseline" ]] || return 1
    local ours=0 theirs=0
    for tid in "${!last[@]}"; do
        local used=$((last[$tid] - ${first[$tid]:-0}))
        if [[ -n "${llvmpipe[$tid]:-}" ]]; then theirs=$((theirs + used)); else ours=$((ours + used)); fi
    done
    awk -v a="$baseline" -v b="$latest" -v o="$ours" -v t="$theirs" \
        'BEGIN { printf "%.3f %.3f %.3f\n", b - a, o / 1e9, t / 1e9 }'
}

# The middle one of a list of numbers.
middle() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

if [[ -x "$saver" ]]; then
    errors=$(mktemp)
    softwareShares=() oursShares=() wholeShares=() llvmpipeShares=()
    echo
    echo "paced saver, 1920x1080 at 60 Hz, $frames frames, the first ${warmup} s left out;"
    echo "$rounds rounds, the two GPUs in turn so that both meet the same load"
    for ((round = 1; round <= rounds; ++round)); do
        line="round $round, load $(cut -d' ' -f1 /proc/loadavg):"
        if result=$(paced_cpu software "$errors"); then
            share=$(awk -v r="$result" 'BEGIN { split(r, f, " "); printf "%.2f", 100 * (f[2] + f[3]) / f[1] }')
            softwareShares+=("$share")
            line+=" software GPU $share%;"
        else
            echo "run_frame_bench: the paced saver failed on the software GPU: $(head -n 3 "$errors")" >&2
        fi
        if [[ -z "$opengl_failed" ]]; then
            if result=$(paced_cpu opengl "$errors") && grep -q 'drawing with OpenGL' "$errors"; then
                renderer=$(sed -n 's/^winsim: drawing with OpenGL: //p' "$errors" | head -n 1)
                read -r ours whole llvmpipe < <(awk -v r="$result" 'BEGIN { split(r, f, " ");
                    printf "%.2f %.2f %.2f\n", 100 * f[2] / f[1], 100 * (f[2] + f[3]) / f[1], 100 * f[3] / f[1] }')
                oursShares+=("$ours") wholeShares+=("$whole") llvmpipeShares+=("$llvmpipe")
                line+=" OpenGL: our threads $ours%, the whole process $whole%"
            else
                opengl_failed=$(grep -m 1 -e 'OpenGL cannot be used' -e 'software GPU' "$errors" ||
                    head -n 1 "$errors")
                echo "run_frame_bench: the saver could not be measured through OpenGL: ${opengl_failed:-it failed}" >&2
                opengl_failed=${opengl_failed:-failed}
            fi
        fi
        echo "$line"
    done
    echo "the middle of the rounds, in % of one core:"
    if ((${#softwareShares[@]})); then
        echo "  software GPU: $(middle "${softwareShares[@]}") (the whole process)"
    fi
    if ((${#oursShares[@]})); then
        echo "  OpenGL, $renderer:"
        echo "    our threads $(middle "${oursShares[@]}"); the whole process $(middle "${wholeShares[@]}"), llvmpipe's rasterizer threads $(middle "${llvmpipeShares[@]}")"
    fi
    rm -f "$errors"
else
    echo "run_frame_bench: no saver at $saver; the paced measurement is skipped" >&2
fi
[[ -z "$opengl_failed" ]]
