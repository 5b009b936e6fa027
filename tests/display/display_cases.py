"""Peer side of the display tests: astropy.visualization renders frames.

make DIR    write the frames into DIR and, for each case, the display level
            astropy gives every pixel (round(255 x stretch(interval(v)))),
            as little-endian int16 in storage order, -1 for a blank pixel,
            in DIR/NAME.levels; print
              frame NAME FILE WIDTH HEIGHT
              case NAME FRAME LIMITS STRETCH
            fields apart by tabs, LIMITS as telvane-ops' limits word takes
            them ("zscale", "99.5", "LO HI").
"""
import os
import sys
import warnings

import numpy as np
from astropy.io import fits
from astropy.visualization import (AsinhStretch, HistEqStretch, LinearStretch, LogStretch, ManualInterval,
                                   MinMaxInterval, PercentileInterval, PowerDistStretch, SinhStretch,
                                   SqrtStretch, SquaredStretch, ZScaleInterval)

warnings.simplefilter("ignore")

STRETCHES = {
    "linear": lambda x: LinearStretch(),
    "log": lambda x: LogStretch(),
    "power": lambda x: PowerDistStretch(),
    "sqrt": lambda x: SqrtStretch(),
    "squared": lambda x: SquaredStretch(),
    "asinh": lambda x: AsinhStretch(),
    "sinh": lambda x: SinhStretch(),
    "histeq": lambda x: HistEqStretch(x),
}


def star_field(rng, w, h, sky, noise, stars):
    y, x = np.mgrid[0:h, 0:w]
    f = sky + rng.normal(0, noise, (h, w))
    for _ in range(stars):
        cx, cy = rng.uniform(0, w), rng.uniform(0, h)
        peak = sky * 10 ** rng.uniform(-1, 1.5)
        f += peak * np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * rng.uniform(1, 3) ** 2))
    return f


def frames(directory):
    rng = np.random.default_rng(20261212)
    w, h = 160, 120
    out = []
    # 32-bit reals: a star field.
    field = star_field(rng, w, h, 1000.0, 20.0, 25).astype(np.float32)
    fits.PrimaryHDU(field).writeto(os.path.join(directory, "field32.fits"), overwrite=True)
    out.append(("field32", "field32.fits", field.astype(np.float64)))
    # Unsigned 16-bit samples as cameras store them (BITPIX 16, BZERO 32768).
    counts = np.clip(np.round(star_field(rng, w, h, 2000.0, 30.0, 30)), 0, 65535).astype(np.uint16)
    fits.PrimaryHDU(counts).writeto(os.path.join(directory, "field16.fits"), overwrite=True)
    with fits.open(os.path.join(directory, "field16.fits")) as hdul:
        assert hdul[0].header["BZERO"] == 32768
        out.append(("field16", "field16.fits", hdul[0].data.astype(np.float64)))
    # Reals with blank (NaN) pixels: a bad column and scattered ones.
    holes = star_field(rng, w, h, 500.0, 10.0, 20).astype(np.float32)
    holes[:, 37] = np.nan
    holes[rng.uniform(size=(h, w)) < 0.01] = np.nan
    fits.PrimaryHDU(holes).writeto(os.path.join(directory, "blank32.fits"), overwrite=True)
    out.append(("blank32", "blank32.fits", holes.astype(np.float64)))
    # Signed 16-bit integers with a BLANK value.
    ints = np.round(star_field(rng, w, h, 300.0, 15.0, 20) - 500).astype(np.int16)
    ints[5:9, 100:140] = -32768
    hdu = fits.PrimaryHDU(ints)
    hdu.header["BLANK"] = -32768
    hdu.writeto(os.path.join(directory, "blank16.fits"), overwrite=True)
    values = ints.astype(np.float64)
    values[ints == -32768] = np.nan
    out.append(("blank16", "blank16.fits", values))
    return out


def limits_cases(values):
    finite = values[np.isfinite(values)]
    lo, hi = np.percentile(finite, (20.0, 99.0))
    lo, hi = float(np.float32(lo)), float(np.float32(hi))
    cases = [("minmax", MinMaxInterval()), ("zscale", ZScaleInterval())]
    cases += [(repr(p).rstrip("0").rstrip(".") if p != int(p) else str(int(p)), PercentileInterval(p))
              for p in (99.5, 99.0, 98.0, 97.5, 95.0, 90.0)]
    cases.append(("%r %r" % (lo, hi), ManualInterval(lo, hi)))
    return cases


def make(directory):
    for name, file, values in frames(directory):
        h, w = values.shape
        print("frame\t%s\t%s\t%d\t%d" % (name, file, w, h))
        for limits, interval in limits_cases(values):
            x = interval(values)
            for stretch, make_stretch in STRETCHES.items():
                with np.errstate(invalid="ignore"):
                    y = make_stretch(x)(x.copy())
                levels = np.where(np.isfinite(values), np.round(y * 255), -1).astype("<i2")
                case = "%s-%s-%s" % (name, limits.replace(" ", "_"), stretch)
                levels.tofile(os.path.join(directory, case + ".levels"))
                print("case\t%s\t%s\t%s\t%s" % (case, name, limits, stretch))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        sys.exit(__doc__)
