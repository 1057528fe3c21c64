#!/usr/bin/env bash
# Installs what is needed, checks the layout of every source, then builds and runs every test
# twice: once as users build it, once under AddressSanitizer and UndefinedBehaviorSanitizer; in
# between, cross-builds the Windows screen saver and runs it under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== layout (clang-format) =="
# The formatter is the law for layout: every C++ source must already be as it would write it.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "layout: every source formatted"

build_and_test() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

echo "== release build =="
build_and_test build/release -DCMAKE_BUILD_TYPE=Release
echo "== Windows build, and the Windows saver under Wine =="
bash scripts/build-windows.sh
(cd build/windows && ctest --output-on-failure)
# The Wine prefix and everything else the Wine tests make live in this folder; whatever they
# leave running (wineserver and its programs) is ended, also when they fail.
wine_tmp=$(mktemp -d)
end_wine() {
    for prefix in "$wine_tmp"/*/prefix; do
        [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    done
    rm -rf "$wine_tmp"
}
trap end_wine EXIT
TMPDIR="$wine_tmp" ALVENOR_WINDOWS_BUILD="$PWD/build/windows" build/release/tests/wine/saver_wine_test
end_wine
trap - EXIT

echo "== sanitizer build (address, undefined) =="
# intercept_tls_get_addr=0: GCC 12's leak checker reads a header it expects before each block of
# dynamic thread-local storage, which glibc 2.36 no longer writes; for a block that happens to sit
# 16 bytes past a page boundary (Mesa's, with its threads up at exit) it scans a made-up range and
# crashes ("Tracer caught signal 11"). Our own thread-local storage is static and still scanned.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
build_and_test build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DALVENOR_SANITIZE=ON

echo "== fuzzing (libFuzzer, address, undefined) =="
bash scripts/fuzz.sh
