#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the asset generators need.
#   install-deps.sh            everything `make test` uses, Wine included
#   install-deps.sh --run      only what `make run` needs: the native build and the demo's libraries
#   install-deps.sh --display  only what scripts/with-display.sh needs: Xvfb and the window manager
#   install-deps.sh --capture  only what `make run` needs without a display: Xvfb and ffmpeg
#   --log FILE (first)         apt's and dpkg's output goes to FILE, one line a step on the terminal
# Idempotent: packages already present are skipped, so a warm machine pays only the dpkg query.
set -euo pipefail

log=
if [ "${1:-}" = --log ]; then
  [ $# -ge 2 ] || { echo "install-deps: --log needs a file" >&2; exit 2; }
  log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  : >"$log"
fi
# step WHAT COMMAND...: with a log, one line for the step and the command's output in the log (its
# last lines repeated on failure); without one, the command's output as it comes.
step() {
  local what=$1
  shift
  if [ -z "$log" ]; then "$@"; return; fi
  echo "install-deps: $what…"
  echo "== $what: $*" >>"$log"
  "$@" >>"$log" 2>&1 || { local status=$?; tail -n 15 "$log" >&2; echo "install-deps: $what failed (status $status); the full log is $log" >&2; return $status; }
}

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

# The native build and the demo at run time (Mesa's software OpenGL comes with libgl-dev's libGL).
# zlib: zelk-capture's PNG frames, built with the rest of the tree.
run_packages=(cmake g++ make pkg-config libsdl2-dev libgtk-3-dev libgl-dev libasound2-dev libgl1-mesa-dri zlib1g-dev)
display_packages=(xvfb xauth x11-utils openbox)
# make run without a display: zelk-capture renders on a private Xvfb and encodes with ffmpeg.
capture_packages=(xvfb xauth x11-utils ffmpeg)
packages=(
  "${run_packages[@]}" "${display_packages[@]}"
  # the native tests and benchmarks
  file libgtest-dev libgmock-dev libbenchmark-dev
  # the JPEG benchmark's comparison decoders (make bench)
  libjpeg62-turbo-dev libstb-dev
  # and its real photograph (/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg); GNU time for the
  # peak memory of make farm-bench's whole-process runs
  lomiri-wallpapers-20.04 time
  # Windows cross-build (windres comes with binutils)
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  # driving the display and sound for the tests, without hardware
  xdotool imagemagick pulseaudio pulseaudio-utils
  # tools/startup-probe (scripts/measure-startup.sh): the X server's DAMAGE and XTEST extensions
  libxdamage-dev libxtst-dev
  # several display modes with real switching, for the setup dialog's test
  xserver-xorg-core xserver-xorg-video-dummy
  # modes added and removed under the running demo (xrandr)
  x11-xserver-utils
  # asset generators and peer tools
  python3 python3-pil libjpeg-turbo-progs fonts-dejavu-core openmpt123 schism sox
  # the player's peer comparison (numpy) and its benchmark against libopenmpt
  python3-numpy libopenmpt-dev
  # zelk-capture: its PNG frames (zlib) and its video files (ffmpeg)
  zlib1g-dev ffmpeg
  # the package and its checks (make deb, the install test): dpkg-shlibdeps, the desktop entry's and
  # the metainfo's validators, lintian, man for the pages' warnings
  dpkg-dev desktop-file-utils appstream lintian man-db
  # hardening: the leak check of the show, the fuzz targets (clang with libFuzzer)
  valgrind clang libclang-rt-14-dev
  # real IT modules for the player benchmark (make bench), from games' data
  pingus-data gltron
  # the web page (make web) and its e2e test in headless Chromium, driven by puppeteer-core from npm
  # (Debian's npm where node has none of its own: it conflicts with a nodejs that bundles one)
  emscripten binaryen chromium nodejs
)
command -v npm >/dev/null || packages+=(npm)

# Wine runs the Windows build's tests. It comes with its recommends: without them the 32-bit Wine has no
# OpenGL driver, no RandR and no PulseAudio, and the display and sound tests could not run.
wine_packages=(wine wine32:i386 libgl1:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386 libxrandr2:i386 libpulse0:i386)

case "${1:-}" in
  "") ;;
  --run) packages=("${run_packages[@]}") wine_packages=() ;;
  --display) packages=("${display_packages[@]}") wine_packages=() ;;
  --capture) packages=("${capture_packages[@]}") wine_packages=() ;;
  *) echo "usage: install-deps.sh [--run | --display | --capture]" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# The web e2e test's node modules, exactly as platform/web/e2e/package-lock.json pins them; a warm
# machine whose modules match the lock asks the registry nothing.
web_e2e=$(cd "$(dirname "$0")/.." && pwd)/platform/web/e2e
node_modules() {
  [ "${1:-}" = "" ] || return 0
  if [ -f "$web_e2e/node_modules/.package-lock.json" ] &&
     [ ! "$web_e2e/package-lock.json" -nt "$web_e2e/node_modules/.package-lock.json" ]; then return 0; fi
  echo "install-deps: installing the web e2e test's node modules (npm ci)"
  npm ci --prefix "$web_e2e" --ignore-scripts --no-audit --no-fund --prefer-offline --loglevel=error
}
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
missing_wine=()
for p in "${wine_packages[@]}"; do installed "$p" || missing_wine+=("$p"); done
if [ ${#missing[@]} -eq 0 ] && [ ${#missing_wine[@]} -eq 0 ]; then
  node_modules "${1:-}"
  exit 0
fi

[ -n "$log" ] || echo "install-deps: installing ${missing[*]} ${missing_wine[*]}"
if [ ${#missing_wine[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  step "adding the i386 architecture" $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
step "updating the package lists" $SUDO apt-get update -qq
# Recommends stay out here: openbox and pulseaudio would otherwise pull in a desktop.
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${#missing[@]} packages (${missing[*]})" \
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_wine[@]} -gt 0 ]; then
  step "installing ${#missing_wine[@]} packages for Wine (${missing_wine[*]})" $SUDO apt-get install -y -qq "${missing_wine[@]}"
fi
node_modules "${1:-}"
[ -z "$log" ] || echo "install-deps: done; the full log is $log"
