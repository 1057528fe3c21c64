#!/usr/bin/env bash
# Cross-builds the Windows screen saver, build/windows/alvenor.scr, and the still-frame tool
# build/windows/render_frame.exe with Debian's mingw-w64 (release, everything but the system's
# own DLLs linked in); the saver's icon is drawn by tools/saver_icon, built for this machine on
# the way. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build build/windows -j "$(nproc)"
echo "built $PWD/build/windows/alvenor.scr"
