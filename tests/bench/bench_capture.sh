#!/bin/sh
# Benchmark of intro-capture (not run by ctest): by default the lossless
# master of one whole pass of the module, 10138 passes. Prints the load of
# the machine before and after, since other work on it slows the capture,
# and intro-capture's summary: speed as a multiple of real time, file size
# and its own peak memory.
# Usage: tests/bench/bench_capture.sh [BUILD_DIR] [mkv|mp4] [PASSES]
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
set -eu
build=${1:-build}
kind=${2:-mkv}
passes=${3:-10138}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"$build/intro-capture" --passes "$passes" "$out/capture.$kind"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
