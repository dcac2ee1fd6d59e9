#!/usr/bin/env bash
# Fuzzes each target in turn for at most SECONDS (and at most RUNS executions), starting from
# its seed corpus. New inputs go to a working corpus in the build directory, so the seeds in
# the repository stay small; a finding is written to <build>/findings/<name>-crash-... and
# the run of that target stops. Copy a finding into fuzz/corpus/<name>/ once it is fixed.
#   fuzz/run.sh SECONDS [name...]   (RUNS from the environment, default 10000000)
set -euo pipefail
source "$(dirname "$0")/common.sh"
[ $# -ge 1 ] || { echo "usage: fuzz/run.sh SECONDS [name...]" >&2; exit 2; }
seconds=$1
shift
names=("$@")
[ ${#names[@]} -gt 0 ] || mapfile -t names < <(fuzzer_names)
runs=${RUNS:-10000000}
build_fuzzers
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan-suppressions.txt:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
mkdir -p "$build_dir/findings"
status=0
printf '%-18s %12s %10s  %s\n' fuzzer executions seconds result
for n in "${names[@]}"; do
  work=$build_dir/work-corpus/$n
  mkdir -p "$work"
  log=$build_dir/findings/$n.log
  start=$(date +%s)
  if "$build_dir/fuzz_$n" -max_total_time="$seconds" -runs="$runs" -timeout=60 \
      -print_final_stats=1 -artifact_prefix="$build_dir/findings/$n-" \
      "$work" "$corpus_root/$n" >"$log" 2>&1; then
    result=ok
  else
    result="FINDING (see $log)"
    status=1
  fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  [ -n "$execs" ] || execs=$(grep -o '#[0-9]*' "$log" | tail -n 1 | tr -d '#')
  printf '%-18s %12s %10s  %s\n' "$n" "${execs:-?}" "$(($(date +%s) - start))" "$result"
done
exit $status
