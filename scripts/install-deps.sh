#!/usr/bin/env bash
# Installs from Debian 12 what the saver, its stand-in platform and its tests need, and what the
# Windows build and its tests under Wine need (mingw-w64; Wine, whose Direct3D draws through
# Mesa's OpenGL on Xvfb).
# Runs as root, or through sudo where the user is not root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    clang libclang-rt-14-dev clang-format
    libgtest-dev libgmock-dev libbenchmark-dev
    libpng-dev
    libxbyak-dev
    glslang-tools glslang-dev
    libosmesa6-dev
    libsdl2-dev libx11-dev libxext-dev libxfixes-dev libxrandr-dev
    libepoxy-dev libegl-dev libegl1 libegl-mesa0
    xvfb xdotool x11-utils openbox
    # a session bus launched on demand, as many machines have: what the saver must never start
    dbus-x11
    lintian devscripts desktop-file-utils
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
    mingw-w64 wine wine64 libgl1-mesa-dri libglx-mesa0
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
