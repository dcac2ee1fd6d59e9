#!/usr/bin/env bash
# Text recognition benchmark: per-field accuracy of ocr_recognize + ocr_match_fields on
# generated documents, and time per image (whole process) of zennick-ocr against the
# tesseract command line program with the same language data and its default settings.
#
#   bench/ocr/run.sh [BUILD_DIR] [IMAGE_COUNT] [SEED]
#
# Accuracy runs over all IMAGE_COUNT images (default 100); timing over the first TIME_COUNT
# (default 30), RUNS hyperfine runs each (default 3). CLI_ACCURACY=1 also scores the tesseract
# command line program's text with the same matching; MISSES=1 lists every wrong field.
#
# Needs: zennickctl, zennick-ocr and zennick-ocr-docgen built in BUILD_DIR; hyperfine,
# tesseract (tesseract-ocr, tesseract-ocr-chi-sim, tesseract-ocr-eng) and python3.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
count="${2:-100}"
seed="${3:-20261215}"
for tool in hyperfine tesseract python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
for prog in zennickctl zennick-ocr zennick-ocr-docgen; do
  [[ -x "$build/$prog" ]] || { echo "missing $build/$prog (build it first)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/zennick-ocr-docgen" --out "$work/docs" --count "$count" --seed "$seed"
echo "== $count generated documents (seed $seed): $(ls "$work"/docs/*.png | wc -l) PNG, $(ls "$work"/docs/*.jpg | wc -l) JPEG"

echo "== Accuracy"
python3 "$here/accuracy.py" "$build" "$work/docs" ${MISSES:+--misses}
if [[ -n "${CLI_ACCURACY:-}" ]]; then
  python3 "$here/accuracy.py" "$build" "$work/docs" --tesseract-cli
fi

time_count="${TIME_COUNT:-30}"
mkdir -p "$work/timed"
ls "$work"/docs/doc_* | head -n "$time_count" | xargs -I{} cp {} "$work/timed/"
time_count="$(ls "$work"/timed | wc -l)"
echo "== Time per image, whole process, $time_count images per run"
# zennick-ocr runs as ocr_recognize starts it: OMP_THREAD_LIMIT=1 in its environment.
cat > "$work/ours.sh" <<SH
for f in "$work"/timed/doc_*; do OMP_THREAD_LIMIT=1 "$build/zennick-ocr" "\$f" >/dev/null; done
SH
cat > "$work/cli.sh" <<SH
for f in "$work"/timed/doc_*; do tesseract "\$f" stdout -l chi_sim+eng >/dev/null 2>&1; done
SH
cat > "$work/cli1.sh" <<SH
for f in "$work"/timed/doc_*; do OMP_THREAD_LIMIT=1 tesseract "\$f" stdout -l chi_sim+eng >/dev/null 2>&1; done
SH
hyperfine --warmup 0 --runs "${RUNS:-3}" --export-json "$work/times.json" \
  -n "tesseract CLI (defaults)" "bash $work/cli.sh" \
  -n "tesseract CLI (OMP_THREAD_LIMIT=1)" "bash $work/cli1.sh" \
  -n "zennick-ocr" "bash $work/ours.sh"
python3 - "$work/times.json" "$time_count" <<'PY'
import json, sys
res = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
n = int(sys.argv[2])
ours = res["zennick-ocr"]
for name, mean in res.items():
    print(f"  {name}: {mean / n:.3f} s per image")
print(f"  ratio zennick-ocr / tesseract CLI (defaults): {ours / res['tesseract CLI (defaults)']:.2f}x")
print(f"  ratio zennick-ocr / tesseract CLI (OMP_THREAD_LIMIT=1): "
      f"{ours / res['tesseract CLI (OMP_THREAD_LIMIT=1)']:.2f}x")
PY
