#!/usr/bin/env bash
# Installs the built Debian packages on this machine and checks the installed program works
# without the build folder: versions, a command session, recognition with the installed
# recogniser, sign-in against the installed account service, the window's first page under
# Xvfb; then removes the packages and checks that user data is left alone. Needs root.
# Usage: tests/package/run.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
app_deb="$build/zennick_${version}_${arch}.deb"
svc_deb="$build/zennick-account-service_${version}_${arch}.deb"
work=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }
step() { echo "package test: $*"; }

step "lint"
lintian --fail-on error \
  "$app_deb" "$svc_deb"
desktop-file-validate "$root/packaging/com.zennick.app.desktop"
appstreamcli validate --no-net "$build/packaging/com.zennick.app.metainfo.xml"

step "account service unit hardening"
exposure=$(systemd-analyze security --offline=yes "$root/packaging/zennick-account-service.service" |
  sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e + 0 <= 2.0) }' ||
  fail "account service unit: exposure ${exposure:-unknown} over 2.0 (systemd-analyze security)"

step "runtime modules no library links to"
# gdk-pixbuf loads its WebP module by name at run time, so dpkg-shlibdeps cannot find it.
dpkg-deb -f "$app_deb" Depends | tr ',' '\n' | grep -qx ' *webp-pixbuf-loader' ||
  fail "the app package does not depend on webp-pixbuf-loader (WebP pictures would not decode)"

step "install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$app_deb" "$svc_deb" >/dev/null
for f in /usr/bin/zennick /usr/bin/zennickctl /usr/libexec/zennick/zennick-ocr \
  /usr/libexec/zennick/zennick-picture \
  /usr/share/applications/com.zennick.app.desktop /usr/share/metainfo/com.zennick.app.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/com.zennick.app.svg \
  /usr/share/icons/hicolor/48x48/apps/com.zennick.app.png /usr/share/man/man1/zennickctl.1.gz \
  /lib/systemd/system/zennick-account-service.service; do
  [ -e "$f" ] || fail "$f not installed"
done

step "versions"
[ "$(/usr/bin/zennickctl --version)" = "zennickctl $version" ] || fail "zennickctl --version"
[ "$(/usr/bin/zennick --version)" = "zennick $version" ] || fail "zennick --version"

# The user's data, made by the installed program; it must survive removal of the packages.
export HOME="$work/home"
mkdir -p "$HOME"
data="$work/home/.local/share/com.zennick.app"
ctl() { /usr/bin/zennickctl --desktop-dir "$work/desktop" "$@"; }

step "installed account service and sign-in"
/usr/libexec/zennick-account-service/zennick-account-service --listen 127.0.0.1:0 \
  --db "$work/accounts.db" > "$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 100); do grep -q '^listening ' "$work/service.out" && break; sleep 0.1; done
url=$(sed -n 's/^listening //p' "$work/service.out")
[ -n "$url" ] || fail "account service did not start: $(cat "$work/service.out")"
ctl --account-url "$url" <<< '{"command":"request_code","args":{"phone":"13800138000"}}' > "$work/request.out"
grep -q '"ok"' "$work/request.out" || fail "request_code: $(cat "$work/request.out")"
code=$(sed -n 's/^code 13800138000 //p' "$work/service.out" | tail -1)
[ -n "$code" ] || fail "no code issued"
ctl --account-url "$url" <<< "{\"command\":\"login\",\"args\":{\"phone\":\"13800138000\",\"code\":\"$code\"}}" > "$work/login.out"
grep -q '"ok"' "$work/login.out" || fail "login: $(cat "$work/login.out")"

step "command session"
session=$(ctl <<'EOF_REQ'
{"command":"list_cert_types","args":{}}
{"command":"get_local_user","args":{}}
EOF_REQ
)
echo "$session" | head -1 | grep -q '"身份证"' || fail "list_cert_types: $session"
echo "$session" | sed -n 2p | grep -q '13800138000' || fail "get_local_user: $session"

step "recognition with the installed recogniser"
"$build/zennick-ocr-docgen" --out "$work/doc" --count 1 --seed 7 > /dev/null
image=$(find "$work/doc" -name '*.png' -o -name '*.jpg' | head -1)
[ -n "$image" ] || fail "no generated document"
reply=$(ctl <<< "{\"command\":\"ocr_recognize\",\"args\":{\"imagePath\":\"$image\"}}")
# Something was read: at least one line with text.
echo "$reply" | grep -q '"blocks":\[{"' || fail "ocr_recognize: $reply"

step "a picture added through the installed picture helper"
first_id() { python3 -c 'import json, sys; r = json.load(sys.stdin)["ok"]; print((r[0] if isinstance(r, list) else r)["id"])'; }
type_id=$(ctl <<< '{"command":"list_cert_types","args":{}}' | first_id)
cert_id=$(ctl <<< "{\"command\":\"create_cert\",\"args\":{\"typeId\":\"$type_id\",\"name\":\"照片\",\"notes\":\"\",\"values\":[]}}" | first_id)
reply=$(printf '{"command":"add_cert_image","args":{"instanceId":"%s","imageBytes":"%s"}}\n' \
  "$cert_id" "$(base64 -w0 "$image")" | ctl)
echo "$reply" | grep -q '"thumbnailPath":"images/' || fail "add_cert_image: $reply"

step "the installed window under Xvfb"
bindir="$work/bin"
mkdir -p "$bindir"
ln -s /usr/bin/zennick "$bindir/zennick"
"$root/tests/e2e/run.sh" "$bindir" ../package/installed_window.test.mjs

step "remove the packages; user data stays"
sum_before=$(sha256sum "$data/zennick.db" | cut -d' ' -f1)
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q zennick zennick-account-service >/dev/null
[ ! -e /usr/bin/zennick ] || fail "/usr/bin/zennick still there"
[ -f "$data/zennick.db" ] || fail "user data removed"
[ "$(sha256sum "$data/zennick.db" | cut -d' ' -f1)" = "$sum_before" ] || fail "user data changed"
step "passed"
