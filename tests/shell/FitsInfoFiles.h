// FITS files of several images and a cube, written by astropy, for the
// tests (big enough for the frame statistics' grid) of the header window, the HDU chooser, the planes and the pixel
// table (in the viewer and through telvane-ops).
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

// In `folder`:
//   mef.fits   an empty primary HDU; 1 "SCI" 40 x 36 BITPIX -32, value
//              x + 10 y + 0.25; 2 a binary table; 3 "ERR" 41 x 37 BITPIX 16
//              with BLANK -1 at (0, 0) and value 100 + x + 10 y elsewhere;
//              4 an image HDU of one axis (not an image to show).
//   cube.fits  43 x 41 x 4 BITPIX 16, plane p (1-based) x + 10 y + 1000 p,
//              with OBJECT 'M 31' and a COMMENT card.
//   hyper.fits 6 x 4 x 3 x 2 BITPIX 16, at NAXIS3 index a3 and NAXIS4
//              index a4 (0-based) x + 10 y + 100 a3 + 1000 a4.
inline void writeFitsInfoFiles(const QString &folder)
{
    static const char script[] = R"(
import sys, numpy as np
from astropy.io import fits
d = sys.argv[1]
y, x = np.mgrid[0:36, 0:40]
sci = fits.ImageHDU((x + 10 * y + 0.25).astype(np.float32), name='SCI')
y, x = np.mgrid[0:37, 0:41]
e = (100 + x + 10 * y).astype(np.int16)
e[0, 0] = -1
err = fits.ImageHDU(e, name='ERR')
err.header['BLANK'] = -1
table = fits.BinTableHDU.from_columns([fits.Column(name='A', format='J', array=np.arange(3))])
line = fits.ImageHDU(np.arange(5, dtype=np.int16), name='LINE')
fits.HDUList([fits.PrimaryHDU(), sci, table, err, line]).writeto(d + '/mef.fits', overwrite=True)
p, y, x = np.mgrid[1:5, 0:41, 0:43]
cube = fits.PrimaryHDU((x + 10 * y + 1000 * p).astype(np.int16))
cube.header['OBJECT'] = 'M 31'
cube.header['COMMENT'] = 'a cube of four planes'
cube.writeto(d + '/cube.fits', overwrite=True)
a4, a3, y, x = np.mgrid[0:2, 0:3, 0:4, 0:6]
fits.PrimaryHDU((1000 * a4 + 100 * a3 + x + 10 * y).astype(np.int16)).writeto(d + '/hyper.fits', overwrite=True)
)";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), folder});
    ASSERT_TRUE(py.waitForFinished(60000)) << "/usr/bin/python3: " << py.errorString().toStdString();
    ASSERT_EQ(py.exitCode(), 0) << "/usr/bin/python3 with astropy could not write the files:\n"
                                << py.readAllStandardError().toStdString();
}
