#!/usr/bin/env python3
"""The layer check passes on this source tree and reports includes that reach up or sideways."""
import importlib.util
import pathlib
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parents[2]
source = importlib.util.spec_from_file_location("check_layers", root / "scripts/check-layers.py")
check_layers = importlib.util.module_from_spec(source)
source.loader.exec_module(check_layers)

failures = []
if check_layers.violations(root / "src"):
    failures.append("the source tree itself has includes that reach up: run scripts/check-layers.py")

# (file, its text, the report expected or None)
CASES = [
    ("db/a.cpp", '#include "util/ids.hpp"\n#include "db/b.hpp"\n', None),
    ("crypto/k.cpp", '#include "app/build_config.hpp"\n', "src/crypto/k.cpp: includes app/"),
    ("db/r.hpp", '#  include "ocr/x.hpp"\n', "src/db/r.hpp: includes ocr/"),
    ("shell/w.cpp", '#include "commands/c.hpp"\n#include <gtk/gtk.h>\n', None),
    ("widgets/w.cpp", "", "widgets/: not given a layer"),
]
for path, text, expected in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "src"
        (src / path).parent.mkdir(parents=True)
        (src / path).write_text(text)
        found = check_layers.violations(src)
        if expected is None and found:
            failures.append(f"{path}: unexpected {found}")
        if expected is not None and not any(line.startswith(expected) for line in found):
            failures.append(f"{path}: expected a report starting {expected!r}, got {found}")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
