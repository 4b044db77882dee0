#!/bin/sh
# Packs the Windows release: the one .exe with its pack appended, the NFO
# in Windows wording with Windows line ends, and the same screenshot as the
# Linux archive, made from a rendered pass.
# Usage: tools/make_windows_release.sh [BUILD_DIR [OUT_DIR [PASS]]]
# Writes OUT_DIR (default dist/) /vornholt-intro-VERSION-windows.zip with
# pass PASS (default 300) as the screenshot, and prints its path.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mkdir -p "${2:-$root/dist}"
out=$(cd "${2:-$root/dist}" && pwd)
pass=${3:-300}
version=$(cat "$build/version.txt")
name="vornholt-intro-$version"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir="$stage/$name"
mkdir -p "$dir"
cp "$build/windows/vornholt-intro.exe" "$dir/"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$root/tools/vornholt-windows.nfo.in" > "$dir/vornholt.nfo"

"$build/intro-frames" --out "$stage/frames" "$pass" > /dev/null
convert "$stage/frames/frame-$pass.bmp" -resize 400x300 +dither -colors 256 -strip "PNG8:$dir/screenshot.png"

# The same bytes from the same build: the files dated by the last commit,
# no extra attributes, a fixed order.
stamp=$(git -C "$root" log -1 --format=%ct 2> /dev/null || date +%s)
find "$dir" -exec touch -d "@$stamp" {} +
archive="$out/$name-windows.zip"
rm -f "$archive.part"
(cd "$stage" && zip -q -X -9 -r "$archive.part" "$name/vornholt-intro.exe" "$name/vornholt.nfo" "$name/screenshot.png")
mv "$archive.part" "$archive"
echo "$archive"
