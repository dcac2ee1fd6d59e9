#!/usr/bin/env python3
"""Text recognition on generated document sets, for zennick-ocr and the tesseract program.

For every image of each set, each engine runs once as its own process (one thread:
OMP_THREAD_LIMIT=1); its CPU time (user + system), wall-clock time and peak RSS are taken
from wait4. The recognised text goes through ocr_match_fields (zennickctl) with the
document's type; a field counts as correct when the first value proposed for it equals the
printed value exactly, a document when all its fields do.

usage: evaluate.py BUILD_DIR NAME=DOC_DIR... [--misses]

Prints one summary line per set and engine:
  RESULT set=NAME engine=ENGINE fields=C/T docs=C/T cpu_s=MEAN wall_s=MEAN rss_mib=MAX
"""
import json
import os
import subprocess
import sys
import tempfile
import time


def run_timed(argv):
    """stdout, CPU seconds, wall seconds, peak RSS in KiB of one process."""
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    return proc.returncode, out, usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss


def ours(build, path):
    # OCR_SETTINGS="NAME=VALUE ..." tries other recogniser settings (on the tuning set).
    settings = os.environ.get("OCR_SETTINGS", "").split()
    argv = [os.path.join(build, "zennick-ocr")]
    if settings:
        argv += [a for item in settings for a in ("--set", item)] + ["--"]
    code, out, cpu, wall, rss = run_timed(argv + [path])
    # The text ocr_recognize makes of the output: each line's text, in order.
    lines = out.decode("utf-8", errors="replace").splitlines()
    text = "\n".join(l.split("\t")[0] for l in lines if l.strip()) if code == 0 else ""
    return text, cpu, wall, rss


def tesseract(build, path):
    code, out, cpu, wall, rss = run_timed(["tesseract", path, "stdout", "-l", "chi_sim"])
    return (out.decode("utf-8", errors="replace") if code == 0 else ""), cpu, wall, rss


ENGINES = {"zennick-ocr": ours, "tesseract": tesseract}


def main():
    build = sys.argv[1]
    sets = [a.split("=", 1) for a in sys.argv[2:] if "=" in a]
    show_misses = "--misses" in sys.argv
    engines = os.environ.get("ENGINES", "zennick-ocr,tesseract").split(",")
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
        for name, docs_dir in sets:
            docs = [json.loads(l) for l in open(os.path.join(docs_dir, "manifest.jsonl"), encoding="utf-8")]
            for engine in engines:
                fields_ok = fields = docs_ok = 0
                cpu = wall = 0.0
                rss = 0
                misses = []
                for i, doc in enumerate(docs, 1):
                    text, c, w, r = ENGINES[engine](build, os.path.join(docs_dir, doc["file"]))
                    cpu, wall, rss = cpu + c, wall + w, max(rss, r)
                    matched = call("ocr_match_fields", {"ocrText": text, "typeId": type_ids[doc["type"]]})
                    first = {}
                    for m in matched["matches"]:
                        first.setdefault(m["fieldName"], m["matchedText"])
                    all_ok = True
                    for field, value in doc["fields"]:
                        ok = first.get(field) == value
                        fields += 1
                        fields_ok += ok
                        all_ok &= ok
                        if not ok:
                            misses.append(f"{doc['file']} {field}: want {value!r}, got {first.get(field)!r}")
                    docs_ok += all_ok
                    if i % 10 == 0:  # progress on long runs
                        print(f"  ... {name} {engine}: {i} images, fields {fields_ok}/{fields}, "
                              f"documents {docs_ok}/{i}, {cpu / i:.2f} s CPU per image",
                              file=sys.stderr, flush=True)
                n = len(docs)
                print(f"RESULT set={name} engine={engine} fields={fields_ok}/{fields} docs={docs_ok}/{n} "
                      f"cpu_s={cpu / n:.3f} wall_s={wall / n:.3f} rss_mib={rss / 1024:.1f}", flush=True)
                print(f"  {name} {engine}: field accuracy {fields_ok / fields:.4f}, all fields right in "
                      f"{docs_ok}/{n} documents, {cpu / n:.2f} s CPU and {wall / n:.2f} s wall per image, "
                      f"peak RSS {rss / 1024:.0f} MiB", flush=True)
                if show_misses:
                    print("\n".join("    " + m for m in misses), flush=True)
        ctl.stdin.close()
        ctl.wait()


if __name__ == "__main__":
    main()
