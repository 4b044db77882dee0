#!/bin/sh
# Runs every media generator into a fresh directory and compares each file it
# writes with the committed one; also fails on a committed file no generator
# makes, so media/ holds nothing hand-edited.
# Usage: media_regenerates.sh MEDIA_DIR WORK_DIR GENERATOR...
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -eu
media=$1 work=$2
shift 2
rm -rf "$work"
mkdir -p "$work"
for gen in "$@"; do
    "./$gen" "$work"
done
status=0
for f in "$work"/*; do
    name=$(basename "$f")
    if ! cmp -s "$f" "$media/$name"; then
        echo "differs from the generator's output: media/$name"
        status=1
    fi
done
for f in "$media"/*; do
    name=$(basename "$f")
    [ -e "$work/$name" ] || { echo "not made by any generator: media/$name"; status=1; }
done
[ $status -eq 0 ] && echo "$(find "$work" -type f | wc -l) media files regenerate byte for byte"
exit $status
