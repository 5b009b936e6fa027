/*
 * Tests the file helpers against real files in a scratch folder. open_regular_file,
 * open_regular_stream and is_regular_file must accept only plain files and never wait on a pipe.
 * replace_file gives a writer callback a scratch name, then puts the result in place of the
 * target, keeping its mode and owner, following links and leaving no scratch behind on failure.
 * write_new_file is tested in child processes with a file-size limit that plays a full disk, and
 * the memory helpers are tested against the limit read from TELVANE_MEMORY_LIMIT.
 */
#include "core/files.h"
#include "tests/support/child_process.h"
#include "tests/core/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstring>
#include <string>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Names in a folder other than the scratch files replace_file makes.
std::vector<std::string> entries(const TempDir &dir)
{
    std::vector<std::string> names;
    // Every entry is listed, so a scratch file left behind by replace_file shows up and breaks the
    // comparisons below.
    for (const auto &e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    // Sorted because directory order is unspecified and the tests compare against fixed vectors.
    std::sort(names.begin(), names.end());
    return names;
}

auto writing(const std::string &bytes)
{
    // Captures the bytes by value, so the callback outlives the argument; it fails if the scratch
    // name already exists, which checks that replace_file hands out a free name.
    return [bytes](const std::string &temp, std::string &why) {
        if (fs::exists(temp)) {
            why = "the new file's name was taken";
            return false;
        }
        write_bytes(temp, bytes);
        return true;
    };
}

TEST(RegularFiles, OnlyRegularFilesOpenAndNothingBlocks)
{
    TempDir dir;
    write_bytes(dir.file("plain.fits"), "abc");
    // The FIFO has no writer, so a plain blocking open would hang the whole test; finishing at all
    // shows the helpers do not block.
    ASSERT_EQ(mkfifo(dir.file("pipe.fits").c_str(), 0600), 0);
    fs::create_directory(dir.file("folder.fits"));
    const struct {
        std::string path;
        bool opens;
        const char *reason; // part of the refusal's words
    } cases[] = {
        {dir.file("plain.fits"), true, ""},
        {dir.file("pipe.fits"), false, "FIFO"}, // no writer: a blocking open would wait for ever
        {dir.file("folder.fits"), false, "directory"},
        {"/dev/null", false, "device"},
        {dir.file("missing.fits"), false, "No such file"},
    };
    // All three helpers must agree on each path, and a refusal's reason is matched only by a
    // substring.
    for (const auto &c : cases) {
        std::string reason;
        const int fd = open_regular_file(c.path.c_str(), reason);
        EXPECT_EQ(fd >= 0, c.opens) << c.path;
        if (fd >= 0)
            close(fd);
        else
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.path << ": " << reason;
        FILE *f = open_regular_stream(c.path.c_str(), reason);
        EXPECT_EQ(f != nullptr, c.opens) << c.path;
        if (f)
            std::fclose(f);
        EXPECT_EQ(is_regular_file(c.path.c_str(), reason), c.opens) << c.path;
    }
}

TEST(ReplaceFile, ANewFileReplacesTheOldOneWithItsPermissions)
{
    TempDir dir;
    const std::string target = dir.file("old.bmp");
    write_bytes(target, "old contents");
    // The mode 0640 is set so the replacement can be checked to carry it; the mask 07777 drops the
    // file-type bits from st_mode.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    std::string reason;
    ASSERT_TRUE(replace_file(target, writing("new"), reason)) << reason;
    EXPECT_EQ(read_bytes(target), "new");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // After a success only the target remains, so the scratch file was renamed into place rather
    // than left beside it.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"old.bmp"});

    // A new name is simply created.
    ASSERT_TRUE(replace_file(dir.file("new.bmp"), writing("x"), reason)) << reason;
    EXPECT_EQ(read_bytes(dir.file("new.bmp")), "x");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"new.bmp", "old.bmp"}));
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileAndNoScratch)
{
    TempDir dir;
    const std::string target = dir.file("old.bmp");
    write_bytes(target, "old contents");
    // Writes half a file and then fails; replace_file must delete that scratch file and pass the
    // writer's words on unchanged.
    const auto failing = [](const std::string &temp, std::string &why) {
        write_bytes(temp, "half"); // the part written before the disk filled
        why = "No space left on device";
        return false;
    };
    std::string reason;
    EXPECT_FALSE(replace_file(target, failing, reason));
    EXPECT_EQ(reason, "No space left on device");
    EXPECT_EQ(read_bytes(target), "old contents");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"old.bmp"});

    // A writer that says nothing still gives words.
    EXPECT_FALSE(replace_file(
        target, [](const std::string &, std::string &) { return false; }, reason));
    // The writer left why empty, yet replace_file still produces a reason of its own.
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(entries(dir), std::vector<std::string>{"old.bmp"});
}

TEST(ReplaceFile, ATargetThatIsNoRegularFileIsLeftAsItIs)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe.bmp").c_str(), 0600), 0);
    fs::create_directory(dir.file("folder.bmp"));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock = dir.file("sock.bmp");
    // The length is checked first because strcpy into sun_path has no bound of its own.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock.c_str());
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    // bind creates a socket file at the path, giving a fourth kind of node that is not a plain
    // file.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const struct {
        std::string path;
        const char *reason;
        bool (*still)(const fs::path &);
    } cases[] = {
        {dir.file("pipe.bmp"), "FIFO", [](const fs::path &p) { return fs::is_fifo(p); }},
        {dir.file("folder.bmp"), "directory", [](const fs::path &p) { return fs::is_directory(p); }},
        {sock, "socket", [](const fs::path &p) { return fs::is_socket(p); }},
        {"/dev/null", "device", [](const fs::path &p) { return fs::is_character_file(p); }},
    };
    for (const auto &c : cases) {
        bool called = false;
        std::string reason;
        // The writer would record a call and succeed, so a false result together with called still
        // false shows the refusal came before any writing.
        EXPECT_FALSE(replace_file(
            c.path, [&](const std::string &, std::string &) { return called = true; }, reason))
            << c.path;
        EXPECT_FALSE(called) << c.path;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.path << ": " << reason;
        // The node must keep its kind, so it was neither replaced nor removed.
        EXPECT_TRUE(c.still(c.path)) << c.path;
    }
    // Closing the socket does not remove its file, so sock.bmp still appears in the listing below.
    close(s);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"folder.bmp", "pipe.bmp", "sock.bmp"}));
}

TEST(ReplaceFile, ALinkIsFollowedAndAMissingFolderRefused)
{
    TempDir dir;
    write_bytes(dir.file("real.bmp"), "old");
    fs::create_symlink(dir.file("real.bmp"), dir.file("link.bmp"));
    std::string reason;
    ASSERT_TRUE(replace_file(dir.file("link.bmp"), writing("new"), reason)) << reason;
    // The link itself survives and only the file it points to gets the new contents.
    EXPECT_TRUE(fs::is_symlink(dir.file("link.bmp")));
    EXPECT_EQ(read_bytes(dir.file("real.bmp")), "new");

    EXPECT_FALSE(replace_file(dir.file("no/such/folder.bmp"), writing("x"), reason));
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
}

// A link to a file that does not exist yet stays a link: the save creates
// the file it names (relative to the link's folder), through a chain of
// links too; a loop of links is refused and nothing is written.
TEST(ReplaceFile, ADanglingLinkNamesTheFileTheSaveCreates)
{
    TempDir dir;
    fs::create_directory(dir.file("out"));
    // A relative link target resolves against the link's folder, so direct.csv leads to
    // dir/out/stars.csv, and chain.csv leads through direct2.csv to an absolute name.
    fs::create_symlink("out/stars.csv", dir.file("direct.csv"));
    fs::create_symlink("direct2.csv", dir.file("chain.csv"));
    fs::create_symlink(dir.file("out/chained.csv"), dir.file("direct2.csv"));
    fs::create_symlink("loop-b.csv", dir.file("loop-a.csv"));
    fs::create_symlink("loop-a.csv", dir.file("loop-b.csv"));
    std::string reason;
    ASSERT_TRUE(replace_file(dir.file("direct.csv"), writing("one"), reason)) << reason;
    ASSERT_TRUE(replace_file(dir.file("chain.csv"), writing("two"), reason)) << reason;
    for (const char *link : {"direct.csv", "chain.csv", "direct2.csv"})
        EXPECT_TRUE(fs::is_symlink(dir.file(link))) << link;
    EXPECT_EQ(read_bytes(dir.file("out/stars.csv")), "one");
    EXPECT_EQ(read_bytes(dir.file("out/chained.csv")), "two");

    // The two links point at each other, so following them never ends; the reason has to mention
    // symbolic links.
    EXPECT_FALSE(replace_file(dir.file("loop-a.csv"), writing("x"), reason));
    EXPECT_NE(reason.find("symbolic links"), std::string::npos) << reason;
    EXPECT_TRUE(fs::is_symlink(dir.file("loop-a.csv")));
    // Neither failed nor successful saves add names here, and the dangling links stayed links.
    EXPECT_EQ(entries(dir),
              (std::vector<std::string>{"chain.csv", "direct.csv", "direct2.csv", "loop-a.csv", "loop-b.csv", "out"}));
}

// A file another user owns keeps its owner, group and mode when a save
// replaces it (where the system lets the saving user give them: root may).
TEST(ReplaceFile, TheOldFilesOwnerAndGroupAreKept)
{
    // Only root can hand a file to another user, so otherwise the test skips.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    const std::string target = dir.file("theirs.fits");
    write_bytes(target, "old");
    // The ids need no matching accounts; 02640 includes the setgid bit, which must also survive
    // the replacement.
    ASSERT_EQ(::chown(target.c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(target.c_str(), 02640), 0);
    std::string reason;
    ASSERT_TRUE(replace_file(target, writing("new"), reason)) << reason;
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    EXPECT_EQ(read_bytes(target), "new");
}

TEST(WriteNewFile, EveryWriteIsCheckedAndTheOldFileSurvivesAFullDisk)
{
    TempDir dir;
    const std::string target = dir.file("old.bmp");
    // 30000 bytes, larger than any of the new files that succeed, so a partly overwritten target
    // could not pass for the old one.
    const std::string old(30000, 'o');
    write_bytes(target, old);
    const struct {
        const char *name;
        std::size_t bytes;  // the new file's size
        rlim_t limit;       // the file-size limit of the writing process
        const char *reason; // empty: written
    } cases[] = {
        {"fits", 5000, RLIM_INFINITY, ""},
        // The limit stands in for a disk with that much room left: the
        // first write is cut short and the next one refused.
        {"cut short", 5000, 1024, "File too large"},
        {"no room at all", 5000, 0, "File too large"},
        {"far too large", 200000, 4096, "File too large"},
    };
    for (const auto &c : cases) {
        const std::string bytes(c.bytes, 'n');
        // In a child process: the limit and its signal stay there.
        const int status = run_in_child([&] {
            // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large")
            // instead of killing the child.
            std::signal(SIGXFSZ, SIG_IGN);
            // Only the soft limit is lowered; the hard limit stays unlimited.
            const rlimit limit{c.limit, RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 2;
            std::string reason;
            const bool written = replace_file(
                target,
                [&](const std::string &temp, std::string &why) {
                    return write_new_file(temp, bytes.data(), bytes.size(), why);
                },
                reason);
            // An empty expected reason means the save must succeed; a mismatch is reported as
            // status 3.
            if (written != (*c.reason == '\0'))
                return 3;
            return written || reason == c.reason ? 0 : 4;
        });
        EXPECT_EQ(status, 0) << c.name << " (3: wrong outcome, 4: wrong reason)";
        // The parent reads the target after the child exits: the old bytes after a refusal, the
        // new ones after a success.
        EXPECT_EQ(read_bytes(target), *c.reason ? old : bytes) << c.name;
        EXPECT_EQ(entries(dir), std::vector<std::string>{"old.bmp"}) << c.name;
        // Restores the 30000-byte file so the next case starts from the same target.
        if (!*c.reason)
            write_bytes(target, old);
    }
    // The new file's name must be free.
    std::string reason;
    // write_new_file refuses a name that already exists and leaves that file as it was.
    EXPECT_FALSE(write_new_file(target, "x", 1, reason));
    EXPECT_EQ(reason, "File exists");
    EXPECT_EQ(read_bytes(target), old);
}

// A program refuses at start a limit it would otherwise ignore.
TEST(Memory, ALimitThatIsNotASizeIsFoundOut)
{
    // These cases fix the syntax: an empty value counts as unset, a number may carry a K, M or G
    // suffix in either case, and zero, signs, spaces and two-letter suffixes are refused.
    // 99999999999G passes the syntax check even though it is far too large.
    const struct {
        const char *limit; // nullptr: unset
        bool valid;
    } cases[] = {{nullptr, true},        {"", true},      {"1000", true}, {"2G", true},
                 {"99999999999G", true}, {"lots", false}, {"0", false},   {"-1", false},
                 {"12X", false},         {"5MB", false},  {" 1", false}};
    for (const auto &c : cases) {
        if (c.limit)
            setenv("TELVANE_MEMORY_LIMIT", c.limit, 1);
        else
            unsetenv("TELVANE_MEMORY_LIMIT");
        std::string reason;
        EXPECT_EQ(memory_limit_valid(reason), c.valid) << (c.limit ? c.limit : "(unset)");
        if (!c.valid) {
            // The reason must begin with the quoted value; anything may follow it.
            EXPECT_EQ(reason.find(std::string("TELVANE_MEMORY_LIMIT='") + c.limit + "' is not a size"), 0u) << reason;
        }
    }
    // Unset so that later tests start from the machine's own figure.
    unsetenv("TELVANE_MEMORY_LIMIT");
}

TEST(Memory, TheLimitOfTheEnvironmentCapsTheFreeMemory)
{
    // Taken before this test sets the variable.
    const uint64_t machine = available_memory();
    const struct {
        const char *limit;
        uint64_t bytes; // 0: the machine's
    } cases[] = {
        {"1000", 1000}, {"64K", 64ull << 10}, {"3m", 3ull << 20}, {"2G", 2ull << 30}, {"", 0},
        {"lots", 0},    {"12X", 0},           {"5MB", 0},         {"-1", 0},          {"99999999999G", 0},
    };
    for (const auto &c : cases) {
        setenv("TELVANE_MEMORY_LIMIT", c.limit, 1);
        // A limit caps the result only when it is nonzero and below the machine's figure; for
        // example, "2G" on a machine with 1 GB free gives the machine's figure.
        const uint64_t want = c.bytes != 0 && c.bytes < machine ? c.bytes : machine;
        // The machine's figure moves a little while the test runs.
        EXPECT_NEAR(double(available_memory()), double(want), c.bytes != 0 ? 0.0 : 64e6) << c.limit;
    }
    // 64M is 67,108,864 bytes, shown as 67.1 MB in decimal units; 100,000,000 bytes is more than
    // that, so the second picture is refused with its size, its need and the free figure.
    setenv("TELVANE_MEMORY_LIMIT", "64M", 1);
    EXPECT_EQ(memory_refusal(1000, picture_text(10, 10)), "");
    EXPECT_EQ(memory_refusal(100000000, picture_text(5000, 5000)),
              "メモリを確保できません: 5000 × 5000 の画像に 100.0 MB が要りますが、空きは 67.1 MB です");
    unsetenv("TELVANE_MEMORY_LIMIT");
}

TEST(Memory, FreeMemoryIsKnownAndBoundsAllocations)
{
    const uint64_t free = available_memory();
    EXPECT_GT(free, 0u);
    // A request for exactly the free figure is refused, so memory_fits wants strictly less;
    // UINT64_MAX must be refused as well.
    EXPECT_TRUE(memory_fits(1));
    EXPECT_FALSE(memory_fits(free));
    EXPECT_FALSE(memory_fits(UINT64_MAX));
    // Sizes use decimal units with one decimal place: 12,345,678 bytes gives 12.3 MB and
    // 20,000,000,000 gives 20.0 GB.
    EXPECT_EQ(byte_text(512), "512 bytes");
    EXPECT_EQ(byte_text(12345678), "12.3 MB");
    EXPECT_EQ(byte_text(20000000000ull), "20.0 GB");
}

} // namespace
