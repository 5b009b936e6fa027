#!/bin/sh
# A calibrated FITS frame in the viewer on a virtual X display (:96,
# 1024x768x24): a 32-bit real star field with a sky projection opened from
# the command line, a star clicked, and the mouse resting on it, so that the
# status bar shows the file pixel, its value and its right ascension and
# declination.  Needs xvfb, xdotool, imagemagick and python3.
#   tools/fits-screenshot.sh [path/to/telvane] [out.png]
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-"$here/build/app/telvane"}
case "$program" in /*) ;; *) program="$(pwd)/$program" ;; esac
out=${2:-"$here/build/screenshot-fits.png"}
display=${TELVANE_DISPLAY:-:96}
[ -x "$program" ] || { echo "fits-screenshot: no program at $program" >&2; exit 1; }

work=$(mktemp -d)
xvfb=
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

python3 "$here/tools/samples/make_samples.py" "$work"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
n=0
until xdotool getdisplaygeometry >/dev/null 2>&1; do
    n=$((n + 1)); [ "$n" -gt 50 ] && { echo "fits-screenshot: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done

(cd "$work" && exec "$program" --viewer field.fits) &
app=$!
timeout 20 xdotool search --sync --onlyvisible --name '^TELVANE$' >/dev/null
sleep 1
# The main window is centred at (62, 34) on this screen; the frame window's
# picture begins at (66, 112) on it.  The bright star lies at pixel
# (320, 240) of the file.
x0=${FITS_X0:-66}
y0=${FITS_Y0:-112}
xdotool mousemove $((x0 + 320)) $((y0 + 240)) click 1   # the star: the toolbar's measurement
sleep 0.3
xdotool mousemove $((x0 + 321)) $((y0 + 240))           # the readout and the status bar
sleep 0.7
mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "$out"
