#!/bin/sh
# Writes to OUT the one date that everything a build makes carries (the pack's
# objects, the release archives' files), in seconds since 1970:
# SOURCE_DATE_EPOCH when it is set, otherwise the time of the checkout's
# commit, otherwise the newest modification time among the pack's media.
# Never the time of building, nor the files' own times, which a checkout sets
# to the moment it ran: the same sources give the same bytes on any day.
# OUT is rewritten only when the date changes, so that what depends on it is
# made again only then.
# Usage: tools/source_date.sh SOURCE_DIR OUT
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -eu
root=$(cd "$1" && pwd -P)
out=$2
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    case "$SOURCE_DATE_EPOCH" in
    *[!0-9]*)
        echo "source_date: SOURCE_DATE_EPOCH must be whole seconds since 1970, not '$SOURCE_DATE_EPOCH'" >&2
        exit 2
        ;;
    esac
    date=$SOURCE_DATE_EPOCH
elif [ "$(git -c safe.directory="$root" -C "$root" rev-parse --show-toplevel 2> /dev/null)" = "$root" ]; then
    # Only a checkout of these sources, not a folder that happens to lie
    # inside some other repository; also one that another user owns (as
    # when root builds it), which git would otherwise refuse to read.
    date=$(git -c safe.directory="$root" -C "$root" log -1 --format=%ct)
else
    # No checkout: a tree that git archive made carries the commit's time.
    date=$(find "$root/media" -type f -printf '%T@\n' | sort -n | tail -1 | cut -d. -f1)
fi
if [ ! -f "$out" ] || [ "$(cat "$out")" != "$date" ]; then
    mkdir -p "$(dirname "$out")"
    echo "$date" > "$out.part"
    mv "$out.part" "$out"
fi
