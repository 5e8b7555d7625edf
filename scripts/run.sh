#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the most complete
# program of the project: the render client drawing its animated scene through
# the software driver (in a window with the SDL backend when a display is
# available, else headless, writing frames as PNG files to out/).
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the main job's targets: the render client and both software drivers
# (it takes --driver soft|softchk).
scripts/build.sh release renderclient soft softchk
mkdir -p out
exec build/release/bin/renderclient --driver soft --out out "$@"
