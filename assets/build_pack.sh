#!/bin/sh
# Builds the asset pack from media/ with Allegro's dat tool: every bitmap at
# 24 bits with magenta as its mask, both fonts, the module; sorted by name,
# globally compressed, with the DS_ index header. The grabber's bookkeeping
# properties carry values that depend on the sources alone: each object's
# ORIG is its file's name within MEDIA_DIR, and every object's DATE is the
# one in DATE_FILE (seconds since 1970, written by tools/source_date.sh),
# where dat would store the builder's folder and the files' times.
# Usage: build_pack.sh MEDIA_DIR OUT_DIR DATE_FILE
#   (writes OUT_DIR/pack.dat and datastuffs.h)
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -eu
media=$(cd "$1" && pwd)
# dat's own form of a date, in UTC.
date=$(date -u -d "@$(cat "$3")" '+%-m-%d-%Y, %-H:%M')
mkdir -p "$2"
out=$(cd "$2" && pwd)
work="$out/pack.dat"
rm -f "$work"
cd "$media"

# add TYPE NAME FILE [dat options]: dat names a new object after its file
# (bg.bmp becomes BG_BMP), so it is renamed at once, and its origin set to
# the file's name alone.
add() {
    type=$1 name=$2 file=$3
    shift 3
    dat -a -t "$type" "$@" "$work" "$file" > /dev/null
    auto=$(printf '%s' "$file" | tr 'a-z.' 'A-Z_')
    dat "$work" "$auto" "NAME=$name" "ORIG=$file" > /dev/null
}

add BMP BG bg.bmp -bpp 24
for i in 1 2 3 4 5 6; do add BMP "CRAXED$i" "craxed$i.bmp" -bpp 24; done
add "XM  " DEMOSONG demosong.xm
add BMP GRAD grad.bmp -bpp 24
for i in 1 2 3 4 5 6 7 8; do add BMP "HURDLER$i" "hurdler$i.bmp" -bpp 24; done
add BMP LOGO logo.bmp -bpp 24
add FONT SCROLLFONT scrollfont.txt
add FONT SCROLLFONT2 scrollfont2.txt

dat "$work" '*' "DATE=$date" > /dev/null
dat -c2 -n1 -h "$out/datastuffs.h" -p DS_ "$work" > /dev/null
