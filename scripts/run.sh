#!/usr/bin/env bash
# Installs what is needed, builds the saver and runs it: on the desktop when there is one,
# otherwise headless for a few seconds, keeping some of its frames as PNG files.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target alvenor

saver=build/release/app/alvenor
if [ -n "${DISPLAY:-}" ] && [ -z "${WINSIM_DISPLAY:-}" ]; then
    echo "Starting the saver on your desktop; any key or mouse movement ends it."
    exec "$saver" /s
fi

frames=out/frames
rm -rf "$frames" && mkdir -p "$frames"
echo "No desktop display: running the saver headless for about three seconds..."
WINSIM_DISPLAY=${WINSIM_DISPLAY:-headless:1024x768} WINSIM_CAPTURE="$frames" \
    WINSIM_QUIT_AFTER=${WINSIM_QUIT_AFTER:-180} "$saver" /s
# Keep every 30th frame of each head: enough to see the picture morph.
find "$frames" -name 'head*-*.png' | while read -r f; do
    n=${f##*-}; n=${n%.png}
    if [ $((10#$n % 30)) -ne 0 ]; then rm -f "$f"; fi
done
echo "The saver ended. Its frames are in $(cd "$frames" && pwd):"
ls "$frames"
