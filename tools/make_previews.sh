#!/bin/sh
# Remakes the README's picture and docs/design.md's from the intro as it is
# now, through intro-capture's lossless master: docs/screenshot.png (the
# frame of pass 700) and docs/preview.avif, passes 901 to 1170 (4.5 s from the middle
# of the intro, the letters settled) at the intro's 60 frames a second: an
# animated AVIF of at most 3 MB, 10-bit AV1 at full colour resolution (4:4:4,
# so no colour bleeds across the pixel art), which browsers show and Debian's
# ffmpeg decodes.
# Usage: tools/make_previews.sh [BUILD_DIR]
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/docs"
first=900
frames=270
limit=3000000
"$build/intro-capture" --passes $((first + frames)) "$work/master.mkv" > /dev/null
ffmpeg -v error -nostdin -y -i "$work/master.mkv" -vf 'select=eq(n\,699)' -frames:v 1 "$work/screenshot.png"
ffmpeg -v error -nostdin -y -i "$work/master.mkv" -an \
    -vf "trim=start_frame=$first:end_frame=$((first + frames)),setpts=PTS-STARTPTS,format=yuv444p10le" \
    -c:v libaom-av1 -crf 40 -cpu-used 6 -row-mt 1 "$work/preview.avif"
size=$(stat -c %s "$work/preview.avif")
if [ "$size" -gt "$limit" ]; then
    echo "make_previews: the preview came out at $size bytes, over $limit; raise its -crf" >&2
    exit 1
fi
decoded=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames,r_frame_rate \
    -of csv=p=0 "$work/preview.avif")
if [ "$decoded" != "60/1,$frames" ]; then
    echo "make_previews: ffmpeg reads the preview as $decoded, not $frames frames at 60/1 a second" >&2
    exit 1
fi
rm -f "$root/docs/preview.webp"
mv "$work/screenshot.png" "$work/preview.avif" "$root/docs/"
echo "docs/screenshot.png and docs/preview.avif ($size bytes, $frames frames at 60 a second) remade"
