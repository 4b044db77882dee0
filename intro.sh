#!/bin/sh
# Sets up a fresh Debian machine (packages, build) and then either runs the
# intro or runs every test.
#   ./intro.sh run    build and run the intro (on a virtual X server with a
#                     screenshot when there is no display)
#   ./intro.sh test   build and run every test
#   ./intro.sh release  build and pack dist/vornholt-intro-VERSION-linux-x86_64.tar.gz,
#                     which runs on a desktop without Allegro or DUMB installed
set -eu
cd "$(dirname "$0")"

packages="build-essential cmake pkg-config liballegro4-dev libaldmb1-dev libdumb1-dev
  libx11-dev libgtest-dev libbenchmark-dev xvfb xdotool x11-utils x11-apps imagemagick
  python3 python3-xlib procps alsa-utils libasound2-dev libasound2-plugins sox openmpt123 xmp ffmpeg"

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

# What run_headless starts; ended and reported on every way out of the script.
xvfb=""
intro=""
intro_errors=""

# Whether process $1 still runs; a finished one waiting to be collected does not.
running() {
    state=$(ps -o stat= -p "$1") || return 1
    case "$state" in Z*) return 1 ;; esac
}

# Asks process $1 to end, gives it 5 s, then kills it, and collects it.
stop_process() {
    kill "$1" 2> /dev/null || true
    tries=0
    while running "$1" && [ "$tries" -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    kill -KILL "$1" 2> /dev/null || true
    wait "$1" 2> /dev/null || true
}

end_headless() {
    if [ -n "$intro" ]; then
        # Its message box first: the intro waits for the box to go.
        pkill -P "$intro" || true
        stop_process "$intro"
    fi
    # Without their display, boxes left by a killed intro end too.
    if [ -n "$xvfb" ]; then
        stop_process "$xvfb"
    fi
    if [ -n "$intro_errors" ]; then
        cat "$intro_errors" >&2
        rm -f "$intro_errors"
    fi
    xvfb=""
    intro=""
    intro_errors=""
}

run_headless() {
    # No display here: show the intro on a virtual X server, keep a picture.
    trap end_headless EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    intro_errors=$(mktemp)
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3> "$fifo" > /dev/null 2>&1 &
    xvfb=$!
    read -r number < "$fifo"
    rm -f "$fifo"
    DISPLAY=":$number" ./build/intro 2> "$intro_errors" &
    intro=$!
    sleep 6
    # The intro's window, not a message box captioned like it.
    window="search --onlyvisible --classname ^vornholt-intro$"
    if ! DISPLAY=":$number" xdotool $window > /dev/null; then
        echo "No intro window appeared on the virtual X server; the intro said:" >&2
        exit 1
    fi
    DISPLAY=":$number" xwd -root -silent -out build/screenshot.xwd
    convert build/screenshot.xwd build/screenshot.png
    rm -f build/screenshot.xwd
    DISPLAY=":$number" xdotool $window key --window %1 Escape
    status=0
    wait "$intro" || status=$?
    intro=""
    end_headless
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
release)
    install_missing
    build
    archive=$(tools/make_release.sh build dist)
    echo "$archive: $(stat -c %s "$archive") bytes"
    ;;
*)
    echo "usage: $0 run|test|release" >&2
    exit 2
    ;;
esac
