#!/usr/bin/env bash
# The two commands of the README answer --help on stdout with 0 and name an
# argument they cannot use with 2, before they build or install anything; so
# do the built programs the README offers that have no test of their own.
# Usage: options_test.sh SOURCE_DIR BIN_DIR [bench]   (bench: the benchmarks are built)
set -uo pipefail
root="$1"
bin="$2"
benches="${3:-}"
failed=0
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
# program (scripts/... in the sources, else in BIN_DIR) | arguments | exit code |
# what stdout starts with | what stderr starts with (@BIN@ for BIN_DIR)
while IFS='|' read -r script args code out err; do
  [ -z "$script" ] && continue
  [ "${script%_bench}" != "$script" ] && [ "$benches" != bench ] && continue
  err="${err//@BIN@/$bin}"
  program="$bin/$script"
  [ "${script#scripts/}" != "$script" ] && program="$root/$script"
  # shellcheck disable=SC2086
  got_out=$("$program" $args 2>"$errors")
  got_code=$?
  got_err=$(cat "$errors")
  if [ "$got_code" != "$code" ] || [ "${got_out#"$out"}" = "$got_out" -a -n "$out" ] ||
     [ "${got_err#"$err"}" = "$got_err" -a -n "$err" ] || { [ -z "$out" ] && [ -n "$got_out" ]; } ||
     { [ -z "$err" ] && [ -n "$got_err" ]; }; then
    echo "FAILED: $script $args: exit $got_code, stdout '$got_out', stderr '$got_err'"
    failed=1
  fi
done <<'CASES'
scripts/run.sh|--help|0|Usage: scripts/run.sh [--tour] [--help]|
scripts/run.sh|-h|0|Usage: scripts/run.sh|
scripts/run.sh|--tour --fast|2||scripts/run.sh: unknown option '--fast' (it takes --tour and --help)
scripts/run.sh|tour|2||scripts/run.sh: unknown option 'tour' (it takes --tour and --help)
scripts/test.sh|--help|0|Installs what is missing|
netsoak|--help|0|netsoak: the network soak|
netsoak|--seconds 0|64||netsoak: --seconds takes a whole number from 1 to 86400, not "0"
netsoak|--loud|64||netsoak: unknown option or missing value: "--loud"
kernel_bench|--help|0|benchmark [--benchmark_list_tests=|
kernel_bench|--benchmark_filter=x --fast|2||@BIN@/kernel_bench: error: unrecognized command-line flag: --fast
scripts/test.sh|releases|2||scripts/test.sh: 'releases' is not a preset (release, debug, asan, tsan, m32 or fuzz)
CASES
exit $failed
