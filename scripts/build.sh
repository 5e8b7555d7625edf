#!/usr/bin/env bash
# Configures and builds one preset (default: release) after the set-up; with
# target names, builds only those (and what they need).
# Usage: scripts/build.sh [preset [target...]]
# VELMOR_WERROR=1 turns compiler warnings into errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
shift || true
if [ $# -gt 0 ]; then
  scripts/setup.sh build
elif [ "$preset" = fuzz ] || [ "$preset" = m32 ]; then
  scripts/setup.sh "$preset"
else
  scripts/setup.sh test
fi
werror=OFF
[ "${VELMOR_WERROR:-0}" = 1 ] && werror=ON
cmake --preset "$preset" -DVELMOR_WARNINGS_AS_ERRORS="$werror" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
