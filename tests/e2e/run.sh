#!/bin/sh
# Runs the end-to-end tests against a build folder: tests/e2e/run.sh <build dir> [test files...]
# Default: every flows/*.test.mjs. Without a display the tests run under Xvfb.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
[ $# -gt 0 ] && shift
if [ ! -x "$build/zennick" ]; then
  echo "e2e: $build/zennick not found (configure with -DZENNICK_BUILD_WINDOW=ON and build it)" >&2
  exit 1
fi
if ! command -v WebKitWebDriver >/dev/null 2>&1; then
  echo "e2e: WebKitWebDriver not found (Debian package webkit2gtk-driver)" >&2
  exit 1
fi
if [ ! -d "$here/node_modules/selenium-webdriver" ]; then
  (cd "$here" && npm ci --no-audit --no-fund)
fi
cd "$here"
if [ $# -eq 0 ]; then
  set -- flows/*.test.mjs
fi
export ZENNICK_BUILD_DIR="$build"
mkdir -p "$build/e2e-artifacts"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" node --test --test-concurrency=1 "$@"
fi
exec node --test --test-concurrency=1 "$@"
