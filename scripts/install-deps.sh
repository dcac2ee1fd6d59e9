#!/usr/bin/env bash
# Installs every dependency of the project on Debian 12: the Debian packages listed in
# scripts/debian-packages.txt (only those missing) and the npm packages of the web interface,
# of the end-to-end tests and the text recognition models from their committed lock files.
# Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$root/scripts/debian-packages.txt" | grep -v '^$')
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all Debian packages present"
fi
if ! command -v npm >/dev/null 2>&1; then
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends npm
fi

# npm ci only when the lock file changed since the last install.
for dir in ui tests/e2e tools/ocr/models; do
  [ -f "$root/$dir/package-lock.json" ] || continue
  stamp="$root/$dir/node_modules/.install-stamp"
  sum=$(sha256sum "$root/$dir/package-lock.json" | cut -d' ' -f1)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ]; then
    echo "install-deps: $dir/node_modules up to date"
    continue
  fi
  echo "install-deps: npm ci in $dir"
  (cd "$root/$dir" && npm ci --no-audit --no-fund)
  echo "$sum" > "$stamp"
done
