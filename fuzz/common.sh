# Shared by replay.sh and run.sh: where the fuzz build lives and how to (re)build it.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENNICK_FUZZ_BUILD_DIR:-$root/build-fuzz}
corpus_root=$root/fuzz/corpus

# The fuzzer names: one per fuzz/<name>_fuzzer.cpp.
fuzzer_names() {
  local f
  for f in "$root"/fuzz/*_fuzzer.cpp; do
    f=${f##*/}
    echo "${f%_fuzzer.cpp}"
  done
}

build_fuzzers() {
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake --preset fuzz -S "$root" -B "$build_dir" >/dev/null
  fi
  local targets=()
  local n
  for n in $(fuzzer_names); do targets+=("fuzz_$n"); done
  cmake --build "$build_dir" -j"${ZENNICK_JOBS:-2}" --target "${targets[@]}"
}
