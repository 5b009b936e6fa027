#include "core/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string system_text(int err)
{
    return std::strerror(err);
}

// Words for a file that is there but not a regular file; empty for one.
std::string kind_refusal(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISFIFO(mode))
        return "is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device, not a regular file";
    if (S_ISSOCK(mode))
        return "is a socket, not a regular file";
    return "is not a regular file";
}

std::string folder_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int open_regular_file(const char *path, std::string &reason)
{
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = system_text(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        reason = system_text(errno);
        ::close(fd);
        return -1;
    }
    reason = kind_refusal(st.st_mode);
    if (!reason.empty()) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

FILE *open_regular_stream(const char *path, std::string &reason)
{
    const int fd = open_regular_file(path, reason);
    if (fd < 0)
        return nullptr;
    FILE *f = ::fdopen(fd, "rb");
    if (!f) {
        reason = system_text(errno);
        ::close(fd);
    }
    return f;
}

bool is_regular_file(const char *path, std::string &reason)
{
    const int fd = open_regular_file(path, reason);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

namespace {

// The file a save to `path` writes: `path` itself, or where the chain of
// symbolic links it starts names, whether or not that file exists (a link
// to nothing names the file the save creates).  False, with the reason, for
// a loop of links or a link that cannot be read.
bool link_target(const std::string &path, std::string &target, std::string &reason)
{
    if (char *real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
        return true;
    }
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true; // missing (the save creates it) or not a link
        std::string to(PATH_MAX, '\0');
        const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
        if (n < 0) {
            reason = system_text(errno);
            return false;
        }
        to.resize(static_cast<std::size_t>(n));
        target = !to.empty() && to.front() == '/' ? to : folder_of(target) + "/" + to;
    }
    reason = system_text(ELOOP);
    return false;
}

} // namespace

bool replace_file(const std::string &target_path,
                  const std::function<bool(const std::string &temp, std::string &reason)> &write, std::string &reason)
{
    if (target_path.empty()) {
        reason = system_text(ENOENT);
        return false;
    }
    // A link is followed: the file it names is the one replaced, also when
    // that file does not exist yet (a dangling link stays a link).
    std::string target;
    if (!link_target(target_path, target, reason))
        return false;
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        reason = kind_refusal(st.st_mode);
        if (!reason.empty())
            return false;
        mode = st.st_mode & 07777;
        keepMode = true;
    } else if (errno != ENOENT) {
        reason = system_text(errno);
        return false;
    }

    // A name of our own beside the target: made by mkstemp, so no one
    // else's file is ever taken, then given to the writer to create.
    const std::string folder = folder_of(target);
    std::string pattern = folder + "/." + name_of(target) + ".XXXXXX";
    if (pattern.size() - folder.size() > NAME_MAX)
        pattern = folder + "/.telvane-save.XXXXXX";
    const int reserved = ::mkstemp(pattern.data());
    if (reserved < 0) {
        reason = system_text(errno);
        return false;
    }
    ::close(reserved);
    ::unlink(pattern.c_str());
    const std::string temp = pattern;
    auto fail = [&](std::string why) {
        ::unlink(temp.c_str());
        reason = std::move(why);
        return false;
    };

    std::string why;
    if (!write(temp, why))
        return fail(why.empty() ? "the file could not be written" : why);

    // The writer's file, flushed to the disk: a full disk that the writes
    // did not report shows here.
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(system_text(errno));
    struct stat written;
    if (::fstat(fd, &written) != 0 || !S_ISREG(written.st_mode)) {
        const int err = errno;
        ::close(fd);
        return fail(err ? system_text(err) : "the new file is not a regular file");
    }
    if (keepMode && ::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(system_text(err));
    }
    // The old file's owner and group where the system lets us give them
    // (root may; anyone may keep a group they belong to).
    if (keepMode && (written.st_uid != st.st_uid || written.st_gid != st.st_gid) &&
        ::fchown(fd, st.st_uid, st.st_gid) != 0 && written.st_gid != st.st_gid) {
        [[maybe_unused]] const int kept = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    // fchown drops the set-user and set-group bits: give the mode again.
    if (keepMode && (mode & (S_ISUID | S_ISGID)) && ::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(system_text(err));
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(system_text(err));
    }
    if (::close(fd) != 0)
        return fail(system_text(errno));
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail(system_text(errno));
    // The rename itself on the disk; a failure here leaves the new file in
    // place, which is what the user asked for.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool write_new_file(const std::string &path, const void *data, std::size_t size, std::string &reason)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        reason = system_text(errno);
        return false;
    }
    const char *p = static_cast<const char *>(data);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error is a full disk.
            reason = system_text(n < 0 ? errno : ENOSPC);
            ::close(fd);
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        reason = system_text(errno);
        return false;
    }
    return true;
}

namespace {

// TELVANE_MEMORY_LIMIT in bytes, or 0 when it is unset or not a size.
uint64_t memory_limit()
{
    const char *text = std::getenv("TELVANE_MEMORY_LIMIT");
    if (text == nullptr || *text < '0' || *text > '9')
        return 0;
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0)
        return 0;
    int shift = 0;
    switch (*end) {
    case '\0':
        break;
    case 'K':
    case 'k':
        shift = 10;
        break;
    case 'M':
    case 'm':
        shift = 20;
        break;
    case 'G':
    case 'g':
        shift = 30;
        break;
    default:
        return 0;
    }
    if (*end != '\0' && end[1] != '\0')
        return 0;
    if (n > (UINT64_MAX >> shift))
        return UINT64_MAX;
    return static_cast<uint64_t>(n) << shift;
}

// Whether the limit's text is set and not taken by memory_limit.
bool memory_limit_refused()
{
    const char *text = std::getenv("TELVANE_MEMORY_LIMIT");
    return text != nullptr && *text != '\0' && memory_limit() == 0;
}

uint64_t machine_memory()
{
    if (FILE *f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                found = true;
                break;
            }
        std::fclose(f);
        if (found)
            return static_cast<uint64_t>(kb) * 1024u;
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

} // namespace

bool memory_limit_valid(std::string &reason)
{
    if (!memory_limit_refused())
        return true;
    reason = std::string("TELVANE_MEMORY_LIMIT='") + std::getenv("TELVANE_MEMORY_LIMIT") +
             "' is not a size: give a whole number of bytes above 0, or one followed by K, M or G (512M, 2G)";
    return false;
}

uint64_t available_memory()
{
    const uint64_t free = machine_memory();
    const uint64_t limit = memory_limit();
    return limit != 0 && limit < free ? limit : free;
}

bool memory_fits(uint64_t bytes)
{
    const uint64_t free = available_memory();
    return bytes <= free - free / 8;
}

bool allocation_fits(uint64_t bytes)
{
    constexpr uint64_t kWeighed = uint64_t(64) << 20;
    return bytes < kWeighed || memory_fits(bytes);
}

std::string byte_text(uint64_t bytes)
{
    char text[64];
    if (bytes >= 1000000000ull)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else if (bytes >= 1000000ull)
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    else
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

std::string memory_refusal(uint64_t bytes, const std::string &what)
{
    if (memory_fits(bytes))
        return {};
    return no_memory_text(bytes, what);
}

std::string no_memory_text(uint64_t bytes, const std::string &what)
{
    return "メモリを確保できません: " + what + "に " + byte_text(bytes) + " が要りますが、空きは " +
           byte_text(available_memory()) + " です";
}

std::string picture_text(long long width, long long height)
{
    return std::to_string(width) + " × " + std::to_string(height) + " の画像";
}
