#!/usr/bin/env bash
# Zelk installed as a user installs it, on the X display in $DISPLAY (with a window manager), never
# waiting without a limit:
#   install_e2e.sh install OUTDIR BUILD VERSION
# `cmake --install` of the build tree BUILD into a DESTDIR below OUTDIR puts every file in its place;
# the desktop entry and the metainfo pass their validators; the installed zss-render gives VERSION; the
# installed zelk opens its dialog and its show, each window with the program's icon, and Escape ends it.
# Then the Debian package of BUILD (cpack) has no lintian error (its warnings are listed), and
# installed on this machine with dpkg, zelk from PATH reaches its dialog; the package is removed
# again whatever happens. The machine has one package database, so runs of this test on it (two
# checkouts, say) take turns through a lock in /run/lock. A zelk package this test did not install is
# left alone, and the test fails rather than replace it.
set -u
source "$(dirname "$0")/e2e_common.sh"
build=$1 version=$2
root=$out/destdir
marker=$out/package-installed  # present while the package this test installed may be on the machine

sudo=
[ "$(id -u)" -eq 0 ] || sudo="sudo -n"
runDpkg() { timeout 300 $sudo dpkg "$@"; }
packageInstalled() { dpkg-query -W -f='${Status}' zelk 2>/dev/null | grep -q 'install ok installed'; }
removePackage() {
  [ -e "$marker" ] || return 0
  runDpkg -r zelk >"$out/dpkg-remove.log" 2>&1 || { cat "$out/dpkg-remove.log" >&2; return 1; }
  rm -f "$marker"
}
# A run killed between dpkg -i and dpkg -r leaves its marker: that package is ours to remove.
removePackage || fail "could not remove the package a killed run left installed"

# cmake --install into a DESTDIR.
rm -rf "$root"
DESTDIR=$root cmake --install "$build" --prefix /usr >"$out/install.log" 2>&1 || { cat "$out/install.log"; fail "cmake --install failed"; }
missing=
for f in bin/zelk bin/zss-render bin/jpeg-decode bin/zelk-capture \
         share/man/man1/{zelk,zss-render,jpeg-decode,zelk-capture}.1.gz \
         share/applications/org.zarnok.zelk.desktop share/metainfo/org.zarnok.zelk.metainfo.xml \
         share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/zelk.png \
         share/doc/zelk/copyright share/doc/zelk/changelog.gz; do
  [ -s "$root/usr/$f" ] || missing="$missing $f"
done
[ -z "$missing" ] || fail "not installed:$missing"
for size in 16 24 32 48 64 128 256; do
  got=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/zelk.png")
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
echo "installed $(find "$root" -type f | wc -l) files under $root/usr"

report=$(desktop-file-validate "$root/usr/share/applications/org.zarnok.zelk.desktop" 2>&1) && [ -z "$report" ] ||
  fail "desktop-file-validate: $report"
# --no-net: the screenshot's address is not fetched (this machine has no network to reach it).
report=$(appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.zarnok.zelk.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $report"
echo "desktop-file-validate: clean; appstreamcli validate: $report"

said=$("$root/usr/bin/zss-render" --version 2>&1) || fail "zss-render --version: status $?: $said"
case "$said" in *"$version"*) ;; *) fail "zss-render --version says \"$said\", not $version" ;; esac
echo "zss-render --version: $said"

# The installed demo: its dialog and its show, each window with an icon for the window manager.
hasIcon() { xprop -id "$1" _NET_WM_ICON 2>/dev/null | grep -q 'Icon (32 x 32)'; }
startDemo "$root/usr/bin/zelk"
waitWindow "$dialogTitle"
hasIcon "$window" || fail "the dialog has no 32x32 _NET_WM_ICON"
sleep 0.5
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool key Return
waitWindow "$showTitle"
hasIcon "$window" || fail "the show's window has no 32x32 _NET_WM_ICON"
sleep 1
escapeEndsTheShow "$window" 5000

# The package, checked by lintian: errors fail, warnings are listed.
rm -rf "$out/deb"
cpack --config "$build/CPackConfig.cmake" -B "$out/deb" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack failed"; }
deb=$(ls "$out"/deb/zelk_"$version"_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no package zelk_${version}_*.deb in $out/deb"
echo "package $(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
lintian "$deb" >"$out/lintian.log" 2>&1
grep -E '^(E|W): ' "$out/lintian.log" | sed 's/^/  lintian: /'
grep -q '^E: ' "$out/lintian.log" && fail "lintian reports errors"
echo "lintian: $(grep -c '^E: ' "$out/lintian.log") errors, $(grep -c '^W: ' "$out/lintian.log") warnings"

# The package on this machine: dpkg -i, zelk from PATH to its dialog, dpkg -r.
[ -z "$sudo" ] || $sudo true 2>/dev/null || fail "installing the package needs root or sudo without a password"
exec 9>/run/lock/zelk-package-test.lock
flock -w 600 9 || fail "another run of this test held the package lock for 10 minutes"
packageInstalled && fail "a zelk package is installed on this machine already; this test would replace it"
touch "$marker"
trap 'removePackage' EXIT
runDpkg -i "$deb" >"$out/dpkg-install.log" 2>&1 || { cat "$out/dpkg-install.log"; fail "dpkg -i failed"; }
found=$(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin command -v zelk)
[ "$found" = /usr/bin/zelk ] || fail "zelk from PATH is \"$found\", not /usr/bin/zelk"
startDemo env PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin zelk
trap 'kill -KILL -- -$demo 2>/dev/null; removePackage' EXIT
waitWindow "$dialogTitle"
echo "dpkg -i: zelk from PATH ($found) reached its dialog"
kill -TERM -- -$demo 2>/dev/null
wait $demo 2>/dev/null
removePackage || fail "dpkg -r zelk failed"
trap - EXIT
packageInstalled && fail "zelk is still installed after dpkg -r"
[ -e /usr/bin/zelk ] && fail "/usr/bin/zelk is still there after dpkg -r"
echo "dpkg -r: removed"
exit 0
