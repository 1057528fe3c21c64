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

# Every Debian package installing the package ($1, a .deb) brings in: the packages of its
# Depends and, over and over, theirs (each alternative counted), one a line.
dependency_closure() {
    local direct
    direct=$(dpkg-deb -f "$1" Depends | tr ',|' '\n' | sed -E 's/\(.*\)//; s/:[a-z0-9]+//; s/[[:space:]]//g' | sed '/^$/d')
    # shellcheck disable=SC2086 # one word a package
    apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
        --no-replaces --no-enhances $direct | grep -v '^ ' | sed -E 's/:[a-z0-9]+$//' | sort -u
}

# The package that holds a loaded library ($1, a name the loader looked up or a path), empty
# when none does.
package_of() {
    local path=$1
    case "$path" in /*) ;; *) path=$(ldconfig -p | awk -v name="$path" '$1 == name && !found { print $NF; found = 1 }') ;; esac
    [ -n "$path" ] || return 0
    local candidate found
    for candidate in "$path" "/usr${path#/usr}" "${path#/usr}"; do
        found=$(dpkg -S "$candidate" 2>/dev/null) || continue
        echo "${found%%:*}"
        return 0
    done
}

# Every library the hack loads at run time (dlopen: dpkg-shlibdeps sees only what is linked)
# is in a package that installing the hack's package brings in. Run as users run it, with the
# GPU it chooses, with OpenGL asked for, and with OpenGL drawing without a window.
check_loaded_libraries() {
    local root=$1 package=$2 run closure
    closure=$(dependency_closure "$package")
    for run in "WINSIM_GPU=auto" "WINSIM_GPU=opengl" "WINSIM_GPU=opengl WINSIM_DISPLAY=headless"; do
        rm -f "$scratch"/loaded.*
        # shellcheck disable=SC2086 # $run is a list of settings
        env -u WINSIM_DISPLAY -u XSCREENSAVER_WINDOW -u LD_LIBRARY_PATH DISPLAY="$display" \
            WINSIM_QUIT_AFTER=10 WINSIM_DRIVE_C="$scratch/c" \
            $run \
            LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/loaded" timeout 120 "$root/$hack" --root \
            2>/dev/null || fail "the hack in $root ended with $? under $run"
        local name loader owner
        while read -r name loader; do
            owner=$(package_of "$name")
            [ -n "$owner" ] || continue # not on this machine: the load failed, as it may
            grep -qx "$owner" <<<"$closure" ||
                fail "$name, loaded by $loader under $run, is in $owner, which the package does not bring in"
        done < <(sed -nE 's/.*file=([^ ]+) \[0\];  dynamically loaded by ([^ ]+) .*/\1 \2/p' "$scratch"/loaded.* | sort -u)
    done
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

# A root of its own for each case below.
fresh_root() { rm -rf "${scratch:?}/$1" && mkdir -p "$scratch/$1" && echo "$scratch/$1"; }

# Folders of the install replaced by links to folders outside DESTDIR, one holding an empty
# folder of someone else's, one the same two files: nothing is removed through a link, at any
# depth, and every file behind one is kept and named; the rest of the install goes.
root=$(fresh_root linked)
outside="$scratch/outside"
mkdir -p "$outside/xscreensaver/config" "$outside/doc"
DESTDIR="$root" cmake --install "$build" >/dev/null
cp "$root"/usr/share/doc/alvenor/* "$outside/doc/"
rm -r "$root/usr/share/xscreensaver" "$root/usr/share/doc/alvenor"
ln -s "$outside/xscreensaver" "$root/usr/share/xscreensaver"
ln -s "$outside/doc" "$root/usr/share/doc/alvenor"
outside_before=$(listing "$outside")
uninstall "$root" && fail "an uninstall that met links succeeded"
[ "$(listing "$outside")" = "$outside_before" ] || fail "the uninstall removed through a link:
$(diff <(echo "$outside_before") <(listing "$outside"))"
for kept in usr/share/doc/alvenor/copyright usr/share/doc/alvenor/changelog.gz; do
    grep -q "kept $root/$kept: $root/usr/share/doc/alvenor is a link" "$scratch/uninstalled" ||
        fail "$kept was not named: $(cat "$scratch/uninstalled")"
done
grep -q "kept $root/$settings: $root/usr/share/xscreensaver is a link" "$scratch/uninstalled" ||
    fail "the settings file was not named: $(cat "$scratch/uninstalled")"
[ ! -e "$root/$hack" ] && [ ! -e "$root/$manual" ] && [ -L "$root/usr/share/xscreensaver" ] &&
    [ -L "$root/usr/share/doc/alvenor" ] || fail "the uninstall did not take back the rest alone"

# A DESTDIR relative to the folder both commands run in; and a second install over the first:
# the uninstall still knows the folders the first one made. Nothing is left but the root.
root=$(fresh_root relative)
(cd "$root" && DESTDIR=stage cmake --install "$build" >/dev/null &&
    DESTDIR=stage cmake --install "$build" >/dev/null)
(cd "$root" && uninstall stage) || { cat "$scratch/uninstalled" >&2; fail "the uninstall failed"; }
[ "$(listing "$root/stage")" = "." ] || fail "the uninstall left parts of the install:
$(listing "$root/stage")"

# Another hack installed into a folder this install created survives the uninstall, and so
# does the folder, which is named; the folders that are empty again go.
root=$(fresh_root shared)
DESTDIR="$root" cmake --install "$build" >/dev/null
echo "another hack" >"$root/usr/libexec/xscreensaver/other"
uninstall "$root" || { cat "$scratch/uninstalled" >&2; fail "the uninstall failed"; }
[ "$(cat "$root/usr/libexec/xscreensaver/other")" = "another hack" ] || fail "another hack went"
grep -q "kept folder $root/usr/libexec/xscreensaver: it is not empty" "$scratch/uninstalled" ||
    fail "the folder kept was not named: $(cat "$scratch/uninstalled")"
[ "$(cd "$root" && find . | sort | tr '\n' ' ')" = \
    ". ./usr ./usr/libexec ./usr/libexec/xscreensaver ./usr/libexec/xscreensaver/other " ] ||
    fail "the uninstall left more than the other hack and its folders: $(listing "$root")"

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
check_loaded_libraries "$scratch/unpacked" "$package"
run_theme "$scratch/unpacked"
echo "installed and packaged hack both run, also as a theme: $(basename "$package")"
