// What the FITS and pixmap readers refuse before they read or allocate:
// anything that is not a regular file (without ever waiting on it), with
// the system's reason; a header claiming more data than the file holds; and
// a large image that the free memory cannot hold.
#include "core/diagnostic.h"
#include "core/fits.h"
#include "core/ppm.h"

#include "tests/support/child_process.h"
#include "tests/core/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

enum class Reader { Fits, Ppm };

struct Outcome {
    int status = -1;
    std::string out;    // what the reader printed
    std::string reason; // last_read_error()
};

Outcome read_with(Reader reader, const std::string &path)
{
    Outcome o;
    testing::internal::CaptureStdout();
    if (reader == Reader::Fits) {
        char header[kFitsHeaderBytes];
        int w = 0, h = 0, cards = 0;
        double offset = 0;
        Plane p = nullptr;
        o.status = read_fits(path.c_str(), header, &w, &h, &cards, &offset, &p);
        if (o.status == 0)
            free_plane(w, h, p);
    } else {
        int w = 0, h = 0;
        Plane r = nullptr, g = nullptr, b = nullptr;
        o.status = read_ppm(path.c_str(), &w, &h, &r, &g, &b);
        if (o.status == 0) {
            free_plane(w, h, r);
            free_plane(w, h, g);
            free_plane(w, h, b);
        }
    }
    o.out = testing::internal::GetCapturedStdout();
    o.reason = last_read_error();
    return o;
}

// The line each reader prints when it cannot open its file.
std::string open_line(Reader reader, const std::string &path)
{
    return reader == Reader::Fits ? "file open error    " + path + "\n" : "declared\nCouldn't find " + path + "\n";
}

const char *name_of(Reader r)
{
    return r == Reader::Fits ? "FITS" : "PPM";
}

std::string fits_header(long long w, long long h)
{
    std::string cards[] = {"SIMPLE  =                    T", "BITPIX  =                   16",
                           "NAXIS   =                    2", "NAXIS1  = " + std::to_string(w),
                           "NAXIS2  = " + std::to_string(h), "END"};
    std::string block;
    for (std::string &c : cards) {
        c.resize(80, ' ');
        block += c;
    }
    block.resize(2880, ' ');
    return block;
}

std::string ppm_header(long long w, long long h)
{
    return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
}

// A file whose header claims w x h and whose data is all there but never
// written: a sparse file, so that a huge image costs no disk.
std::string sparse_image(const TempDir &dir, Reader reader, long long w, long long h)
{
    const std::string header = reader == Reader::Fits ? fits_header(w, h) : ppm_header(w, h);
    const std::string path = dir.file(reader == Reader::Fits ? "huge.fits" : "huge.ppm");
    write_bytes(path, header);
    fs::resize_file(path, header.size() + static_cast<uint64_t>(w) * h * (reader == Reader::Fits ? 2 : 3));
    return path;
}

// Sets TELVANE_MEMORY_LIMIT for the life of the object.
struct MemoryLimit {
    explicit MemoryLimit(const char *limit) { setenv("TELVANE_MEMORY_LIMIT", limit, 1); }
    ~MemoryLimit() { unsetenv("TELVANE_MEMORY_LIMIT"); }
};

TEST(ReaderRefusals, OnlyRegularFilesAreReadAndTheSystemsReasonIsKept)
{
    TempDir dir;
    fs::create_directory(dir.file("folder.fits"));
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    const struct {
        const char *name;
        std::string path;
        const char *reason;
    } cases[] = {
        {"missing", dir.file("missing"), "No such file or directory"},
        {"a folder", dir.file("folder.fits"), "is a directory"},
        // No writer: opening it the ordinary way would wait for ever.
        {"a FIFO", dir.file("pipe"), "is a FIFO"},
        {"a device", "/dev/zero", "is a device"},
    };
    for (Reader reader : {Reader::Fits, Reader::Ppm})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(name_of(reader)) + " " + c.name);
            // First in a child process, which is killed if the reader blocks.
            const int status = run_in_child([&] { return read_with(reader, c.path).status; });
            ASSERT_EQ(status, 1) << "-1: the reader did not return within 10 s";
            const Outcome o = read_with(reader, c.path);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.out, open_line(reader, c.path));
            EXPECT_NE(o.reason.find(c.reason), std::string::npos) << o.reason;
        }
}

TEST(ReaderRefusals, AnUnreadableFileGivesThePermissionReason)
{
    TempDir dir;
    const std::string path = dir.file("locked.ppm");
    write_bytes(path, ppm_header(1, 1) + "abc");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    for (Reader reader : {Reader::Fits, Reader::Ppm}) {
        // In a child that is no superuser, who would read it all the same.
        const int status = run_in_child([&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return 2;
            const Outcome o = read_with(reader, path);
            return o.status == 1 && o.reason.find("Permission denied") != std::string::npos ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << name_of(reader);
    }
}

TEST(ReaderRefusals, AHeaderClaimingMoreThanTheFileHoldsAllocatesNothing)
{
    TempDir dir;
    const struct {
        Reader reader;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {Reader::Fits, fits_header(50000, 50000) + std::string(1000, '\0'), "shorter than its data"},
        {Reader::Fits, fits_header(3, 2) + std::string(11, '\0'), "shorter than its data"},
        {Reader::Ppm, ppm_header(50000, 10000) + std::string(1000, '\0'), "shorter than announced"},
        {Reader::Ppm, ppm_header(2, 1) + std::string(5, '\0'), "shorter than announced"},
    };
    for (const auto &c : cases) {
        const std::string path = dir.file("short");
        write_bytes(path, c.bytes);
        const Outcome o = read_with(c.reader, path);
        EXPECT_EQ(o.status, 1) << name_of(c.reader);
        EXPECT_NE(o.reason.find(c.reason), std::string::npos) << name_of(c.reader) << ": " << o.reason;
        EXPECT_EQ(o.out.find("extended"), std::string::npos) << "a raster was allocated: " << o.out;
    }
}

TEST(ReaderRefusals, ALargeImageIsWeighedAgainstTheFreeMemory)
{
    TempDir dir;
    const struct {
        Reader reader;
        long long w, h;
        const char *limit;
        const char *sizes; // the picture and the bytes it needs
    } cases[] = {
        // One plane of 1.6 GB.
        {Reader::Fits, 20000, 20000, "1G", "20000 × 20000 の画像に 1.6 GB"},
        // The 75 MB raster and three planes of 100 MB.
        {Reader::Ppm, 5000, 5000, "64M", "5000 × 5000 の画像に 375.1 MB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(name_of(c.reader));
        const std::string path = sparse_image(dir, c.reader, c.w, c.h);
        MemoryLimit limit(c.limit);
        const Outcome o = read_with(c.reader, path);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.out.find("Alloc Error  !!\n"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("extended"), std::string::npos) << "a raster was allocated: " << o.out;
        EXPECT_EQ(o.reason.rfind("メモリを確保できません: ", 0), 0u) << o.reason;
        EXPECT_NE(o.reason.find(c.sizes), std::string::npos) << o.reason;
        EXPECT_NE(o.reason.find("空きは"), std::string::npos) << o.reason;
    }
    // Small images are read whatever the limit.
    MemoryLimit limit("1K");
    write_bytes(dir.file("small.ppm"), ppm_header(2, 1) + "abcdef");
    EXPECT_EQ(read_with(Reader::Ppm, dir.file("small.ppm")).status, 0);
    write_bytes(dir.file("small.fits"), fits_header(3, 2) + std::string(12, '\1'));
    EXPECT_EQ(read_with(Reader::Fits, dir.file("small.fits")).status, 0);
}

} // namespace
