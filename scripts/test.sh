#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and
# end-to-end suites through CTest, including the 32-bit record layout check.
# The default run ends with a few seconds of each fuzz target under libFuzzer
# when clang and libFuzzer are installed (VELMOR_FUZZ_SMOKE=0 skips it).
# Usage: scripts/test.sh [preset]   (release by default; debug, asan, tsan, m32)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
case "$preset" in
  release|debug|asan|tsan|m32|fuzz) ;;
  --help|-h) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "scripts/test.sh: '$preset' is not a preset (release, debug, asan, tsan, m32 or fuzz)" >&2; exit 2 ;;
esac
scripts/build.sh "$preset"
ctest --preset "$preset" -j "$(nproc)"
if [ "$preset" = release ] && [ "${VELMOR_FUZZ_SMOKE:-1}" != 0 ] && command -v clang++ >/dev/null &&
   [ -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ]; then
  scripts/fuzz.sh smoke
fi
