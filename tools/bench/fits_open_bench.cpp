// Opening a large FITS frame into its window: a float32 frame through the
// general reader against the same field as a 16-bit camera frame (BITPIX
// 16, BZERO 32768) through the 16-bit frame reader, in the same run; and
// the float32 frame opened and every star of it found and measured, as
// telvane-ops' "open F stars" does.  Each opening runs in a fresh process
// (the open command of the main window on Qt's offscreen platform), which
// reports the time of the command and the peak memory it reached, before
// and after.  Rounds alternate them; the medians and their ratios are
// printed.
//
// Beside them, the 16-bit frame opened and saved as a bitmap through its
// window against the same work with no window, each in a fresh process of
// the same program: the frame reader's sequence on planes (read, fold,
// statistics, rendering, the grey and raw pictures in plain memory) and the
// grey picture written as a bitmap.
//   fits_open_bench [--frame WxH] [--rounds N] [--stars N]
#include "shell/FitsFrame.h"
#include "fitsimage/FitsWrite.h"
#include "shell/Child1.h"
#include "shell/StarTools.h"
#include "tests/stars/synthetic.h"
#include "shell/Gmc1.h"
#include "shell/WindowHost.h"
#include "ops/pixels/Frame.h"
#include "forms/Bitmap.h"

#include "core/plane_owner.h"

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Opening {
    double seconds = 0;
    double peakMb = 0;  // the process's peak resident memory
    double addedMb = 0; // peak less the resident memory just before the open
    double valuesMb = 0;
    int stars = -1; // stars found, when asked to find them
};

double residentMb()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    unsigned long long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%llu %llu", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// What a child process does with the file.
enum class Work {
    Open,         // opens it in its window
    OpenAndStars, // opens it and finds its stars
    OpenAndSave,  // opens it and saves the window's picture as a bitmap
    SameNoWindow, // the frame reader's sequence in plain memory, the grey picture saved as a bitmap
};

// The frame sequence's pictures in plain memory, the grey one kept.
class GreyScreen {
public:
    GreyScreen(int w, int h) : bitmap_(w, h) {}
    Rows24 Picture() { return bitmap_.Rows(); }
    void ShowGrey()
    {
        grey_ = bitmap_;
        grey_.image().detach(); // the raw samples go on into bitmap_'s rows
    }
    void ShowRaw() {}
    const forms::Bitmap &Grey() const { return grey_; }

private:
    forms::Bitmap bitmap_, grey_;
};

void sameWorkNoWindow(const std::string &path, const std::string &bmp)
{
    PlaneOwner frame, display;
    if (pixels::ReadFoldedFrame(path.c_str(), frame) != 0 || display.allocate(frame.width(), frame.height()) != 0)
        std::exit(4);
    GreyScreen screen(frame.width(), frame.height());
    pixels::ShowFrame(frame.get(), display.get(), frame.width(), frame.height(), false, screen);
    if (!screen.Grey().SaveToFile(QFile::decodeName(bmp.c_str())))
        std::exit(5);
}

// One opening in a child process.
Opening openInChild(const std::string &path, Work work = Work::Open)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(2);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        int argc = 1;
        char name[] = "fits_open_bench";
        char *argv[] = {name, nullptr};
        QApplication app(argc, argv);
        TMainForm main;
        main.show();
        QCoreApplication::processEvents();
        Opening o;
        const double before = residentMb();
        const std::string bmp = path + ".bmp";
        const auto t0 = std::chrono::steady_clock::now();
        TChild *child = nullptr;
        if (work == Work::SameNoWindow) {
            sameWorkNoWindow(path, bmp);
        } else {
            child = OpenFitsFrame(main.Windows(), QFile::decodeName(path.c_str()));
            if (work == Work::OpenAndStars)
                o.stars = int(DetectStarsIn(child).size());
            if (work == Work::OpenAndSave && !child->Image->Picture().SaveToFile(QFile::decodeName(bmp.c_str())))
                _exit(5);
        }
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        o.peakMb = u.ru_maxrss / 1000.0;
        o.addedMb = o.peakMb - before;
        if (const FrameData *d = FitsDataOf(child))
            o.valuesMb = d->values.bytes() / 1e6;
        if (write(fds[1], &o, sizeof o) != sizeof o)
            _exit(3);
        _exit(0);
    }
    close(fds[1]);
    Opening o;
    const bool got = read(fds[0], &o, sizeof o) == sizeof o;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "fits_open_bench: opening %s failed\n", path.c_str());
        std::exit(1);
    }
    return o;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    int w = 6248, h = 4176, rounds = 5, stars = 3000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frame") == 0 && std::sscanf(argv[i + 1], "%dx%d", &w, &h) == 2)
            continue;
        if (std::strcmp(argv[i], "--rounds") == 0 && (rounds = std::atoi(argv[i + 1])) > 0)
            continue;
        if (std::strcmp(argv[i], "--stars") == 0 && (stars = std::atoi(argv[i + 1])) >= 0)
            continue;
        std::fprintf(stderr, "usage: fits_open_bench [--frame WxH] [--rounds N] [--stars N]\n");
        return 2;
    }
    if (w < 64 || h < 64) {
        std::fprintf(stderr, "fits_open_bench: the frame must be at least 64 x 64\n");
        return 2;
    }

    // The camera's star field of the star measurement's tests and
    // benchmark (synthetic.h), as a float32 frame and as the same values
    // rounded into a 16-bit camera frame.
    char folder[] = "/tmp/fits-open-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string real = std::string(folder) + "/field-float32.fits";
    const std::string camera = std::string(folder) + "/field-uint16.fits";
    {
        const synthetic::Field field = synthetic::CameraField(w, h, stars);
        fitsimage::Values f(fitsimage::Storage::Float32, w, h, -32);
        fitsimage::Values u(fitsimage::Storage::UInt16, w, h, 16);
        std::copy(field.values.begin(), field.values.end(), f.as<float>());
        uint16_t *pu = u.as<uint16_t>();
        for (std::size_t i = 0; i < field.values.size(); ++i)
            pu[i] = uint16_t(std::clamp(std::lround(field.values[i]), 0L, 65535L));
        fitsimage::Info fi, ui;
        fi.bitpix = -32;
        fi.axes = {w, h};
        ui.bitpix = 16;
        ui.bzero = 32768;
        ui.axes = {w, h};
        std::string reason;
        if (!fitsimage::WriteFits(real, f, fi, reason) || !fitsimage::WriteFits(camera, u, ui, reason)) {
            std::fprintf(stderr, "fits_open_bench: %s\n", reason.c_str());
            return 1;
        }
    }

    std::printf("frame %d x %d, %d stars, %d rounds (each opening a fresh process)\n", w, h, stars, rounds);
    std::vector<Opening> a, b, c, saved, plain;
    openInChild(camera); // the files into the page cache
    openInChild(real);
    for (int r = 0; r < rounds; ++r) {
        a.push_back(openInChild(camera));
        b.push_back(openInChild(real));
        c.push_back(openInChild(real, Work::OpenAndStars));
        saved.push_back(openInChild(camera, Work::OpenAndSave));
        plain.push_back(openInChild(camera, Work::SameNoWindow));
    }
    auto col = [](const std::vector<Opening> &v, double Opening::*m) {
        std::vector<double> out;
        for (const Opening &o : v)
            out.push_back(o.*m);
        return median(out);
    };
    std::printf("%-34s %10s %12s %12s %12s\n", "median of the openings", "time s", "peak MB", "added MB", "values MB");
    for (const auto &[name, v] :
         {std::pair{"16-bit camera frame (frame reader)", &a}, std::pair{"float32 frame (general reader)", &b}})
        std::printf("%-34s %10.3f %12.1f %12.1f %12.1f\n", name, col(*v, &Opening::seconds), col(*v, &Opening::peakMb),
                    col(*v, &Opening::addedMb), col(*v, &Opening::valuesMb));
    std::printf("ratio float32 / 16-bit: time %.2f, peak memory %.2f, memory the open added %.2f\n",
                col(b, &Opening::seconds) / col(a, &Opening::seconds),
                col(b, &Opening::peakMb) / col(a, &Opening::peakMb),
                col(b, &Opening::addedMb) / col(a, &Opening::addedMb));
    std::printf("physical values' share of the memory the open added: 16-bit %.0f %%, float32 %.0f %%\n",
                100 * col(a, &Opening::valuesMb) / col(a, &Opening::addedMb),
                100 * col(b, &Opening::valuesMb) / col(b, &Opening::addedMb));
    std::printf("float32 opened and its stars found (%d stars): time %.3f s, %.2f x the opening alone; peak %.1f MB\n",
                c.front().stars, col(c, &Opening::seconds), col(c, &Opening::seconds) / col(b, &Opening::seconds),
                col(c, &Opening::peakMb));
    std::printf("16-bit frame opened and saved as a bitmap: window %.3f s, %.1f MB peak; the same work with no "
                "window %.3f s, %.1f MB peak; ratio time %.2f, peak memory %.2f\n",
                col(saved, &Opening::seconds), col(saved, &Opening::peakMb), col(plain, &Opening::seconds),
                col(plain, &Opening::peakMb), col(saved, &Opening::seconds) / col(plain, &Opening::seconds),
                col(saved, &Opening::peakMb) / col(plain, &Opening::peakMb));
    std::remove(real.c_str());
    std::remove(camera.c_str());
    std::remove((camera + ".bmp").c_str());
    rmdir(folder);
    return 0;
}
