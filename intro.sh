#!/bin/sh
# Sets up a fresh Debian machine (packages, build) and then either runs the
# intro or runs every test.
#   ./intro.sh run    build and run the intro (on a virtual X server with a
#                     screenshot when there is no display)
#   ./intro.sh test   build and run every test
set -eu
cd "$(dirname "$0")"

packages="build-essential cmake pkg-config liballegro4-dev libaldmb1-dev libdumb1-dev
  libgtest-dev libbenchmark-dev xvfb xdotool x11-utils x11-apps imagemagick
  python3 python3-xlib procps alsa-utils libasound2-plugins sox openmpt123 xmp ffmpeg"

install_missing() {
    missing=""
    for p in $packages; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing:$missing"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing > /dev/null
}

build() {
    cmake -S . -B build > /dev/null
    cmake --build build -j "$(nproc)"
}

run_headless() {
    # No display here: show the intro on a virtual X server, keep a picture.
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3> "$fifo" > /dev/null 2>&1 &
    xvfb=$!
    read -r number < "$fifo"
    rm -f "$fifo"
    DISPLAY=":$number" ./build/intro &
    intro=$!
    sleep 6
    DISPLAY=":$number" xwd -root -silent -out build/screenshot.xwd
    convert build/screenshot.xwd build/screenshot.png
    rm -f build/screenshot.xwd
    DISPLAY=":$number" xdotool search --name '^CRACKED BY VORNHOLT$' key --window %1 Escape
    status=0
    wait "$intro" || status=$?
    kill "$xvfb"
    echo "No display: ran the intro on a virtual X server for 6 s; screenshot: $(pwd)/build/screenshot.png (exit status $status)"
}

case "${1:-}" in
run)
    install_missing
    build
    if [ -n "${DISPLAY:-}" ] && xdpyinfo > /dev/null 2>&1; then
        exec ./build/intro
    fi
    run_headless
    ;;
test)
    install_missing
    build
    ctest --test-dir build --output-on-failure -j 2
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
