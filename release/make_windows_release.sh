#!/bin/sh
# Packs the Windows release: the one .exe with its pack appended, the NFO
# in Windows wording and its file_id.diz, with Windows line ends, the
# licences of the intro and of what is built into it, and the same
# screenshot as the Linux archive, made from a rendered pass.
# Usage: release/make_windows_release.sh [BUILD_DIR [OUT_DIR [PASS]]]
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
mkdir -p "$dir/licenses"
cp "$build/windows/vornholt-intro.exe" "$dir/"
stamp=$(cat "$build/source_date.txt")
day=$(date -u -d "@$stamp" +%Y-%m-%d)
sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$day/g" -e 's/$/\r/' "$root/release/vornholt-windows.nfo.in" \
    > "$dir/vornholt.nfo"
"$root/release/file_id_diz.sh" "$dir/vornholt.nfo" "$dir/vornholt-intro.exe" > "$dir/file_id.diz"

# The intro's licence and those of what is built into the program: Allegro
# and DUMB (from the same upstream sources as Debian's packages) and the
# mingw-w64 runtime, with Windows line ends.
for entry in vornholt-intro:"$root/LICENSE" liballegro4.4:/usr/share/doc/liballegro4.4/copyright \
    libdumb1:/usr/share/doc/libdumb1/copyright mingw-w64:/usr/share/doc/mingw-w64-common/copyright; do
    sed 's/$/\r/' "${entry#*:}" > "$dir/licenses/${entry%%:*}.txt"
done

"$build/intro-frames" --out "$stage/frames" "$pass" > /dev/null
convert "$stage/frames/frame-$pass.bmp" -resize 400x300 +dither -colors 256 -strip "PNG8:$dir/screenshot.png"

# The same bytes from the same sources, whoever packs them: the files dated
# by the build's one date (zip stores local time: UTC here), modes that do
# not depend on the packer's umask, no extra attributes, a fixed order.
find "$dir" -type d -exec chmod 755 {} +
find "$dir" -type f -exec chmod 644 {} +
chmod 755 "$dir/vornholt-intro.exe"
find "$dir" -exec touch -d "@$stamp" {} +
archive="$out/$name-windows.zip"
rm -f "$archive.part"
(cd "$stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -9 -@ "$archive.part")
mv "$archive.part" "$archive"
echo "$archive"
