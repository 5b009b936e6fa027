#!/usr/bin/env bash
# Grades the same night of synthetic camera frames with telvane-grade and
# with source-extractor (Debian's, DETECT_THRESH 5, a 3-pixel Gaussian
# filter, BACK_SIZE 64), in one run, and prints for each the wall time,
# the frames per minute, the peak memory and the median FWHM against the
# truth (Moffat stars, beta 3, FWHM 2.8 to 3.6 px: median 3.2), and the
# ratio of the throughputs.
#
#   grade-vs-sextractor.sh [BUILD] [FRAMES] [WIDTH] [HEIGHT] [STARS]
#     defaults: build 6 6248 4176 3000 (26-megapixel float32 frames)
#   source-extractor runs one frame after another, each with its own
#   threads (as a shell loop over a night does); telvane-grade grades the
#   folder at once on every core.
set -euo pipefail
build=${1:-build}
frames=${2:-6}
width=${3:-6248}
height=${4:-4176}
count=${5:-3000}
command -v source-extractor >/dev/null || { echo "needs source-extractor (apt-get install source-extractor)" >&2; exit 1; }
cmake --build "$build" --target telvane-grade >/dev/null
grade=$(realpath "$build/app/telvane-grade")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/night"

/usr/bin/python3 - "$work/night" "$frames" "$width" "$height" "$count" <<'PY'
import sys
import numpy as np
from astropy.io import fits
folder, frames, w, h, count = sys.argv[1], *map(int, sys.argv[2:])
for f in range(frames):
    rng = np.random.default_rng(100 + f)
    img = rng.normal(1000, 20, (h, w)).astype(np.float32)
    xs, ys = rng.uniform(8, w - 8, count), rng.uniform(8, h - 8, count)
    fwhm = rng.uniform(2.8, 3.6, count)
    peaks = 20 * np.exp(rng.uniform(np.log(5), np.log(2000), count))
    beta = 3.0
    # Each pixel the mean of the profile at 4 x 4 points inside it.
    sub = (np.arange(4) + 0.5) / 4 - 0.5
    yy, xx = np.mgrid[-12:13, -12:13]
    yy = yy[:, :, None, None] + sub[None, None, :, None]
    xx = xx[:, :, None, None] + sub[None, None, None, :]
    for x, y, fw, a in zip(xs, ys, fwhm, peaks):
        ix, iy = int(round(x)), int(round(y))
        alpha = fw / (2 * np.sqrt(2 ** (1 / beta) - 1))
        r2 = (xx + ix - x) ** 2 + (yy + iy - y) ** 2
        stamp = a * ((1 + r2 / alpha ** 2) ** -beta).mean(axis=(2, 3))
        y0, y1, x0, x1 = iy - 12, iy + 13, ix - 12, ix + 13
        sy0, sx0 = max(0, -y0), max(0, -x0)
        sy1, sx1 = 25 - max(0, y1 - h), 25 - max(0, x1 - w)
        img[max(0, y0):min(h, y1), max(0, x0):min(w, x1)] += stamp[sy0:sy1, sx0:sx1].astype(np.float32)
    hdr = fits.Header()
    hdr['DATE-OBS'] = f'2026-12-12T{20 + f // 6:02d}:{(f % 6) * 10:02d}:00'
    hdr['EXPTIME'] = 120.0
    fits.writeto(f'{folder}/frame{f:03d}.fits', img, hdr)
PY

cat > "$work/sex.param" <<'EOF'
NUMBER
X_IMAGE
Y_IMAGE
FWHM_IMAGE
FLUX_RADIUS
FLAGS
EOF
filter=/usr/share/source-extractor/gauss_3.0_5x5.conv

# Peak memory in kB and wall seconds of a command, from GNU time's report.
measure() {
  local report=$1
  shift
  /usr/bin/time -f '%e %M' -o "$report" "$@" >/dev/null 2>&1 || true
}

sex_night() {
  for f in "$work"/night/*.fits; do
    source-extractor "$f" -c /usr/share/source-extractor/default.sex -CATALOG_NAME "$f.cat" -CATALOG_TYPE ASCII_HEAD \
      -PARAMETERS_NAME "$work/sex.param" -DETECT_THRESH 5 -FILTER Y -FILTER_NAME "$filter" -BACK_SIZE 64 \
      -CHECKIMAGE_TYPE NONE -VERBOSE_TYPE QUIET
  done
}
export -f sex_night
export work filter

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
measure "$work/sex.time" bash -c sex_night
measure "$work/grade.time" "$grade" --csv "$work/grade.csv" "$work/night"
# Peak memory of one source-extractor process alone (the loop's report is
# the shell's and its largest child's).
first=$(ls "$work"/night/*.fits | head -n 1)
/usr/bin/time -f '%e %M' -o "$work/sex1.time" source-extractor "$first" -c /usr/share/source-extractor/default.sex \
  -CATALOG_NAME /dev/null -PARAMETERS_NAME "$work/sex.param" -DETECT_THRESH 5 -FILTER Y -FILTER_NAME "$filter" \
  -BACK_SIZE 64 -CHECKIMAGE_TYPE NONE -VERBOSE_TYPE QUIET >/dev/null 2>&1 || true

/usr/bin/python3 - "$work" "$frames" <<'PY'
import sys, glob, statistics
work, frames = sys.argv[1], int(sys.argv[2])
def times(name):
    secs, kb = open(f'{work}/{name}.time').read().split()[-2:]
    return float(secs), int(kb) / 1024
sex_s, _ = times('sex')
_, sex_mb = times('sex1')
grade_s, grade_mb = times('grade')
fw = []
for cat in sorted(glob.glob(f'{work}/night/*.cat')):
    rows = [l.split() for l in open(cat) if not l.startswith('#')]
    good = [float(r[3]) for r in rows if int(r[5]) == 0 and float(r[3]) > 0]
    fw.append(statistics.median(good))
import csv
gr = list(csv.DictReader(open(f'{work}/grade.csv')))
gfw = [float(r['fwhm']) for r in gr if r['fwhm']]
print(f"frames: {frames}")
print(f"{'':18}{'seconds':>9}{'frames/min':>12}{'peak MB':>9}{'median FWHM':>13}  (truth 3.2)")
print(f"{'source-extractor':18}{sex_s:9.2f}{60 * frames / sex_s:12.1f}{sex_mb:9.0f}{statistics.median(fw):13.3f}")
print(f"{'telvane-grade':18}{grade_s:9.2f}{60 * frames / grade_s:12.1f}{grade_mb:9.0f}{statistics.median(gfw):13.3f}")
print(f"throughput ratio (telvane-grade / source-extractor): {sex_s / grade_s:.2f}")
PY
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
