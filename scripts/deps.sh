#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "build" (build and run the
# program) or "test" (also everything the test suite drives: an X server, a print server...).
set -euo pipefail

build_packages=(cmake g++ make pkgconf qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  fontconfig fonts-liberation2 fonts-dejavu-core
  libxss-dev libcups2-dev
  libwayland-dev libwayland-bin wayland-protocols
  libzip-dev libdbus-1-dev)
test_packages=(xvfb xauth xdotool x11-utils imagemagick openbox
  cups-daemon cups-client cups-ipp-utils printer-driver-cups-pdf poppler-utils
  faketime desktop-file-utils appstream dpkg-dev file util-linux
  clang-14 libclang-rt-14-dev
  strace weston qt6-wayland qt6-translations-l10n locales libglib2.0-bin shared-mime-info
  lintian
  dbus-daemon
  xfce4-panel trayer polybar
  enscript cups-filters ghostscript
  metacity fluxbox icewm wmctrl
  tzdata
  python3 chromium libreoffice-calc-nogui gnumeric
  git syncthing curl)

wanted=("${build_packages[@]}")
if [ "${1:-build}" = test ]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
