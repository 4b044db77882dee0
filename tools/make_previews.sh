#!/bin/sh
# Remakes the pictures at the top of the README from the intro as it is now,
# through intro-capture's lossless master: docs/screenshot.png (the frame of
# pass 700) and docs/preview.webp (its first three seconds at 30 frames a
# second, an animated WebP of at most 4 MB).
# Usage: tools/make_previews.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/docs"
"$build/intro-capture" --passes 700 "$work/master.mkv" > /dev/null
ffmpeg -v error -nostdin -y -i "$work/master.mkv" -vf 'select=eq(n\,699)' -frames:v 1 "$work/screenshot.png"
ffmpeg -v error -nostdin -y -i "$work/master.mkv" -t 3 -an -vf fps=30 \
    -c:v libwebp -lossless 0 -q:v 65 -compression_level 6 -loop 0 "$work/preview.webp"
size=$(stat -c %s "$work/preview.webp")
if [ "$size" -gt 4194304 ]; then
    echo "make_previews: the preview came out at $size bytes, over 4 MB; lower its quality" >&2
    exit 1
fi
mv "$work/screenshot.png" "$work/preview.webp" "$root/docs/"
echo "docs/screenshot.png and docs/preview.webp ($size bytes) remade"
