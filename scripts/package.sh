#!/usr/bin/env bash
# Builds the Debian packages of a build folder (default build/, made with the default preset):
#   build/zennick_<version>_amd64.deb                  the application
#   build/zennick-account-service_<version>_amd64.deb  the stand-in account service
# The version is the project's (CMakeLists.txt); shared-library dependencies are computed from
# the binaries by dpkg-shlibdeps, plus the fonts and run-time pieces WebKitGTK needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  "$root/scripts/build.sh" default
fi
build=$(cd "${1:-$root/build}" && pwd)
cd "$root"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package: no project version in $build/CMakeCache.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
maintainer="Zennick <packages@zennick.com>"
work="$build/packaging-stage"
rm -rf "$work"
mkdir -p "$work"

# Dependencies of the staged ELF files, as a Depends value.
shlib_depends() {
  local stage=$1
  local files
  mapfile -t files < <(find "$stage" -type f -perm -u+x -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print)
  local scratch="$work/shlibdeps"
  rm -rf "$scratch" && mkdir -p "$scratch/debian"
  printf 'Source: zennick\n\nPackage: zennick\nArchitecture: any\n' > "$scratch/debian/control"
  local args=()
  for f in "${files[@]}"; do args+=("-e$f"); done
  # Warnings about symbols the binaries do not use are noise here.
  (cd "$scratch" && dpkg-shlibdeps -O "${args[@]}" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
}

# stage NAME COMPONENT: installs a CMake component under $work/NAME.
stage() {
  local name=$1 component=$2
  local dir="$work/$name"
  DESTDIR="$dir" cmake --install "$build" --prefix /usr --component "$component" --strip >/dev/null
  mkdir -p "$dir/usr/share/doc/$name"
  install -m 644 packaging/copyright "$dir/usr/share/doc/$name/copyright"
  printf '%s (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$name" "$version" "$version" "$maintainer" "$(date -R -d '2026-12-15 00:00 UTC')" |
    gzip -9n > "$dir/usr/share/doc/$name/changelog.gz"
  chmod 644 "$dir/usr/share/doc/$name/changelog.gz"
  if [ -d "$dir/usr/share/man" ]; then
    find "$dir/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} \;
  fi
  find "$dir" -type d -exec chmod 755 {} +
  echo "$dir"
}

# control NAME DIR DEPENDS SUMMARY DESCRIPTION-LINES
control() {
  local name=$1 dir=$2 depends=$3 summary=$4 description=$5
  mkdir -p "$dir/DEBIAN"
  local size
  size=$(du -sk --exclude=DEBIAN "$dir" | cut -f1)
  {
    echo "Package: $name"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $size"
    echo "Depends: $depends"
    echo "Section: utils"
    echo "Priority: optional"
    echo "Homepage: https://zennick.com/"
    echo "Description: $summary"
    printf '%s\n' "$description" | sed 's/^/ /'
  } > "$dir/DEBIAN/control"
  (cd "$dir" && find . -path ./DEBIAN -prune -o -type f -print | sed 's|^\./||' | sort |
    xargs -r md5sum > DEBIAN/md5sums)
  chmod 644 "$dir/DEBIAN/control" "$dir/DEBIAN/md5sums"
}

# --- the application -----------------------------------------------------------------
app=$(stage zennick app)
for size in 16 24 32 48 64 128 256 512; do
  icon_dir="$app/usr/share/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$icon_dir"
  rsvg-convert -w "$size" -h "$size" packaging/icons/com.zennick.app.svg -o "$icon_dir/com.zennick.app.png"
  chmod 644 "$icon_dir/com.zennick.app.png"
done
find "$app" -type d -exec chmod 755 {} +
# The fonts: the window's Chinese text (microhei) and the typefaces exported documents are laid
# out with (src/export/document_fonts.cpp). The picture helper decodes WebP through gdk-pixbuf's
# loader module, which no library links to (dpkg-shlibdeps cannot see it).
app_depends="$(shlib_depends "$app"), fonts-wqy-microhei, fonts-noto-cjk, fonts-dejavu-core, webp-pixbuf-loader, bubblewrap, xdg-dbus-proxy, libgl1-mesa-dri"
extra_file="$root/packaging/app-depends.txt"
if [ -f "$extra_file" ]; then
  while read -r dep; do
    dep=${dep%%#*}; dep=$(echo "$dep" | xargs)
    [ -n "$dep" ] && app_depends="$app_depends, $dep"
  done < "$extra_file"
fi
control zennick "$app" "$app_depends" \
  "identity documents and certificates kept encrypted on this computer" \
  "Zennick keeps identity cards, passports, driving licences, diplomas and
professional certificates on the user's own machine. Sensitive numbers are
stored encrypted (AES-256-GCM), document photos are read by on-device text
recognition, and résumés built from the certificates export as PDF.
.
Sign-in uses a phone number and a code from an account service; the package
zennick-account-service provides a local one."
dpkg-deb --root-owner-group -Zxz --build "$app" "$build/zennick_${version}_${arch}.deb" >/dev/null

# --- the stand-in account service ------------------------------------------------------
svc=$(stage zennick-account-service account-service)
control zennick-account-service "$svc" "$(shlib_depends "$svc")" \
  "local stand-in account service for Zennick sign-in" \
  "Answers Zennick's sign-in requests on 127.0.0.1:18080: it issues six-digit
codes (written to the system journal: journalctl -u zennick-account-service)
and exchanges them for a stable account id per phone number, kept under
/var/lib/zennick-account-service."
for script in postinst prerm postrm; do
  install -m 755 "packaging/debian/account-service.$script" "$svc/DEBIAN/$script"
done
dpkg-deb --root-owner-group -Zxz --build "$svc" "$build/zennick-account-service_${version}_${arch}.deb" >/dev/null

echo "$build/zennick_${version}_${arch}.deb"
echo "$build/zennick-account-service_${version}_${arch}.deb"
