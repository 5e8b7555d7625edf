#!/usr/bin/env bash
# The main job: installs what is missing, builds only what the game needs
# (the shell, the state modules, the render drivers and the disc folder),
# then starts the shell on the generated disc.
#
# With a display it opens the game in an SDL window. Without one it plays
# the scripted tour headless (tests/game_tour/tour.txt): menu, options,
# rosters, lobby, a short match against the computer, the credits, quit;
# the frames it looks at go to out/tour/*.png and everything the sound
# device played to out/tour/sound.wav. It ends by itself with the shell's
# exit code.
#
# Usage: scripts/run.sh [--tour]   (--tour plays the tour even with a display)
set -euo pipefail
usage="Usage: scripts/run.sh [--tour] [--help]
Builds the game (the shell, its state modules, the render drivers, the disc
folder) and starts it: in an SDL window where there is a display, else (or
with --tour) the scripted tour headless, its frames and sound into out/tour.
Settings: the platform's VELMOR_ variables (README, Settings); VELMOR_TIME_SCALE
speeds the tour up (2 by default)."
tour=0
for arg in "$@"; do
  case "$arg" in
    --tour) tour=1 ;;
    --help|-h) echo "$usage"; exit 0 ;;
    *) echo "scripts/run.sh: unknown option '$arg' (it takes --tour and --help)" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/build.sh release game
bin="$root/build/release/bin"
disc="$root/build/release/disc"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "${VELMOR_BACKEND:-}" = headless ]; then
  tour=1
fi

if [ "$tour" = 0 ]; then
  exec env VELMOR_CDROM="$disc" "$bin/shell"
fi

out="$root/out/tour"
rm -rf "$out"
mkdir -p "$out/run"
cd "$out/run"  # the shell looks for data files relative to its folder first
echo "Playing the tour headless; frames and sound go to $out"
status=0
env VELMOR_BACKEND=headless VELMOR_CDROM="$disc" VELMOR_DRIVE_C="$out/c" \
  VELMOR_INPUT_REPLAY="$root/tests/game_tour/tour.txt" VELMOR_REPLAY_FRAMES="$out" \
  VELMOR_AUDIO_CAPTURE="$out/sound.wav" VELMOR_TIME_SCALE="${VELMOR_TIME_SCALE:-2}" \
  "$bin/shell" || status=$?
ls "$out"/*.png
echo "The tour ended with exit code $status"
exit "$status"
