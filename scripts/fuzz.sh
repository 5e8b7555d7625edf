#!/usr/bin/env bash
# The fuzz targets (tests/fuzz) built with clang and libFuzzer (the fuzz preset).
#   scripts/fuzz.sh smoke              builds them and runs each for a few seconds (CTest label fuzz)
#   scripts/fuzz.sh run [RUNS] [T...]  the long run: each target (or the ones named) for RUNS
#                                      executions (default 1000000) on one core, from its seeds,
#                                      its regressions and what earlier long runs kept
#                                      (build/fuzz/long/<target>); a finding stops that target and
#                                      its input is written beside its corpus as crash-*, leak-*,
#                                      timeout-* or oom-*; the figures go to build/fuzz/long/<target>.log
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-smoke}"
scripts/setup.sh fuzz
cmake --preset fuzz >/dev/null
targets=(fuzz_riff fuzz_bmp fuzz_dplay_stream fuzz_dplay_enum fuzz_transport fuzz_paths fuzz_soft fuzz_d3d fuzz_prim3d fuzz_match_payload)
case "$mode" in
  smoke)
    cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"
    ctest --preset fuzz -j "$(nproc)"
    ;;
  run)
    runs="${2:-1000000}"
    shift $(( $# >= 2 ? 2 : 1 ))
    [ $# -gt 0 ] && targets=("$@")
    cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"
    root="$PWD"
    # Each target on a core of its own, all at once.
    for t in "${targets[@]}"; do
      work="$root/build/fuzz/long/$t"
      mkdir -p "$work/corpus"
      extra=()
      [ -f "tests/fuzz/dict/$t.dict" ] && extra+=(-dict="$root/tests/fuzz/dict/$t.dict")
      inputs=("$work/corpus" "$root/tests/fuzz/corpus/$t")
      [ -d "tests/fuzz/regressions/$t" ] && inputs+=("$root/tests/fuzz/regressions/$t")
      # Each runs in an empty folder of its own: the path target's drive C is
      # the current directory, and in the source tree it would walk the
      # build folder's corpora (thousands of names each) with every input.
      mkdir -p "$work/cwd"
      (cd "$work/cwd" && VELMOR_BACKEND=headless "$root/build/fuzz/bin/$t" -runs="$runs" -timeout=20 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" "${extra[@]}" "${inputs[@]}" \
        >"$work.log" 2>&1) &
    done
    failed=0
    for job in $(jobs -p); do wait "$job" || failed=1; done
    for t in "${targets[@]}"; do
      work="$root/build/fuzz/long/$t"
      echo "== $t (log: $work.log)"
      grep -E '^#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb' "$work.log" || true
      grep -m1 -E 'ERROR:|fuzz check failed|runtime error' "$work.log" || true
      ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null || true
    done
    exit $failed
    ;;
  *)
    echo "usage: scripts/fuzz.sh smoke | run [RUNS] [TARGET...]" >&2
    exit 2
    ;;
esac
