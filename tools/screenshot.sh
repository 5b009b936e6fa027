#!/bin/sh
# Takes a picture of the window program as a user sees it, on a virtual X
# display (1024x768x24); needs xvfb, xdotool and imagemagick.
#   tools/screenshot.sh [path/to/telvane] [out.png]
#       the main window at start-up
#   tools/screenshot.sh --report [path/to/telvane-bench] [out.png]
#       a benchmark run: the frame windows with the result window in front
set -eu

. "$(dirname "$0")/lib/screen.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
report=
if [ "${1:-}" = "--report" ]; then
    report=1
    shift
    screen_setup screenshot report "${1:-$root/build/app/telvane-bench}" "${2:-}"
else
    screen_setup screenshot main "${1:-}" "${2:-$root/build/screenshot.png}"
fi
screen_start

if [ -n "$report" ]; then
    (cd "$work" && exec "$program" --window) &
    app=$!
    # Answer the confirmation with its Yes button (Alt+Y), wait for the report.
    confirm=$(timeout 20 xdotool search --sync --name '確認' | head -n 1)
    xdotool windowfocus --sync "$confirm" key alt+y
    timeout 60 xdotool search --sync --name '^Result$' >/dev/null
else
    (cd "$work" && exec "$program") &
    app=$!
    timeout 20 xdotool search --sync --onlyvisible --name '^TELVANE$' >/dev/null
fi
sleep 1 # let the first paint finish
import -window root "$out"
echo "$out"
