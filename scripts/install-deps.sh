#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Gridscope needs.
# Safe to run again: apt-get skips what is already installed, and nothing runs when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev libgl-dev
  libboost-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libmariadb-dev mariadb-server mariadb-client openssl
  libx11-dev libxtst-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  chromium xvfb xauth x11-utils imagemagick curl python3 fonts-noto-cjk
  poppler-utils xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run this script as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
