/*
 * Grades FITS frames without a window. FramesIn expands names into frame paths. GradeFrame reads
 * one frame, finds its stars and fills a FrameGrade with medians, frame levels and pixel scale.
 * GradeFrames runs GradeFrame over every path from a shared atomic counter. ApplyRule then sets
 * keep and why against medians of the graded frames, and CsvRow and ParseCsv write and read the
 * 18-column table headed by CsvHeader, with missing figures carried as kNone and written as empty
 * fields.
 */
#include "night/Grade.h"

#include "fitsimage/Cards.h"
#include "fitsimage/FitsApart.h"
#include "fitsimage/Sky.h"
#include "stars/Stars.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <type_traits>

namespace night {

namespace {

// Takes name by value so it can lowercase the copy. The name must be strictly longer than the
// suffix, so ".fits" alone does not match.
bool EndsWith(std::string name, const char *suffix)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string s(suffix);
    return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
}

bool IsFitsName(const std::string &name)
{
    // A name ending ".fits.gz" matches none of the plain suffixes, which is why the gzip forms are
    // listed on their own.
    for (const char *suffix : {".fit", ".fits", ".fts", ".fz", ".fit.gz", ".fits.gz", ".fts.gz"})
        if (EndsWith(name, suffix))
            return true;
    return false;
}

double Median(std::vector<double> v)
{
    // Non-finite values are dropped first, so an input holding only NaNs yields kNone.
    v.erase(std::remove_if(v.begin(), v.end(), [](double d) { return !std::isfinite(d); }), v.end());
    if (v.empty())
        return kNone;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    const double upper = v[mid];
    if (v.size() % 2)
        return upper;
    // For an even count, nth_element leaves the smaller half before mid, so its maximum is the
    // other middle value: {4,1,3,2} gives upper 3 and lower maximum 2, so the median is 2.5.
    return (*std::max_element(v.begin(), v.begin() + mid) + upper) / 2;
}

// Background and noise of the whole frame: up to 2^18 finite values
// taken at an even stride through the frame, then the median and 1.4826 x
// the median absolute deviation, clipped at 3 sigma for up to five rounds.
template <class T>
void FrameLevels(const T *data, std::size_t count, double &background, double &noise)
{
    constexpr std::size_t kMost = 1 << 18;
    // Every stride-th value is sampled; a million values give a stride of 3.
    const std::size_t stride = std::max<std::size_t>(1, count / kMost);
    std::vector<double> sample;
    sample.reserve(std::min(count, kMost + 1));
    for (std::size_t i = 0; i < count; i += stride) {
        const double v = static_cast<double>(data[i]);
        if (std::isfinite(v))
            sample.push_back(v);
    }
    background = noise = kNone;
    // Each round recomputes the median and scaled MAD, then drops values beyond 3 sigma. It stops
    // after five rounds, when the noise is zero or NaN, or when no value was dropped.
    for (int round = 0; round < 5 && !sample.empty(); ++round) {
        background = Median(sample);
        std::vector<double> deviation(sample.size());
        for (std::size_t i = 0; i < sample.size(); ++i)
            deviation[i] = std::fabs(sample[i] - background);
        noise = 1.4826 * Median(deviation);
        // Written as !(noise > 0) so that a NaN noise also stops the clipping. A frame of mostly
        // equal values gives a MAD of 0 and keeps the unclipped figures.
        if (!(noise > 0))
            break;
        const std::size_t before = sample.size();
        sample.erase(std::remove_if(sample.begin(), sample.end(),
                                    [&](double v) { return std::fabs(v - background) > 3 * noise; }),
                     sample.end());
        if (sample.size() == before)
            break;
    }
}

double Number(const std::string &text)
{
    if (text.empty())
        return kNone;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must parse: "12 " or "12s" leaves end on a non-null character and gives
    // kNone, as do inf and nan.
    return end && *end == '\0' && std::isfinite(v) ? v : kNone;
}

// Angular distance in arc-seconds between two sky positions in degrees.
double Separation(double ra1, double dec1, double ra2, double dec2)
{
    constexpr double kRad = 3.14159265358979323846 / 180;
    const double s1 = std::sin((dec2 - dec1) * kRad / 2), s2 = std::sin((ra2 - ra1) * kRad / 2);
    const double h = s1 * s1 + std::cos(dec1 * kRad) * std::cos(dec2 * kRad) * s2 * s2;
    // min(1, h) keeps rounding from pushing asin out of its domain for nearly opposite positions.
    return 2 * std::asin(std::sqrt(std::min(1.0, h))) / kRad * 3600;
}

// Arc-seconds a pixel at the frame's centre, the geometric mean of the two
// axes' steps; NaN without a celestial WCS.
double WcsPixelScale(const std::string &header, int width, int height)
{
    // Parsed apart, as the viewer does: a hostile header ends only the child.
    std::string reason;
    const std::unique_ptr<fitsimage::Sky> sky = fitsimage::SkyApart(header, reason);
    if (!sky)
        return kNone;
    const double cx = width / 2.0, cy = height / 2.0;
    double ra0, dec0, ra1, dec1, ra2, dec2;
    // Positions one pixel right and one pixel down from the centre give the two axis steps. Steps
    // of 1.2 and 1.5 arc-seconds give sqrt(1.8), about 1.34.
    if (!sky->Position(cx, cy, ra0, dec0) || !sky->Position(cx + 1, cy, ra1, dec1) ||
        !sky->Position(cx, cy + 1, ra2, dec2))
        return kNone;
    const double scale = std::sqrt(Separation(ra0, dec0, ra1, dec1) * Separation(ra0, dec0, ra2, dec2));
    // A zero scale, from coinciding positions, or a NaN one is reported as kNone so that the
    // caller falls back to the option.
    return std::isfinite(scale) && scale > 0 ? scale : kNone;
}

std::string Quoted(const std::string &text)
{
    // Fields without a comma, quote or line break are written bare. Otherwise the field is wrapped
    // in quotes with each quote doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

std::string Figure(double v)
{
    if (!std::isfinite(v))
        return "";
    char text[32];
    // Six significant digits: 2.3456789 prints as 2.34568.
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

} // namespace

std::vector<FrameGrade> ParseCsv(const std::string &text)
{
    // Fields of one record from `at` (RFC 4180: quoted fields may hold
    // commas, doubled quotes and line breaks); `at` moves past its end.
    auto record = [&](std::size_t &at) {
        // Starts with one empty field, so a blank line yields a single field and is skipped by the
        // 18-field check below.
        std::vector<std::string> fields(1);
        bool quoted = false;
        while (at < text.size()) {
            const char c = text[at++];
            if (quoted) {
                // Inside quotes, a doubled quote is a literal quote and a single one ends the
                // quoting; later characters continue the same field.
                if (c == '"' && at < text.size() && text[at] == '"') {
                    fields.back() += '"';
                    ++at;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    fields.back() += c;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                fields.emplace_back();
            } else if (c == '\n') {
                // Only a newline outside quotes ends the record; a carriage return is kept as
                // field text.
                break;
            } else {
                fields.back() += c;
            }
        }
        return fields;
    };
    std::vector<FrameGrade> rows;
    const std::string header = CsvHeader() + "\n";
    // The text must begin with the exact header followed by "\n"; anything else yields no rows.
    if (text.compare(0, header.size(), header) != 0)
        return rows;
    std::size_t at = header.size();
    while (at < text.size()) {
        const std::vector<std::string> v = record(at);
        // Records without exactly the 18 columns of CsvHeader are skipped. at has already moved
        // past them, so the loop goes on.
        if (v.size() != 18)
            continue;
        FrameGrade g;
        g.path = v[0];
        g.dateObs = v[1];
        g.exposure = Number(v[2]);
        g.filter = v[3];
        g.reason = v[17];
        // graded is derived from an empty reason, matching CsvRow, which writes width, height and
        // stars only for graded rows.
        g.graded = g.reason.empty();
        g.width = g.graded ? std::atoi(v[4].c_str()) : 0;
        g.height = g.graded ? std::atoi(v[5].c_str()) : 0;
        g.stars = g.graded ? std::atoi(v[6].c_str()) : 0;
        double *figures[] = {&g.fwhm,         &g.hfr,        &g.fwhmArcsec, &g.hfrArcsec,
                             &g.eccentricity, &g.background, &g.noise,      &g.snrWeight};
        // Columns 7 to 14 map in header order onto fwhm through snrWeight.
        for (int k = 0; k < 8; ++k)
            *figures[k] = Number(v[std::size_t(7 + k)]);
        // The scale is not a column, so it is recovered as fwhmArcsec / fwhm: 4.5 arc-seconds over
        // 3 pixels gives 1.5.
        g.pixelScale = g.fwhm > 0 && std::isfinite(g.fwhmArcsec) ? g.fwhmArcsec / g.fwhm : kNone;
        // Only the exact text yes keeps a frame; an empty field, as written for ungraded rows,
        // reads as false.
        g.keep = v[15] == "yes";
        g.why = v[16];
        rows.push_back(std::move(g));
    }
    return rows;
}

std::vector<std::string> FramesIn(const std::vector<std::string> &names)
{
    std::vector<std::string> frames;
    for (const std::string &name : names) {
        struct stat st;
        // A name that cannot be stat'ed or is not a folder is passed through unchanged, so that
        // GradeFrame later records why it failed.
        if (::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            frames.push_back(name);
            continue;
        }
        std::vector<std::string> inside;
        if (DIR *dir = ::opendir(name.c_str())) {
            while (const dirent *e = ::readdir(dir)) {
                const std::string entry = e->d_name;
                // Entries beginning with a dot, including . and .., are skipped; a folder that
                // cannot be opened contributes nothing.
                if (entry[0] != '.' && IsFitsName(entry))
                    inside.push_back(name + (name.back() == '/' ? "" : "/") + entry);
            }
            ::closedir(dir);
        }
        // Sorted byte-wise within each folder; the names given still keep their own order.
        std::sort(inside.begin(), inside.end());
        frames.insert(frames.end(), inside.begin(), inside.end());
    }
    return frames;
}

FrameGrade GradeFrame(const std::string &path, const Options &options, int detectionThreads)
{
    FrameGrade g;
    g.path = path;
    fitsimage::ApartResult read = fitsimage::ReadImageApart(path);
    if (read.kind != fitsimage::ApartResult::Read) {
        // TooLarge gets a fixed text. Other failures use the reader's reason, or a generic one
        // when that is empty.
        g.reason = read.kind == fitsimage::ApartResult::TooLarge ? "too large for the free memory"
                   : read.reason.empty()                         ? "not a FITS image"
                                                                 : read.reason;
        return g;
    }
    const fitsimage::Info &info = read.info;
    const fitsimage::Values &values = read.values;
    g.width = values.width();
    g.height = values.height();
    g.dateObs = fitsimage::CardValue(info.header, "DATE-OBS");
    g.exposure = Number(fitsimage::CardValue(info.header, "EXPTIME"));
    // EXPOSURE is consulted only when EXPTIME is missing or not a plain number.
    if (std::isnan(g.exposure))
        g.exposure = Number(fitsimage::CardValue(info.header, "EXPOSURE"));
    g.filter = fitsimage::CardValue(info.header, "FILTER");
    g.pixelScale = WcsPixelScale(info.header, g.width, g.height);
    // The WCS scale wins. The option applies only without one and may itself be NaN, which leaves
    // the arc-second figures NaN.
    if (std::isnan(g.pixelScale))
        g.pixelScale = options.pixelScale;

    stars::Options o;
    o.threshold = options.threshold;
    o.threads = std::max(1, detectionThreads);
    std::vector<stars::Star> found;
    // Generic over the pixel type, so the float copy and each storage type share one detection and
    // levels pass; the view's row stride equals the width.
    auto measure = [&](const auto *data) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(data)>>;
        const stars::View<T> view{data, g.width, g.height, g.width};
        found = stars::DetectStars(view, o);
        FrameLevels(data, std::size_t(g.width) * g.height, g.background, g.noise);
    };
    if (!values.blanks().empty()) {
        // Integers with blank pixels: as reals, the blanks NaN.
        std::vector<float> real(std::size_t(g.width) * g.height);
        for (int y = 0; y < g.height; ++y)
            values.Row(y, real.data() + std::size_t(y) * g.width);
        measure(static_cast<const float *>(real.data()));
    } else {
        // The type of the value ForStorage passes picks the pointer type that values.as hands to
        // measure.
        fitsimage::ForStorage(values.storage(), [&](auto sample) { measure(values.as<decltype(sample)>()); });
    }

    std::vector<double> fwhm, hfr, ecc, snr;
    for (const stars::Star &s : found) {
        // Saturated stars are left out of the medians and of the star count.
        if (s.saturated)
            continue;
        fwhm.push_back(s.fwhm);
        hfr.push_back(s.hfr);
        // Eccentricity from roundness: 0.8 gives sqrt(1 - 0.64) = 0.6. The max keeps a roundness
        // above 1 from producing a NaN.
        ecc.push_back(std::sqrt(std::max(0.0, 1 - s.roundness * s.roundness)));
        snr.push_back(s.snr);
    }
    g.stars = static_cast<int>(fwhm.size());
    g.fwhm = Median(fwhm);
    g.hfr = Median(hfr);
    g.eccentricity = Median(ecc);
    g.snrWeight = Median(snr);
    // A NaN pixel scale makes both arc-second figures NaN.
    g.fwhmArcsec = g.fwhm * g.pixelScale;
    g.hfrArcsec = g.hfr * g.pixelScale;
    g.graded = true;
    return g;
}

// Each frame is read by a child process forked from this one.  Under the
// address sanitizer, a child forked while another thread is inside the
// sanitizer's allocator can wait for ever on its lock (that runtime does not
// hold its locks across a fork as the C library does for malloc), so such
// builds read and grade one frame at a time; each frame's detection still
// takes the threads.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFramesSideBySide = false;
#else
constexpr bool kFramesSideBySide = true;
#endif

std::vector<FrameGrade> GradeFrames(const std::vector<std::string> &paths, const Options &options,
                                    const std::function<bool(std::size_t done)> &progress)
{
    std::vector<FrameGrade> rows(paths.size());
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // jobs is the requested count or every core, capped by the number of paths, and 1 when frames
    // are not run side by side. With 8 cores, jobs 0 and 3 paths, jobs is 3 and detection gets 8 /
    // 3 = 2 threads. With 20 paths, jobs is 8 and detection gets 1.
    const int jobs = !kFramesSideBySide
                         ? 1
                         : std::max(1, std::min<int>(options.jobs > 0 ? options.jobs : cores,
                                                     static_cast<int>(std::max<std::size_t>(1, paths.size()))));
    // Fewer frames than threads: the threads left go to each frame's detection.
    const int detection = std::max(1, (options.jobs > 0 ? options.jobs : cores) / jobs);
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<bool> stop{false};
    std::mutex reporting;
    auto work = [&] {
        for (;;) {
            // Each thread claims the next index atomically, so every frame is graded once and
            // written only to its own row, keeping the order of paths.
            const std::size_t i = next.fetch_add(1);
            if (i >= paths.size())
                return;
            // Once stop is set, frames claimed afterwards are marked cancelled; frames already
            // being graded still finish.
            if (stop) {
                rows[i].path = paths[i];
                rows[i].reason = "cancelled";
                continue;
            }
            rows[i] = GradeFrame(paths[i], options, detection);
            const std::size_t n = ++done;
            if (progress) {
                // The lock keeps progress from being called by two threads at once.
                const std::lock_guard<std::mutex> lock(reporting);
                if (!progress(n))
                    stop = true;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < jobs; ++t)
        threads.emplace_back(work);
    // The calling thread works too, so only jobs - 1 extra threads are started.
    work();
    for (std::thread &t : threads)
        t.join();
    return rows;
}

void ApplyRule(std::vector<FrameGrade> &frames, const Rule &rule)
{
    std::vector<double> fwhms, snrs;
    for (const FrameGrade &f : frames)
        if (f.graded) {
            fwhms.push_back(f.fwhm);
            snrs.push_back(f.snrWeight);
        }
    const double medianFwhm = Median(fwhms), medianSnr = Median(snrs);
    for (FrameGrade &f : frames) {
        // keep and why are reset for every frame, so applying a new rule replaces the previous
        // verdict.
        f.keep = false;
        f.why.clear();
        if (!f.graded) {
            f.why = "not graded";
            continue;
        }
        std::vector<std::string> against;
        // minStars is always checked; its default of 1 rejects frames where no unsaturated star
        // was measured.
        if (f.stars < rule.minStars)
            against.push_back("stars < " + std::to_string(rule.minStars));
        // Each bound is written as !(figure within bound), so a NaN figure counts against the
        // frame.
        if (std::isfinite(rule.maxFwhm) && !(f.fwhm <= rule.maxFwhm))
            against.push_back("fwhm > " + Figure(rule.maxFwhm));
        if (std::isfinite(rule.maxFwhmTimesMedian) && std::isfinite(medianFwhm) &&
            !(f.fwhm <= rule.maxFwhmTimesMedian * medianFwhm))
            against.push_back("fwhm > " + Figure(rule.maxFwhmTimesMedian) + "x median");
        if (std::isfinite(rule.maxEccentricity) && !(f.eccentricity <= rule.maxEccentricity))
            against.push_back("eccentricity > " + Figure(rule.maxEccentricity));
        if (std::isfinite(rule.minSnrWeightTimesMedian) && std::isfinite(medianSnr) &&
            !(f.snrWeight >= rule.minSnrWeightTimesMedian * medianSnr))
            against.push_back("snr weight < " + Figure(rule.minSnrWeightTimesMedian) + "x median");
        // Every failed bound is listed, joined by "; ".
        f.keep = against.empty();
        for (const std::string &a : against)
            f.why += (f.why.empty() ? "" : "; ") + a;
    }
}

std::string CsvHeader()
{
    // 18 columns; ParseCsv relies on this count and reads the fields by their position in it.
    return "file,date_obs,exposure,filter,width,height,stars,fwhm,hfr,fwhm_arcsec,hfr_arcsec,eccentricity,"
           "background,noise,snr_weight,keep,why,reason";
}

std::string CsvRow(const FrameGrade &f)
{
    std::string row = Quoted(f.path) + "," + Quoted(f.dateObs) + "," + Figure(f.exposure) + "," + Quoted(f.filter);
    // Width, height and stars are left empty for ungraded rows, and ParseCsv reads them as 0
    // there.
    row += "," + (f.graded ? std::to_string(f.width) : std::string()) + "," +
           (f.graded ? std::to_string(f.height) : std::string()) + "," +
           (f.graded ? std::to_string(f.stars) : std::string());
    for (const double v :
         {f.fwhm, f.hfr, f.fwhmArcsec, f.hfrArcsec, f.eccentricity, f.background, f.noise, f.snrWeight})
        row += "," + Figure(v);
    // keep is empty for ungraded frames. Text fields go through Quoted and numeric ones through
    // Figure.
    row += std::string(",") + (f.graded ? (f.keep ? "yes" : "no") : "") + "," + Quoted(f.why) + "," + Quoted(f.reason);
    return row;
}

} // namespace night
