#!/usr/bin/env python3
"""Per-field accuracy of text recognition plus field matching on generated documents.

Drives zennickctl: ocr_recognize on every image of a zennick-ocr-docgen set, then
ocr_match_fields with the document's type. A field counts as correct when the first value
proposed for it equals the value printed on the document exactly. With --tesseract-cli the
recognised text comes from the tesseract command line program instead (same matching).

usage: accuracy.py BUILD_DIR DOC_DIR [--tesseract-cli] [--misses]
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    build, docs_dir = sys.argv[1], sys.argv[2]
    use_cli = "--tesseract-cli" in sys.argv
    show_misses = "--misses" in sys.argv
    docs = [json.loads(l) for l in open(os.path.join(docs_dir, "manifest.jsonl"), encoding="utf-8")]
    with tempfile.TemporaryDirectory() as data:
        ctl = subprocess.Popen([os.path.join(build, "zennickctl"), "--data-dir", data],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                               encoding="utf-8")

        def call(command, args):
            ctl.stdin.write(json.dumps({"command": command, "args": args}, ensure_ascii=False) + "\n")
            ctl.stdin.flush()
            reply = json.loads(ctl.stdout.readline())
            if "error" in reply:
                raise SystemExit(f"{command} failed: {reply['error']}")
            return reply["ok"]

        type_ids = {t["name"]: t["id"] for t in call("list_cert_types", {})}
        correct = total = 0
        per_field = {}
        misses = []
        for doc in docs:
            path = os.path.join(docs_dir, doc["file"])
            if use_cli:
                out = subprocess.run(["tesseract", path, "stdout", "-l", "chi_sim+eng"],
                                     capture_output=True, check=True).stdout
                text = out.decode("utf-8", errors="replace")
            else:
                text = call("ocr_recognize", {"imagePath": path})["text"]
            matched = call("ocr_match_fields", {"ocrText": text, "typeId": type_ids[doc["type"]]})
            first = {}
            for m in matched["matches"]:
                first.setdefault(m["fieldName"], m["matchedText"])
            for field, value in doc["fields"]:
                total += 1
                ok = first.get(field) == value
                correct += ok
                c, t = per_field.get(field, (0, 0))
                per_field[field] = (c + ok, t + 1)
                if not ok:
                    misses.append(f"{doc['file']} {field}: want {value!r}, got {first.get(field)!r}")
        ctl.stdin.close()
        ctl.wait()
    source = "tesseract CLI (-l chi_sim+eng, defaults)" if use_cli else "zennick-ocr"
    print(f"{source}: {correct}/{total} fields correct = {correct / total:.4f} "
          f"over {len(docs)} images")
    for field, (c, t) in sorted(per_field.items(), key=lambda kv: kv[1][0] / kv[1][1]):
        print(f"  {field}\t{c}/{t}\t{c / t:.3f}")
    if show_misses:
        print("\n".join(misses))


if __name__ == "__main__":
    main()
