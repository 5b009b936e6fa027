#!/bin/sh
# The viewer's 情報 menu as a user sees it, on a virtual X display
# (1024x768x24), saved as a PNG.  Needs xvfb, xdotool, imagemagick and
# /usr/bin/python3 with astropy.
#   tools/info-screenshot.sh --header [path/to/telvane] [out.png]
#       a cube's header window, the find field keeping the NAXIS cards
#   tools/info-screenshot.sh --plane [path/to/telvane] [out.png]
#       a cube of five planes shown at plane 3, the plane control and the
#       pixel table around the mouse
set -eu

. "$(dirname "$0")/lib/screen.sh"
scene=header
case "${1:-}" in --header | --plane) scene=${1#--}; shift ;; esac
screen_setup info-screenshot $scene "${1:-}" "${2:-}"

# A cube of five planes: the same stars, brighter and wider plane by plane.
/usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
from astropy.io import fits
rng = np.random.default_rng(3)
yy, xx = np.mgrid[0:240, 0:320]
stars = [(rng.uniform(15, 305), rng.uniform(15, 225), rng.uniform(2000, 20000)) for _ in range(30)]
planes = []
for p in range(5):
    img = rng.normal(1000, 20, (240, 320))
    s = 1.5 + 0.6 * p
    for x, y, a in stars:
        img += a * (1 + p) / 3 * np.exp(-((xx - x) ** 2 + (yy - y) ** 2) / (2 * s * s))
    planes.append(img)
hdu = fits.PrimaryHDU(np.clip(np.array(planes), 0, 65535).astype(np.uint16))
hdu.header['OBJECT'] = ('M 31', 'the field')
hdu.header['TELESCOP'] = 'TELVANE test'
hdu.header['EXPTIME'] = (120.0, 'seconds')
hdu.header['COMMENT'] = 'five planes of one field, the seeing swelling plane by plane'
hdu.writeto(sys.argv[1] + '/cube.fits')
PY

screen_start

(cd "$work" && exec "$program" --viewer cube.fits) >/dev/null 2>&1 &
app=$!
timeout 20 xdotool search --sync --onlyvisible --name '^TELVANE$' >/dev/null
sleep 1
main=$(xdotool search --onlyvisible --name '^TELVANE$' | head -n 1)
xdotool windowsize "$main" 1024 768 windowmove "$main" 0 0
sleep 0.5

# The n-th item of 情報(I).
menu() {
    xdotool mousemove 443 10 click 1
    sleep 0.4
    xdotool mousemove 470 $((12 + 22 * $1)) click 1
    sleep 0.8
}

if [ "$scene" = header ]; then
    menu 1
    w=$(xdotool search --onlyvisible --name 'ヘッダー' | head -n 1)
    xdotool windowsize "$w" 700 420 windowmove "$w" 300 300
    sleep 0.3
    xdotool type --delay 60 'naxis'
else
    menu 4
    w=$(xdotool search --onlyvisible --name 'ピクセル表' | head -n 1)
    xdotool windowsize "$w" 560 280 windowmove "$w" 460 470
    menu 3
    w=$(xdotool search --onlyvisible --name '平面' | head -n 1)
    xdotool windowsize "$w" 360 50 windowmove "$w" 600 380
    sleep 0.3
    # The spin box at the control's right end: its text chosen, 3 typed.
    xdotool mousemove 920 405 click --repeat 2 1
    sleep 0.2
    xdotool key --delay 80 ctrl+a 3 Return
    sleep 1.5
    xdotool mousemove 160 250
    sleep 0.2
    xdotool mousemove 161 251
fi
sleep 0.7
import -window root "$out"
echo "info-screenshot: $out"
