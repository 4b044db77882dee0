#!/bin/sh
# Sets up a fresh Debian machine (the packages a command needs, the build)
# and runs the intro, its tests, the release step or the web page's build:
# ./intro.sh help.
set -eu
cd "$(dirname "$0")"

# What each command needs installed: building, running (a display check;
# without a display, a virtual X server, the window search and its
# screenshot), testing, packing the release, the web page (Debian's
# emscripten builds it, Debian's chromium tests it), the Windows program
# (Debian's mingw-w64 builds it, 64-bit Wine runs its tests).
build_packages="build-essential cmake pkg-config liballegro4-dev libaldmb1-dev libdumb1-dev libx11-dev libasound2-dev"
run_packages="x11-utils procps"
headless_packages="xvfb xdotool x11-apps imagemagick"
windows_packages="g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 python3 patch"
test_packages="$run_packages $headless_packages libgtest-dev libbenchmark-dev python3 python3-xlib alsa-utils
  libasound2-plugins sox openmpt123 xmp ffmpeg shellcheck clang-format patchelf emscripten libclang-rt-14-dev chromium
  python3-numpy desktop-file-utils $windows_packages wine64"
release_packages="imagemagick patchelf zip $windows_packages"
web_packages="emscripten libclang-rt-14-dev"

usage() {
    cat << EOF
usage: ./intro.sh COMMAND

Installs the packages COMMAND needs with apt-get (through sudo when not
root), builds what it needs in build/, then:

  run       runs the intro; without a display, on a virtual X server for a
            few seconds, keeping a screenshot
  test      runs every test
  release   packs dist/vornholt-intro-VERSION-linux-x86_64.tar.gz, which runs
            on a desktop without Allegro or DUMB installed, and
            dist/vornholt-intro-VERSION-windows.zip, one .exe for 64-bit Windows
  web       builds dist/web/, the intro as a web page, and beside it
            dist/vornholt-intro.html, the page in one file; prints both.
            INTRO_WEB_ADDRESS=https://... names the folder's public address,
            which its link card needs for its picture
  windows   builds build/windows/vornholt-intro.exe and prints its path
  help      shows this (also --help, -h)
EOF
}

# Installs those of the packages named in $1 that are missing.
install_missing() {
    wanted=$1
    set --
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || set -- "$@" "$p"
    done
    [ $# -eq 0 ] && return 0
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: $*"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@" > /dev/null
}

# Configures and builds the targets named, everything when none are.
build() {
    cmake -S . -B build -DCMAKE_COMPILE_WARNING_AS_ERROR="${warnings_as_errors:-OFF}"
    if [ $# -eq 0 ]; then
        cmake --build build -j "$(nproc)"
    else
        cmake --build build -j "$(nproc)" --target "$@"
    fi
}

# Builds the intro alone, showing the build's output only when it fails.
build_intro_quietly() {
    mkdir -p build
    echo "Building the intro..."
    if ! build intro > build/build.log 2>&1; then
        cat build/build.log >&2
        echo "The build failed; its output is above and in build/build.log" >&2
        exit 1
    fi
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
    # -noreset: the intro is its only client, and a server resetting after
    # the intro's first look at it would turn its next connection away.
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3> "$fifo" > /dev/null 2>&1 &
    xvfb=$!
    read -r number < "$fifo"
    rm -f "$fifo"
    DISPLAY=":$number" ./build/intro 2> "$intro_errors" &
    intro=$!
    # The intro's window, by the class it gives itself, not a message box
    # captioned like it. xdotool's warnings about Xvfb's focus are not the
    # intro's.
    window() { DISPLAY=":$number" xdotool search --onlyvisible --classname '^vornholt-intro$' "$@" 2> /dev/null; }
    # A message box instead (the library shows its boxes with xmessage): the
    # intro waits there for a click that never comes on this server.
    message_box() { DISPLAY=":$number" xdotool search --onlyvisible --classname '^xmessage$' > /dev/null 2>&1; }
    tries=0
    while ! window > /dev/null; do
        if ! running "$intro" || message_box || [ "$tries" -ge 200 ]; then
            echo "No intro window appeared on the virtual X server; the intro said:" >&2
            exit 1
        fi
        sleep 0.1
        tries=$((tries + 1))
    done
    # Long enough for the letters to settle and the scroller to fill the screen.
    sleep 4
    DISPLAY=":$number" xwd -root -silent -out build/screenshot.xwd
    convert build/screenshot.xwd build/screenshot.png
    rm -f build/screenshot.xwd
    window key --window %1 Escape
    status=0
    wait "$intro" || status=$?
    intro=""
    end_headless
    echo "No display: ran the intro on a virtual X server for 4 s; screenshot: $(pwd)/build/screenshot.png (exit status $status)"
    echo "To watch it move with its music here, make a video of 10 s (needs ffmpeg: apt-get install ffmpeg):"
    echo "    cmake --build build --target intro-capture && build/intro-capture --duration 10s intro.mp4"
    echo "The .mp4 plays anywhere and takes about 30 s to make on 2 cores; intro.mkv about 1.3 s (200 MB, lossless; VLC or mpv play it)."
}

case "${1:-}" in
run)
    install_missing "$build_packages $run_packages"
    build_intro_quietly
    if [ -n "${DISPLAY:-}" ] && xdpyinfo > /dev/null 2>&1; then
        exec ./build/intro
    fi
    install_missing "$headless_packages"
    run_headless
    ;;
test)
    install_missing "$build_packages $test_packages"
    warnings_as_errors=ON
    build
    build web windows > /dev/null
    # Most end-to-end tests wait on a program running at 60 Hz, so three
    # times as many run as there are cores. The ones that measure time hold
    # a lock and run at the normal priority, the rest at a lower one.
    ctest --test-dir build --output-on-failure -j "$(($(nproc) * 3))"
    ;;
release)
    install_missing "$build_packages $release_packages"
    build vornholt-intro intro-frames
    build windows > /dev/null
    linux=$(release/make_release.sh build dist)
    echo "$linux: $(stat -c %s "$linux") bytes"
    windows=$(release/make_windows_release.sh build dist)
    echo "$windows: $(stat -c %s "$windows") bytes"
    # The same sources give the same bytes anywhere (docs/release.md): these
    # sums are what another build of this commit should show.
    echo "SHA-256 (sha256sum -c checks them in dist/):"
    (cd dist && sha256sum "$(basename "$linux")" "$(basename "$windows")")
    ;;
windows)
    install_missing "$build_packages $windows_packages"
    build windows > /dev/null
    echo "$(pwd)/build/windows/vornholt-intro.exe"
    ;;
web)
    install_missing "$build_packages $web_packages"
    build web > /dev/null
    echo "$(pwd)/dist/web"
    echo "$(pwd)/dist/vornholt-intro.html"
    ;;
help | --help | -h)
    usage
    ;;
"")
    usage >&2
    exit 2
    ;;
*)
    echo "./intro.sh: unknown command '$1'; the commands are run, test, release, web, windows and help" >&2
    exit 2
    ;;
esac
