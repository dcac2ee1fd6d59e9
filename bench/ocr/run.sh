#!/usr/bin/env bash
# Text recognition benchmark on generated documents: flat scans and phone photos, for
# zennick-ocr and the tesseract program (-l chi_sim) as the baseline measured in the same run.
# Reports per-field accuracy (through ocr_match_fields), documents with every field right,
# CPU and wall-clock time per image (whole process, one thread) and peak RSS.
#
#   bench/ocr/run.sh [BUILD_DIR] [COUNT]
#
# COUNT images of each kind (default 100). KINDS="scan photo hard" chooses the kinds (default
# scan and photo); hard photos are 12-megapixel frames under one hard condition each (another
# sheet of paper in the frame, turned, hand-shake, dim), reported per condition too, with the
# documents warned about and the silent wrong ones (a field wrong and no warning). HARD_COUNT
# sets their number apart (default COUNT): they take several seconds each to render. SET=evaluation (default) or SET=tuning chooses the
# document set: settings are tuned on the tuning set only and reported on the evaluation set,
# which uses other seeds. MISSES=1 lists every wrong field; ENGINES=zennick-ocr skips the
# baseline; KEEP=DIR keeps the generated images there; OCR_SETTINGS="NAME=VALUE ..." passes
# settings to zennick-ocr (--set) for trying alternatives on the tuning set.
# MARKS="70 80 90" measures the marks on unsure characters at those thresholds (evaluate.py).
#
# Needs: zennickctl, zennick-ocr and zennick-ocr-docgen built in BUILD_DIR; tesseract
# (tesseract-ocr, tesseract-ocr-chi-sim) and python3.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
count="${2:-100}"
set_name="${SET:-evaluation}"
case "$set_name" in
  tuning) scan_seed=1101 photo_seed=1102 hard_seed=1103 ;;
  evaluation) scan_seed=2201 photo_seed=2202 hard_seed=2203 ;;
  *) echo "SET must be tuning or evaluation" >&2; exit 1 ;;
esac
for tool in tesseract python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
for prog in zennickctl zennick-ocr zennick-ocr-docgen; do
  [[ -x "$build/$prog" ]] || { echo "missing $build/$prog (build it first)" >&2; exit 1; }
done

if [[ -n "${KEEP:-}" ]]; then
  work="$KEEP"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
kinds="${KINDS:-scan photo}"
sets=()
for kind in $kinds; do
  case "$kind" in
    scan) seed=$scan_seed n=$count name=scans ;;
    photo) seed=$photo_seed n=$count name=photos ;;
    hard) seed=$hard_seed n=${HARD_COUNT:-$count} name=hard ;;
    *) echo "KINDS holds scan, photo and hard" >&2; exit 1 ;;
  esac
  if [[ ! -f "$work/$kind/manifest.jsonl" ]] || [[ $(wc -l < "$work/$kind/manifest.jsonl") -ne $n ]]; then
    "$build/zennick-ocr-docgen" --out "$work/$kind" --count "$n" --seed "$seed" --kind "$kind"
  fi
  echo "== $set_name set: $n ${name} (seed $seed)"
  sets+=("$name=$work/$kind")
done
python3 "$here/evaluate.py" "$build" "${sets[@]}" ${MISSES:+--misses}
