#!/bin/sh
# The viewer's display controls as a user sees them, on a virtual X display
# (1024x768x24), saved as a PNG: a faint galaxy frame (32-bit reals) shown
# in asinh with zscale limits, the scale dialog open beside it with the
# histogram and the limits.  Needs xvfb, xdotool, imagemagick and python3.
#   tools/display-screenshot.sh [path/to/telvane] [out.png]
set -eu

. "$(dirname "$0")/lib/screen.sh"
screen_setup display-screenshot display "${1:-}" "${2:-}"

# A faint inclined galaxy (exponential disc and a small bulge, a few per
# cent above the sky) with some stars, on a sky of 1000 with noise 8.
python3 - "$work/galaxy.fits" <<'PY'
import math, random, struct, sys
w, h = 480, 360
random.seed(3)
stars = [(random.uniform(10, w - 10), random.uniform(10, h - 10), 10 ** random.uniform(1.3, 3.5)) for _ in range(40)]
cos, sin = math.cos(0.5), math.sin(0.5)
data = bytearray()
for y in range(h):
    for x in range(w):
        dx, dy = x - 240.5, y - 180.5
        u, v = dx * cos + dy * sin, (-dx * sin + dy * cos) / 0.45
        r = math.hypot(u, v)
        f = 1000 + random.gauss(0, 8) + 45 * math.exp(-r / 38) + 160 * math.exp(-(r / 6) ** 1.2)
        for sx, sy, a in stars:
            d2 = (x - sx) ** 2 + (y - sy) ** 2
            if d2 < 100:
                f += a * math.exp(-d2 / 4.5)
        data += struct.pack(">f", f)
cards = ["SIMPLE  =                    T", "BITPIX  =                  -32", "NAXIS   =                    2",
         "NAXIS1  = %20d" % w, "NAXIS2  = %20d" % h, "OBJECT  = 'faint galaxy'", "END"]
head = "".join(c.ljust(80) for c in cards).ljust(2880)
data += bytes((-len(data)) % 2880)
open(sys.argv[1], "wb").write(head.encode() + data)
PY

screen_start

(cd "$work" && exec "$program" --viewer galaxy.fits) &
app=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^TELVANE$' | head -n 1)
sleep 1
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool mousemove 400 99 click 1           # the frame window's title bar
sleep 0.3
# 表示 > ストレッチ > asinh (the sixth), then 表示 > 範囲 > zscale (the second).
xdotool mousemove 455 43 click 1      # 表示 (its key is not taken under a bare X server)
sleep 0.3
xdotool key s Down Down Down Down Down Return
sleep 0.5
xdotool mousemove 455 43 click 1      # 表示 (its key is not taken under a bare X server)
sleep 0.3
xdotool key l Down Return
sleep 0.5
# 表示 > スケールの設定: the dialog, moved beside the frame.
xdotool mousemove 455 43 click 1      # 表示 (its key is not taken under a bare X server)
sleep 0.3
xdotool key d
sleep 1
dialog=$(xdotool search --onlyvisible --name 'スケールの設定' | head -n 1)
[ -n "$dialog" ] && xdotool windowmove "$dialog" 560 420
sleep 0.7
mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "$out"
