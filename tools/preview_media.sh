#!/bin/sh
# Writes PNG previews of the pack's pictures and fonts, small ones enlarged,
# and a few frames of the intro rendered by intro-frames, to look at.
# Usage: tools/preview_media.sh [BUILD_DIR]   (previews go to BUILD_DIR/previews)
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$build/previews"
mkdir -p "$out"
for f in "$root"/media/*.bmp; do
    name=$(basename "$f" .bmp)
    width=$(identify -format '%w' "$f")
    scale=100
    [ "$width" -lt 400 ] && scale=400
    [ "$width" -lt 100 ] && scale=800
    convert "$f" -filter point -resize "$scale%" "$out/$name.png"
done
convert "$out"/hurdler?.png +append "$out/hurdlers-strip.png"
convert "$out"/craxed?.png -gravity south +append "$out/letters-strip.png"
"$build/intro-frames" --out "$out/frames" --quit-at 600 1 27 100 600 > /dev/null
for n in 1 27 100 600; do convert "$out/frames/frame-$n.bmp" "$out/frame-$n.png"; done
for k in 1 10 20 33 61; do convert "$out/frames/outro-$k.bmp" "$out/outro-$k.png"; done
rm -rf "$out/frames"
echo "previews in $out"
