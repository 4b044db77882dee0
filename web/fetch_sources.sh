#!/bin/sh
# Fetches the upstream sources of Allegro 4.4 and DUMB 0.9.3 as Debian source
# packages into DIR (checked by apt against the signed index) and unpacks
# them there. apt's set-up stays untouched: the deb-src entries, made from the
# machine's own Debian entries, and their lists live in DIR/apt.
# Usage: web/fetch_sources.sh DIR
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -eu
dir=$1
[ -d "$dir/allegro" ] && [ -d "$dir/dumb" ] && exit 0
mkdir -p "$dir/apt/sources.list.d" "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial"
apt_dir=$(cd "$dir/apt" && pwd)

# deb822 stanzas and one-line entries of Debian's archive, as deb-src.
for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /debian-archive-keyring|URIs:[^\n]*\/debian/ && /Types:[^\n]*deb/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
done > "$apt_dir/sources.list.d/debian.sources"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -n 's/^deb \(.*\/debian.*\)$/deb-src \1/p' "$f"
done > "$apt_dir/sources.list.d/debian.list"

apt_private() {
    apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" "$@"
}
# apt's notes (such as downloading unsandboxed as root) only when it fails.
log="$apt_dir/apt.log"
if ! apt_private update > "$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
mkdir -p "$dir/download"
# The mirror has the upstream tarballs but not every Debian patch tarball;
# Debian's patches to these two change packaging only, or code the page does not use.
if ! (cd "$dir/download" && apt_private source --tar-only --download-only allegro4.4 libdumb) > "$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi

unpack() {
    rm -rf "$dir/$2.tmp"
    mkdir -p "$dir/$2.tmp"
    tar -xzf "$dir"/download/"$1"_*.orig.tar.gz -C "$dir/$2.tmp" --strip-components=1
    mv "$dir/$2.tmp" "$dir/$2"
}
unpack allegro4.4 allegro
unpack libdumb dumb
