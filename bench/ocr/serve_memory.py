#!/usr/bin/env python3
"""Peak memory of a kept recogniser (zennick-ocr --serve) over a run of images.

Sends every image of the given folders (at most --count of each, in name order) to one
`zennick-ocr --serve` process, as the core does, and prints the process's peak RSS (VmHWM) and
CPU time after all of them, and its RSS (VmRSS) between images; settings after --set go to the
recogniser, so that alternatives are measured on the same images in the same run:

usage: serve_memory.py BUILD_DIR DOC_DIR... [--count N] [--set NAME=VALUE]...
  SERVE set=SETTINGS images=N peak_rss_mib=P rss_between_mib=MAX cpu_s_per_image=C
"""
import glob
import os
import subprocess
import sys

TICK = os.sysconf("SC_CLK_TCK")


def status(pid, key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1]) / 1024
    return 0.0


def cpu(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def main():
    args = sys.argv[1:]
    count = 10**9
    settings = []
    dirs = []
    build = args.pop(0)
    while args:
        a = args.pop(0)
        if a == "--count":
            count = int(args.pop(0))
        elif a == "--set":
            settings.append(args.pop(0))
        else:
            dirs.append(a)
    images = []
    for d in dirs:
        images += sorted(p for p in glob.glob(os.path.join(d, "doc_*")))[:count]
    argv = [os.path.join(build, "zennick-ocr")]
    for s in settings:
        argv += ["--set", s]
    proc = subprocess.Popen(argv + ["--serve", "600"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    between = 0.0
    for path in images:
        request = path.encode()
        proc.stdin.write(str(len(request)).encode() + b"\n" + request)
        proc.stdin.flush()
        header = proc.stdout.readline().split()
        if len(header) != 2:
            raise SystemExit(f"no answer for {path}")
        proc.stdout.read(int(header[1]))
        if header[0] != b"ok":
            raise SystemExit(f"{path}: {header[0].decode()}")
        between = max(between, status(proc.pid, "VmRSS"))
    peak, spent = status(proc.pid, "VmHWM"), cpu(proc.pid)
    proc.stdin.close()
    proc.wait()
    print(f"SERVE set={' '.join(settings) or 'default'} images={len(images)} peak_rss_mib={peak:.1f} "
          f"rss_between_mib={between:.1f} cpu_s_per_image={spent / max(1, len(images)):.3f}", flush=True)


if __name__ == "__main__":
    main()
