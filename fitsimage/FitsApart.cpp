#include "fitsimage/FitsApart.h"

#include "core/files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Present when a sanitizer runs the program: its crash report's hook.
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TELVANE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TELVANE_ADDRESS_SANITIZER)
#define TELVANE_ADDRESS_SANITIZER 1
#endif

namespace fitsimage {

namespace {

constexpr uint64_t kMagic = 0x3130535449465654ull; // "TVFITS01"

// What the child tells the parent, at the start of the shared file.
struct Report {
    uint64_t magic = 0;
    int32_t kind = ApartResult::Refused;
    int32_t bitpix = 0, hdu = 0, naxis = 0, storage = 0;
    int32_t hasBlank = 0, tileCompressed = 0, gzipped = 0, opened = 0;
    int64_t planes = 1, blank = 0, dataOffset = 0;
    // Set while the values are read: a child that ends then failed on the
    // image's data, its header having been read.
    int32_t inData = 0, pad = 0;
    double bscale = 1, bzero = 0;
    uint64_t needBytes = 0;
    uint64_t reasonBytes = 0, headerBytes = 0;
    uint64_t valuesOffset = 0, valuesBytes = 0, flagsOffset = 0, flagsBytes = 0;
};

uint64_t pageRound(uint64_t n)
{
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

// All of `size` bytes at offset `at`, by pread or pwrite; false when the
// file ends or refuses first.
template <class Bytes, class Transfer>
bool transferAll(int fd, Bytes *data, std::size_t size, off_t at, Transfer transfer)
{
    auto *p = reinterpret_cast<std::conditional_t<std::is_const_v<Bytes>, const char, char> *>(data);
    while (size > 0) {
        const ssize_t n = transfer(fd, p, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

bool writeAll(int fd, const void *data, std::size_t size, off_t at)
{
    return transferAll(fd, data, size, at, ::pwrite);
}

bool readAll(int fd, void *data, std::size_t size, off_t at)
{
    return transferAll(fd, data, size, at, ::pread);
}

// The child's side: everything CFITSIO does happens here.  Returns the
// report written at offset 0 of `shared`; the values, when read, lie in the
// same file at the report's offsets.
void childReads(const std::function<std::unique_ptr<File>(std::string &)> &open, const ApartRequest &request,
                int shared)
{
    Report r;
    r.magic = kMagic;
    std::string reason;
    Info info;
    auto writeReport = [&] {
        r.reasonBytes = reason.size();
        r.headerBytes = info.header.size();
        r.naxis = static_cast<int32_t>(info.axes.size());
        const uint64_t meta = sizeof r + r.naxis * sizeof(int64_t) + r.reasonBytes + r.headerBytes;
        if (r.valuesBytes == 0 && ::ftruncate(shared, static_cast<off_t>(meta)) != 0)
            ::_exit(3);
        std::vector<int64_t> axes(info.axes.begin(), info.axes.end());
        off_t at = sizeof r;
        if (!writeAll(shared, axes.data(), axes.size() * sizeof(int64_t), at))
            ::_exit(3);
        at += static_cast<off_t>(axes.size() * sizeof(int64_t));
        if (!writeAll(shared, reason.data(), reason.size(), at))
            ::_exit(3);
        at += static_cast<off_t>(reason.size());
        if (!writeAll(shared, info.header.data(), info.header.size(), at))
            ::_exit(3);
        // The report last: a child that ends before this leaves none.
        if (!writeAll(shared, &r, sizeof r, 0))
            ::_exit(3);
    };
    auto finish = [&] {
        r.inData = 0;
        writeReport();
        ::_exit(0);
    };

    std::unique_ptr<File> file = open(reason);
    if (!file)
        finish();
    r.opened = 1;
    if (request.listImages) {
        // The list travels in the header's place, one image a line:
        // "hdu bitpix naxis axis... extname".
        std::vector<ImageHdu> list;
        if (!file->ListImages(list, reason))
            finish();
        for (const ImageHdu &image : list) {
            info.header += std::to_string(image.hdu) + ' ' + std::to_string(image.bitpix) + ' ' +
                           std::to_string(image.axes.size());
            for (long long axis : image.axes)
                info.header += ' ' + std::to_string(axis);
            info.header += ' ' + image.extname + '\n';
        }
        r.kind = ApartResult::Plain;
        finish();
    }
    if (!file->FindImage(info, reason, request.hdu))
        finish();
    r.bitpix = info.bitpix;
    r.hdu = info.hdu;
    r.storage = static_cast<int32_t>(info.storage);
    r.hasBlank = info.hasBlank;
    r.tileCompressed = info.tileCompressed;
    r.gzipped = info.gzipped;
    r.planes = info.planes;
    r.blank = info.blank;
    r.dataOffset = info.dataOffset;
    r.bscale = info.bscale;
    r.bzero = info.bzero;
    if (request.stopAtPlainFrame && IsPlainFrame(info)) {
        r.kind = ApartResult::Plain;
        finish();
    }
    if (request.plane < 1 || request.plane > info.planes) {
        reason =
            "the image has no plane " + std::to_string(request.plane) + " (it has " + std::to_string(info.planes) + ")";
        finish();
    }
    file->ChoosePlane(request.plane);
    if (!file->DataComplete(info, reason))
        finish();
    const uint64_t pixels = static_cast<uint64_t>(info.width()) * static_cast<uint64_t>(info.height());
    r.needBytes = info.valueBytes() + pixels * request.extraBytesPerPixel;
    if (!memory_fits(r.needBytes) || (request.mostBytes && info.valueBytes() > request.mostBytes)) {
        r.kind = ApartResult::TooLarge;
        finish();
    }
    // A minute for every 100 MB of values, beside the minute of the start.
    ::alarm(static_cast<unsigned>(60 + info.valueBytes() / 100000000 * 60));

    const bool flags = HasBlankFlags(info);
    const uint64_t meta = sizeof r + info.axes.size() * sizeof(int64_t) + info.header.size() + 4096;
    r.valuesOffset = pageRound(meta);
    r.valuesBytes = pixels * StorageBytes(info.storage);
    r.flagsOffset = pageRound(r.valuesOffset + r.valuesBytes);
    r.flagsBytes = flags ? pixels : 0;
    const uint64_t total = r.flagsOffset + r.flagsBytes;
    if (::ftruncate(shared, static_cast<off_t>(total)) != 0) {
        reason = std::strerror(errno);
        r.valuesBytes = 0;
        finish();
    }
    void *map = ::mmap(nullptr, static_cast<std::size_t>(total), PROT_READ | PROT_WRITE, MAP_SHARED, shared, 0);
    if (map == MAP_FAILED) {
        reason = std::strerror(errno);
        r.valuesBytes = 0;
        finish();
    }
    auto *base = static_cast<unsigned char *>(map);
    // A report before the data: the parent knows the header was read
    // should the library fail on the data.
    r.inData = 1;
    writeReport();
    if (!file->ReadFirstPlaneInto(info, base + r.valuesOffset, flags ? base + r.flagsOffset : nullptr, reason)) {
        r.valuesBytes = 0;
        finish();
    }
    r.storage = static_cast<int32_t>(info.storage);
    r.kind = ApartResult::Read;
    finish();
}

// The start of a child that runs a library on the user's bytes.  It dies
// of what would end it without the parent's crash handlers, a minute bounds
// its start, and outside sanitizers its address space is bounded to the
// free memory.  Nothing a library prints reaches the program's standard
// output (wcslib's scanner echoes header bytes there); standard error is
// closed too, except under the sanitizers, whose reports must reach the
// test logs.
void enterChild()
{
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM})
        ::signal(sig, SIG_DFL);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) {
        ::dup2(quiet, STDOUT_FILENO);
#ifndef TELVANE_ADDRESS_SANITIZER
        ::dup2(quiet, STDERR_FILENO);
#endif
    }
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(nullptr);
    ::alarm(60);
#ifndef TELVANE_ADDRESS_SANITIZER
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long long pages = 0;
        if (std::fscanf(statm, "%llu", &pages) == 1) {
            const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
            const rlim_t room = static_cast<rlim_t>(available_memory()) + used;
            const rlimit limit{room, room};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        std::fclose(statm);
    }
#endif
}

// Waits for a child; under the sanitizers a child that ended with their
// report (status 1) ends the program too, so that no report passes unseen.
int waitChild(pid_t pid)
{
    int how = 0;
    while (::waitpid(pid, &how, 0) < 0 && errno == EINTR) {
    }
#ifdef TELVANE_ADDRESS_SANITIZER
    if (WIFEXITED(how) && WEXITSTATUS(how) == 1) {
        std::fprintf(stderr, "telvane: a child process reading a FITS file ended with a sanitizer report\n");
        std::abort();
    }
#endif
    return how;
}

void unmap(void *p, std::size_t bytes)
{
    ::munmap(p, bytes);
}

ApartResult readApart(const std::function<std::unique_ptr<File>(std::string &)> &open, const ApartRequest &request)
{
    ApartResult result;
    const int shared = ::memfd_create("telvane-fits", MFD_CLOEXEC);
    if (shared < 0) {
        result.reason = std::strerror(errno);
        return result;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.reason = std::strerror(errno);
        ::close(shared);
        return result;
    }
    if (pid == 0) {
        enterChild();
        childReads(open, request, shared);
        ::_exit(0);
    }
    const int how = waitChild(pid);
    Report r;
    const bool exited = WIFEXITED(how) && WEXITSTATUS(how) == 0;
    const bool reported = readAll(shared, &r, sizeof r, 0) && r.magic == kMagic && r.naxis >= 0 && r.naxis <= 999 &&
                          r.reasonBytes < (uint64_t{1} << 20) && r.headerBytes < (uint64_t{1} << 32) &&
                          (exited || r.inData);
    // A child that ended on the data leaves the report of the header it
    // read: the file was FITS, its data are what the library failed on.
    const bool failedInData = reported && !exited;
    if (failedInData) {
        r.kind = ApartResult::Refused;
        r.valuesBytes = 0;
    }
    if (!reported) {
        ::close(shared);
        if (WIFSIGNALED(how) && WTERMSIG(how) == SIGALRM)
            result.reason = "the file could not be read in time: its header or data are malformed";
        else
            result.reason =
                "the file cannot be read: its header or data are malformed (the FITS library failed on them)";
        return result;
    }
    std::vector<int64_t> axes(static_cast<std::size_t>(r.naxis));
    result.reason.resize(r.reasonBytes);
    result.info.header.resize(r.headerBytes);
    off_t at = sizeof r;
    bool ok = readAll(shared, axes.data(), axes.size() * sizeof(int64_t), at);
    at += static_cast<off_t>(axes.size() * sizeof(int64_t));
    ok = ok && readAll(shared, result.reason.data(), result.reason.size(), at);
    at += static_cast<off_t>(result.reason.size());
    ok = ok && readAll(shared, result.info.header.data(), result.info.header.size(), at);
    Info &info = result.info;
    info.axes.assign(axes.begin(), axes.end());
    info.bitpix = r.bitpix;
    info.hdu = r.hdu;
    info.storage = static_cast<Storage>(r.storage);
    info.hasBlank = r.hasBlank != 0;
    info.tileCompressed = r.tileCompressed != 0;
    info.gzipped = r.gzipped != 0;
    info.planes = r.planes;
    info.blank = r.blank;
    info.bscale = r.bscale;
    info.bzero = r.bzero;
    info.dataOffset = r.dataOffset;
    if (failedInData)
        result.reason = WIFSIGNALED(how) && WTERMSIG(how) == SIGALRM
                            ? "the image data could not be read in time: they are malformed"
                        : info.tileCompressed
                            ? "the compressed image data are corrupt: the decompression failed on them"
                            : "the image data cannot be read: the FITS library failed on them";
    result.needBytes = r.needBytes;
    result.opened = r.opened != 0;
    result.kind = static_cast<ApartResult::Kind>(r.kind);
    if (ok && result.kind == ApartResult::Read) {
        void *map = ::mmap(nullptr, static_cast<std::size_t>(r.valuesBytes), PROT_READ | PROT_WRITE, MAP_SHARED, shared,
                           static_cast<off_t>(r.valuesOffset));
        if (map == MAP_FAILED) {
            result.kind = ApartResult::Refused;
            result.reason = std::strerror(errno);
        } else {
            result.values = Values(info.storage, info.width(), info.height(), info.bitpix, map, unmap,
                                   static_cast<std::size_t>(r.valuesBytes));
            if (r.flagsBytes > 0) {
                try {
                    result.values.blanks().resize(r.flagsBytes);
                    ok =
                        readAll(shared, result.values.blanks().data(), r.flagsBytes, static_cast<off_t>(r.flagsOffset));
                } catch (const std::bad_alloc &) {
                    ok = false;
                }
            }
        }
    }
    ::close(shared);
    if (!ok) {
        result.kind = ApartResult::Refused;
        result.values = Values();
        result.reason = "the reading's results could not be taken over";
    }
    return result;
}

} // namespace

std::unique_ptr<Sky> SkyApart(const std::string &header, std::string &reason)
{
    reason.clear();
    const char *cannot = "the header's world coordinates cannot be used: ";
    const int shared = ::memfd_create("telvane-wcs", MFD_CLOEXEC);
    if (shared < 0) {
        reason = std::string(cannot) + std::strerror(errno);
        return nullptr;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        reason = std::string(cannot) + std::strerror(errno);
        ::close(shared);
        return nullptr;
    }
    if (pid == 0) {
        enterChild();
        ::alarm(10);
        std::string why;
        const std::string cards = CanonicalSkyCards(header, why, true);
        const uint64_t sizes[3] = {kMagic, why.size(), cards.size()};
        const bool ok = writeAll(shared, why.data(), why.size(), sizeof sizes) &&
                        writeAll(shared, cards.data(), cards.size(), static_cast<off_t>(sizeof sizes + why.size())) &&
                        writeAll(shared, sizes, sizeof sizes, 0);
        ::_exit(ok ? 0 : 3);
    }
    const int how = waitChild(pid);
    uint64_t sizes[3] = {};
    std::string why, cards;
    bool ok = WIFEXITED(how) && WEXITSTATUS(how) == 0 && readAll(shared, sizes, sizeof sizes, 0) &&
              sizes[0] == kMagic && sizes[1] < 4096 && sizes[2] < (1u << 20) && sizes[2] % 80 == 0;
    if (ok) {
        why.resize(sizes[1]);
        cards.resize(sizes[2]);
        ok = readAll(shared, why.data(), why.size(), sizeof sizes) &&
             readAll(shared, cards.data(), cards.size(), static_cast<off_t>(sizeof sizes + why.size()));
    }
    ::close(shared);
    if (!ok) {
        reason = std::string(cannot) + (WIFSIGNALED(how) && WTERMSIG(how) == SIGALRM
                                            ? "wcslib did not finish parsing them in time"
                                            : "wcslib failed on them");
        return nullptr;
    }
    if (cards.empty()) {
        reason = why;
        return nullptr;
    }
    // What wcslib wrote is checked again before this process parses it.
    return Sky::FromHeader(cards, &reason);
}

ApartResult ReadImageApart(const std::string &path, const ApartRequest &request)
{
    return readApart([&path](std::string &reason) { return File::Open(path, reason); }, request);
}

ApartResult ReadMemoryApart(const void *bytes, std::size_t size, const ApartRequest &request)
{
    return readApart([bytes, size](std::string &reason) { return File::OpenMemory(bytes, size, reason); }, request);
}

} // namespace fitsimage
