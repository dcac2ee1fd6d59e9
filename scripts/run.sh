#!/usr/bin/env bash
# Installs the dependencies, builds, and starts Zennick. While the account service address is
# the built-in local one, the local stand-in account service is started beside the application
# (sign-in codes appear on this terminal as "code PHONE CODE").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" default
build="$root/build"

url=$(sed -n 's/^ZENNICK_ACCOUNT_BASE_URL:STRING=//p' "$build/CMakeCache.txt")
service_pid=""
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ "$url" = "http://127.0.0.1:18080" ] && [ -x "$build/zennick-account-service" ]; then
  echo "run: starting the local stand-in account service on 127.0.0.1:18080"
  # Its accounts live in ${XDG_DATA_HOME:-~/.local/share}/zennick-account-service/accounts.db.
  "$build/zennick-account-service" --listen 127.0.0.1:18080 &
  service_pid=$!
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting Zennick under xvfb-run (a virtual X display, nothing visible)"
  xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$build/zennick" "$@"
else
  "$build/zennick" "$@"
fi
