#!/bin/sh
# The viewer as a user sees it, on a virtual X display (1024x768x24), saved
# as a PNG.  Needs xvfb, xdotool, imagemagick and python3.
#   tools/viewer-screenshot.sh [path/to/telvane] [out.png]
#       a 16-bit FITS star frame and a bitmap opened from the command line,
#       the frame zoomed in, a pixel read out and a star measured
#   tools/viewer-screenshot.sh --fits [path/to/telvane] [out.png]
#       a calibrated 32-bit real star field with a sky projection, the mouse
#       resting on a star: the status bar's file pixel, value, RA and Dec
#   tools/viewer-screenshot.sh --stars [path/to/telvane] [out.png]
#       the same field after 星の検出: every star circled by its half-flux
#       radius, the star table beside it, a clicked star's fit in the
#       status bar
#   tools/viewer-screenshot.sh --grade [path/to/telvane] [out.png]
#       eight frames of a night (the seeing swelling towards its end) opened
#       and graded by 夜の評価: the night's table and its FWHM plot
#   tools/viewer-screenshot.sh --tiled [path/to/telvane] [out.png]
#       a folder of four frames opened from the command line in the order
#       of their DATE-OBS, then ウィンドウ > 並べて表示, with the overview
#       (全体図, shown as the last run left it) of the active frame
#   tools/viewer-screenshot.sh --north [path/to/telvane] [out.png]
#   tools/viewer-screenshot.sh --north-off [path/to/telvane] [out.png]
#       a frame with a letter F that reads right with row 1 at the bottom
#       and east on the left (its WCS), with 表示 > 北を上 on (remembered
#       from a previous run) and off
set -eu

. "$(dirname "$0")/lib/screen.sh"
scene=viewer
case "${1:-}" in --fits | --stars | --grade | --tiled | --north | --north-off) scene=${1#--}; shift ;; esac
screen_setup viewer-screenshot $scene "${1:-}" "${2:-}"

python3 "$here/tools/samples/make_samples.py" "$work"
if [ "$scene" = tiled ]; then
    # Four frames of the star field, each a few pixels on, taken a minute
    # apart in the reverse order of their names.
    mkdir "$work/tiles"
    python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
raw = open(work + "/stars.fits", "rb").read()
head, data = raw[:2880], raw[2880:]
w, h = 640, 480
for k in range(4):
    card = ("DATE-OBS= '2026-12-12T21:%02d:00'" % (10 - k)).ljust(80).encode()
    cards = head.replace(b"OBJECT  = 'star field'".ljust(80), card)
    row = 2 * w
    shifted = data[: h * row]
    shifted = shifted[3 * k * row :] + shifted[: 3 * k * row]
    shifted = b"".join(r[2 * 2 * k :] + r[: 2 * 2 * k] for r in (shifted[i : i + row] for i in range(0, h * row, row)))
    open("%s/tiles/frame-%d.fits" % (work, k + 1), "wb").write(cards + shifted + data[h * row :])
PY
fi
if [ "$scene" = north ] || [ "$scene" = north-off ]; then
    /usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
from astropy.io import fits
h, w = 240, 320
y, x = np.mgrid[0:h, 0:w]
img = 1000 + 0.4 * y + np.random.default_rng(3).normal(0, 6, (h, w))
# An F as it reads with row 1 at the bottom: its stem on the left, its
# arms to the right, the long arm at the top (the highest rows).
for x0, x1, y0, y1 in [(60, 90, 40, 200), (90, 200, 170, 200), (90, 160, 110, 136)]:
    img[y0:y1, x0:x1] += 3000
hdr = fits.Header()
for k, v in [('CTYPE1', 'RA---TAN'), ('CTYPE2', 'DEC--TAN'), ('CRPIX1', 160.5), ('CRPIX2', 120.5),
             ('CRVAL1', 150.0), ('CRVAL2', 30.0), ('CD1_1', -2e-4), ('CD1_2', 0.0), ('CD2_1', 0.0),
             ('CD2_2', 2e-4)]:
    hdr[k] = v
fits.writeto(sys.argv[1] + '/north.fits', img.astype(np.float32), hdr)
PY
fi
screen_start
# The program keeps its recent files and geometry in a scratch folder.
export XDG_CONFIG_HOME="$work/config"
if [ "$scene" = north ]; then
    mkdir -p "$XDG_CONFIG_HOME/TELVANE"
    printf '[view]\nnorthUp=true\n' >"$XDG_CONFIG_HOME/TELVANE/viewer.ini"
elif [ "$scene" = tiled ]; then
    mkdir -p "$XDG_CONFIG_HOME/TELVANE"
    printf '[overview]\nshown=true\n' >"$XDG_CONFIG_HOME/TELVANE/viewer.ini"
fi

if [ "$scene" = grade ]; then
    /usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
from astropy.io import fits
rng = np.random.default_rng(7)
yy, xx = np.mgrid[0:300, 0:400]
stars = [(rng.uniform(15, 385), rng.uniform(15, 285), rng.uniform(300, 4000)) for _ in range(40)]
for f, fwhm in enumerate([3.0, 3.1, 2.9, 3.2, 3.0, 3.4, 4.6, 5.2]):
    s = fwhm / 2.3548
    img = rng.normal(800, 12, (300, 400))
    for x, y, a in stars:
        img += a * np.exp(-((xx - x) ** 2 + (yy - y) ** 2) / (2 * s * s))
    h = fits.Header()
    h['DATE-OBS'] = f'2026-12-12T{20 + f // 2:02d}:{(f % 2) * 30:02d}:00'
    h['EXPTIME'] = 180.0
    h['FILTER'] = 'L'
    fits.writeto(f'{sys.argv[1]}/night{f + 1}.fits', img.astype(np.float32), h)
PY
fi
case $scene in
    viewer) files="stars.fits picture.bmp" ;;
    grade) files=$(cd "$work" && ls night*.fits) ;;
    tiled) files=tiles ;;
    north | north-off) files=north.fits ;;
    *) files=field.fits ;;
esac
(cd "$work" && exec "$program" --viewer $files) &
app=$!
timeout 20 xdotool search --sync --onlyvisible --name '^TELVANE$' >/dev/null
sleep 1
# The main window is centred at (62, 34) on this screen; positions below
# are screen pixels of its stored layout.  A frame window's picture begins
# at (66, 112); the field's bright star lies at its pixel (320, 240).
case $scene in
viewer)
    xdotool mousemove 400 99 click 1      # the frame window's title bar
    sleep 0.3
    xdotool mousemove 146 71 click 1      # "+": zoom 200 %
    sleep 0.5
    xdotool mousemove 543 261 click 1     # a star: peak, floor, FWHM
    sleep 0.3
    xdotool mousemove 545 263             # the pixel readout
    ;;
fits)
    xdotool mousemove 386 352 click 1     # the star: the toolbar's measurement
    sleep 0.3
    xdotool mousemove 387 352             # the readout and the status bar
    ;;
stars)
    xdotool mousemove 386 352 click 1     # the star: both measurements
    sleep 0.3
    xdotool key alt+p                     # 画像処理(P)
    sleep 0.3
    xdotool key Up Return                 # its last item, 星の検出
    sleep 1.5
    table=$(xdotool search --onlyvisible --name '星の一覧' | head -n 1)
    [ -n "$table" ] && xdotool windowsize "$table" 470 330 windowmove "$table" 548 400
    ;;
tiled)
    xdotool mousemove 300 725 click 1     # the status bar: the main window takes the keys
    sleep 0.3
    xdotool key alt+w                     # ウィンドウ(W), last on the bar
    sleep 0.3
    xdotool key Return                    # its first item, 並べて表示
    sleep 0.5
    xdotool mousemove 900 265 click 1     # the overview: the active frame panned to its lower right
    sleep 0.5
    xdotool mousemove 300 300             # a frame's readout
    ;;
north | north-off)
    xdotool mousemove 150 170             # over the picture: the readout
    ;;
grade)
    xdotool mousemove 100 44 click 1      # ファイル(F)
    sleep 0.3
    xdotool key Up Up Return              # its item above 終了: 夜の評価（開いているフレーム）
    sleep 3
    table=$(xdotool search --onlyvisible --name '夜の評価' | head -n 1)
    [ -n "$table" ] && xdotool windowsize "$table" 900 600 windowmove "$table" 60 120
    ;;
esac
sleep 0.7
mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "$out"
