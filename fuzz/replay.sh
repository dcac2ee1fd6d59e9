#!/usr/bin/env bash
# Builds the fuzz targets (fuzz preset: clang, libFuzzer, ASan + UBSan) and runs each once over
# every file of its corpus in fuzz/corpus/<name>/ — seeds and the inputs of past findings — as
# regression tests. No mutation; takes seconds.
#   fuzz/replay.sh [name...]        (default: every fuzzer)
# ZENNICK_FUZZ_BUILD_DIR selects the build directory (default build-fuzz).
set -euo pipefail
source "$(dirname "$0")/common.sh"
names=("$@")
[ ${#names[@]} -gt 0 ] || mapfile -t names < <(fuzzer_names)
build_fuzzers
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan-suppressions.txt:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
failed=0
for n in "${names[@]}"; do
  files=("$corpus_root/$n"/*)
  if [ ! -e "${files[0]}" ]; then
    echo "replay $n: no corpus in fuzz/corpus/$n" >&2
    failed=1
    continue
  fi
  log=$(mktemp)
  if "$build_dir/fuzz_$n" -timeout=60 "${files[@]}" >"$log" 2>&1; then
    echo "replay $n: ${#files[@]} inputs ok"
  else
    echo "replay $n: FAILED" >&2
    tail -n 40 "$log" >&2
    failed=1
  fi
  rm -f "$log"
done
exit $failed
