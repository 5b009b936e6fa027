// Synthetic stars with known truth: Gaussian and Moffat profiles
// (elliptical if asked) integrated over each pixel, Gaussian noise from a
// seeded generator, and the half-flux radius of an integrated star worked
// out by brute force.
#pragma once

#include "stars/Stars.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace synthetic {

struct Profile {
    bool moffat = false;
    double fwhm = 3;  // geometric mean of the axes
    double beta = 3;  // Moffat only
    double ratio = 1; // minor / major
    double angle = 0; // of the major axis, degrees from +x toward +y
};

// The profile's value (1 at the centre) at offset (dx, dy).
inline double ProfileValue(const Profile &p, double dx, double dy)
{
    const double major = p.fwhm / std::sqrt(p.ratio), minor = p.fwhm * std::sqrt(p.ratio);
    const double t = p.angle * M_PI / 180;
    const double u = dx * std::cos(t) + dy * std::sin(t), v = -dx * std::sin(t) + dy * std::cos(t);
    if (p.moffat) {
        const double k = 2 * std::sqrt(std::pow(2.0, 1 / p.beta) - 1); // FWHM / alpha
        const double au = major / k, av = minor / k;
        return std::pow(1 + (u * u) / (au * au) + (v * v) / (av * av), -p.beta);
    }
    const double k = 2 * std::sqrt(2 * std::log(2.0)); // FWHM / sigma
    const double su = major / k, sv = minor / k;
    return std::exp(-0.5 * ((u * u) / (su * su) + (v * v) / (sv * sv)));
}

struct Image {
    int width = 0, height = 0;
    std::vector<double> values;
    Image(int w, int h, double fill = 0) : width(w), height(h), values(std::size_t(w) * h, fill) {}
    double &at(int x, int y) { return values[std::size_t(y) * width + x]; }
    double at(int x, int y) const { return values[std::size_t(y) * width + x]; }
    stars::View<double> view() const { return {values.data(), width, height, width}; }
    std::vector<float> floats() const { return std::vector<float>(values.begin(), values.end()); }
};

// Adds amplitude x profile centred at (x0, y0), each pixel the mean of the
// profile over the pixel: exactly (error functions) for a round Gaussian,
// by n x n sub-pixel points otherwise; only within `reach` pixels.
inline void AddStar(Image &img, const Profile &p, double x0, double y0, double amplitude, int reach, int n = 10)
{
    const int xa = std::max(0, int(std::floor(x0)) - reach), xb = std::min(img.width - 1, int(std::ceil(x0)) + reach);
    const int ya = std::max(0, int(std::floor(y0)) - reach), yb = std::min(img.height - 1, int(std::ceil(y0)) + reach);
    const bool separable = !p.moffat && p.ratio == 1;
    const double s = p.fwhm / (2 * std::sqrt(2 * std::log(2.0)));
    auto band = [&](int i, double c) {
        // Mean of exp(-t^2 / 2 s^2) over [i - 0.5, i + 0.5], relative to c.
        const double k = s * std::sqrt(M_PI / 2);
        return k * (std::erf((i + 0.5 - c) / (s * M_SQRT2)) - std::erf((i - 0.5 - c) / (s * M_SQRT2)));
    };
    for (int y = ya; y <= yb; ++y)
        for (int x = xa; x <= xb; ++x) {
            double mean = 0;
            if (separable) {
                mean = band(x, x0) * band(y, y0);
            } else {
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i)
                        mean += ProfileValue(p, x - 0.5 + (i + 0.5) / n - x0, y - 0.5 + (j + 0.5) / n - y0);
                mean /= n * n;
            }
            img.at(x, y) += amplitude * mean;
        }
}

inline void AddNoise(Image &img, double background, double sigma, std::uint64_t seed)
{
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (double &v : img.values)
        v += background + noise(gen);
}

// The half-flux radius of a star of this profile centred at (fx, fy)
// within a pixel, as the integrated pixels show it: each pixel's flux
// spread evenly over the pixel (found by 16 x 16 points a pixel), the
// total counted far out.
inline double TrueHfr(const Profile &p, double fx, double fy)
{
    const int reach = std::min(150, int(std::ceil(12 * p.fwhm)) + 5);
    const int side = 2 * reach + 1;
    Image img(side, side);
    const double cx = reach + fx, cy = reach + fy;
    AddStar(img, p, cx, cy, 1.0, reach);
    double total = 0;
    for (double v : img.values)
        total += v;
    constexpr int n = 16;
    auto enclosed = [&](double r) {
        double sum = 0;
        const int lo = std::max(0, int(cx - r) - 1), hi = std::min(side - 1, int(cx + r) + 1);
        const int ylo = std::max(0, int(cy - r) - 1), yhi = std::min(side - 1, int(cy + r) + 1);
        for (int y = ylo; y <= yhi; ++y)
            for (int x = lo; x <= hi; ++x) {
                int inside = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        const double dx = x - 0.5 + (i + 0.5) / n - cx, dy = y - 0.5 + (j + 0.5) / n - cy;
                        inside += dx * dx + dy * dy < r * r;
                    }
                sum += img.at(x, y) * inside / (n * n);
            }
        return sum;
    };
    double lo = 0, hi = reach;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (enclosed(mid) < total / 2 ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// A star field as a camera sees one: `count` Moffat stars (beta 3, FWHM
// 2.8 to 3.6 px) at random places, peaks from 5 to 2000 times the noise
// (evenly in the logarithm: many faint stars, few bright ones), on a
// sloping sky of 1000 with noise 20, clipped at 65535 like a 16-bit camera.
// The same field for the same sizes and seed.
struct Field {
    int width = 0, height = 0;
    std::vector<float> values;
    std::vector<double> starX, starY;
    stars::View<float> view() const { return {values.data(), width, height, width}; }
};
inline Field CameraField(int width, int height, int count, std::uint64_t seed = 2024)
{
    Field f;
    f.width = width;
    f.height = height;
    Image img(width, height);
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> ux(5, width - 5), uy(5, height - 5), fwhm(2.8, 3.6),
        logPeak(std::log(5.0), std::log(2000.0));
    for (int i = 0; i < count; ++i) {
        Profile p;
        p.moffat = true;
        p.beta = 3;
        p.fwhm = fwhm(gen);
        const double x = ux(gen), y = uy(gen);
        AddStar(img, p, x, y, 20 * std::exp(logPeak(gen)), 14, 3);
        f.starX.push_back(x);
        f.starY.push_back(y);
    }
    AddNoise(img, 0, 20, seed + 5);
    f.values.resize(img.values.size());
    for (std::size_t i = 0; i < f.values.size(); ++i) {
        const int x = int(i % width), y = int(i / width);
        f.values[i] = float(std::min(65535.0, img.values[i] + 1000 + 0.01 * x + 0.02 * y));
    }
    return f;
}

} // namespace synthetic
