#!/usr/bin/env bash
# Builds and runs every test suite: the C++ suites (default build and AddressSanitizer +
# UndefinedBehaviorSanitizer build), the fuzz corpora as regression tests, the web interface's
# component tests and the end-to-end tests of the real window under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"

step() { printf '\n==== %s ====\n' "$*"; }

step "default build"
"$root/scripts/build.sh" default

step "dependency check: everything used comes from the set-up's package list"
/usr/bin/python3 "$root/scripts/check-deps.py" "$root/build"

step "C++ suites (default build)"
ctest --preset default -j2 --label-exclude e2e

step "web interface component tests"
(cd ui && npm test)

if [ -x tests/e2e/run.sh ]; then
  step "end-to-end tests of the real window"
  tests/e2e/run.sh "$root/build"
fi

step "Debian packages: build, lint, install, use, remove"
"$root/scripts/package.sh" "$root/build"
if [ "$(id -u)" -eq 0 ]; then
  tests/package/run.sh "$root/build"
else
  echo "installing the packages needs root: skipped (CI runs as root)"
fi

step "C++ suites under AddressSanitizer + UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" asan
ctest --preset asan -j2 --label-exclude e2e

if [ -x fuzz/replay.sh ]; then
  step "fuzz corpora replayed as regression tests"
  fuzz/replay.sh
fi
step "all test suites passed"
