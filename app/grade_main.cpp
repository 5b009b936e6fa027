// telvane-grade: grades a night's frames without a window.  One CSV row a
// frame (standard output, or --csv PATH); a frame that cannot be read gets
// its row with the reason and the run goes on.
#include "core/files.h"
#include "night/Grade.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 125 is kept for command-line errors and unwritable tables; failure counts are capped at
// kMostFailures, so the two never collide.
constexpr int kUsageStatus = 125;

// Set by SIGINT or SIGTERM: the frames under way finish, the others are
// marked "cancelled", and the table is written all the same.
volatile std::sig_atomic_t stopAsked = 0;

// The handler only sets the flag; the progress callback reads it after each frame.
void askStop(int)
{
    stopAsked = 1;
}
// Caps the exit status, e.g. 250 frames that could not be graded give 100, staying below
// kUsageStatus.
constexpr int kMostFailures = 100;

const char kUsage[] = "usage: telvane-grade [OPTION...] FILE|FOLDER...\n"
                      "Grades every FITS frame named (a folder: its .fit, .fits, .fts, .fz and\n"
                      ".fits.gz files, in name order) and writes one CSV row a frame: file,\n"
                      "DATE-OBS, exposure, filter, size, stars, median FWHM and HFR (pixels and\n"
                      "arc-seconds), eccentricity, background, noise, SNR weight, keep, why.\n"
                      "  --csv PATH              write the table to PATH (default: standard output)\n"
                      "  --jobs N                frames at once (default: every core)\n"
                      "  --threshold SIGMA       detection threshold (default 5)\n"
                      "  --pixel-scale ARCSEC    arc-seconds a pixel for frames without a WCS\n"
                      "  --max-fwhm PX|Fx-median keep frames whose FWHM is at most PX pixels, or\n"
                      "                          at most F times the night's median\n"
                      "  --max-eccentricity E    keep frames whose eccentricity is at most E\n"
                      "  --min-stars N           keep frames with at least N stars (default 1)\n"
                      "  --progress              a line 'progress DONE TOTAL' on standard error\n"
                      "                          after each frame\n"
                      "  --min-snr-weight Fx-median\n"
                      "                          keep frames whose SNR weight is at least F times\n"
                      "                          the night's median\n"
                      "SIGINT or SIGTERM stops the run: frames under way finish, the others are\n"
                      "marked cancelled, and the table is written.\n"
                      "Exit status: the number of frames that could not be graded (at most 100);\n"
                      "125 for a command-line error or a table that cannot be written.\n";

[[noreturn]] void Usage(const std::string &problem)
{
    std::fprintf(stderr, "telvane-grade: %s\n%s", problem.c_str(), kUsage);
    std::exit(kUsageStatus);
}

// Rejects empty text, trailing characters ("5px"), overflow ("1e999"), infinities, NaN, zero and
// negatives by exiting with the usage text.
double PositiveNumber(const char *option, const char *text)
{
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v) || v <= 0)
        Usage(std::string(option) + " takes a positive number, not '" + text + "'");
    return v;
}

// "1.3x-median" (also "1.3x"): the factor; 0 when the text has no x.
double TimesMedian(const char *text)
{
    // The size check needs at least one character before the suffix, so a bare "x" gives 0. "abcx"
    // matches the suffix but exits through PositiveNumber with "a factor".
    std::string t(text);
    for (const char *suffix : {"x-median", "x"})
        if (t.size() > std::strlen(suffix) && t.compare(t.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            return PositiveNumber("a factor", t.substr(0, t.size() - std::strlen(suffix)).c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Both SIGINT and SIGTERM share one handler that sets stopAsked.
    struct sigaction stop {};
    stop.sa_handler = askStop;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    night::Options options;
    night::Rule rule;
    std::string csv;
    bool progress = false;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument and advances i; an option given last, without its value,
        // exits with the usage text.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                Usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--progress") {
            progress = true;
        } else if (arg == "--csv") {
            csv = value();
        } else if (arg == "--jobs") {
            const double jobs = PositiveNumber("--jobs", value());
            // PositiveNumber has already rejected 0, so this leaves whole numbers 1 to 1024; "2.5"
            // is rejected.
            if (jobs != std::floor(jobs) || jobs > 1024)
                Usage("--jobs takes a whole number from 1 to 1024");
            options.jobs = static_cast<int>(jobs);
        } else if (arg == "--threshold") {
            options.threshold = PositiveNumber("--threshold", value());
        } else if (arg == "--pixel-scale") {
            options.pixelScale = PositiveNumber("--pixel-scale", value());
        } else if (arg == "--max-fwhm") {
            const char *text = value();
            // "1.5x-median" sets the rule relative to the median; plain "3.2" is an absolute limit
            // in pixels.
            if (const double f = TimesMedian(text); f > 0)
                rule.maxFwhmTimesMedian = f;
            else
                rule.maxFwhm = PositiveNumber("--max-fwhm", text);
        } else if (arg == "--max-eccentricity") {
            rule.maxEccentricity = PositiveNumber("--max-eccentricity", value());
        } else if (arg == "--min-stars") {
            const double n = PositiveNumber("--min-stars", value());
            // The 1e9 limit keeps the cast to int in range; 0 was already rejected as not
            // positive.
            if (n != std::floor(n) || n > 1e9)
                Usage("--min-stars takes a whole number");
            rule.minStars = static_cast<int>(n);
        } else if (arg == "--min-snr-weight") {
            const char *text = value();
            rule.minSnrWeightTimesMedian = TimesMedian(text);
            // TimesMedian returns 0 for text without an x, so a plain "0.5" is rejected here.
            if (!(rule.minSnrWeightTimesMedian > 0))
                Usage(std::string("--min-snr-weight takes a factor of the median such as 0.5x-median, not '") + text +
                      "'");
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            Usage("unknown option " + arg);
        } else {
            names.push_back(arg);
        }
    }
    if (names.empty())
        Usage("no frames named");

    // Folders are expanded into their frames; finding none is reported but is not an error.
    const std::vector<std::string> frames = night::FramesIn(names);
    if (frames.empty()) {
        std::fprintf(stderr, "telvane-grade: no FITS frames in the folders named\n");
        return 0;
    }
    // Progress on a terminal only: a log keeps the reasons and the summary.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    // Called after each frame with the count done; returning false once a stop is asked makes the
    // remaining frames cancelled.
    std::vector<night::FrameGrade> rows = night::GradeFrames(frames, options, [&](std::size_t done) {
        if (progress)
            std::fprintf(stderr, "progress %zu %zu\n", done, frames.size());
        else if (terminal)
            std::fprintf(stderr, "\rtelvane-grade: %zu / %zu", done, frames.size());
        return stopAsked == 0;
    });
    // Ends the line that was rewritten with \r.
    if (terminal && !progress)
        std::fputc('\n', stderr);
    // The rule is applied after grading, because its median-relative limits need every frame's
    // values.
    night::ApplyRule(rows, rule);

    std::string table = night::CsvHeader() + "\n";
    int failed = 0, kept = 0;
    for (const night::FrameGrade &row : rows) {
        table += night::CsvRow(row) + "\n";
        // Rows that failed still appear in the table; they are also counted and reported on
        // standard error.
        failed += row.graded ? 0 : 1;
        kept += row.keep ? 1 : 0;
        if (!row.graded)
            std::fprintf(stderr, "telvane-grade: %s: %s\n", row.path.c_str(), row.reason.c_str());
    }
    if (csv.empty()) {
        std::fwrite(table.data(), 1, table.size(), stdout);
        // Write errors on standard output are checked at the flush, which also makes sure the
        // table is out before the summary.
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "telvane-grade: the table cannot be written: %s\n", std::strerror(errno));
            return kUsageStatus;
        }
    } else {
        std::string reason;
        // replace_file hands a temporary path to the callback, which writes the whole table there;
        // any failure reports the reason and exits with 125.
        const bool written = replace_file(
            csv,
            [&](const std::string &temp, std::string &why) {
                return write_new_file(temp, table.data(), table.size(), why);
            },
            reason);
        if (!written) {
            std::fprintf(stderr, "telvane-grade: %s cannot be written: %s\n", csv.c_str(), reason.c_str());
            return kUsageStatus;
        }
    }
    std::fprintf(stderr, "telvane-grade: %zu frames, %d kept, %d not graded\n", rows.size(), kept, failed);
    // For example, 3 frames that could not be graded give exit status 3, and 0 means every frame
    // was graded.
    return std::min(failed, kMostFailures);
}
