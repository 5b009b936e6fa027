// Every star of a frame: a background map, the pixels above threshold,
// their objects split at local maxima, and the measurement of each.
#include "stars/Internal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <atomic>
#include <functional>
#include <numeric>
#include <span>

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
// The most runs above threshold: a threshold in the noise turns nearly
// every other pixel into a run (see Detection).
constexpr std::size_t kMostRuns = std::size_t(1) << 22;

// A local maximum and its height above the background.
struct Peak {
    int x, y;
    double height;
};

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
    std::vector<double> cx_, cy_;       // cell centres
    std::vector<double> level_, noise_; // ny_ x nx_
    std::vector<int> colIndex_;         // per x
    std::vector<double> colWeight_;     // per x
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

// The peaks inside one object, brightest first: local maxima of the 3 x 3
// means (background subtracted) that stand apart from every brighter peak
// already kept.  A blank pixel has no mean: the pixels around a blank core
// hold the object's maxima.
template <class T>
void ObjectPeaks(const View<T> &view, const BackgroundMap &map, const std::vector<RowRun> &runs,
                 const std::vector<int> &order, const Object &obj, const Options &o, std::vector<Peak> &peaks)
{
    const int w = obj.x1 - obj.x0 + 1, h = obj.y1 - obj.y0 + 1;
    const auto objectRuns = [&] { return std::span<const int>(order.data() + obj.first, obj.count); };
    if (w > kMaxDeblendSide || h > kMaxDeblendSide || obj.area > kMaxDeblendArea) {
        // Too large to split: its brightest pixel.
        double best = -std::numeric_limits<double>::infinity();
        int bx = -1, by = -1;
        for (int r : objectRuns())
            for (int x = runs[r].x0; x <= runs[r].x1; ++x) {
                const double v = double(view.at(x, runs[r].y));
                if (v > best) {
                    best = v;
                    bx = x;
                    by = runs[r].y;
                }
            }
        if (bx >= 0)
            peaks.push_back({bx, by, best - map.BackgroundAt(bx, by)});
        return;
    }

    // 3 x 3 means less the background over the object's box and a margin.
    const int bw = w + 2, bh = h + 2, ox = obj.x0 - 1, oy = obj.y0 - 1;
    std::vector<double> mean(std::size_t(bw) * bh, kNaN);
    std::vector<char> inside(std::size_t(bw) * bh, 0);
    for (int r : objectRuns())
        for (int x = runs[r].x0; x <= runs[r].x1; ++x)
            inside[std::size_t(runs[r].y - oy) * bw + (x - ox)] = 1;
    for (int y = oy; y < oy + bh; ++y)
        for (int x = ox; x < ox + bw; ++x) {
            if (!view.contains(x, y) || !std::isfinite(double(view.at(x, y))))
                continue;
            if (const Mean3x3 m = MeanAround(view, x, y); m.count)
                mean[std::size_t(y - oy) * bw + (x - ox)] = m.mean - map.BackgroundAt(x, y);
        }
    auto at = [&](int x, int y) { return mean[std::size_t(y - oy) * bw + (x - ox)]; };

    std::vector<Peak> candidates;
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
                     [](const Peak &a, const Peak &b) { return a.height > b.height; });
    if (candidates.size() > kMaxPeaksPerObject)
        candidates.resize(kMaxPeaksPerObject);

    std::vector<Peak> kept;
    for (const Peak &c : candidates) {
        const double sigma = map.NoiseAt(c.x, c.y) / 3; // of a mean of nine
        if (!kept.empty() && !(c.height > o.threshold * sigma))
            continue;
        bool apart = true;
        for (const Peak &k : kept) {
            // The lowest mean on the straight line between the two.
            const double length = std::hypot(k.x - c.x, k.y - c.y);
            const int steps = std::max(1, int(std::ceil(2 * length)));
            double valley = c.height;
            for (int st = 1; st < steps; ++st) {
                const int x = int(std::lround(c.x + (k.x - c.x) * double(st) / steps));
                const int y = int(std::lround(c.y + (k.y - c.y) * double(st) / steps));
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
    peaks.insert(peaks.end(), kept.begin(), kept.end());
}

// The runs above background + k x noise, the threshold raised (by half
// each time) until they fit in kMostRuns: a threshold in the noise would
// otherwise make a run of nearly every other pixel.
// Where the noise map is 0 no threshold helps: after kMostRaises, no runs.
template <class T>
RunsFound RunsWithin(const View<T> &view, const BackgroundMap &map, double k, int threads, Detection &notes)
{
    constexpr int kMostRaises = 16;
    for (int raise = 0;; ++raise) {
        RunsFound found = ThresholdRuns(
            view, [&map, k](int y, std::vector<double> &out) { map.ThresholdRow(y, k, out); }, threads, kMostRuns);
        notes.threshold = k;
        if (!found.full)
            return found;
        notes.capped = true;
        if (raise == kMostRaises)
            return {};
        k = std::max(1.5 * k, k + 0.5);
    }
}

// The peaks of every object of at least minArea pixels, the highest
// maxCandidates of them when there are more.
template <class T>
std::vector<Peak> FindPeaks(const View<T> &view, const BackgroundMap &map, const std::vector<RowRun> &runs,
                            const Labelled &labelled, const Options &o, int threads, Detection &notes)
{
    const std::vector<Object> &objects = labelled.objects;
    std::vector<std::vector<Peak>> objectPeaks(objects.size());
#pragma omp parallel for schedule(dynamic, 16) num_threads(threads) if (objects.size() > 16)
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i].area >= o.minArea)
            ObjectPeaks(view, map, runs, labelled.order, objects[i], o, objectPeaks[i]);
    std::vector<Peak> peaks;
    for (auto &p : objectPeaks) {
        peaks.insert(peaks.end(), p.begin(), p.end());
        std::vector<Peak>().swap(p);
    }
    notes.candidates = peaks.size();
    const std::size_t most = std::size_t(o.maxCandidates);
    if (peaks.size() > most) {
        notes.capped = true;
        std::stable_sort(peaks.begin(), peaks.end(), [](const Peak &a, const Peak &b) { return a.height > b.height; });
        peaks.resize(most);
    }
    return peaks;
}

// The peaks within reach of one another, found by rows.
class PeakRows {
public:
    explicit PeakRows(const std::vector<Peak> &peaks) : peaks_(peaks), byRow_(peaks.size())
    {
        std::iota(byRow_.begin(), byRow_.end(), 0);
        std::stable_sort(byRow_.begin(), byRow_.end(), [&](int a, int b) { return peaks_[a].y < peaks_[b].y; });
    }
    // The peaks within kNeighbourReach of peak i: their indices and places.
    void Near(std::size_t i, std::vector<int> &near, std::vector<Point> &places) const
    {
        near.clear();
        places.clear();
        const Peak &p = peaks_[i];
        auto first = std::lower_bound(byRow_.begin(), byRow_.end(), p.y - kNeighbourReach,
                                      [&](int k, double y) { return peaks_[k].y < y; });
        for (auto it = first; it != byRow_.end() && peaks_[*it].y <= p.y + kNeighbourReach; ++it)
            if (std::size_t(*it) != i && std::hypot(peaks_[*it].x - p.x, peaks_[*it].y - p.y) <= kNeighbourReach) {
                near.push_back(*it);
                places.push_back({double(peaks_[*it].x), double(peaks_[*it].y)});
            }
    }

private:
    const std::vector<Peak> &peaks_;
    std::vector<int> byRow_;
};

// Each star measured with its neighbours' pixels set aside.
template <class T>
std::vector<Measured> MeasurePeaks(const View<T> &view, const std::vector<Peak> &peaks, const PeakRows &rows,
                                   const Setting &setting, int threads)
{
    const std::size_t n = peaks.size();
    std::vector<Measured> measured(n);
#pragma omp parallel num_threads(threads) if (n > 4)
    {
        std::vector<int> near;
        std::vector<Point> places;
#pragma omp for schedule(dynamic, 8)
        for (std::size_t i = 0; i < n; ++i) {
            rows.Near(i, near, places);
            measured[i] = MeasureAt(view, peaks[i].x, peaks[i].y, setting, {places, {}});
        }
    }
    return measured;
}

// Measured again, with the profiles of the neighbours that reach into it
// taken off: a neighbour reaches in when its profile, at the edge of this
// star's aperture nearest to it, is above a fifth of the noise.
template <class T>
void RemeasureBlends(const View<T> &view, const BackgroundMap &map, const std::vector<Peak> &peaks,
                     const PeakRows &rows, const Setting &setting, int threads, std::vector<Measured> &measured)
{
    const std::size_t n = peaks.size();
    std::vector<Measured> remeasured(n);
    std::vector<char> again(n, 0);
#pragma omp parallel num_threads(threads) if (n > 4)
    {
        std::vector<int> near;
        std::vector<Point> places;
        std::vector<Fitted> subtract;
#pragma omp for schedule(dynamic, 8)
        for (std::size_t i = 0; i < n; ++i) {
            rows.Near(i, near, places);
            subtract.clear();
            const Peak &p = peaks[i];
            const double reach = measured[i].star ? measured[i].star->apertureRadius + 2 : 12;
            const double floor = 0.2 * map.NoiseAt(p.x, p.y);
            for (int j : near) {
                const Fitted &f = measured[j].profile;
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
            remeasured[i] = MeasureAt(view, p.x, p.y, setting, {places, subtract});
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (again[i])
            measured[i].star = remeasured[i].star;
}

} // namespace

namespace detail {

template <class T>
RunsFound ThresholdRuns(const View<T> &view, const std::function<void(int, std::vector<double> &)> &thresholdRow,
                        int threads, std::size_t most)
{
    constexpr int kBlock = 32;
    const int blocks = (view.height + kBlock - 1) / kBlock;
    std::vector<std::vector<RowRun>> blockRuns(blocks);
    std::vector<Highest> blockHighest(blocks);
    std::atomic<std::size_t> total{0};
    std::atomic<bool> full{false};
#pragma omp parallel num_threads(threads) if (blocks > 1)
    {
        std::vector<double> threshold;
#pragma omp for schedule(dynamic, 1)
        for (int b = 0; b < blocks; ++b) {
            if (full.load(std::memory_order_relaxed))
                continue;
            Highest highest;
            std::vector<RowRun> &out = blockRuns[b];
            for (int y = b * kBlock; y < std::min(view.height, (b + 1) * kBlock); ++y) {
                thresholdRow(y, threshold);
                const T *row = view.row(y);
                int start = -1;
                for (int x = 0; x < view.width; ++x) {
                    const double v = double(row[x]);
                    highest.Add(v);
                    const bool on = v > threshold[x] && std::isfinite(v);
                    if (on && start < 0)
                        start = x;
                    else if (!on && start >= 0) {
                        out.push_back({y, start, x - 1});
                        start = -1;
                    }
                }
                if (start >= 0)
                    out.push_back({y, start, view.width - 1});
            }
            blockHighest[b] = highest;
            if (total.fetch_add(out.size(), std::memory_order_relaxed) + out.size() > most) {
                full.store(true, std::memory_order_relaxed);
                std::vector<RowRun>().swap(out);
            }
        }
    }
    RunsFound found;
    found.full = full.load();
    if (found.full)
        return found;
    found.runs.reserve(total.load());
    for (int b = 0; b < blocks; ++b) {
        found.runs.insert(found.runs.end(), blockRuns[b].begin(), blockRuns[b].end());
        std::vector<RowRun>().swap(blockRuns[b]);
        found.highest.Merge(blockHighest[b]);
    }
    return found;
}

Labelled LabelObjects(const std::vector<RowRun> &runs)
{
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
    // Objects numbered by their first run; their runs side by side in
    // `order`, in the order of the runs.
    Labelled out;
    std::vector<int> objectOf(runs.size(), -1), objectOfRun(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int root = Find(parent, int(i));
        if (objectOf[root] < 0) {
            objectOf[root] = int(out.objects.size());
            out.objects.emplace_back();
        }
        Object &obj = out.objects[objectOf[root]];
        obj.count += 1;
        obj.area += runs[i].x1 - runs[i].x0 + 1;
        obj.x0 = std::min(obj.x0, runs[i].x0);
        obj.x1 = std::max(obj.x1, runs[i].x1);
        obj.y0 = std::min(obj.y0, runs[i].y);
        obj.y1 = std::max(obj.y1, runs[i].y);
        objectOfRun[i] = objectOf[root];
    }
    std::size_t first = 0;
    for (Object &obj : out.objects) {
        obj.first = first;
        first += obj.count;
    }
    std::vector<std::size_t> next(out.objects.size());
    for (std::size_t k = 0; k < out.objects.size(); ++k)
        next[k] = out.objects[k].first;
    out.order.resize(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        out.order[next[objectOfRun[i]]++] = int(i);
    return out;
}

std::vector<Star> DropTwins(std::vector<Star> found)
{
    std::stable_sort(found.begin(), found.end(), [](const Star &a, const Star &b) {
        if (a.flux != b.flux)
            return a.flux > b.flux;
        if (a.y != b.y)
            return a.y < b.y;
        return a.x < b.x;
    });
    // Twins lie closer than half a FWHM, and a fit's FWHM is at most
    // 4 x the largest cutout.
    constexpr double kTwinReach = 2 * (kMaxCutout + kMaxCoreRadius) + 1;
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

BelowThreshold KeepAboveThreshold(std::vector<Star> &found, double threshold)
{
    BelowThreshold below;
    std::vector<Star> kept;
    kept.reserve(found.size());
    for (Star &s : found) {
        if (SnrBelow(s, threshold)) {
            if (!(s.peakSnr > threshold)) {
                ++below.dropped;
                continue;
            }
            s.keptByPeak = true;
            ++below.kept;
        }
        kept.push_back(s);
    }
    found.swap(kept);
    return below;
}

#define INSTANTIATE(T)                                                                                                 \
    template RunsFound ThresholdRuns(const View<T> &, const std::function<void(int, std::vector<double> &)> &, int,    \
                                     std::size_t);
TELVANE_STARS_SAMPLE_TYPES(INSTANTIATE)
#undef INSTANTIATE

} // namespace detail

template <class T>
Detection DetectionOf(const View<T> &view, const Options &options)
{
    Detection notes;
    const Options o = Sanitised(options);
    notes.threshold = o.threshold;
    if (!view.data || view.width <= 0 || view.height <= 0)
        return notes;
    const int threads = ThreadCount(o);

    BackgroundMap map;
    if (!map.Build(view, o.meshSize, threads))
        return notes;
    RunsFound found = RunsWithin(view, map, o.threshold, threads, notes);
    const Setting setting{o, !std::isnan(o.saturation) ? o.saturation : found.highest.Level(TypeCeiling<T>())};
    const Labelled labelled = LabelObjects(found.runs);
    const std::vector<Peak> peaks = FindPeaks(view, map, found.runs, labelled, o, threads, notes);
    std::vector<RowRun>().swap(found.runs);

    const PeakRows rows(peaks);
    std::vector<Measured> measured = MeasurePeaks(view, peaks, rows, setting, threads);
    RemeasureBlends(view, map, peaks, rows, setting, threads, measured);
    notes.measured = measured.size();

    std::vector<Star> stars;
    for (const Measured &m : measured)
        if (m.star)
            stars.push_back(*m.star);
    notes.stars = DropTwins(std::move(stars));
    const BelowThreshold below = KeepAboveThreshold(notes.stars, o.threshold);
    notes.keptByPeak = below.kept;
    notes.belowThreshold = below.dropped;
    return notes;
}

template <class T>
std::vector<Star> DetectStars(const View<T> &view, const Options &options)
{
    return DetectionOf(view, options).stars;
}

#define INSTANTIATE(T)                                                                                                 \
    template Detection DetectionOf(const View<T> &, const Options &);                                                  \
    template std::vector<Star> DetectStars(const View<T> &, const Options &);
TELVANE_STARS_SAMPLE_TYPES(INSTANTIATE)
#undef INSTANTIATE

} // namespace stars
