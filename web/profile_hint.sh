#!/bin/sh
# Runs one of the compiles of Allegro for the page (its arguments); when it
# fails, says how a profile that no longer matches Allegro is trained again.
# Usage: web/profile_hint.sh COMMAND [ARGUMENT...]
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" && exit 0 ;; esac
"$@" && exit 0
status=$?
echo "If clang says above that the profile data may be out of date, or that there is none for a file," >&2
echo "Allegro changed since its profile was trained: cmake --build build --target web-profile trains it again." >&2
exit $status
