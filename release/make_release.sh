#!/bin/sh
# Packs the release archive: the program built to find its libraries in lib/
# beside it, the Allegro and DUMB libraries with Allegro's ALSA sound module,
# libXpm (which not every desktop has), their licences and the intro's own,
# the NFO and its file_id.diz, a menu entry with its icon, and a screenshot
# made from a rendered pass.
# Usage: release/make_release.sh [BUILD_DIR [OUT_DIR [PASS]]]
# Writes OUT_DIR (default dist/) /vornholt-intro-VERSION-linux-x86_64.tar.gz
# with pass PASS (default 300) as the screenshot, and prints its path.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$root/dist}
pass=${3:-300}
exe="$build/release/vornholt-intro"
version=$(cat "$build/version.txt")
name="vornholt-intro-$version"

# patchelf gives the bundled libraries their run path.
if ! command -v patchelf > /dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends patchelf > /dev/null
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir="$stage/$name"
mkdir -p "$dir/lib/allegro" "$dir/licenses" "$out"
cp "$exe" "$dir/"

# Each bundled library (by the name the loader asks for) and its package.
for entry in liballeg.so.4.4:liballegro4.4 libaldmb.so.1:libaldmb1 libdumb.so.1:libdumb1 libXpm.so.4:libxpm4; do
    so=${entry%%:*}
    package=${entry#*:}
    # The build's own lib/ does not exist, so ldd shows the system's copy.
    path=$(ldd "$exe" | awk -v so="$so" '$1 == so { print $3 }')
    if [ ! -f "$path" ]; then
        echo "make_release: $exe needs $so, which is not installed" >&2
        exit 1
    fi
    cp -L "$path" "$dir/lib/$so"
    # Each finds the others beside itself, whoever loads it: the program's
    # own DT_RPATH covers them only while it is the one loading them.
    patchelf --set-rpath "\$ORIGIN" "$dir/lib/$so"
    cp "/usr/share/doc/$package/copyright" "$dir/licenses/$package.txt"
done

# Allegro loads its sound drivers as modules listed in modules.lst, from a
# folder named after the library's full version.
alleg=$(readlink -f "$(ldd "$exe" | awk '$1 == "liballeg.so.4.4" { print $3 }')")
cp "$(dirname "$alleg")/allegro/${alleg##*.so.}/alleg-alsadigi.so" "$dir/lib/allegro/"
echo "alleg-alsadigi.so" > "$dir/lib/allegro/modules.lst"

cp "$root/LICENSE" "$dir/licenses/vornholt-intro.txt"

# The NFO, and the file_id.diz made from its header, dated by the build's
# one date.
stamp=$(cat "$build/source_date.txt")
day=$(date -u -d "@$stamp" +%Y-%m-%d)
sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$day/g" "$root/release/vornholt.nfo.in" > "$dir/vornholt.nfo"
"$root/release/file_id_diz.sh" "$dir/vornholt.nfo" "$dir/vornholt-intro" > "$dir/file_id.diz"

# The menu entry and the window's icon as a picture, for the user who puts
# them in a menu (the NFO says how).
cp "$root/release/vornholt-intro.desktop" "$dir/"
convert "$root/media/icon.xpm" -strip -define png:exclude-chunks=date,time "PNG32:$dir/vornholt-intro.png"

"$build/intro-frames" --out "$stage/frames" "$pass" > /dev/null
convert "$stage/frames/frame-$pass.bmp" -resize 400x300 +dither -colors 256 -strip "PNG8:$dir/screenshot.png"
if [ "$(stat -c %s "$dir/screenshot.png")" -gt 65536 ]; then
    echo "make_release: the screenshot of pass $pass is larger than 64 KB" >&2
    exit 1
fi

archive="$out/$name-linux-x86_64.tar.gz"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
    --mode=u+rwX,go+rX,go-w -cf - "$name" | gzip -9n > "$archive.part"
mv "$archive.part" "$archive"
echo "$archive"
