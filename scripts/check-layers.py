#!/usr/bin/env python3
"""Checks that every folder of src/ includes only folders of lower layers.

Usage: check-layers.py [source root]. Prints one line per include that reaches up or sideways
and exits 1 when there is any; a folder missing from LAYERS is an error too, so a new folder
has to be given its place.
"""
import pathlib
import re
import sys

# Lower number = lower layer. A folder may include its own headers and those of any folder
# with a lower number; folders on the same number do not know each other.
LAYERS = {
    "util": 0,
    "models": 1,
    "db": 2,
    "auth": 2,
    "ocr": 2,
    "export": 2,
    "crypto": 3,   # the data key is kept in the settings table
    "images": 4,   # sealed picture files: crypto and the picture rows
    "backup": 5,   # snapshots and restores of rows and pictures
    "services": 6,  # the rules of each record family
    "commands": 7,
    "app": 8,
    "shell": 9,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)


def violations(src: pathlib.Path):
    found = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in LAYERS:
            found.append(f"{folder.name}/: not given a layer in scripts/check-layers.py")
            continue
        rank = LAYERS[folder.name]
        for file in sorted(folder.rglob("*")):
            if file.suffix not in (".hpp", ".cpp", ".h", ".in"):
                continue
            for target in INCLUDE.findall(file.read_text(encoding="utf-8")):
                if target == folder.name or target not in LAYERS:
                    continue
                if LAYERS[target] >= rank:
                    found.append(f"{file.relative_to(src.parent)}: includes {target}/, "
                                 f"which is not below {folder.name}/")
    return found


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    found = violations(root / "src")
    for line in found:
        print(line)
    if found:
        return 1
    print("check-layers: every include in src/ reaches only lower layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
