#!/usr/bin/env bash
# The saver as xscreensaver users install it: `cmake --install` into a scratch root, and the
# Debian package made by CPack unpacked into another; in each, the files where xscreensaver
# looks for them, and the installed hack running with --root on a virtual X server of its own,
# and as mate-screensaver runs its theme: the theme's Exec line in a window of the test's own.
# The uninstall target takes the install back, and nothing else; lintian finds no error and
# no warning in the package, nor a hardening tag among its informational ones: the packaged
# program is built hardened, as Debian builds its packages.
#
#   install_test.sh BUILD_DIR [HACK_HOST]     (HACK_HOST: the build's tests/hack_host)
# ALVENOR_BUILT_HARDENED=OFF (from ctest, for a build without Debian's flags, such as the
# sanitizer build) leaves the hardening unchecked, and says so.
set -euo pipefail
build=$(cd "${1:?the build directory}" && pwd)
hack_host=${2:-$build/tests/hack_host}
hardened=${ALVENOR_BUILT_HARDENED:-ON}
scratch=$(mktemp -d)
# No session bus: where dbus-x11 is installed, a program looking for one would otherwise start a
# bus daemon of its own through the X server.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-session-bus"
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
theme=usr/share/applications/screensavers/alvenor.desktop

check_tree() {
    local root=$1
    [ -x "$root/$hack" ] || fail "no program at /$hack in $root"
    [ -f "$root/$settings" ] || fail "no /$settings in $root"
    [ -f "$root/$manual" ] || fail "no /$manual in $root"
    grep -q '<screensaver name="alvenor"' "$root/$settings" || fail "settings name"
    grep -q '<command arg="--root"/>' "$root/$settings" || fail "settings command"
    gzip -dc "$root/$manual" | grep -q '^\.TH ALVENOR 6' || fail "manual page"
    [ -f "$root/$theme" ] || fail "no /$theme in $root"
    # Its one hint, that the reserved category Screensaver is no main category, is what keeps
    # the theme out of the desktops' application menus (MATE's leaves Screensaver out).
    local complaints
    complaints=$(desktop-file-validate "$root/$theme" 2>&1) &&
        ! grep -v 'hint: value "Screensaver;" for key "Categories"' <<<"$complaints" | grep -q . ||
        fail "desktop-file-validate: $complaints"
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

# The theme run as mate-screensaver runs it: its Exec line, which names the installed hack, in a
# window of the test's own given in XSCREENSAVER_WINDOW; the picture must appear there, and the
# hack end with status 0 on SIGTERM.
run_theme() {
    local root=$1 exec_lines words
    exec_lines=$(sed -n 's/^Exec=//p' "$root/$theme")
    [ "$(wc -l <<<"$exec_lines")" -eq 1 ] || fail "the theme has not one Exec line: $exec_lines"
    read -r -a words <<<"$exec_lines"
    [ "${words[0]}" = "/$hack" ] || fail "the theme's Exec line does not name /$hack: $exec_lines"
    env -u WINSIM_DISPLAY -u XSCREENSAVER_WINDOW DISPLAY="$display" WINSIM_DRIVE_C="$scratch/c" \
        timeout 120 "$hack_host" "$root${words[0]}" "${words[@]:1}" >/dev/null ||
        fail "the theme's Exec line did not show the picture in the test's window ($root)"
}

# Every file and folder under a root, with the contents of the files.
listing() { (cd "$1" && find . -type d | sort && find . ! -type d -print0 | sort -z | xargs -0 -r sha256sum); }

uninstall() {
    DESTDIR="$1" cmake --build "$build" --target uninstall >"$scratch/uninstalled" 2>&1
}

command -v Xvfb >/dev/null || { echo "Xvfb is not installed: skipped"; exit 77; }
for tool in lintian desktop-file-validate hardening-check; do
    command -v $tool >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
start_server

# The root already holds a folder of the install's and a file that is not ours.
root="$scratch/installed"
mkdir -p "$root/usr/share/xscreensaver/config" "$root/usr/share/man/man6"
echo "not ours" >"$root/usr/share/xscreensaver/config/other.xml"
before=$(listing "$root")
DESTDIR="$root" cmake --install "$build" >/dev/null
check_tree "$root"
run_hack "$root"
run_theme "$root"

# Another root is not this install's: nothing is removed there, nor here.
uninstall "$scratch/elsewhere" && fail "an uninstall for another DESTDIR succeeded"
grep -q "give the same DESTDIR" "$scratch/uninstalled" || fail "no reason: $(cat "$scratch/uninstalled")"
check_tree "$root"
# Back to what stood before: the folders the install made are gone, the others stay.
uninstall "$root" || { cat "$scratch/uninstalled" >&2; fail "the uninstall failed"; }
[ "$(listing "$root")" = "$before" ] || fail "the uninstall did not leave the root as it was:
$(diff <(echo "$before") <(listing "$root"))"

# A file changed since the install is kept, and said so; the rest goes.
DESTDIR="$root" cmake --install "$build" >/dev/null
echo "<!-- the user's own -->" >>"$root/$settings"
uninstall "$root" && fail "the uninstall kept a changed file but succeeded"
grep -q "kept $root/$settings: it changed since it was installed" "$scratch/uninstalled" ||
    fail "the changed file was not named: $(cat "$scratch/uninstalled")"
grep -q "the user's own" "$root/$settings" || fail "the changed file was not kept"
[ ! -e "$root/$hack" ] && [ ! -e "$root/$manual" ] && [ ! -e "$root/$theme" ] &&
    [ ! -d "$root/usr/libexec" ] ||
    fail "the unchanged files, or the folders they alone were in, were kept"

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
package=$(ls "$scratch"/package/alvenor_*_amd64.deb) || fail "no alvenor_<version>_amd64.deb"
# --display-info (-I) shows the informational tags, hardening-* among them; lintian's --info
# only explains the tags it shows.
lintian --fail-on error,warning --display-info --pedantic "$package" >"$scratch/lintian" 2>&1 ||
    { cat "$scratch/lintian" >&2; fail "lintian found errors or warnings in the package"; }
dpkg-deb -x "$package" "$scratch/unpacked"
check_tree "$scratch/unpacked"
if [ "$hardened" = OFF ]; then
    echo "this build is not made with Debian's build flags: its hardening is not checked"
else
    ! grep -q hardening "$scratch/lintian" ||
        { cat "$scratch/lintian" >&2; fail "lintian finds the package's program not hardened"; }
    # Stack protector, fortified functions, full RELRO and immediate binding (and PIE).
    # Control-flow protection (-fcf-protection) is not among the flags of Debian 12's
    # dpkg-buildflags.
    hardening-check --nocfprotection "$scratch/unpacked/$hack" >"$scratch/hardening" 2>&1 ||
        { cat "$scratch/hardening" >&2; fail "the packaged program is not built hardened"; }
fi
run_hack "$scratch/unpacked"
run_theme "$scratch/unpacked"
echo "installed and packaged hack both run, also as a theme: $(basename "$package")"
