#!/usr/bin/env bash
# Installs the Debian 12 packages that varune needs to build, test and run.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  zlib1g-dev libogg-dev libvorbis-dev libmpg123-dev libtinyxml2-dev
  liblua5.1-0-dev libtolua++5.1-dev
  libsdl2-dev libx11-dev libegl-dev libgl-dev libgles-dev libfreetype-dev libfontconfig-dev
  libcurl4-openssl-dev libssl-dev libsecret-1-dev python3 libstb-dev libimgui-dev fonts-ipafont-gothic
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev lld
  xvfb xauth xdotool openbox x11-utils xdg-utils
)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# --ci: always refresh the package lists and ask for every package.
missing=()
if [ "${1:-}" = "--ci" ]; then
  missing=("${PACKAGES[@]}")
else
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=300 update -q
$SUDO apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"
