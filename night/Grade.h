// Grading a night's frames: every frame of a set of files and folders read
// (without any window), its stars found and measured, one row a frame with
// the figures an observer sorts a night by, and a rule that says which
// frames to keep.  Knows no Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace night {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// One frame's row.  Figures that could not be had are NaN (empty in the
// CSV); a frame that could not be graded has `reason` and no figures.
struct FrameGrade {
    std::string path;
    std::string dateObs;     // DATE-OBS as the header has it
    double exposure = kNone; // EXPTIME, else EXPOSURE, in seconds
    std::string filter;      // FILTER
    int width = 0, height = 0;
    int stars = 0;             // stars measured (saturated ones left out of the medians)
    double fwhm = kNone;       // median FWHM of the stars, pixels
    double hfr = kNone;        // median half-flux radius, pixels
    double pixelScale = kNone; // arc-seconds a pixel: the WCS's, or the one given
    double fwhmArcsec = kNone;
    double hfrArcsec = kNone;
    double eccentricity = kNone; // median sqrt(1 - (minor/major)^2)
    double background = kNone;   // sigma-clipped median of the frame
    double noise = kNone;        // 1.4826 x the clipped median absolute deviation
    double snrWeight = kNone;    // median SNR of the stars
    bool graded = false;
    bool keep = false;
    std::string why;    // what the rule found against the frame
    std::string reason; // why the frame could not be graded
};

// Which frames to keep.  A bound of NaN is not applied.  A relative bound
// (maxFwhmTimesMedian) is taken against the median of the graded frames.
struct Rule {
    double maxFwhm = kNone;            // pixels
    double maxFwhmTimesMedian = kNone; // e.g. 1.3: at most 1.3 x the night's median FWHM
    double maxEccentricity = kNone;
    int minStars = 1;
    double minSnrWeightTimesMedian = kNone;
};

struct Options {
    double threshold = 5;      // detection threshold in sigma
    double pixelScale = kNone; // arc-seconds a pixel where a frame has no WCS
    int jobs = 0;              // frames at once; 0: every core
};

// The image files named: files as they are, folders by their FITS files
// (.fit, .fits, .fts, .fz and gzip-compressed .fits.gz, .fit.gz, .fts.gz,
// any case), each folder's in name order.  A name that is neither (or
// missing) is kept, so that its row says why.
std::vector<std::string> FramesIn(const std::vector<std::string> &names);

// Grades one frame.  Never throws for a bad file: the row says why.
FrameGrade GradeFrame(const std::string &path, const Options &options, int detectionThreads = 1);

// Grades every frame, frames side by side on `options.jobs` threads (each
// frame's detection on one thread while frames outnumber the threads, on
// all of them otherwise).  `progress` (may be empty) is called after each
// frame with the number done; returning false stops the work (the frames
// not yet begun get the reason "cancelled").  The rows keep the order of
// `paths`.
std::vector<FrameGrade> GradeFrames(const std::vector<std::string> &paths, const Options &options,
                                    const std::function<bool(std::size_t done)> &progress = {});

// Applies the rule: sets keep and why of every graded frame.
void ApplyRule(std::vector<FrameGrade> &frames, const Rule &rule);

// The CSV: a header line and one line a frame, RFC 4180 quoting.
std::string CsvHeader();
std::string CsvRow(const FrameGrade &frame);

// The rows of a table CsvHeader and CsvRow wrote, in its order (keep and
// why as written; graded where the reason is empty).  Empty when the text
// does not begin with CsvHeader.
std::vector<FrameGrade> ParseCsv(const std::string &text);

} // namespace night
