#!/usr/bin/env python3
"""Text recognition on generated document sets, for zennick-ocr and the tesseract program.

For every image of each set, each engine runs once as its own process (one thread:
OMP_THREAD_LIMIT=1); its CPU time (user + system), wall-clock time and peak RSS are taken
from wait4. The recognised text goes through ocr_match_fields (zennickctl) with the
document's type; a field counts as correct when the first value proposed for it equals the
printed value exactly, a document when all its fields do.

usage: evaluate.py BUILD_DIR NAME=DOC_DIR... [--misses]

A document whose photo zennick-ocr warns about (a quality line) counts as warned; one with a
wrong field and no warning as silent wrong, the failure to eliminate. A set whose manifest
names a condition per image (the hard photos) is also reported per condition, as NAME/CONDITION.

MARKS="70 80 90" measures the marks on characters the recogniser was unsure of at each of these
thresholds (percent): the runs below it go with the text to ocr_match_fields, as the dialog
sends them, and each proposed value's characters are compared with the printed value's
(difflib): wrong characters marked, right characters marked (false marks), wrong fields with
at least one mark.
  MARKS set=NAME below=T wrong_marked=M/W right_marked=F/R wrong_fields_marked=K/N

Prints one summary line per set and engine, and the ratios of the two engines:
  RESULT set=NAME engine=ENGINE fields=C/T docs=C/T cpu_s=MEAN wall_s=MEAN rss_mib=MAX
         warned=N silent_wrong=N
  RATIO set=NAME cpu=OURS/TESSERACT rss=OURS/TESSERACT
"""
import difflib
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
    # The text ocr_recognize makes of the output: each line's text, in order; a last line
    # "quality TAB reason" is the warning that the photo does not read reliably.
    lines = out.decode("utf-8", errors="replace").splitlines() if code == 0 else []
    warning = next((l.split("\t")[1] for l in lines if l.startswith("quality\t")), None)
    rows = [l.split("\t") for l in lines if l.strip() and len(l.split("\t")) >= 6]
    text = "\n".join(r[0] for r in rows)
    # Each line's character probabilities (percent), when printed and one per character.
    percents = []
    for r in rows:
        p = [int(v) for v in r[6].split(",")] if len(r) == 7 and r[6] else []
        percents.append(p if len(p) == len(r[0]) else None)
    return text, cpu, wall, rss, warning, percents


def unsure_spans(text, percents, below):
    """The runs of characters below `below` percent of each line, as ocr_match_fields takes them."""
    spans = []
    for line, (chars, p) in enumerate(zip(text.split("\n"), percents)):
        if p is None:
            continue
        for i, (c, v) in enumerate(zip(chars, p)):
            if v >= below or c.isspace():
                continue
            if spans and spans[-1]["line"] == line and spans[-1]["start"] + spans[-1]["length"] == i:
                spans[-1]["length"] += 1
            else:
                spans.append({"line": line, "start": i, "length": 1})
    return spans


def wrong_characters(proposed, printed):
    """Indices of the proposed value's characters that the printed value does not have there."""
    wrong = set()
    for op, a1, a2, _, _ in difflib.SequenceMatcher(None, proposed, printed, autojunk=False).get_opcodes():
        if op in ("replace", "delete"):
            wrong.update(range(a1, a2))
    return wrong


def tesseract(build, path):
    code, out, cpu, wall, rss = run_timed(["tesseract", path, "stdout", "-l", "chi_sim"])
    return (out.decode("utf-8", errors="replace") if code == 0 else ""), cpu, wall, rss, None, None


ENGINES = {"zennick-ocr": ours, "tesseract": tesseract}


def main():
    build = sys.argv[1]
    sets = [a.split("=", 1) for a in sys.argv[2:] if "=" in a]
    show_misses = "--misses" in sys.argv
    engines = os.environ.get("ENGINES", "zennick-ocr,tesseract").split(",")
    thresholds = [int(t) for t in os.environ.get("MARKS", "").split()]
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
            # The engines take turns image by image, so that a change in the machine's load
            # during the run falls on both alike.
            def fresh():
                return {e: {"fields_ok": 0, "fields": 0, "docs_ok": 0, "docs": 0, "cpu": 0.0,
                            "wall": 0.0, "rss": 0, "misses": [], "warned": 0, "silent_wrong": 0}
                        for e in engines}
            # Hard photos name their condition: each condition is reported on its own as well.
            groups = {name: fresh()}
            for doc in docs:
                if "condition" in doc:
                    groups.setdefault(f"{name}/{doc['condition']}", fresh())
            tally = groups[name]
            marks = {t: {"wrong": 0, "wrong_marked": 0, "right": 0, "right_marked": 0,
                         "wrong_fields": 0, "wrong_fields_marked": 0} for t in thresholds}
            for i, doc in enumerate(docs, 1):
                for engine in engines:
                    text, c, w, r, warning, percents = ENGINES[engine](build, os.path.join(docs_dir, doc["file"]))
                    matched = call("ocr_match_fields", {"ocrText": text, "typeId": type_ids[doc["type"]]})
                    first = {}
                    for m in matched["matches"]:
                        first.setdefault(m["fieldName"], m["matchedText"])
                    kept = [groups[name][engine]]
                    if "condition" in doc:
                        kept.append(groups[f"{name}/{doc['condition']}"][engine])
                    for t in kept:
                        t["cpu"], t["wall"], t["rss"] = t["cpu"] + c, t["wall"] + w, max(t["rss"], r)
                        all_ok = True
                        for field, value in doc["fields"]:
                            ok = first.get(field) == value
                            t["fields"] += 1
                            t["fields_ok"] += ok
                            all_ok &= ok
                            if not ok and t is kept[0]:
                                t["misses"].append(f"{doc['file']} {field}: want {value!r}, got {first.get(field)!r}")
                        t["docs"] += 1
                        t["docs_ok"] += all_ok
                        t["warned"] += warning is not None
                        t["silent_wrong"] += not all_ok and warning is None
                        if warning and t is kept[0]:
                            t["misses"].append(f"{doc['file']} warned: {warning}")
                    t = tally[engine]
                    for below in thresholds if percents is not None else []:
                        args = {"ocrText": text, "typeId": type_ids[doc["type"]],
                                "uncertain": unsure_spans(text, percents, below)}
                        proposed = {}
                        for m in call("ocr_match_fields", args)["matches"]:
                            proposed.setdefault(m["fieldName"], m)
                        k = marks[below]
                        for field, value in doc["fields"]:
                            m = proposed.get(field)
                            if m is None:
                                continue
                            marked = {s["start"] + j for s in m.get("uncertain") or [] for j in range(s["length"])}
                            wrong = wrong_characters(m["matchedText"], value)
                            right = set(range(len(m["matchedText"]))) - wrong
                            k["wrong"] += len(wrong)
                            k["wrong_marked"] += len(wrong & marked)
                            k["right"] += len(right)
                            k["right_marked"] += len(right & marked)
                            if m["matchedText"] != value:
                                k["wrong_fields"] += 1
                                k["wrong_fields_marked"] += bool(marked)
                    if i % 10 == 0:  # progress on long runs
                        print(f"  ... {name} {engine}: {i} images, fields {t['fields_ok']}/{t['fields']}, "
                              f"documents {t['docs_ok']}/{i}, {t['cpu'] / i:.2f} s CPU per image",
                              file=sys.stderr, flush=True)
            for group, group_tally in groups.items():
                for engine in engines:
                    t = group_tally[engine]
                    n = max(1, t["docs"])
                    print(f"RESULT set={group} engine={engine} fields={t['fields_ok']}/{t['fields']} "
                          f"docs={t['docs_ok']}/{t['docs']} cpu_s={t['cpu'] / n:.3f} "
                          f"wall_s={t['wall'] / n:.3f} rss_mib={t['rss'] / 1024:.1f} "
                          f"warned={t['warned']} silent_wrong={t['silent_wrong']}", flush=True)
                    if group != name:
                        continue
                    print(f"  {name} {engine}: field accuracy {t['fields_ok'] / max(1, t['fields']):.4f}, "
                          f"all fields right in {t['docs_ok']}/{t['docs']} documents, "
                          f"{t['cpu'] / n:.2f} s CPU and {t['wall'] / n:.2f} s wall per image, "
                          f"peak RSS {t['rss'] / 1024:.0f} MiB", flush=True)
                    if show_misses:
                        print("\n".join("    " + m for m in t["misses"]), flush=True)
            for below, k in marks.items():
                print(f"MARKS set={name} below={below} wrong_marked={k['wrong_marked']}/{k['wrong']} "
                      f"right_marked={k['right_marked']}/{k['right']} "
                      f"wrong_fields_marked={k['wrong_fields_marked']}/{k['wrong_fields']}", flush=True)
            if "zennick-ocr" in tally and "tesseract" in tally:
                ours_t, base = tally["zennick-ocr"], tally["tesseract"]
                print(f"RATIO set={name} cpu={ours_t['cpu'] / base['cpu']:.2f} "
                      f"rss={ours_t['rss'] / base['rss']:.2f} (zennick-ocr / tesseract, same run)",
                      flush=True)
        ctl.stdin.close()
        ctl.wait()


if __name__ == "__main__":
    main()
