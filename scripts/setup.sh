#!/usr/bin/env bash
# Installs the Debian packages the project needs. As root it runs apt-get;
# otherwise it prints the exact command and stops.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config g++-multilib
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libpng-dev libfreetype-dev fonts-dejavu-core
  xvfb xauth
  libx11-dev libxtst-dev
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
