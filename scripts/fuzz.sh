#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang under libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time from its stored corpus, the seeds
# the build makes from the saver's own files, and past findings. Any crash, hang, sanitizer
# report, leak or excess memory fails the run; the input that caused it is left in
# build/fuzz/findings/<target>/ (keep it in fuzz/regressions/<target>/ once fixed).
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_TARGETS   which targets (default all, space-separated)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
read -r -a targets <<<"${FUZZ_TARGETS:-hlsl_compile hlsl_optimizer shader_bytecode resource_script command_line}"
build=build/fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DALVENOR_SANITIZE=ON -DALVENOR_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

# intercept_tls_get_addr=0: GCC 12's leak checker reads a header it expects before each block of
# dynamic thread-local storage, which glibc 2.36 no longer writes; for a block that happens to sit
# 16 bytes past a page boundary (Mesa's, with its threads up at exit) it scans a made-up range and
# crashes ("Tracer caught signal 11"). Our own thread-local storage is static and still scanned.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export WINSIM_DISPLAY=headless WINSIM_VSYNC=0
unset WINSIM_FAIL WINSIM_CAPS WINSIM_CAPTURE WINSIM_QUIT_AFTER WINSIM_THREADS

failed=()
for target in "${targets[@]}"; do
    echo "== fuzzing $target for ${seconds} s =="
    findings="$build/findings/$target"
    mkdir -p "$findings"
    # New inputs the fuzzer finds go to a scratch folder; the stored corpus stays small.
    scratch=$(mktemp -d)
    inputs=("$scratch" "fuzz/corpus/$target")
    # Seeds the build made from the saver's own shaders and resource script (fuzz/CMakeLists.txt).
    if [ -d "$build/fuzz/seeds/$target" ]; then inputs+=("$build/fuzz/seeds/$target"); fi
    if [ -d "fuzz/regressions/$target" ]; then inputs+=("fuzz/regressions/$target"); fi
    options=()
    if [ -f "fuzz/$target.dict" ]; then options+=("-dict=fuzz/$target.dict"); fi
    if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -artifact_prefix="$findings/" -print_final_stats=1 "${options[@]}" "${inputs[@]}" 2>"$findings/log.txt"; then
        tail -n 60 "$findings/log.txt"
        failed+=("$target")
    else
        grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "$findings/log.txt" || true
    fi
    rm -rf "$scratch"
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $build/findings/)" >&2
    exit 1
fi
echo "fuzzing: no finding"
