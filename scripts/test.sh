#!/usr/bin/env bash
# Installs what is needed, checks the layout of every source, then builds and runs every test
# twice: once as users build it, once under AddressSanitizer and UndefinedBehaviorSanitizer.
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
echo "== sanitizer build (address, undefined) =="
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
build_and_test build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DALVENOR_SANITIZE=ON

echo "== fuzzing (libFuzzer, address, undefined) =="
bash scripts/fuzz.sh
