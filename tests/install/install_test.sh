#!/usr/bin/env bash
# The saver as xscreensaver users install it: `cmake --install` into a scratch root, and the
# Debian package made by CPack unpacked into another; in each, the files where xscreensaver
# looks for them, and the installed hack running with --root on a virtual X server of its own.
#
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?the build directory}" && pwd)
scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

hack=usr/libexec/xscreensaver/alvenor
settings=usr/share/xscreensaver/config/alvenor.xml
manual=usr/share/man/man6/alvenor.6.gz

check_tree() {
    local root=$1
    [ -x "$root/$hack" ] || fail "no program at /$hack in $root"
    [ -f "$root/$settings" ] || fail "no /$settings in $root"
    [ -f "$root/$manual" ] || fail "no /$manual in $root"
    grep -q '<screensaver name="alvenor"' "$root/$settings" || fail "settings name"
    grep -q '<command arg="--root"/>' "$root/$settings" || fail "settings command"
    gzip -dc "$root/$manual" | grep -q '^\.TH ALVENOR 6' || fail "manual page"
}

# A virtual X server on a display number it picks itself.
start_server() {
    Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$scratch/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
    [ -s "$scratch/display" ] || fail "Xvfb did not start"
    display=":$(head -n1 "$scratch/display")"
}

# The installed hack draws 30 frames on the root window, then the stand-in presses Escape.
run_hack() {
    local root=$1 status=0
    env -u WINSIM_DISPLAY -u XSCREENSAVER_WINDOW DISPLAY="$display" WINSIM_QUIT_AFTER=30 \
        WINSIM_DRIVE_C="$scratch/c" timeout 120 "$root/$hack" --root 2>"$scratch/stderr" ||
        status=$?
    [ "$status" -eq 0 ] || { cat "$scratch/stderr" >&2; fail "the hack in $root ended with $status"; }
}

command -v Xvfb >/dev/null || { echo "Xvfb is not installed: skipped"; exit 77; }
start_server

DESTDIR="$scratch/installed" cmake --install "$build" >/dev/null
check_tree "$scratch/installed"
run_hack "$scratch/installed"

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
package=$(ls "$scratch"/package/alvenor_*_amd64.deb) || fail "no alvenor_<version>_amd64.deb"
dpkg-deb -x "$package" "$scratch/unpacked"
check_tree "$scratch/unpacked"
run_hack "$scratch/unpacked"
echo "installed and packaged hack both run: $(basename "$package")"
