#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the asset generators need.
# Idempotent: packages already present are skipped, so a warm machine pays only the dpkg query.
set -euo pipefail

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

packages=(
  # native build and tests
  cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  # Linux backend
  libsdl2-dev libgtk-3-dev libgl-dev
  # Windows cross-build (windres comes with binutils)
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  # display and sound for the tests, without hardware
  xvfb xauth x11-utils xdotool imagemagick openbox pulseaudio pulseaudio-utils
  # asset generators and peer tools
  python3 python3-pil libjpeg-turbo-progs fonts-dejavu-core openmpt123
  # Wine runs the Windows build's tests
  wine wine32:i386
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Recommends stay out: openbox and pulseaudio would otherwise pull in a desktop.
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
