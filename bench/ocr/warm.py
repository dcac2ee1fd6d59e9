#!/usr/bin/env python3
"""Whole recognition requests (core -> recogniser -> result) against the tesseract program.

For every image of the given sets, in turn: the `tesseract` program (-l chi_sim, one thread) as
a process of its own; the same image as the first request of a fresh core (zennickctl, which
starts its recogniser for it); and as a request to a core that has kept its recogniser running
(warm). CPU time is user + system of the core and its recogniser together, read from
/proc (warm, first) or wait4 (tesseract, first); peak RSS is the recogniser's (VmHWM) and
tesseract's. Prints the CPU named by lscpu, the means and the same-run ratios.

usage: warm.py BUILD_DIR DOC_DIR... [--count N]
"""
import glob
import json
import os
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")
ENV = dict(os.environ, OMP_THREAD_LIMIT="1")


def proc_cpu(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def peak_rss_mib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM"):
            return int(line.split()[1]) / 1024
    return 0.0


def children(pid):
    out = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            out += [int(c) for c in open(f"/proc/{pid}/task/{task}/children").read().split()]
        except OSError:
            pass
    return out


class Core:
    """A zennickctl session; `request` returns the CPU the core and its recogniser spent."""

    def __init__(self, build, data):
        self.proc = subprocess.Popen([os.path.join(build, "zennickctl"), "--data-dir", data],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     encoding="utf-8", env=ENV)
        self.recogniser = None

    def cpu(self):
        total = proc_cpu(self.proc.pid)
        if self.recogniser:
            total += proc_cpu(self.recogniser)
        return total

    def request(self, image):
        before = self.cpu()
        self.proc.stdin.write(json.dumps({"command": "ocr_recognize",
                                          "args": {"imagePath": image}}) + "\n")
        self.proc.stdin.flush()
        reply = json.loads(self.proc.stdout.readline())
        if "error" in reply:
            raise SystemExit(f"ocr_recognize failed on {image}: {reply['error']}")
        if self.recogniser is None:
            kids = children(self.proc.pid)
            self.recogniser = kids[0] if kids else None
            before = 0.0  # the first request: everything since the core started
        return self.cpu() - before

    def close(self):
        """Ends the session; returns the recogniser's peak RSS."""
        rss = peak_rss_mib(self.recogniser) if self.recogniser else 0.0
        self.proc.stdin.close()
        os.wait4(self.proc.pid, 0)
        return rss


def first_request(build, image):
    """CPU of a fresh core answering one request (its recogniser started for it), whole."""
    with tempfile.TemporaryDirectory() as data:
        proc = subprocess.Popen([os.path.join(build, "zennickctl"), "--data-dir", data],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                encoding="utf-8", env=ENV)
        proc.stdin.write(json.dumps({"command": "ocr_recognize",
                                     "args": {"imagePath": image}}) + "\n")
        proc.stdin.close()
        proc.stdout.read()
        # The core reaps its recogniser as it ends, so wait4 counts the recogniser's time too.
        _, _, usage = os.wait4(proc.pid, 0)
        return usage.ru_utime + usage.ru_stime


def tesseract(image):
    proc = subprocess.Popen(["tesseract", image, "stdout", "-l", "chi_sim"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV)
    _, _, usage = os.wait4(proc.pid, 0)
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    build = sys.argv[1]
    count = int(sys.argv[sys.argv.index("--count") + 1]) if "--count" in sys.argv else 10**9
    dirs = [a for a in sys.argv[2:] if os.path.isdir(a)]
    images = []
    for d in dirs:
        images += sorted(p for p in glob.glob(os.path.join(d, "doc_*.*")))[:count]
    cpu_name = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
    model = next((l.split(":", 1)[1].strip() for l in cpu_name.splitlines()
                  if l.startswith("Model name")), "unknown")
    print(f"CPU: {model}, {os.cpu_count()} cores; {len(images)} images")
    with tempfile.TemporaryDirectory() as data:
        core = Core(build, data)
        warm, first, tess, tess_rss = [], [], [], 0.0
        for i, image in enumerate(images):
            t, r = tesseract(image)
            tess.append(t)
            tess_rss = max(tess_rss, r)
            first.append(first_request(build, image))
            cpu = core.request(image)
            if i > 0:  # the core's first request started its recogniser
                warm.append(cpu)
        rss = core.close()
    mean = lambda v: sum(v) / len(v)
    print(f"tesseract      cpu/image {mean(tess):.3f} s  peak rss {tess_rss:.0f} MiB")
    print(f"first request  cpu/image {mean(first):.3f} s  ({mean(first) / mean(tess):.2f}x)")
    print(f"warm request   cpu/image {mean(warm):.3f} s  ({mean(warm) / mean(tess):.2f}x)  "
          f"recogniser peak rss {rss:.0f} MiB ({rss / tess_rss:.2f}x)")


if __name__ == "__main__":
    main()
