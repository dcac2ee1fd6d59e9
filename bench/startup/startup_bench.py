#!/usr/bin/env python3
"""Start-up benchmark of the window: zennick against a bare WebKitGTK window, same run.

For each program, several launches (interleaved, so both see the same machine load):
  - time from exec to first paint: the program prints "first-paint <CLOCK_MONOTONIC µs>" two
    animation frames after its page's load event; this script takes the clock just before exec;
  - idle memory after the page painted and the process tree sat idle a few seconds: RSS and PSS
    summed over the whole tree (the program, WebKitNetworkProcess, WebKitWebProcess and the
    sandbox's bubblewrap processes) from /proc/<pid>/smaps_rollup. USS (pages private to each
    process) is reported too. PSS splits shared pages with every process mapping them: another
    WebKit program running on the machine meanwhile lowers it; read it on a quiet machine.
Medians are reported with the ratios zennick / bare. Runs under xvfb-run when DISPLAY is unset.

usage: bench/startup/startup_bench.py <build dir> [--runs 7] [--idle 3] [--json FILE]
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def children_tree(pid):
    """pid and all its descendants."""
    seen, todo = [], [pid]
    while todo:
        p = todo.pop()
        seen.append(p)
        try:
            for tid in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{tid}/children") as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return seen


def memory_kib(pids):
    """RSS, PSS and USS (private pages) summed over pids, in KiB."""
    rss = pss = uss = 0
    names = []
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    key, _, rest = line.partition(":")
                    if key == "Rss":
                        rss += int(rest.split()[0])
                    elif key == "Pss":
                        pss += int(rest.split()[0])
                    elif key in ("Private_Clean", "Private_Dirty"):
                        uss += int(rest.split()[0])
            with open(f"/proc/{p}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return rss, pss, uss, names


def start(cmd, env, timeout=60):
    """Launches cmd; returns (process, ms from exec to first paint)."""
    t0 = time.monotonic_ns() // 1000
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True, text=True)
    deadline = time.monotonic() + timeout
    line = ""
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line or line.startswith("first-paint "):
            break
    if not line.startswith("first-paint "):
        stop(proc)
        raise RuntimeError(f"{cmd[0]} reported no first paint (exit {proc.poll()})")
    return proc, (int(line.split()[1]) - t0) / 1000.0


def stop(proc):
    tree = children_tree(proc.pid)
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    for p in tree[1:]:  # sandboxed helpers may sit in other sessions
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass


def fresh_env(root):
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                     ("XDG_CONFIG_HOME", "config")):
        path = os.path.join(root, sub)
        os.makedirs(path, exist_ok=True)
        env[key] = path
    return env


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--idle", type=float, default=3.0)
    ap.add_argument("--json")
    a = ap.parse_args()

    if not os.environ.get("DISPLAY"):
        xvfb = shutil.which("xvfb-run")
        if not xvfb:
            sys.exit("no DISPLAY and no xvfb-run")
        os.execv(xvfb, [xvfb, "-a", "-s", "-screen 0 1280x800x24 -noreset", sys.executable,
                        os.path.abspath(__file__), *sys.argv[1:]])

    build = os.path.abspath(a.build_dir)
    programs = {
        "bare": [os.path.join(build, "zennick-bare-webview")],
        "zennick": [os.path.join(build, "zennick"), "--bench-first-paint"],
    }
    for cmd in programs.values():
        if not os.access(cmd[0], os.X_OK):
            sys.exit(f"{cmd[0]} not found: build the zennick and zennick-bare-webview targets")

    root = tempfile.mkdtemp(prefix="zennick-startup-bench-")
    results = {name: [] for name in programs}
    try:
        envs = {name: fresh_env(os.path.join(root, name)) for name in programs}
        # One unmeasured launch each: creates the database and warms the file cache.
        for name, cmd in programs.items():
            stop(start(cmd, envs[name])[0])
        # Launches alternate between the programs, each alone on the display, so both see
        # the same machine load; memory is read while the program is the only one of the two.
        for i in range(a.runs):
            order = list(programs) if i % 2 == 0 else list(reversed(programs))
            for name in order:
                proc, paint = start(programs[name], envs[name])
                try:
                    time.sleep(a.idle)
                    rss, pss, uss, names = memory_kib(children_tree(proc.pid))
                finally:
                    stop(proc)
                results[name].append({"first_paint_ms": paint, "rss_kib": rss, "pss_kib": pss,
                                      "uss_kib": uss, "processes": names})
                print(f"run {i + 1} {name:8s} first paint {paint:7.1f} ms  "
                      f"RSS {rss / 1024:6.1f} MiB  PSS {pss / 1024:6.1f} MiB  "
                      f"USS {uss / 1024:6.1f} MiB  ({len(names)} processes)", flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    med = {name: {k: statistics.median(r[k] for r in runs)
                  for k in ("first_paint_ms", "rss_kib", "pss_kib", "uss_kib")}
           for name, runs in results.items()}
    ratio = {k: med["zennick"][k] / med["bare"][k] for k in med["bare"]}
    print()
    print(f"median of {a.runs} runs        bare     zennick   ratio")
    print(f"exec -> first paint (ms)  {med['bare']['first_paint_ms']:8.1f}  "
          f"{med['zennick']['first_paint_ms']:8.1f}   {ratio['first_paint_ms']:.3f}  (goal <= 1.20)")
    print(f"idle RSS, tree (MiB)      {med['bare']['rss_kib'] / 1024:8.1f}  "
          f"{med['zennick']['rss_kib'] / 1024:8.1f}   {ratio['rss_kib']:.3f}  (goal <= 1.15)")
    print(f"idle PSS, tree (MiB)      {med['bare']['pss_kib'] / 1024:8.1f}  "
          f"{med['zennick']['pss_kib'] / 1024:8.1f}   {ratio['pss_kib']:.3f}  (goal <= 1.15)")
    print(f"idle USS, tree (MiB)      {med['bare']['uss_kib'] / 1024:8.1f}  "
          f"{med['zennick']['uss_kib'] / 1024:8.1f}   {ratio['uss_kib']:.3f}  (goal <= 1.15)")
    if a.json:
        with open(a.json, "w") as f:
            json.dump({"runs": results, "median": med, "ratio": ratio}, f, indent=2)


if __name__ == "__main__":
    main()
