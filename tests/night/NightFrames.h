// A night of frames with known stars, written as FITS into a fresh folder
// beside a truncated frame, a file that is no FITS and a text file.
#pragma once

#include "fitsimage/FitsWrite.h"
#include "tests/core/temp_dir.h"
#include "tests/stars/synthetic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace nightframes {

inline std::string Card(const std::string &text)
{
    std::string card = text.substr(0, 80);
    card.resize(80, ' ');
    return card;
}

// A 240 x 200 frame of `count` round Gaussian stars of the given FWHM, sky
// 1000 and noise 10, written as float32 with the header's cards.
inline void WriteFrame(const std::string &path, double fwhm, int count, std::uint64_t seed, const std::string &cards)
{
    const int w = 240, h = 200;
    synthetic::Image img(w, h);
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> ux(20, w - 20), uy(20, h - 20), peak(300, 3000);
    synthetic::Profile p;
    p.fwhm = fwhm;
    for (int i = 0; i < count; ++i)
        synthetic::AddStar(img, p, ux(gen), uy(gen), peak(gen), int(4 * fwhm) + 4);
    synthetic::AddNoise(img, 1000, 10, seed + 1);
    fitsimage::Values values(fitsimage::Storage::Float32, w, h, -32);
    for (std::size_t i = 0; i < img.values.size(); ++i)
        values.as<float>()[i] = float(img.values[i]);
    fitsimage::Info info;
    info.bitpix = -32;
    info.axes = {w, h};
    info.storage = fitsimage::Storage::Float32;
    info.header = cards;
    std::string reason;
    ASSERT_TRUE(fitsimage::WriteFits(path, values, info, reason)) << reason;
}

inline std::string Night(int hour)
{
    char text[80];
    std::snprintf(text, sizeof text, "DATE-OBS= '2026-12-12T%02d:00:00' / start", hour);
    return Card(text) + Card("EXPTIME =                120.0 / seconds") + Card("FILTER  = 'Ha''s'");
}

struct NightFolder {
    TempDir dir;
    NightFolder()
    {
        WriteFrame(dir.file("a1.fits"), 3.0, 30, 1, Night(21));
        WriteFrame(dir.file("a2.FIT"), 3.1, 30, 2, Night(22));
        WriteFrame(dir.file("a3.fts"), 3.0, 30, 3, Night(23));
        WriteFrame(dir.file("a4.fits"), 6.0, 30, 4, Night(0)); // clouds, or the focus slipped
        // A frame cut short by a full card, and a file that only has the name.
        std::ifstream in(dir.file("a1.fits"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        write_bytes(dir.file("b-truncated.fits"), bytes.substr(0, bytes.size() / 2));
        write_bytes(dir.file("c-not.fits"), "not a FITS file at all\n");
        write_bytes(dir.file("notes.txt"), "seeing 2\"\n");
    }
};

} // namespace nightframes
