"""Peer side of the FITS image tests: astropy writes the files and says what
is in them; it also reads back what TELVANE writes.

make DIR          write every case into DIR and print what astropy reads:
                    case NAME FILE WIDTH HEIGHT BITPIX HDU PLANES
                    pixel X Y VALUE          (VALUE: an integer, a real, or nan)
                    sky X Y RA DEC           (where the header has a celestial WCS)
                    refused NAME FILE        (no image, truncated, corrupt)
                  fields apart by tabs, FILE a name in DIR
values LIST       for each line "PATH<tab>X Y X Y ..." of the file LIST, print
                  "pixel<tab>N<tab>X<tab>Y<tab>VALUE" of the first image astropy
                  finds in PATH, N the line's number from 0
header PATH...    print "file<tab>N", then the first image's cards of the N-th
                  PATH, one per line
"""
import gzip
import os
import shutil
import sys
import warnings

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

warnings.simplefilter("ignore")


def text(v):
    if isinstance(v, (np.integer, int)):
        return str(int(v))
    v = float(v)
    if np.isnan(v):
        return "nan"
    return repr(v)


def probes(w, h):
    pts = [(0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1), (w // 2, h // 3), (w // 3, h // 2), (1, 2)]
    return [(x, y) for x, y in pts if x < w and y < h]


def first_image(hdul):
    for index, hdu in enumerate(hdul):
        if hdu.is_image and hdu.header.get("NAXIS", 0) >= 2 and hdu.data is not None:
            return index, hdu
    return None, None


def plane_of(data):
    while data.ndim > 2:
        data = data[0]
    return data


def describe(name, path, extra_probes=(), sky=False):
    with fits.open(path, do_not_scale_image_data=True) as hdul:
        index, hdu = first_image(hdul)
        bitpix = hdu.header["BITPIX"]
    with fits.open(path) as hdul:
        index, hdu = first_image(hdul)
        data = plane_of(hdu.data)
        h, w = data.shape
        header = hdu.header
        planes = int(np.prod(hdu.data.shape[:-2])) if hdu.data.ndim > 2 else 1
        print("case\t%s\t%s\t%d\t%d\t%d\t%d\t%d" % (name, os.path.basename(path), w, h, bitpix, index, planes))
        for x, y in list(probes(w, h)) + list(extra_probes):
            print("pixel\t%d\t%d\t%s" % (x, y, text(data[y, x])))
        if sky:
            wcs = WCS(header)
            for x, y in probes(w, h):
                coords = [x, y] + [0] * (wcs.naxis - 2)
                world = wcs.all_pix2world([coords], 0)[0]
                ra, dec = world[wcs.wcs.lng], world[wcs.wcs.lat]
                print("sky\t%d\t%d\t%.12f\t%.12f" % (x, y, ra % 360.0, dec))


def pattern(h, w, dtype, scale=1, offset=0):
    y, x = np.mgrid[0:h, 0:w]
    return ((x * 37 + y * 101) % 1000 * scale + offset).astype(dtype)


def tan_header(w, h, sip=False):
    hdr = fits.Header()
    hdr["CTYPE1"] = "RA---TAN-SIP" if sip else "RA---TAN"
    hdr["CTYPE2"] = "DEC--TAN-SIP" if sip else "DEC--TAN"
    hdr["CRPIX1"] = w / 2.0
    hdr["CRPIX2"] = h / 2.0
    hdr["CRVAL1"] = 10.684708
    hdr["CRVAL2"] = 41.26875
    hdr["CD1_1"] = -0.0002777
    hdr["CD1_2"] = 0.0000123
    hdr["CD2_1"] = 0.0000111
    hdr["CD2_2"] = 0.0002777
    if sip:
        hdr["A_ORDER"] = 2
        hdr["B_ORDER"] = 2
        hdr["A_2_0"] = 2.1e-5
        hdr["A_1_1"] = -1.3e-5
        hdr["A_0_2"] = 4.0e-6
        hdr["B_2_0"] = -3.5e-6
        hdr["B_1_1"] = 1.7e-5
        hdr["B_0_2"] = 2.2e-5
    return hdr


def make(d):
    w, h = 37, 23

    def path(name):
        return d + "/" + name

    # Every BITPIX, scaled, unsigned and blank values.
    fits.PrimaryHDU((pattern(h, w, np.int32, 1, 0) % 256).astype(np.uint8)).writeto(path("u8.fits"))
    describe("u8", path("u8.fits"))
    fits.PrimaryHDU(pattern(h, w, np.int16, 30, -15000)).writeto(path("i16.fits"))
    describe("i16", path("i16.fits"))
    fits.PrimaryHDU(pattern(h, w, np.uint16, 65, 100)).writeto(path("u16.fits"))
    describe("u16", path("u16.fits"))
    fits.PrimaryHDU(pattern(h, w, np.int32, 2000003, -1000000000)).writeto(path("i32.fits"))
    describe("i32", path("i32.fits"))
    fits.PrimaryHDU(pattern(h, w, np.uint32, 4000007, 7)).writeto(path("u32.fits"))
    describe("u32", path("u32.fits"))
    big = pattern(h, w, np.int64, 9007199254740993, -4503599627370497)  # beyond 2^53: exact only as integers
    fits.PrimaryHDU(big).writeto(path("i64.fits"))
    describe("i64", path("i64.fits"))
    ubig = pattern(h, w, np.uint64, 1, 0) + np.uint64(18446744073709551000)
    fits.PrimaryHDU(ubig).writeto(path("u64.fits"))
    describe("u64", path("u64.fits"))
    f32 = (pattern(h, w, np.float32) / np.float32(7.0)).astype(np.float32)
    f32[2, 1] = np.nan
    fits.PrimaryHDU(f32).writeto(path("f32.fits"))
    describe("f32", path("f32.fits"))
    f64 = pattern(h, w, np.float64) / 3.0 + 1e-9
    f64[2, 1] = np.nan
    fits.PrimaryHDU(f64).writeto(path("f64.fits"))
    describe("f64", path("f64.fits"))
    raw = pattern(h, w, np.int16, 40, -20000)
    raw[2, 1] = -32768
    hdu = fits.PrimaryHDU(raw)
    hdu.header["BLANK"] = -32768
    hdu.writeto(path("scaled16.fits"))
    with fits.open(path("scaled16.fits"), mode="update", do_not_scale_image_data=True) as hdul:
        hdul[0].header["BSCALE"] = 0.01
        hdul[0].header["BZERO"] = 100.0
    describe("scaled16", path("scaled16.fits"))
    raw = pattern(h, w, np.int32, 1, 0)
    raw[2, 1] = -999
    hdu = fits.PrimaryHDU(raw)
    hdu.header["BLANK"] = -999
    hdu.writeto(path("blank32.fits"))
    describe("blank32", path("blank32.fits"))

    # The image in extension 2 behind a table, after an empty primary.
    table = fits.BinTableHDU.from_columns([fits.Column(name="a", format="J", array=np.arange(5))])
    img = fits.ImageHDU(pattern(h, w, np.float32, 0.5, 3))
    img.header.extend(tan_header(w, h))
    fits.HDUList([fits.PrimaryHDU(), table, img]).writeto(path("ext2.fits"))
    describe("ext2", path("ext2.fits"), sky=True)

    # Tile compression.
    for name, kind, data in [
        ("rice", "RICE_1", pattern(h, w, np.int16, 7, -300)),
        ("hcompress", "HCOMPRESS_1", pattern(h, w, np.int32, 11, 5)),
        ("plio", "PLIO_1", pattern(h, w, np.int32, 1, 0) % 200),
        ("gzipfloat", "GZIP_1", (pattern(h, w, np.float32) / np.float32(3.0)).astype(np.float32)),
    ]:
        comp = fits.CompImageHDU(data, compression_type=kind)
        fits.HDUList([fits.PrimaryHDU(), comp]).writeto(path(name + ".fz"))
        describe(name, path(name + ".fz"))

    # gzip-compressed files.
    for name in ["plain.fits.gz", "plain.fit.gz", "plain.fts.gz"]:
        fits.PrimaryHDU(pattern(h, w, np.float32, 0.25, 1)).writeto(path("tmp.fits"), overwrite=True)
        with open(path("tmp.fits"), "rb") as src, gzip.open(path(name), "wb") as dst:
            shutil.copyfileobj(src, dst)
        describe(name.replace(".", "_"), path(name))

    # A cube: the first plane.  A 4-axis radio header: sky by its celestial axes.
    cube = np.stack([pattern(h, w, np.float32, k + 1) for k in range(4)])
    fits.PrimaryHDU(cube).writeto(path("cube.fits"))
    describe("cube", path("cube.fits"))
    radio = np.zeros((1, 3, h, w), dtype=np.float32) + pattern(h, w, np.float32)
    hdu = fits.PrimaryHDU(radio)
    for key, value in [("CTYPE1", "RA---SIN"), ("CTYPE2", "DEC--SIN"), ("CTYPE3", "FREQ"), ("CTYPE4", "STOKES"),
                       ("CRPIX1", 18.0), ("CRPIX2", 12.0), ("CRPIX3", 1.0), ("CRPIX4", 1.0),
                       ("CRVAL1", 201.365), ("CRVAL2", -43.019), ("CRVAL3", 1.4e9), ("CRVAL4", 1.0),
                       ("CDELT1", -0.001), ("CDELT2", 0.001), ("CDELT3", 1e6), ("CDELT4", 1.0),
                       ("CUNIT1", "deg"), ("CUNIT2", "deg"), ("CUNIT3", "Hz")]:
        hdu.header[key] = value
    hdu.writeto(path("radio.fits"))
    describe("radio", path("radio.fits"), sky=True)

    # SIP distortion.
    hdu = fits.PrimaryHDU(pattern(h, w, np.float32))
    hdu.header.extend(tan_header(w, h, sip=True))
    hdu.writeto(path("sip.fits"))
    describe("sip", path("sip.fits"), sky=True)

    # Brackets, parentheses and a plus sign are parts of the name.
    fits.PrimaryHDU(pattern(h, w, np.float32, 2)).writeto(path("m31 [R]+ha(2).fits"))
    describe("brackets", path("m31 [R]+ha(2).fits"))

    # A header of three blocks with CONTINUE and HIERARCH cards.
    hdu = fits.PrimaryHDU(pattern(h, w, np.float32, 3))
    hdu.header["LONGSTR"] = "a long string value that does not fit on one card " * 4
    hdu.header["HIERARCH ESO DET CHIP TEMP"] = -120.5
    for n in range(90):
        hdu.header.add_history("step %d" % n)
    hdu.writeto(path("long.fits"))
    describe("long", path("long.fits"))

    # 64-bit integers scaled so that their values leave 64 bits (astropy:
    # doubles), the extremes at probed pixels; unsigned ones close to 2^63,
    # which doubles alone would round onto one value.
    extremes = [(0, 0, np.iinfo(np.int64).max), (w - 1, 0, np.iinfo(np.int64).min), (0, h - 1, 2 ** 62 + 1)]
    for name, bscale, bzero in [("i64bzero1", 1, 1), ("i64bzerom1", 1, -1), ("i64bscale2", 2, 0)]:
        stored = pattern(h, w, np.int64, 1000003, -400000)
        for x, y, v in extremes:
            stored[y, x] = v
        fits.PrimaryHDU(stored).writeto(path(name + ".fits"))
        with fits.open(path(name + ".fits"), mode="update", do_not_scale_image_data=True) as hdul:
            hdul[0].header["BSCALE"] = bscale
            hdul[0].header["BZERO"] = bzero
        describe(name, path(name + ".fits"))
    fits.PrimaryHDU(pattern(h, w, np.uint64, 1, 0) + np.uint64(2 ** 63)).writeto(path("u64near.fits"))
    describe("u64near", path("u64near.fits"))

    # Infinities and subnormal numbers, at probed pixels.
    for name, dtype, extremes in [("extremes32", np.float32, [np.inf, -np.inf, 1e-40, -1.4e-45]),
                                  ("extremes64", np.float64, [np.inf, -np.inf, 5e-324, -2.2e-310])]:
        data = pattern(h, w, dtype) / dtype(7.0)
        for (x, y), v in zip(probes(w, h), extremes):
            data[y, x] = dtype(v)
        fits.PrimaryHDU(data.astype(dtype)).writeto(path(name + ".fits"))
        describe(name, path(name + ".fits"))

    # 16-bit frames the frame reader's rules let through or keep out: a
    # BZERO of 9e18 (values beyond 32 bits), a header of 36,100 cards (more
    # than its 1000 blocks).
    raw = pattern(h, w, np.int16, 60, -30000)
    raw[0, 0], raw[0, w - 1] = 32767, -32768
    fits.PrimaryHDU(raw).writeto(path("bzero9e18.fits"))
    with fits.open(path("bzero9e18.fits"), mode="update", do_not_scale_image_data=True) as hdul:
        hdul[0].header["BZERO"] = 9e18
    describe("bzero9e18", path("bzero9e18.fits"))
    hdu = fits.PrimaryHDU(pattern(h, w, np.int16, 30, -15000))
    for n in range(36100):
        hdu.header.add_comment("card %d" % n)
    hdu.writeto(path("cards36100.fits"))
    describe("cards36100", path("cards36100.fits"))

    # gzip data followed by bytes that are no gzip member (gzip, astropy
    # and CFITSIO read the data and pass them over).
    with open(path("f32.fits"), "rb") as src:
        data = src.read()
    with open(path("trailing.fits.gz"), "wb") as dst:
        dst.write(gzip.compress(data) + b"trailing bytes that are not gzip\n" * 3)
    describe("trailing_gz", path("trailing.fits.gz"))

    # Hostile world-coordinate cards wcslib's parser does not survive: the
    # image opens, without sky positions.
    for name, card in [("wcsaxes", "WCSAXES = 3974474555994725966"),
                       ("sipstring", "A_2_0   = 'TND'UG&IOYARITS-JXULI'"),
                       ("openquote", "CTYPE1  = '" + "A" * 67 + "''")]:
        hdu = fits.PrimaryHDU(pattern(h, w, np.float32))
        hdu.header.extend(tan_header(w, h, sip=name == "sipstring"))
        hdu.header["HISTORY"] = "placeholder"
        hdu.writeto(path(name + ".fits"))
        blob = bytearray(open(path(name + ".fits"), "rb").read())
        at = blob.find(b"HISTORY placeholder")
        blob[at:at + 80] = card.ljust(80).encode("ascii")
        open(path(name + ".fits"), "wb").write(bytes(blob))
        describe(name, path(name + ".fits"))

    # Files that are refused.
    fits.HDUList([fits.PrimaryHDU(), table]).writeto(path("table.fits"))
    print("refused\ttable\ttable.fits")
    fits.PrimaryHDU(pattern(h, w, np.float32)).writeto(path("whole.fits"))
    with open(path("whole.fits"), "rb") as src:
        head = src.read(2880 + 1000)
    with open(path("truncated.fits"), "wb") as dst:
        dst.write(head)
    print("refused\ttruncated\ttruncated.fits")
    # The compressed tiles (the heap after the table's rows) overwritten.
    with fits.open(path("rice.fz"), disable_image_compression=True) as hdul:
        table = hdul[1]
        heap = table._data_offset + table.header["NAXIS1"] * table.header["NAXIS2"]
        size = table.header["PCOUNT"]
    blob = bytearray(open(path("rice.fz"), "rb").read())
    for k in range(heap, heap + size):
        blob[k] = (k * 89 + 13) % 256
    with open(path("corrupt.fz"), "wb") as dst:
        dst.write(bytes(blob))
    print("refused\tcorrupt\tcorrupt.fz")

    def edited(source, target, edits):
        blob = bytearray(open(path(source), "rb").read())
        for key, card in edits:
            at = blob.find(key.ljust(8).encode("ascii") + b"=")
            blob[at:at + 80] = card.ljust(80).encode("ascii")
        open(path(target), "wb").write(bytes(blob))

    # 16-bit RICE tiles declared as doubles (CFITSIO reads past its buffer).
    edited("rice.fz", "ricem64.fz", [("ZBITPIX", "ZBITPIX =                  -64")])
    print("refused\tricem64\tricem64.fz")
    # HCOMPRESS streams whose tile sides do not match the tiles (the
    # decompressor writes past its buffer).
    with fits.open(path("hcompress.fz"), disable_image_compression=True) as hdul:
        table = hdul[1]
        heap = table._data_offset + table.header["NAXIS1"] * table.header["NAXIS2"]
    blob = bytearray(open(path("hcompress.fz"), "rb").read())
    assert blob[heap:heap + 2] == b"\xdd\x99"
    blob[heap + 2:heap + 6] = (5000).to_bytes(4, "big")
    open(path("hcsides.fz"), "wb").write(bytes(blob))
    print("refused\thcsides\thcsides.fz")
    # gzip files cut short, corrupt, and declaring 250000 x 200000 bytes
    # (50 GB) over 4 MB of zeros.
    packed = gzip.compress(open(path("f32.fits"), "rb").read())
    open(path("cut.fits.gz"), "wb").write(packed[:len(packed) // 2])
    print("refused\tgzcut\tcut.fits.gz")
    bad = bytearray(packed)
    for k in range(40, len(bad) - 40):
        bad[k] ^= 0x5A
    open(path("bad.fits.gz"), "wb").write(bytes(bad))
    print("refused\tgzbad\tbad.fits.gz")
    header = "".join(c.ljust(80) for c in ["SIMPLE  =                    T", "BITPIX  =                    8",
                                           "NAXIS   =                    2", "NAXIS1  =               250000",
                                           "NAXIS2  =               200000", "END"]).ljust(2880)
    open(path("bomb.fits.gz"), "wb").write(gzip.compress(header.encode("ascii") + bytes(1 << 22)))
    print("refused\tgzbomb\tbomb.fits.gz")
    # Headers both readers refuse: BITPIX 7, BSCALE NAN.
    edited("i16.fits", "bitpix7.fits", [("BITPIX", "BITPIX  =                    7")])
    print("refused\tbitpix7\tbitpix7.fits")
    with fits.open(path("i16.fits")) as hdul:
        hdul[0].header["BSCALE"] = 1.0
        hdul.writeto(path("bscalenan.fits"))
    edited("bscalenan.fits", "bscalenan.fits", [("BSCALE", "BSCALE  =                  NAN")])
    print("refused\tbscalenan\tbscalenan.fits")


def values(listing):
    with open(listing) as lines:
        for n, line in enumerate(lines):
            path, coords = line.rstrip("\n").split("\t")
            nums = [int(v) for v in coords.split()]
            with fits.open(path) as hdul:
                _, hdu = first_image(hdul)
                data = plane_of(hdu.data)
                for x, y in zip(nums[0::2], nums[1::2]):
                    print("pixel\t%d\t%d\t%d\t%s" % (n, x, y, text(data[y, x])))


def header(paths):
    for n, path in enumerate(paths):
        print("file\t%d" % n)
        with fits.open(path) as hdul:
            _, hdu = first_image(hdul)
            for card in hdu.header.cards:
                print(str(card.image).rstrip())


def main():
    mode = sys.argv[1]
    if mode == "make":
        make(sys.argv[2])
    elif mode == "values":
        values(sys.argv[2])
    elif mode == "header":
        header(sys.argv[2:])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
