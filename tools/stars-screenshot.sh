#!/bin/sh
# Star detection in the viewer on a virtual X display (:95, 1024x768x24):
# a calibrated star field opened from the command line, "星の検出" chosen
# from the image-processing menu, so that every star is circled by its
# half-flux radius and the star table lists them, and a star clicked, whose
# fitted measurement shows in the status bar.  Needs xvfb, xdotool,
# imagemagick and python3.
#   tools/stars-screenshot.sh [path/to/telvane] [out.png]
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-"$here/build/app/telvane"}
case "$program" in /*) ;; *) program="$(pwd)/$program" ;; esac
out=${2:-"$here/build/screenshot-fits.png"}
display=${TELVANE_DISPLAY:-:95}
[ -x "$program" ] || { echo "stars-screenshot: no program at $program" >&2; exit 1; }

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
    n=$((n + 1)); [ "$n" -gt 50 ] && { echo "stars-screenshot: Xvfb did not start" >&2; exit 1; }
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
xdotool mousemove $((x0 + 320)) $((y0 + 240)) click 1   # the star: both measurements
sleep 0.3
xdotool key alt+p                                        # 画像処理(P)
sleep 0.3
xdotool key Up Return                                    # its last item, 星の検出
sleep 1.5
# The table window beside the frame, the frame's star in the status bar.
table=$(xdotool search --onlyvisible --name '星の一覧' | head -n 1)
[ -n "$table" ] && xdotool windowsize "$table" 470 330 windowmove "$table" 548 400
sleep 0.5
mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "$out"
