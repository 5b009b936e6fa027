# Sourced by the screenshot scripts (POSIX sh).  After `screen_setup NAME
# SCENE PROGRAM OUT`: $program is the telvane to run (default
# build/app/telvane), $out the PNG to write (default
# build/screenshot-SCENE.png), $work a scratch folder, $display the X
# display (TELVANE_DISPLAY, default :97); on exit the program started as
# $app, the X server and the scratch folder are ended and removed.
# `screen_start` starts the virtual display (1024x768x24) and waits for it.

screen_setup() {
    screen_name=$1
    here=$(cd "$(dirname "$0")/.." && pwd)
    program=${3:-"$here/build/app/telvane"}
    case "$program" in /*) ;; *) program="$(pwd)/$program" ;; esac
    out=${4:-"$here/build/screenshot-$2.png"}
    case "$out" in /*) ;; *) out="$(pwd)/$out" ;; esac
    display=${TELVANE_DISPLAY:-:97}
    [ -x "$program" ] || { echo "$screen_name: no program at $program" >&2; exit 1; }
    work=$(mktemp -d)
    xvfb=
    app=
    trap screen_cleanup EXIT INT TERM
}

screen_cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}

screen_start() {
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY="$display" QT_QPA_PLATFORM=xcb
    n=0
    until xdotool getdisplaygeometry >/dev/null 2>&1; do
        n=$((n + 1)); [ "$n" -gt 50 ] && { echo "$screen_name: Xvfb did not start" >&2; exit 1; }
        sleep 0.1
    done
}
