#!/usr/bin/env bash
# The 32-bit layout check: compiles the record headers for a 32-bit target,
# where every size and offset of the contract is asserted.
# Usage: check_32bit.sh <compiler> <source> [flags...]
# Exits 77 (reported by CTest as skipped, never as passed) where the machine's
# architecture has no 32-bit target for the compiler; on x86-64, which has
# one, a missing multilib compiler is a failure.
set -uo pipefail
compiler="$1"
source="$2"
shift 2
arch="$(uname -m)"
probe="$(mktemp)"
trap 'rm -f "$probe"' EXIT
printf '#include <cstdint>\nstatic_assert(sizeof(void*) == 4);\n' > "$probe"
if ! "$compiler" -std=c++20 -m32 -fsyntax-only -x c++ "$probe" 2>/dev/null; then
  if [ "$arch" = x86_64 ]; then
    echo "layout_records_32bit: FAILED: $compiler cannot compile for 32-bit x86 here;" \
         "install g++-multilib (scripts/setup.sh does)" >&2
    exit 1
  fi
  echo "layout_records_32bit: SKIPPED: $compiler has no 32-bit target on $arch; the contract's layout is not checked on this machine"
  exit 77
fi
exec "$compiler" -std=c++20 -m32 -fsyntax-only -DVELMOR_LAYOUT_32 "$@" "$source"
