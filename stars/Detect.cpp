// Every star of a frame: a background map, the pixels above threshold,
// their objects split at local maxima, and the measurement of each.
#include "stars/Internal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace stars {

using namespace detail;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Objects larger than this are measured once at their brightest pixel,
// without looking for maxima inside them.
constexpr int kMaxDeblendSide = 256;
constexpr long long kMaxDeblendArea = 65536;
// The most maxima looked at inside one object.
constexpr std::size_t kMaxPeaksPerObject = 64;

int ThreadCount(const Options &o)
{
#ifdef _OPENMP
    return o.threads > 0 ? o.threads : omp_get_max_threads();
#else
    (void)o;
    return 1;
#endif
}

// Background and noise on a mesh of cells, each the sigma-clipped median
// (and its sigma) of the cell's values, then a 3 x 3 median filter over
// the mesh; between the cell centres the map is bilinear, beyond the outer
// centres constant.
class BackgroundMap {
public:
    template <class T>
    bool Build(const View<T> &view, int meshSize, int threads);

    // Background + k x noise at every x of row y.
    void ThresholdRow(int y, double k, std::vector<double> &out) const;
    double NoiseAt(int x, int y) const { return Interpolate(noise_, x, y); }
    double BackgroundAt(int x, int y) const { return Interpolate(level_, x, y); }

private:
    double Interpolate(const std::vector<double> &grid, int x, int y) const;
    // Index of the cell centre at or left of p and the weight of the next.
    static void Locate(const std::vector<double> &centres, double p, int &i, double &t);

    int nx_ = 0, ny_ = 0;
    std::vector<double> cx_, cy_;     // cell centres
    std::vector<double> level_, noise_; // ny_ x nx_
    std::vector<int> colIndex_;       // per x
    std::vector<double> colWeight_;   // per x
};

void BackgroundMap::Locate(const std::vector<double> &centres, double p, int &i, double &t)
{
    const int n = int(centres.size());
    if (n == 1 || p <= centres[0]) {
        i = 0;
        t = 0;
        return;
    }
    if (p >= centres[n - 1]) {
        i = n - 1;
        t = 0;
        return;
    }
    i = int(std::upper_bound(centres.begin(), centres.end(), p) - centres.begin()) - 1;
    t = (p - centres[i]) / (centres[i + 1] - centres[i]);
}

double BackgroundMap::Interpolate(const std::vector<double> &grid, int x, int y) const
{
    int i, j;
    double t, u;
    Locate(cx_, x, i, t);
    Locate(cy_, y, j, u);
    auto at = [&](int jj, int ii) { return grid[std::size_t(jj) * nx_ + ii]; };
    const int i1 = std::min(i + 1, nx_ - 1), j1 = std::min(j + 1, ny_ - 1);
    const double top = at(j, i) + t * (at(j, i1) - at(j, i));
    const double bottom = at(j1, i) + t * (at(j1, i1) - at(j1, i));
    return top + u * (bottom - top);
}

void BackgroundMap::ThresholdRow(int y, double k, std::vector<double> &out) const
{
    int j;
    double u;
    Locate(cy_, y, j, u);
    const int j1 = std::min(j + 1, ny_ - 1);
    // The mesh row at y, then along x.
    const double *a = &level_[std::size_t(j) * nx_], *b = &level_[std::size_t(j1) * nx_];
    const double *na = &noise_[std::size_t(j) * nx_], *nb = &noise_[std::size_t(j1) * nx_];
    std::vector<double> mesh(nx_);
    for (int i = 0; i < nx_; ++i) {
        const double level = a[i] + u * (b[i] - a[i]);
        const double noise = na[i] + u * (nb[i] - na[i]);
        mesh[i] = level + k * noise;
    }
    const std::size_t width = colIndex_.size();
    out.resize(width);
    for (std::size_t x = 0; x < width; ++x) {
        const int i = colIndex_[x];
        const int i1 = std::min(i + 1, nx_ - 1);
        out[x] = mesh[i] + colWeight_[x] * (mesh[i1] - mesh[i]);
    }
}

// Cell edges: n cells of nearly equal size covering `length`.
std::vector<int> Edges(int length, int n)
{
    std::vector<int> e(n + 1);
    for (int i = 0; i <= n; ++i)
        e[i] = int((long long)length * i / n);
    return e;
}

// The 3 x 3 median of a mesh (fewer at its borders).
std::vector<double> MedianFiltered(const std::vector<double> &grid, int nx, int ny)
{
    std::vector<double> out(grid.size());
    double window[9];
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            int n = 0;
            for (int jj = std::max(0, j - 1); jj <= std::min(ny - 1, j + 1); ++jj)
                for (int ii = std::max(0, i - 1); ii <= std::min(nx - 1, i + 1); ++ii)
                    window[n++] = grid[std::size_t(jj) * nx + ii];
            std::nth_element(window, window + n / 2, window + n);
            double m = window[n / 2];
            if (n % 2 == 0)
                m = (*std::max_element(window, window + n / 2) + m) / 2;
            out[std::size_t(j) * nx + i] = m;
        }
    return out;
}

template <class T>
bool BackgroundMap::Build(const View<T> &view, int meshSize, int threads)
{
    const int side = std::min({meshSize, view.width, view.height});
    nx_ = std::max(1, (view.width + side / 2) / side);
    ny_ = std::max(1, (view.height + side / 2) / side);
    const std::vector<int> ex = Edges(view.width, nx_), ey = Edges(view.height, ny_);
    cx_.resize(nx_);
    cy_.resize(ny_);
    for (int i = 0; i < nx_; ++i)
        cx_[i] = (ex[i] + ex[i + 1] - 1) / 2.0;
    for (int j = 0; j < ny_; ++j)
        cy_[j] = (ey[j] + ey[j + 1] - 1) / 2.0;
    level_.assign(std::size_t(nx_) * ny_, kNaN);
    noise_.assign(std::size_t(nx_) * ny_, kNaN);

    // Each cell from some 400 to 900 of its pixels, evenly spread.
    const long long cells = (long long)nx_ * ny_;
#pragma omp parallel num_threads(threads) if (cells > 4)
    {
        std::vector<double> values;
#pragma omp for schedule(dynamic, 4)
        for (long long c = 0; c < cells; ++c) {
            const int i = int(c % nx_), j = int(c / nx_);
            const int w = ex[i + 1] - ex[i], h = ey[j + 1] - ey[j];
            const int step = std::max(1, int(std::sqrt(double(w) * h / 400.0)));
            values.clear();
            long long taken = 0;
            for (int y = ey[j] + step / 2; y < ey[j + 1]; y += step) {
                const T *row = view.row(y);
                for (int x = ex[i] + step / 2; x < ex[i + 1]; x += step, ++taken) {
                    const double v = double(row[x]);
                    if (std::isfinite(v))
                        values.push_back(v);
                }
            }
            if (values.size() < 8 || (long long)values.size() * 4 < taken)
                continue;
            const Clipped cl = SigmaClip(values);
            level_[std::size_t(c)] = cl.median;
            noise_[std::size_t(c)] = cl.sigma;
        }
    }

    // Cells with too few values take the mean of their valid neighbours,
    // ring by ring.
    if (std::all_of(level_.begin(), level_.end(), [](double v) { return std::isnan(v); }))
        return false;
    for (bool missing = true; missing;) {
        missing = false;
        std::vector<double> level = level_, noise = noise_;
        for (int j = 0; j < ny_; ++j)
            for (int i = 0; i < nx_; ++i) {
                const std::size_t c = std::size_t(j) * nx_ + i;
                if (!std::isnan(level_[c]))
                    continue;
                double sl = 0, sn = 0;
                int n = 0;
                for (int jj = std::max(0, j - 1); jj <= std::min(ny_ - 1, j + 1); ++jj)
                    for (int ii = std::max(0, i - 1); ii <= std::min(nx_ - 1, i + 1); ++ii) {
                        const std::size_t d = std::size_t(jj) * nx_ + ii;
                        if (!std::isnan(level_[d])) {
                            sl += level_[d];
                            sn += noise_[d];
                            ++n;
                        }
                    }
                if (n) {
                    level[c] = sl / n;
                    noise[c] = sn / n;
                } else {
                    missing = true;
                }
            }
        level_.swap(level);
        noise_.swap(noise);
    }
    level_ = MedianFiltered(level_, nx_, ny_);
    noise_ = MedianFiltered(noise_, nx_, ny_);

    colIndex_.resize(view.width);
    colWeight_.resize(view.width);
    for (int x = 0; x < view.width; ++x) {
        int i;
        double t;
        Locate(cx_, x, i, t);
        colIndex_[x] = i;
        colWeight_[x] = t;
    }
    return true;
}

// A stretch of pixels above threshold in one row.
struct Run {
    int y, x0, x1; // inclusive
};

int Find(std::vector<int> &parent, int i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void Unite(std::vector<int> &parent, int a, int b)
{
    a = Find(parent, a);
    b = Find(parent, b);
    // The smaller index becomes the root, so roots do not depend on the order
    // of the unions.
    if (a < b)
        parent[b] = a;
    else if (b < a)
        parent[a] = b;
}

struct Object {
    std::vector<int> runs;
    long long area = 0;
    int x0 = std::numeric_limits<int>::max(), y0 = std::numeric_limits<int>::max(), x1 = -1, y1 = -1;
};

// The peaks inside one object, brightest first: local maxima of the 3 x 3
// means (background subtracted) that stand apart from every brighter peak
// already kept.
template <class T>
void ObjectPeaks(const View<T> &view, const BackgroundMap &map, const std::vector<Run> &runs, const Object &obj,
                 const Options &o, std::vector<Point> &peaks)
{
    const int w = obj.x1 - obj.x0 + 1, h = obj.y1 - obj.y0 + 1;
    if (w > kMaxDeblendSide || h > kMaxDeblendSide || obj.area > kMaxDeblendArea) {
        // Too large to split: its brightest pixel.
        double best = -std::numeric_limits<double>::infinity();
        int bx = -1, by = -1;
        for (int r : obj.runs)
            for (int x = runs[r].x0; x <= runs[r].x1; ++x) {
                const double v = double(view.at(x, runs[r].y));
                if (v > best) {
                    best = v;
                    bx = x;
                    by = runs[r].y;
                }
            }
        if (bx >= 0)
            peaks.push_back({double(bx), double(by)});
        return;
    }

    // 3 x 3 means less the background over the object's box and a margin.
    const int bw = w + 2, bh = h + 2, ox = obj.x0 - 1, oy = obj.y0 - 1;
    std::vector<double> mean(std::size_t(bw) * bh, kNaN);
    std::vector<char> inside(std::size_t(bw) * bh, 0);
    for (int r : obj.runs)
        for (int x = runs[r].x0; x <= runs[r].x1; ++x)
            inside[std::size_t(runs[r].y - oy) * bw + (x - ox)] = 1;
    for (int y = oy; y < oy + bh; ++y)
        for (int x = ox; x < ox + bw; ++x) {
            if (!view.contains(x, y))
                continue;
            if (const Mean3x3 m = MeanAround(view, x, y); m.count)
                mean[std::size_t(y - oy) * bw + (x - ox)] = m.mean - map.BackgroundAt(x, y);
        }
    auto at = [&](int x, int y) { return mean[std::size_t(y - oy) * bw + (x - ox)]; };

    struct Candidate {
        int x, y;
        double height;
    };
    std::vector<Candidate> candidates;
    for (int y = obj.y0; y <= obj.y1; ++y)
        for (int x = obj.x0; x <= obj.x1; ++x) {
            if (!inside[std::size_t(y - oy) * bw + (x - ox)])
                continue;
            const double m = at(x, y);
            if (std::isnan(m))
                continue;
            // Strictly above the neighbours before it in the rows, at least
            // as high as those after: one pixel of a flat top.
            bool top = true;
            for (int dy = -1; dy <= 1 && top; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!dx && !dy)
                        continue;
                    const double n = at(x + dx, y + dy);
                    const bool before = dy < 0 || (dy == 0 && dx < 0);
                    if (before ? n >= m : n > m) {
                        top = false;
                        break;
                    }
                }
            if (top)
                candidates.push_back({x, y, m});
        }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.height > b.height; });
    if (candidates.size() > kMaxPeaksPerObject)
        candidates.resize(kMaxPeaksPerObject);

    std::vector<Candidate> kept;
    for (const Candidate &c : candidates) {
        const double sigma = map.NoiseAt(c.x, c.y) / 3; // of a mean of nine
        if (!kept.empty() && !(c.height > o.threshold * sigma))
            continue;
        bool apart = true;
        for (const Candidate &k : kept) {
            // The lowest mean on the straight line between the two.
            const double length = std::hypot(k.x - c.x, k.y - c.y);
            const int steps = std::max(1, int(std::ceil(2 * length)));
            double valley = c.height;
            for (int s = 1; s < steps; ++s) {
                const int x = int(std::lround(c.x + (k.x - c.x) * double(s) / steps));
                const int y = int(std::lround(c.y + (k.y - c.y) * double(s) / steps));
                const double v = at(x, y);
                if (!std::isnan(v))
                    valley = std::min(valley, v);
            }
            if (!(valley < (1 - o.deblendContrast) * c.height && c.height - valley > 3 * sigma)) {
                apart = false;
                break;
            }
        }
        if (apart)
            kept.push_back(c);
    }
    for (const Candidate &k : kept)
        peaks.push_back({double(k.x), double(k.y)});
}

} // namespace

template <class T>
std::vector<Star> DetectStars(const View<T> &view, const Options &options)
{
    std::vector<Star> none;
    if (!view.data || view.width <= 0 || view.height <= 0)
        return none;
    const Options o = Sanitised(options);
    const int threads = ThreadCount(o);

    BackgroundMap map;
    if (!map.Build(view, o.meshSize, threads))
        return none;

    // The pixels above threshold, as runs, in blocks of rows; the largest
    // value and how many pixels hold it on the way.
    constexpr int kBlock = 32;
    const int blocks = (view.height + kBlock - 1) / kBlock;
    std::vector<std::vector<Run>> blockRuns(blocks);
    std::vector<double> blockTop(blocks, -std::numeric_limits<double>::infinity());
    std::vector<long long> blockTopCount(blocks, 0);
#pragma omp parallel num_threads(threads) if (blocks > 1)
    {
        std::vector<double> threshold;
#pragma omp for schedule(dynamic, 1)
        for (int b = 0; b < blocks; ++b) {
            double top = -std::numeric_limits<double>::infinity();
            long long topCount = 0;
            for (int y = b * kBlock; y < std::min(view.height, (b + 1) * kBlock); ++y) {
                map.ThresholdRow(y, o.threshold, threshold);
                const T *row = view.row(y);
                int start = -1;
                for (int x = 0; x < view.width; ++x) {
                    const double v = double(row[x]);
                    if (std::isfinite(v) && v >= top) {
                        if (v > top) {
                            top = v;
                            topCount = 0;
                        }
                        ++topCount;
                    }
                    const bool on = v > threshold[x] && std::isfinite(v);
                    if (on && start < 0)
                        start = x;
                    else if (!on && start >= 0) {
                        blockRuns[b].push_back({y, start, x - 1});
                        start = -1;
                    }
                }
                if (start >= 0)
                    blockRuns[b].push_back({y, start, view.width - 1});
            }
            blockTop[b] = top;
            blockTopCount[b] = topCount;
        }
    }
    std::vector<Run> runs;
    double top = -std::numeric_limits<double>::infinity();
    long long topCount = 0;
    for (int b = 0; b < blocks; ++b) {
        runs.insert(runs.end(), blockRuns[b].begin(), blockRuns[b].end());
        std::vector<Run>().swap(blockRuns[b]);
        if (std::isfinite(blockTop[b]) && blockTop[b] >= top) {
            if (blockTop[b] > top) {
                top = blockTop[b];
                topCount = 0;
            }
            topCount += blockTopCount[b];
        }
    }
    const double saturation = !std::isnan(o.saturation) ? o.saturation : topCount >= 2 ? top : TypeCeiling<T>();

    // 8-connected runs of neighbouring rows make one object.
    std::vector<int> parent(runs.size());
    std::iota(parent.begin(), parent.end(), 0);
    std::size_t prevStart = 0, prevEnd = 0; // runs of the row above
    for (std::size_t i = 0; i < runs.size();) {
        std::size_t end = i;
        while (end < runs.size() && runs[end].y == runs[i].y)
            ++end;
        if (prevEnd > prevStart && runs[prevStart].y == runs[i].y - 1) {
            std::size_t p = prevStart;
            for (std::size_t c = i; c < end; ++c) {
                while (p < prevEnd && runs[p].x1 + 1 < runs[c].x0)
                    ++p;
                for (std::size_t q = p; q < prevEnd && runs[q].x0 <= runs[c].x1 + 1; ++q)
                    Unite(parent, int(q), int(c));
            }
        }
        prevStart = i;
        prevEnd = end;
        i = end;
    }
    std::vector<int> objectOf(runs.size(), -1);
    std::vector<Object> objects;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int root = Find(parent, int(i));
        if (objectOf[root] < 0) {
            objectOf[root] = int(objects.size());
            objects.emplace_back();
        }
        Object &obj = objects[objectOf[root]];
        obj.runs.push_back(int(i));
        obj.area += runs[i].x1 - runs[i].x0 + 1;
        obj.x0 = std::min(obj.x0, runs[i].x0);
        obj.x1 = std::max(obj.x1, runs[i].x1);
        obj.y0 = std::min(obj.y0, runs[i].y);
        obj.y1 = std::max(obj.y1, runs[i].y);
    }

    // The peaks of each object, then each measured.
    std::vector<std::vector<Point>> objectPeaks(objects.size());
#pragma omp parallel for schedule(dynamic, 16) num_threads(threads) if (objects.size() > 16)
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i].area >= o.minArea)
            ObjectPeaks(view, map, runs, objects[i], o, objectPeaks[i]);
    std::vector<Point> peaks;
    for (const auto &p : objectPeaks)
        peaks.insert(peaks.end(), p.begin(), p.end());

    // Neighbours by rows: the peaks sorted by y.
    std::vector<int> byRow(peaks.size());
    std::iota(byRow.begin(), byRow.end(), 0);
    std::stable_sort(byRow.begin(), byRow.end(), [&](int a, int b) { return peaks[a].y < peaks[b].y; });
    // The peaks within reach of peak i: their indices and places.
    auto neighboursOf = [&](std::size_t i, std::vector<int> &near, std::vector<Point> &others) {
        near.clear();
        others.clear();
        const Point p = peaks[i];
        auto first = std::lower_bound(byRow.begin(), byRow.end(), p.y - kNeighbourReach,
                                      [&](int k, double y) { return peaks[k].y < y; });
        for (auto it = first; it != byRow.end() && peaks[*it].y <= p.y + kNeighbourReach; ++it)
            if (std::size_t(*it) != i && std::hypot(peaks[*it].x - p.x, peaks[*it].y - p.y) <= kNeighbourReach) {
                near.push_back(*it);
                others.push_back(peaks[*it]);
            }
    };

    // Each star measured with its neighbours' pixels set aside; then again,
    // with the profiles of the neighbours that reach into it taken off,
    // where there are such.
    const std::size_t n = peaks.size();
    std::vector<std::optional<Star>> measured(n);
    std::vector<Fitted> profiles(n);
#pragma omp parallel num_threads(threads) if (n > 4)
    {
        std::vector<int> near;
        std::vector<Point> others;
#pragma omp for schedule(dynamic, 8)
        for (std::size_t i = 0; i < n; ++i) {
            neighboursOf(i, near, others);
            measured[i] = MeasureAt(view, int(peaks[i].x), int(peaks[i].y), o, saturation, others, {},
                                    &profiles[i], nullptr);
        }
    }
    std::vector<std::optional<Star>> remeasured(n);
    std::vector<char> again(n, 0);
#pragma omp parallel num_threads(threads) if (n > 4)
    {
        std::vector<int> near;
        std::vector<Point> others;
        std::vector<Fitted> subtract;
#pragma omp for schedule(dynamic, 8)
        for (std::size_t i = 0; i < n; ++i) {
            neighboursOf(i, near, others);
            subtract.clear();
            const Point p = peaks[i];
            // A neighbour reaches in when its profile, at the edge of this
            // star's aperture nearest to it, is above a fifth of the noise.
            const double reach = measured[i] ? measured[i]->apertureRadius + 2 : 12;
            const double floor = 0.2 * map.NoiseAt(int(p.x), int(p.y));
            for (int j : near) {
                const Fitted &f = profiles[j];
                if (f.model == Model::Moments)
                    continue;
                const double d = std::hypot(p.x - f.shape.x, p.y - f.shape.y);
                const double t = d > reach ? (d - reach) / d : 0.0;
                if (ProfileAt(f.model, f.shape, f.shape.x + t * (p.x - f.shape.x), f.shape.y + t * (p.y - f.shape.y)) >
                    floor)
                    subtract.push_back(f);
            }
            if (subtract.empty())
                continue;
            again[i] = 1;
            remeasured[i] = MeasureAt(view, int(p.x), int(p.y), o, saturation, others, subtract, nullptr, nullptr);
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (again[i])
            measured[i] = remeasured[i];

    std::vector<Star> found;
    for (auto &m : measured)
        if (m)
            found.push_back(*m);
    std::stable_sort(found.begin(), found.end(), [](const Star &a, const Star &b) {
        if (a.flux != b.flux)
            return a.flux > b.flux;
        if (a.y != b.y)
            return a.y < b.y;
        return a.x < b.x;
    });
    // Two peaks that settled on one star: the brighter stays.  (Twins lie
    // closer than half a FWHM, and a fit's FWHM is at most 81 px.)
    constexpr double kTwinReach = 41;
    std::vector<Star> out;
    std::multimap<double, std::size_t> keptByRow;
    for (const Star &s : found) {
        bool twin = false;
        const auto last = keptByRow.upper_bound(s.y + kTwinReach);
        for (auto it = keptByRow.lower_bound(s.y - kTwinReach); it != last && !twin; ++it) {
            const Star &k = out[it->second];
            const double reach = std::max(1.0, 0.5 * std::min(k.fwhm, s.fwhm));
            twin = (k.x - s.x) * (k.x - s.x) + (k.y - s.y) * (k.y - s.y) < reach * reach;
        }
        if (!twin) {
            keptByRow.emplace(s.y, out.size());
            out.push_back(s);
        }
    }
    return out;
}

#define INSTANTIATE(T) template std::vector<Star> DetectStars(const View<T> &, const Options &);
TELVANE_STARS_SAMPLE_TYPES(INSTANTIATE)
#undef INSTANTIATE

} // namespace stars
