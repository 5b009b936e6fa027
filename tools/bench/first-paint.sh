#!/usr/bin/env bash
# Time from the command to the first painted picture, TELVANE's viewer
# against the peer viewer (Debian's saods9, with -zscale so that both show
# the sky's noise), on the same files, under one Xvfb, in one run,
# alternating the programs.  A picture counts as painted when most pixels of
# a 300 x 300 square at the screen's centre differ from their right-hand
# neighbour by more than 6 grey levels (the noise of a star field; window
# chrome and an empty canvas are flat there).
#
#   first-paint.sh [BUILD] [ROUNDS]       defaults: build 5
# Files: a 26-megapixel float32 frame (6248 x 4176), the same field as a
# 16-bit camera frame (BZERO 32768), and that frame tile-compressed (.fz).
# Needs xvfb, saods9, python3-xlib and python3-astropy.
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
command -v ds9 >/dev/null || { echo "needs saods9 (apt-get install saods9)" >&2; exit 1; }
/usr/bin/python3 -c 'import Xlib' 2>/dev/null || { echo "needs python3-xlib" >&2; exit 1; }
cmake --build "$build" --target telvane >/dev/null
telvane=$(realpath "$build/app/telvane")
work=$(mktemp -d)
display=${TELVANE_DISPLAY:-:95}
xvfb=
cleanup() {
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

/usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
from astropy.io import fits
w, h, n = 6248, 4176, 3000
rng = np.random.default_rng(3)
img = rng.normal(1000, 20, (h, w)).astype(np.float32)
yy, xx = np.mgrid[-10:11, -10:11]
for x, y, a in zip(rng.uniform(12, w - 12, n), rng.uniform(12, h - 12, n), 20 * np.exp(rng.uniform(np.log(5), np.log(2000), n))):
    ix, iy = int(x), int(y)
    img[iy - 10:iy + 11, ix - 10:ix + 11] += (a * (1 + ((xx + ix - x) ** 2 + (yy + iy - y) ** 2) / 2.2 ** 2) ** -3).astype(np.float32)
fits.writeto(f'{sys.argv[1]}/float32.fits', img)
camera = np.clip(np.rint(img), 0, 65535).astype(np.uint16)
fits.writeto(f'{sys.argv[1]}/camera16.fits', camera)
fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(camera, compression_type='RICE_1')]).writeto(f'{sys.argv[1]}/camera16.fz')
PY

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# One timing: starts the command, polls the screen until the picture shows,
# prints the seconds, ends the program.
cat > "$work/paint.py" <<'PY'
import os, signal, subprocess, sys, time
import numpy as np
from Xlib import X, display
d = display.Display()
root = d.screen().root
sw, sh = d.screen().width_in_pixels, d.screen().height_in_pixels
x0, y0, side = sw // 2 - 150, sh // 2 - 150, 300
def painted():
    raw = root.get_image(x0, y0, side, side, X.ZPixmap, 0xffffffff).data
    a = np.frombuffer(raw, dtype=np.uint8).reshape(side, side, 4)[:, :, 1].astype(np.int16)
    return (np.abs(np.diff(a, axis=1)) > 6).mean() > 0.5
start = time.monotonic()
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
seconds = float('nan')
while time.monotonic() - start < 120 and p.poll() is None:
    if painted():
        seconds = time.monotonic() - start
        break
    time.sleep(0.005)
os.killpg(p.pid, signal.SIGKILL)
p.wait()
print(f'{seconds:.3f}')
PY

cd "$work"
declare -A times
for file in float32.fits camera16.fits camera16.fz; do
  for ((r = 0; r < rounds; ++r)); do
    times[telvane,$file]+="$(/usr/bin/python3 paint.py "$telvane" --viewer "$file") "
    times[ds9,$file]+="$(/usr/bin/python3 paint.py ds9 -geometry 1200x980 -zscale "$file") "
  done
done
printf '%-14s %12s %12s %8s\n' file telvane ds9 ratio
for file in float32.fits camera16.fits camera16.fz; do
  /usr/bin/python3 - "$file" "${times[telvane,$file]}" "${times[ds9,$file]}" <<'PY'
import sys, statistics
f, a, b = sys.argv[1], [float(v) for v in sys.argv[2].split()], [float(v) for v in sys.argv[3].split()]
ma, mb = statistics.median(a), statistics.median(b)
print(f'{f:<14} {ma:11.3f}s {mb:11.3f}s {ma / mb:8.2f}   (medians; telvane {min(a):.3f}-{max(a):.3f}, ds9 {min(b):.3f}-{max(b):.3f})')
PY
done
