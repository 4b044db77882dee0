#!/bin/sh
# Writes a release's file_id.diz, the short description that archive sites
# and BBS-style listings show, from the header of its NFO, so that the two
# never disagree: name and version, group, kind, platform, the program's
# size and the date. ASCII, at most 10 lines of 45 characters; Windows line
# ends when the NFO has them.
# Usage: release/file_id_diz.sh NFO PROGRAM > file_id.diz
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -eu
nfo=$1
program=$2

# The value of the NFO's header line "  Name ..... value".
field() {
    value=$(tr -d '\r' < "$nfo" | sed -n "s/^  $1 \.\.* //p" | head -1)
    if [ -z "$value" ]; then
        echo "file_id_diz: $nfo has no '$1' line" >&2
        exit 1
    fi
    printf '%s' "$value"
}
# "Label ... value", the value wrapped under itself within 45 columns.
line() {
    printf '%s\n' "$2" | fold -s -w 34 | sed -e 's/ *$//' -e "1s/^/ $(printf '%-9s' "$1") /" -e '2,$s/^/           /'
}

title=$(field Title)
release=$(field Release)
case "$(head -c 2048 "$nfo")" in
*"$(printf '\r')"*) ends='s/$/\r/' ;;
*) ends='' ;;
esac
{
    printf '%*s\n' $(((45 + ${#title}) / 2)) "$title"
    echo " ============================================"
    line Release "$release"
    line Group "$(field Group)"
    line Kind "$(field Type)"
    line For "$(field Platform)"
    line Size "$(stat -c %s "$program") bytes, the program"
    line Date "$(field Date)"
} | sed -e "$ends"
