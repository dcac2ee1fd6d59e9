#!/usr/bin/python3
"""Proves that the build, the tests and the built programs use only what the set-up installs.

A package installed by hand on a developer's or CI's machine hides a missing line in
scripts/debian-packages.txt: everything builds there and fails on a new machine. This check
finds the Debian package that owns every file a build used or its programs load, and fails when
that package is not in the closure of the package list under Depends and Pre-Depends only
(Recommends and Suggests are not installed by scripts/install-deps.sh), nor part of Debian's
base system (Essential or Priority: required).

What it looks at, in a configured and built tree:
  - headers the compiler read (ninja's dependency records),
  - libraries, programs and paths CMake found (CMakeCache.txt),
  - shared libraries every built program and library loads (ldd),
  - the Python interpreter and modules the build runs (imports of the build's Python scripts),
  - programs the build and the tests run (PROGRAMS below),
  - the font files the exports and the generated test documents use.

Usage: check-deps.py BUILD_DIR [--packages FILE]
"""

import argparse
import ast
import glob
import os
import re
import shutil
import subprocess
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DPKG_STATUS = "/var/lib/dpkg/status"
DPKG_INFO = "/var/lib/dpkg/info"

# Programs the build, the tests, the benchmarks and the packaging run by name (not found by
# CMake, so not in its cache).
PROGRAMS = [
    "cmake", "ninja", "pkg-config", "c++", "cc", "clang++", "git", "node", "npm",
    "glib-compile-resources", "xvfb-run", "Xvfb", "xauth", "WebKitWebDriver", "xclip",
    "pdftotext", "pdffonts", "pdfinfo", "tesseract", "openssl", "sqlite3", "hyperfine",
    "dpkg-deb", "lintian", "desktop-file-validate", "appstreamcli", "rsvg-convert",
    "bwrap", "xdg-dbus-proxy", "fc-match",
]

# Python scripts the build runs, with the interpreter CMake chose for them.
BUILD_PYTHON_SCRIPTS = ["tools/ocr/models/prepare_models.py"]

# Where the fonts are named: literal font file paths, and font families drawn through the
# desktop's fontconfig (resolved with fc-match).
FONT_FILE_SOURCES = ["src/export/document_fonts.cpp"]
FONT_FAMILY_SOURCES = {"tools/ocr/docgen_main.cpp": r"kFontFamilies\[\]\s*=\s*\{([^}]*)\}"}


def parse_package_list(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.append(line)
    return names


def read_dpkg_status():
    """Installed packages: name -> {depends: [[alternatives]], provides: [...], base: bool}."""
    packages = {}
    with open(DPKG_STATUS, encoding="utf-8", errors="replace") as f:
        blocks = f.read().split("\n\n")
    for block in blocks:
        fields = {}
        key = None
        for line in block.splitlines():
            if line.startswith((" ", "\t")) and key:
                fields[key] += " " + line.strip()
            elif ":" in line:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        name = fields.get("Package")
        if not name or "install ok installed" not in fields.get("Status", ""):
            continue
        depends = []
        for field in ("Pre-Depends", "Depends"):
            for group in filter(None, (g.strip() for g in fields.get(field, "").split(","))):
                depends.append([strip_relation(alt) for alt in group.split("|")])
        provides = [strip_relation(p) for p in fields.get("Provides", "").split(",") if p.strip()]
        base = fields.get("Essential") == "yes" or fields.get("Priority") == "required"
        packages[name] = {"depends": depends, "provides": provides, "base": base}
    return packages


def strip_relation(text):
    """'libfoo1:any (>= 1.2)' -> 'libfoo1'."""
    return re.split(r"[\s(:\[]", text.strip(), maxsplit=1)[0]


def closure(listed, installed):
    """Packages a new machine gets from the list: listed ones, their Depends and Pre-Depends
    (an alternative group brings its first installable member unless one is already in), and
    the base system."""
    providers = defaultdict(list)
    for name, info in installed.items():
        for virtual in info["provides"]:
            providers[virtual].append(name)

    def real(name):
        if name in installed:
            return name
        options = providers.get(name, [])
        return options[0] if options else None

    have = {name for name, info in installed.items() if info["base"]}
    have_or_virtual = set(have)
    for name in have:
        have_or_virtual.update(installed[name]["provides"])
    pending = list(listed)
    groups = []
    while True:
        while pending:
            name = pending.pop()
            pkg = real(name)
            if pkg is None or pkg in have:
                continue
            have.add(pkg)
            have_or_virtual.update([pkg, name, *installed[pkg]["provides"]])
            for group in installed[pkg]["depends"]:
                (pending.append(group[0]) if len(group) == 1 else groups.append(group))
        # Alternatives only once the plain dependencies are in, as apt does: a group already
        # met stays met; otherwise its first installed member comes in.
        groups = [g for g in groups if not any(alt in have_or_virtual for alt in g)]
        if not groups:
            break
        group = groups.pop(0)
        chosen = next((alt for alt in group if real(alt) is not None), None)
        if chosen is not None:
            pending.append(chosen)
    return have


def read_owners():
    """Every file dpkg knows -> the package that installed it."""
    owners = {}
    for path in glob.glob(os.path.join(DPKG_INFO, "*.list")):
        package = os.path.basename(path)[: -len(".list")].split(":", 1)[0]
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                owners.setdefault(line.rstrip("\n"), package)
    return owners


def owner_of(path, owners):
    """The package owning `path`, trying the path as named, each link it goes through and its
    /usr-merged twin (Debian 12 lists some files under /lib, others under /usr/lib)."""
    candidates = [path]
    seen = set()
    current = path
    for _ in range(16):
        if not os.path.islink(current) or current in seen:
            break
        seen.add(current)
        target = os.readlink(current)
        current = os.path.normpath(os.path.join(os.path.dirname(current), target))
        candidates.append(current)
    candidates.append(os.path.realpath(path))
    expanded = []
    for c in candidates:
        expanded.append(c)
        if c.startswith("/usr/"):
            expanded.append(c[len("/usr"):])
        elif c.startswith(("/lib", "/bin", "/sbin")):
            expanded.append("/usr" + c)
        # A file in a symlinked folder (e.g. /usr/include/x86_64-linux-gnu/c++ -> ...).
        real_dir = os.path.realpath(os.path.dirname(c))
        expanded.append(os.path.join(real_dir, os.path.basename(c)))
    for c in expanded:
        if c in owners:
            return owners[c]
    return None


class Uses:
    """Files used, each with the first reason seen."""

    def __init__(self):
        self.reasons = {}
        self.counts = defaultdict(int)

    def add(self, path, kind, reason):
        if not path or not os.path.isabs(path):
            return
        path = os.path.normpath(path)
        if path.startswith(ROOT + os.sep) or path.startswith("/proc/"):
            return
        if path not in self.reasons:
            self.reasons[path] = (kind, reason)
            self.counts[kind] += 1


def collect_headers(build, uses):
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True,
                         check=True).stdout
    target = None
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            target = line.split(":", 1)[0]
            continue
        path = line.strip()
        if os.path.isabs(path):
            uses.add(path, "header", target)


def collect_cmake_cache(build, uses):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"^([A-Za-z0-9_.+-]+):(FILEPATH|PATH|STRING|INTERNAL)=(.*)$", line.strip())
            if not m:
                continue
            name, _, value = m.groups()
            if name.startswith("CMAKE_") and name not in ("CMAKE_CXX_COMPILER", "CMAKE_C_COMPILER",
                                                          "CMAKE_MAKE_PROGRAM", "CMAKE_AR",
                                                          "CMAKE_LINKER", "CMAKE_RANLIB"):
                continue
            for item in value.split(";"):
                item = item.strip()
                if item.startswith("-L") or item.startswith("-I"):
                    item = item[2:]
                if item.startswith("/") and not item.startswith(("/tmp", "/work", "/root", "/home")) \
                        and os.path.isfile(item):
                    uses.add(item, "cmake", name)
                elif item.startswith(("/root", "/home", "/opt", "/usr/local")) and os.path.isfile(item):
                    # Found outside Debian's folders: a hand-installed copy.
                    uses.add(item, "cmake", name)


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def collect_libraries(build, uses):
    binaries = []
    for dirpath, dirnames, filenames in os.walk(build):
        dirnames[:] = [d for d in dirnames if d not in ("CMakeFiles", "node_modules", "_CPack_Packages")]
        for name in filenames:
            path = os.path.join(dirpath, name)
            if (os.access(path, os.X_OK) or name.endswith(".so")) and not os.path.islink(path) \
                    and is_elf(path):
                binaries.append(path)
    for binary in binaries:
        out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.search(r"=>\s*(/\S+)", line) or re.match(r"^\s*(/\S+)", line)
            if m:
                uses.add(m.group(1), "library", os.path.relpath(binary, build))
            elif "not found" in line:
                uses.add("/missing/" + line.split()[0], "library", os.path.relpath(binary, build))
    return len(binaries)


def collect_python(build, uses):
    python = "/usr/bin/python3"
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        m = re.search(r"^ZENNICK_SYSTEM_PYTHON:FILEPATH=(.*)$", f.read(), re.M)
        if m:
            python = m.group(1)
    uses.add(os.path.realpath(python), "python", "interpreter of the build's scripts")
    for script in BUILD_PYTHON_SCRIPTS:
        with open(os.path.join(ROOT, script), encoding="utf-8") as f:
            tree = ast.parse(f.read())
        modules = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.Import):
                modules.update(a.name.split(".")[0] for a in node.names)
            elif isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
                modules.add(node.module.split(".")[0])
        probe = ("import importlib, sys\n"
                 "for name in sys.argv[1:]:\n"
                 "    m = importlib.import_module(name)\n"
                 "    print(name, getattr(m, '__file__', None) or '')\n")
        out = subprocess.run([python, "-c", probe, *sorted(modules)], capture_output=True,
                             text=True)
        if out.returncode != 0:
            uses.add("/missing/python-module", "python", f"{script}: {out.stderr.strip()[-200:]}")
            continue
        for line in out.stdout.splitlines():
            name, _, path = line.partition(" ")
            if path:  # built-in modules have no file
                uses.add(path, "python", f"{script} imports {name}")


def collect_programs(uses):
    for program in PROGRAMS:
        path = shutil.which(program, path="/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin")
        uses.add(path or f"/missing/{program}", "program", program)


def collect_fonts(uses):
    for source in FONT_FILE_SOURCES:
        with open(os.path.join(ROOT, source), encoding="utf-8") as f:
            for path in re.findall(r'"(/usr/share/fonts/[^"]+)"', f.read()):
                uses.add(path if os.path.exists(path) else "/missing" + path, "font", source)
    for source, pattern in FONT_FAMILY_SOURCES.items():
        with open(os.path.join(ROOT, source), encoding="utf-8") as f:
            m = re.search(pattern, f.read(), re.S)
        families = re.findall(r'"([^"]+)"', m.group(1)) if m else []
        if not families:
            uses.add("/missing/font-family-list", "font", source)
        for family in families:
            out = subprocess.run(["fc-match", "-f", "%{family}\t%{file}", family],
                                 capture_output=True, text=True).stdout
            found, _, path = out.partition("\t")
            if family not in found.split(","):
                uses.add(f"/missing/font {family}", "font", source)
            else:
                uses.add(path, "font", f"{source}: {family}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="a configured and built CMake tree")
    parser.add_argument("--packages", default=os.path.join(ROOT, "scripts/debian-packages.txt"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    listed = parse_package_list(args.packages)
    installed = read_dpkg_status()
    have = closure(listed, installed)
    owners = read_owners()

    uses = Uses()
    collect_headers(build, uses)
    collect_cmake_cache(build, uses)
    binaries = collect_libraries(build, uses)
    collect_python(build, uses)
    collect_programs(uses)
    collect_fonts(uses)

    problems = defaultdict(list)  # package -> [(path, kind, reason)]
    used_packages = set()
    for path, (kind, reason) in sorted(uses.reasons.items()):
        if path.startswith("/missing/"):
            problems["(not installed)"].append((path[len("/missing/"):], kind, reason))
            continue
        package = owner_of(path, owners)
        if package is None:
            problems["(no Debian package)"].append((path, kind, reason))
            continue
        used_packages.add(package)
        if package not in have:
            problems[package].append((path, kind, reason))

    labels = {"header": "headers", "cmake": "files CMake found", "library": "shared libraries",
              "python": "Python files", "program": "programs", "font": "font files"}
    counts = ", ".join(f"{uses.counts[k]} {label}" for k, label in labels.items())
    print(f"check-deps: {counts} ({binaries} built programs and libraries read with ldd)")
    print(f"check-deps: they come from {len(used_packages)} Debian packages; "
          f"{len(listed)} listed in {os.path.relpath(args.packages, ROOT)} bring {len(have)} "
          "with Depends, Pre-Depends and the base system")
    if not problems:
        print("check-deps: every package used is installed by the set-up")
        return 0
    for package, files in sorted(problems.items()):
        path, kind, reason = files[0]
        more = f" (and {len(files) - 1} more files)" if len(files) > 1 else ""
        print(f"check-deps: MISSING {package}: {kind} {path} used by {reason}{more}")
    print("check-deps: add each package above to scripts/debian-packages.txt "
          "(a package installed by hand hides it from CI)")
    return 1


if __name__ == "__main__":
    sys.exit(main())
