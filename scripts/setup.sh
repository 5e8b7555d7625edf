#!/usr/bin/env bash
# Installs the Debian packages the project needs. As root it runs apt-get;
# otherwise it prints the exact command and stops.
# Usage: scripts/setup.sh [build|test|fuzz|m32]
#   build: what building the programs needs (the main job's scripts/run.sh)
#   test:  that, and what the tests need (scripts/test.sh; the default),
#          clang with libFuzzer included: the test command ends with the
#          fuzz smoke
#   fuzz:  the same as test (scripts/fuzz.sh, the fuzz preset)
#   m32:   test, and the i386 multiarch libraries of the 32-bit build (the m32
#          preset); the i386 architecture is added to dpkg for it
set -euo pipefail

profile="${1:-test}"
case "$profile" in
  build|test|fuzz|m32) ;;
  *) echo "usage: scripts/setup.sh [build|test|fuzz|m32]" >&2; exit 2 ;;
esac

PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libpng-dev libfreetype-dev fonts-dejavu-core
)
if [ "$profile" != build ]; then
  # desktop-file-validate checks the desktop entries (modules/desktop).
  PACKAGES+=(xvfb xauth libx11-dev libxtst-dev desktop-file-utils)
  # The test command ends with a few seconds of each fuzz target (libFuzzer).
  PACKAGES+=(clang libclang-rt-dev)
  # The 32-bit layout check compiles the record headers with -m32. Debian
  # offers the multilib compiler only on some architectures; elsewhere the
  # check reports itself skipped.
  if [ "$(dpkg --print-architecture)" = amd64 ] ||
     apt-cache policy g++-multilib 2>/dev/null | grep -q 'Candidate: [0-9]'; then
    PACKAGES+=(g++-multilib)
  fi
fi
case "$profile" in
  m32)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      if [ "$(id -u)" -ne 0 ]; then
        echo "The 32-bit build needs the i386 architecture. Add it with:" >&2
        echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
        exit 1
      fi
      dpkg --add-architecture i386
    fi
    PACKAGES+=(g++-multilib)
    for pkg in libsdl2-dev libpng-dev libfreetype-dev libgtest-dev libgmock-dev libx11-dev libxtst-dev; do
      PACKAGES+=("$pkg:i386")
    done
    ;;
esac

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
