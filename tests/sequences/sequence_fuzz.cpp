// Random command sequences through telvane-ops: a seeded generator picks
// words from telvane-ops' own table of words, and values (odd ones on purpose) over a handful of tiny and odd
// pictures, and runs sequence after sequence until the time is up.  Any
// crash, sanitizer report, hang, status outside 0..2, result line that is no
// NAME= line, scratch file left behind or user's file that changed its kind
// fails the test, printing the seed and the command line that did it.
#include "app/ops_words.h"
#include "core/fits.h"
#include "core/plane_owner.h"
#include "tests/core/temp_dir.h"
#include "tests/support/QtPrinting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program path comes from a build macro; every sequence runs it, and commandLine prints it
// first.
const QString kOps = QStringLiteral(TELVANE_OPS_PROGRAM);

// Reads an environment variable as an integer, or returns fallback when it is unset or not a
// number ("abc" gives fallback). The value is narrowed to int.
int envInt(const char *name, long long fallback)
{
    const QByteArray v = qgetenv(name);
    bool ok = false;
    const long long n = v.toLongLong(&ok);
    return int(ok ? n : fallback);
}

// The pictures every sequence starts from, made afresh each time.
void makePictures(const TempDir &dir)
{
    // Colours are derived from x and y modulo 256, so neighbouring pixels differ in every picture
    // size.
    auto bitmap = [&](const char *name, int w, int h) {
        QImage img(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixelColor(x, y, QColor((40 * x + 7) % 256, (90 * y + 3) % 256, (x * y * 31) % 256));
        img.save(QString::fromStdString(dir.file(name)), "BMP");
    };
    bitmap("one.bmp", 1, 1);
    bitmap("two-by-three.bmp", 2, 3);
    bitmap("row.bmp", 7, 1);
    // This name mixes non-ASCII text, spaces, brackets and a plus sign, so arguments pass through
    // path handling with such characters.
    bitmap("星 [1] (2)+.bmp", 3, 3);
    // The plane is indexed [x][y]. The writer's standard output is captured and dropped so it
    // stays out of the test's own output, and each capture must be paired with GetCapturedStdout.
    auto frame = [&](const char *name, int w, int h, int (*value)(int, int)) {
        PlaneOwner p;
        p.allocate(w, h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                p[x][y] = value(x, y);
        testing::internal::CaptureStdout(); // the writer's lines
        write_fits(dir.file(name).c_str(), w, h, p.get());
        testing::internal::GetCapturedStdout();
    };
    frame("frame.fits", 24, 24, [](int x, int y) { return 32768 + 1000 + 13 * x + 7 * y; });
    frame("flat.fit", 30, 30, [](int, int) { return 40000; });      // mean = minimum
    frame("thin.fts", 20, 500, [](int x, int y) { return x + y; }); // empty grid
    // A 32-bit real image with a blank (NaN) pixel, read by the general reader.
    {
        // FITS headers are 80-character cards padded to a 2880-byte block. The data holds six
        // 4-byte values (3 x 2 at BITPIX -32) followed by zeros up to a full block.
        std::string header;
        for (const char *card :
             {"SIMPLE  =                    T", "BITPIX  =                  -32", "NAXIS   =                    2",
              "NAXIS1  =                    3", "NAXIS2  =                    2", "END"}) {
            std::string c = card;
            c.resize(80, ' ');
            header += c;
        }
        header.resize(2880, ' ');
        const unsigned char data[] = {0x3f, 0x80, 0, 0, 0x40, 0,    0, 0, 0x7f, 0xc0, 0, 0,
                                      0xc0, 0x40, 0, 0, 0x44, 0x7a, 0, 0, 0x3f, 0,    0, 0};
        std::string body(reinterpret_cast<const char *>(data), sizeof data);
        body.resize(2880, '\0');
        write_bytes(dir.file("real.fits"), header + body);
    }
    // Binary PPM of 2 x 3 pixels at maxval 255, which is 18 data bytes; the length is passed
    // explicitly so every byte is kept.
    write_bytes(dir.file("tiny.ppm"),
                std::string("P6\n2 3\n255\n") + std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09"
                                                            "\x0a\x0b\x0c\xfd\xfe\xff\x10\x20\x30",
                                                            18));
    // The header sits on one line separated by spaces, with maxval 7. Its 9 characters plus 3
    // pixel bytes give the explicit length 12.
    write_bytes(dir.file("one.ppm"), std::string("P6 1 1 7\n\x01\x02\x07", 12));
    write_bytes(dir.file("junk.bmp"), "BM this is no bitmap");
    write_bytes(dir.file("empty.ppm"), "");
    write_bytes(dir.file("short.fits"), "SIMPLE  =                    T");
    // The pictures are rewritten before every sequence, but a FIFO cannot be rewritten as a file,
    // so it is made only once. verdict later checks that it is still a FIFO.
    if (!fs::exists(dir.file("pipe.bmp")))
        mkfifo(dir.file("pipe.bmp").c_str(), 0600);
    // create_directory does not throw when the folder already exists, so the repeated calls are
    // harmless.
    fs::create_directory(dir.file("folder.fits"));
}

// All choices come from one mt19937 seeded per sequence, so seed + k rebuilds sequence k exactly.
struct Generator {
    std::mt19937 rng;

    explicit Generator(uint32_t seed) : rng(seed) {}

    // Modulo of a 32-bit draw; n must be positive.
    int below(int n) { return int(rng() % uint32_t(n)); }
    // The array size is deduced from the reference, so each list can grow without a separate
    // count.
    template <size_t N>
    QString pick(const char *const (&values)[N])
    {
        return QString::fromUtf8(values[below(int(N))]);
    }

    // Mostly pictures that open; now and then one that cannot.
    QString picture()
    {
        static const char *const good[] = {"one.bmp",    "two-by-three.bmp", "row.bmp",  "星 [1] (2)+.bmp",
                                           "frame.fits", "real.fits",        "tiny.ppm", "one.ppm"};
        static const char *const bad[] = {"flat.fit", "thin.fts",    "junk.bmp",    "empty.ppm", "short.fits",
                                          "pipe.bmp", "folder.fits", "missing.ppm", "out.bmp"};
        // One pick in five comes from the files that should fail to open.
        return below(5) == 0 ? pick(bad) : pick(good);
    }
    QString target()
    {
        // Targets include existing inputs, the FIFO, a folder, a path through folders that do not
        // exist, and several extensions.
        static const char *const files[] = {"out.bmp",   "保存 [1].bmp", "one.bmp",        "frame.fits",
                                            "out.fits",  "pipe.bmp",     "folder.fits",    "no/such/folder/x.bmp",
                                            "shown.png", "shown.jpg",    "shown [2].tiff", "stars.csv"};
        return pick(files);
    }
    QString coordinate()
    {
        // Includes negatives, values far beyond every picture's size, and the lowest 32-bit
        // integer.
        static const char *const values[] = {"0", "1", "2", "-5", "10", "23", "100", "5000", "-2147483648"};
        return pick(values);
    }

    // The text typed into a dialog's field k, by word.
    QString field(const std::string_view word, int k)
    {
        if (word == "gamma") {
            static const char *const g[] = {"0", "-1", "0.5", "1", "2", "0.3", "1e308", "1e-300", "3", "abc"};
            return pick(g);
        }
        if (word == "sabattier") {
            static const char *const v[] = {"0", "1", "2.5", "255", "-3", "1e-320", "7", "16", "x"};
            return pick(v);
        }
        if (word == "edge") {
            static const char *const v[] = {"1", "5", "6", "0", "3.3", "2", "4", "nan"};
            return pick(v);
        }
        if (word == "blur") {
            static const char *const v[] = {"0", "0.2", "1", "10", "11", "-1"};
            return pick(v);
        }
        if (word == "guide-miss") {
            static const char *const dir[] = {"0", "45", "90", "180", "-360", "300", "2147483647"};
            static const char *const flow[] = {"-1", "0", "1", "2", "3", "1001", "10000", "x"};
            static const char *const blur[] = {"0", "0.2", "0.01", "1.5", "4", "-2"};
            static const char *const threshold[] = {"0", "128", "256", "-5", "100000"};
            switch (k) {
            case 0:
                return pick(dir);
            case 1:
                return pick(flow);
            case 2:
                return pick(blur);
            default:
                return pick(threshold);
            }
        }
        // coma X Y AMOUNT
        static const char *const v[] = {"1", "0", "-4", "12", "100", "3"};
        static const char *const odd[] = {"2.5", "a", ""};
        return below(18) == 0 ? pick(odd) : pick(v);
    }

    // The arguments of a kind; an optional one may be left out.
    void argument(QStringList &run, const opswords::Word &w, int k)
    {
        using opswords::Arg;
        // w.args[k] names the kind of argument k.
        switch (w.args[size_t(k)]) {
        case Arg::None:
            return;
        case Arg::Picture:
            run << picture();
            return;
        case Arg::Bitmap: {
            // File > Open reads bitmaps (and icons); anything else is its error.
            static const char *const loaded[] = {"one.bmp", "two-by-three.bmp", "row.bmp", "星 [1] (2)+.bmp"};
            // One time in four the file is any picture, so non-bitmaps reach the bitmap loader.
            run << (below(4) == 0 ? picture() : pick(loaded));
            return;
        }
        case Arg::Target:
            run << target();
            return;
        case Arg::Window: {
            // "1" and "2" appear twice, so those window numbers come up twice as often.
            static const char *const n[] = {"0", "1", "1", "2", "2", "3", "4", "5"};
            run << pick(n);
            return;
        }
        case Arg::Whole:
            run << coordinate();
            return;
        case Arg::Real: {
            static const char *const r[] = {"0", "1.5", "2", "-3.25", "11.7", "23", "1e9", "x", "nan"};
            run << pick(r);
            return;
        }
        case Arg::Button: {
            static const char *const buttons[] = {"left", "right", "middle"};
            run << pick(buttons);
            return;
        }
        case Arg::Sigma:
            // Sigma is optional, so half the time it is left out.
            if (below(2)) {
                static const char *const sigma[] = {"5", "3", "0", "-1", "1e7", "0.5"};
                run << pick(sigma);
            }
            return;
        case Arg::Field:
            run << field(w.name, k);
            return;
        case Arg::Stretch: {
            static const char *const s[] = {"linear", "log",  "power",  "sqrt", "squared",
                                            "asinh",  "sinh", "histeq", "LOG"};
            run << pick(s);
            return;
        }
        case Arg::Limits: {
            static const char *const l[] = {"minmax", "zscale", "99.5", "99", "98", "97.5", "95", "90", "99.9", "x"};
            static const char *const real[] = {"0", "1", "-3.5", "1000", "1e300", "40000", "nan"};
            // One time in three the limits are two real numbers instead of a single name.
            if (below(3) == 0)
                run << pick(real) << pick(real);
            else
                run << pick(l);
            return;
        }
        case Arg::Colormap: {
            static const char *const c[] = {"grey", "inverted-grey", "heat", "cool", "viridis", "magma", "jet"};
            run << pick(c);
            return;
        }
        case Arg::Switch: {
            static const char *const s[] = {"on", "off", "ON"};
            run << pick(s);
            return;
        }
        }
    }

    // One word of the table with its arguments; open a little more often
    // than the others, so that most sequences have windows to act on.
    QStringList word()
    {
        constexpr int count = int(std::size(opswords::kWords));
        // One word in eight is forced to be open, on top of its chance in the table.
        const opswords::Word &w = below(8) == 0 ? *opswords::Find("open") : opswords::kWords[below(count)];
        QStringList run;
        // Zoom words repeat one to eight times with no arguments, to run past the zoom limit.
        if (w.op == opswords::Op::ZoomIn || w.op == opswords::Op::ZoomOut) {
            // Zoom to a limit and beyond.
            for (int k = below(8); k >= 0; --k)
                run << QString::fromUtf8(w.name.data(), int(w.name.size()));
            return run;
        }
        run << QString::fromUtf8(w.name.data(), int(w.name.size()));
        // The number of arguments is the required count, plus one when an optional kind exists.
        // For example, 2 required and 1 optional give three calls, for k = 0, 1 and 2.
        const int kinds = w.required + (opswords::Optional(w) != opswords::Arg::None ? 1 : 0);
        for (int k = 0; k < kinds; ++k)
            argument(run, w, k);
        return run;
    }

    QStringList sequence()
    {
        QStringList words;
        // Nine sequences in ten begin by opening a picture. Each sequence then adds one to ten
        // words.
        if (below(10) != 0)
            words << QStringLiteral("open") << picture();
        for (int k = 1 + below(10); k > 0; --k)
            words << word();
        return words;
    }
};

// The command line as a shell would take it, to run the sequence again.
std::string commandLine(const QStringList &words)
{
    std::string line = kOps.toStdString();
    for (const QString &w : words) {
        QString quoted = w;
        quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        line += " '" + quoted.toStdString() + "'";
    }
    return line;
}

// What is wrong with one run, or nothing.
std::string verdict(const TempDir &dir, const QProcess &p, bool finished, const QString &out, const QString &err)
{
    if (!finished)
        return "it did not finish (a hang)";
    if (p.exitStatus() != QProcess::NormalExit)
        return "it crashed";
    if (p.exitCode() < 0 || p.exitCode() > 2)
        return "status " + std::to_string(p.exitCode());
    // Sanitizer text is looked for in standard error as well as in the exit status.
    for (const char *report : {"Sanitizer", "runtime error:"})
        if (err.contains(QLatin1String(report)))
            return std::string("a sanitizer report (") + report + ")";
    // Every non-blank output line must begin with letters or digits followed by '='.
    static const QRegularExpression result(QStringLiteral("^[A-Za-z0-9]+="));
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!result.match(line).hasMatch())
            return "a line on standard output that is no result: " + line.toStdString();
    // Any leftover name starting with '.' in the working folder counts as scratch.
    for (const auto &e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().front() == '.')
            return "a scratch file was left: " + e.path().filename().string();
    if (!fs::is_fifo(dir.file("pipe.bmp")) || !fs::is_directory(dir.file("folder.fits")))
        return "a FIFO or folder was replaced";
    return {};
}

TEST(CommandSequences, NothingCrashesHangsOrLeavesScratch)
{
    const int seconds = envInt("TELVANE_SEQUENCE_SECONDS", TELVANE_SEQUENCE_SECONDS);
    // With no seed set, the clock is masked to 31 bits so the value survives envInt's narrowing to
    // int.
    const uint32_t seed =
        uint32_t(envInt("TELVANE_SEQUENCE_SEED",
                        (long long)(std::chrono::system_clock::now().time_since_epoch().count() & 0x7fffffff)));
    // A sequence that takes longer than this is taken for a hang.
    const int perSequence = envInt("TELVANE_SEQUENCE_TIMEOUT", seconds >= 60 ? 120 : 60);
    std::printf("sequences for %d s from seed %u (TELVANE_SEQUENCE_SEED=%u reproduces them)\n", seconds, seed, seed);

    TempDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Sanitizer reports get statuses of their own, apart from 0..2.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":exitcode=86"));
    env.insert(QStringLiteral("UBSAN_OPTIONS"),
               env.value(QStringLiteral("UBSAN_OPTIONS")) + QStringLiteral(":exitcode=87:print_stacktrace=1"));

    QElapsedTimer clock;
    clock.start();
    int runs = 0, statuses[3] = {};
    // k counts sequences until the time runs out; seed + k wraps around as an unsigned value.
    for (uint32_t k = 0; clock.elapsed() < seconds * 1000LL; ++k) {
        Generator g(seed + k);
        const QStringList words = g.sequence();
        // Pictures are remade before each run because an earlier sequence may have overwritten or
        // saved over them.
        makePictures(dir);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        p.start(kOps, words);
        const bool finished = p.waitForFinished(perSequence * 1000);
        if (!finished) {
            // A hung process is killed and waited for, so the output reads below get everything it
            // wrote.
            p.kill();
            p.waitForFinished();
        }
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const std::string wrong = verdict(dir, p, finished, out, err);
        ++runs;
        if (wrong.empty()) {
            // Indexing is valid here because verdict has already rejected statuses outside 0..2.
            ++statuses[p.exitCode()];
            continue;
        }
        // FAIL ends the test at the first bad sequence. Only the last 4000 characters of standard
        // error are shown.
        FAIL() << wrong << "\nseed " << seed << ", sequence " << k << " (TELVANE_SEQUENCE_SEED=" << seed
               << "); again with:\n  cd <a folder of the same pictures> && " << commandLine(words)
               << "\nstandard error:\n"
               << err.right(4000).toStdString();
    }
    std::printf("%d sequences: %d ended 0, %d with an error box, %d with a refusal\n", runs, statuses[0], statuses[1],
                statuses[2]);
    // Fails when the time allowed no sequence at all, for example TELVANE_SEQUENCE_SECONDS=0.
    EXPECT_GT(runs, 0);
}

} // namespace

int main(int argc, char **argv)
{
    // The QCoreApplication exists for the whole run and is created before gtest reads its own
    // flags from argv.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
