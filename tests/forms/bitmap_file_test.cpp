// Bitmap files as a careful user and an attacker meet them: names that are
// not UTF-8, targets and sources that are no regular files, a full disk,
// large and huge pictures.
#include "forms/Bitmap.h"
#include "forms/Errors.h"
#include "forms/Paths.h"

#include "tests/support/child_process.h"
#include "tests/support/sparse_files.h"
#include "tests/core/temp_dir.h"
#include "tests/support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace forms;

namespace {

Bitmap grey(int w, int h, uint8_t v)
{
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        std::memset(b.ScanLine(y), v, size_t(3) * w);
    return b;
}

// Opens by the raw bytes through ::open so that no Qt name conversion can change the name; a
// failed open gives an empty array. The QFile takes over the descriptor and closes it.
QByteArray fileBytes(const QByteArray &path)
{
    QFile f;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray();
    return f.readAll();
}

// Creates or truncates the file under its exact bytes. A failed ASSERT here only returns from this
// helper, so the calling test goes on.
void putBytes(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// A fresh folder that goes with everything in it, whatever the names' bytes
// (Qt's own cannot remove a name that is not UTF-8).
struct Folder : TempDir {
    // The full path of name inside the folder, as bytes, ready for ::open or PathFromBytes.
    QByteArray bytes(const char *name) const { return QByteArray::fromStdString(file(name)); }
    QByteArray base() const { return QByteArray::fromStdString(TempDir::path().string()); }
};

// Names in a folder as their bytes, scratch files included.
QList<QByteArray> entries(const Folder &dir)
{
    // Reads the folder through std::filesystem because it lists names that are not UTF-8 as their
    // bytes. Sorting lets callers compare against a fixed list in any order the system returns.
    QList<QByteArray> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.TempDir::path()))
        names << QByteArray::fromStdString(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets TELVANE_MEMORY_LIMIT for the scope of one object and clears it on destruction, so a limit
// never leaks into a later case or test.
struct MemoryLimit {
    explicit MemoryLimit(const char *limit) { qputenv("TELVANE_MEMORY_LIMIT", limit); }
    ~MemoryLimit() { qunsetenv("TELVANE_MEMORY_LIMIT"); }
};

// ------------------------------------------------------------------ paths

TEST(Paths, EveryByteStringComesBackAsItWas)
{
    const struct {
        const char *name;
        QByteArray bytes;
        const char *shown; // UTF-8 of the text, where it is all UTF-8
    } cases[] = {
        {"ASCII", "plain/file.bmp", "plain/file.bmp"},
        {"Japanese", "星 の 画像.bmp", "星 の 画像.bmp"},
        {"four-byte character", "\xF0\x9F\x94\xAD.bmp", "\xF0\x9F\x94\xAD.bmp"},
        {"Latin-1", "lat\xE9n1.bmp", nullptr},
        {"lone continuation byte", "a\x80z", nullptr},
        {"overlong slash", "a\xC0\xAFz", nullptr},
        {"encoded surrogate", "a\xED\xA0\x80z", nullptr},
        {"above U+10FFFF", "a\xF4\x90\x80\x80z", nullptr},
        {"cut short at the end", "a\xE6\x98", nullptr},
        {"every high byte",
         [] {
             QByteArray b;
             for (int c = 0x80; c <= 0xFF; ++c)
                 b.append(char(c));
             return b;
         }(),
         nullptr},
    };
    // Every case must survive PathFromBytes then PathBytes byte for byte. For names that are not
    // UTF-8, QFile::encodeName of the same text must differ from the bytes, which shows the round
    // trip does more than Qt's own conversion.
    for (const auto &c : cases) {
        const QString text = PathFromBytes(c.bytes);
        EXPECT_EQ(PathBytes(text), c.bytes) << c.name;
        if (c.shown)
            EXPECT_EQ(text, QString::fromUtf8(c.shown)) << c.name;
        else
            EXPECT_NE(QFile::encodeName(text), c.bytes) << c.name << ": Qt alone would not find it";
    }
    // The readable part of a mixed name stays readable.
    EXPECT_TRUE(PathFromBytes("星\xE9.bmp").startsWith(QStringLiteral("星")));
    // A single bad byte after 星 must not spoil the readable text on either side of it.
    EXPECT_TRUE(PathFromBytes("星\xE9.bmp").endsWith(QStringLiteral(".bmp")));
}

TEST(Paths, TheDialogsReplacementCharactersAreLookedUpAsTheFoldersBytes)
{
    Folder dir;
    const QByteArray base = dir.base();
    // The folder's name is not UTF-8 either, so the lookup has to resolve both the folder and the
    // file from the replaced text.
    ASSERT_EQ(::mkdir((base + "/d\xE9j\xE0").constData(), 0755), 0);
    const QByteArray file = base + "/d\xE9j\xE0/lat\xE9n1.bmp";
    putBytes(file, "x");
    // Two names Qt shows alike cannot be told apart: the text stays.
    putBytes(base + "/a\xE9.bmp", "1");
    putBytes(base + "/a\xE8.bmp", "2");

    // What Qt's file dialog hands back for them.
    const QString chosen = QFile::decodeName(file);
    ASSERT_TRUE(chosen.contains(QChar(QChar::ReplacementCharacter)));
    // decodeName turns é and à into U+FFFD, and PathFromDialog must find the one name on disk that
    // matches and return its real bytes.
    EXPECT_EQ(PathBytes(PathFromDialog(chosen)), file);
    // a\xE9 and a\xE8 both decode to the same text with U+FFFD, so no single file can be chosen
    // and the text is returned unchanged.
    const QString ambiguous = QFile::decodeName(base + "/a\xE9.bmp");
    EXPECT_EQ(PathFromDialog(ambiguous), ambiguous);
    // A name typed anew, and one without trouble, pass as they are.
    const QString typed = QFile::decodeName(base) + QStringLiteral("/新しい.bmp");
    // This name is valid UTF-8 and does not exist yet, so there is nothing to look up.
    EXPECT_EQ(PathFromDialog(typed), typed);
}

TEST(BitmapFile, NamesThatAreNotUtf8AreSavedAndReadUnderTheirBytes)
{
    Folder dir;
    const QByteArray bytes = dir.bytes("lat\xE9n1.bmp");
    const QString path = PathFromBytes(bytes);
    QString reason;
    ASSERT_TRUE(grey(3, 2, 77).SaveToFile(path, &reason)) << reason.toStdString();
    // The file is checked by its raw bytes, so a save under some other encoding of the name fails
    // here.
    EXPECT_TRUE(fileBytes(bytes).startsWith("BM")) << "not written under its own bytes";
    Bitmap back;
    ASSERT_TRUE(back.LoadFromFile(path, &reason)) << reason.toStdString();
    EXPECT_EQ(back.Width(), 3);
    // Row 1 byte 5 is the last channel of the middle pixel in a 3-pixel row.
    EXPECT_EQ(back.ScanLine(1)[5], 77);
    // Exactly one entry means no second copy under a changed name and no scratch file.
    EXPECT_EQ(entries(dir).size(), 1);
}

// ------------------------------------------------------------------ saving

TEST(BitmapFile, AFullDiskNeverCostsTheOldFile)
{
    Folder dir;
    const QByteArray target = dir.bytes("old.bmp");
    // The old content is larger than any limit below, so a partly written replacement can never be
    // mistaken for it.
    const QByteArray old(30000, 'o');
    const struct {
        const char *name;
        int side;     // a side x side picture
        rlim_t limit; // bytes the disk still takes
    } cases[] = {
        // 4854 bytes: small enough to sit in a writer's buffer until the end.
        {"small picture, 1 KiB free", 40, 1024},
        {"small picture, nothing free", 40, 0},
        {"large picture, 4 KiB free", 200, 4096},
    };
    // Each case writes the old file again before the limit is lowered, because the limit would
    // also stop putBytes.
    for (const auto &c : cases) {
        putBytes(target, old);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG, which gives "File too
        // large", instead of killing the test process.
        sighandler_t previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString reason;
        const bool saved_ok = grey(c.side, c.side, 5).SaveToFile(PathFromBytes(target), &reason);
        // The limit and the handler are restored before any check, so a later case or test can
        // write again.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        EXPECT_FALSE(saved_ok) << c.name;
        EXPECT_EQ(reason, QStringLiteral("File too large")) << c.name;
        EXPECT_EQ(fileBytes(target), old) << c.name;
        // RLIMIT_FSIZE also caps any scratch file the save writes, so this also checks that the
        // partial scratch file was removed.
        EXPECT_EQ(entries(dir), QList<QByteArray>{"old.bmp"}) << c.name << ": a scratch file was left";
    }
}

TEST(BitmapFile, TargetsThatAreNoRegularFileAreRefusedAndLeftAsTheyAre)
{
    Folder dir;
    const QByteArray base = dir.base();
    struct Case {
        const char *name;
        QByteArray path;
        const char *reason;
        mode_t type;
    };
    std::vector<Case> cases;
    ASSERT_EQ(mkfifo((base + "/pipe.bmp").constData(), 0600), 0);
    cases.push_back({"FIFO", base + "/pipe.bmp", "is a FIFO", S_IFIFO});
    ASSERT_EQ(::mkdir((base + "/folder.bmp").constData(), 0755), 0);
    cases.push_back({"folder", base + "/folder.bmp", "is a directory", S_IFDIR});
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray sock = base + "/sock.bmp";
    // The path plus its terminating zero must fit in sun_path, or strcpy would overrun it.
    ASSERT_LT(size_t(sock.size()), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock.constData());
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    // bind creates the socket's entry in the folder. The socket is kept open until after the loop.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    cases.push_back({"socket", sock, "is a socket", S_IFSOCK});
    // A copy of /dev/full, where the system lets us make one.
    if (mknod((base + "/full.bmp").constData(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        cases.push_back({"device", base + "/full.bmp", "is a device", S_IFCHR});

    for (const Case &c : cases) {
        QString reason;
        EXPECT_FALSE(grey(2, 2, 1).SaveToFile(PathFromBytes(c.path), &reason)) << c.name;
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << c.name << ": " << reason.toStdString();
        struct stat st {};
        // lstat looks at the name itself without following it, so a save that renamed a regular
        // file over the entry shows up as a changed type.
        ASSERT_EQ(lstat(c.path.constData(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.name << " was replaced";
    }
    ::close(s);
    // One entry per case, since the device exists only when it was also added to cases.
    EXPECT_EQ(entries(dir).size(), qsizetype(cases.size())) << "a scratch file was left";
}

// ------------------------------------------------------------------ reading

TEST(BitmapFile, OnlyRegularFilesAreReadAndNothingWaits)
{
    Folder dir;
    const QByteArray base = dir.base();
    ASSERT_EQ(mkfifo((base + "/pipe.bmp").constData(), 0600), 0);
    ASSERT_EQ(::mkdir((base + "/folder.bmp").constData(), 0755), 0);
    const struct {
        const char *name;
        QByteArray path;
        const char *format;
        const char *reason;
    } cases[] = {
        {"FIFO", base + "/pipe.bmp", "bmp", "is a FIFO"},
        {"FIFO as an icon", base + "/pipe.bmp", "ico", "is a FIFO"},
        {"folder", base + "/folder.bmp", "bmp", "is a directory"},
        {"device", "/dev/zero", "bmp", "is a device"},
        {"missing", base + "/none.bmp", "bmp", "No such file or directory"},
    };
    for (const auto &c : cases) {
        const QString path = PathFromBytes(c.path);
        // First in a child process, which is killed if the read blocks.
        const int status = run_in_child([&] {
            QImage image;
            return ReadImageFile(path, c.format, image, nullptr) ? 0 : 1;
        });
        ASSERT_EQ(status, 1) << c.name << " (-1: did not return within 10 s)";
        QImage image;
        QString reason;
        // The same call in this process, this time to get the reason text.
        EXPECT_FALSE(ReadImageFile(path, c.format, image, &reason)) << c.name;
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << c.name << ": " << reason.toStdString();
    }
    Bitmap b = grey(2, 2, 9);
    EXPECT_FALSE(b.LoadFromFile(PathFromBytes(base + "/folder.bmp")));
    // A refused load must leave the bitmap's earlier pixels untouched.
    EXPECT_EQ(b.ScanLine(0)[0], 9) << "a refused file changed the bitmap";
}

TEST(BitmapFile, LargePicturesReadAsFarAsTheFreeMemoryGoes)
{
    Folder dir;
    // 5800 x 5800: 101 MB in the file, 135 MB as Qt decodes it, beyond the
    // 128 MB Qt allows by default.
    const QByteArray large = dir.bytes("large.bmp");
    // 5800 × 3 = 17,400 bytes per row, already a multiple of four, and × 5800 rows is 100,920,000
    // bytes in the file.
    ASSERT_TRUE(writeSparseBitmap(large, 5800, 5800));
    Bitmap b;
    QString reason;
    ASSERT_TRUE(b.LoadFromFile(PathFromBytes(large), &reason)) << reason.toStdString();
    EXPECT_EQ(b.Width(), 5800);
    EXPECT_EQ(b.Height(), 5800);
    // The last channel of the last pixel; a sparse file's holes read back as zero.
    EXPECT_EQ(b.ScanLine(5799)[3 * 5799 + 2], 0);
    // Frees the large picture before the cases below weigh memory.
    b = Bitmap();

    // A header claiming 16384 x 16384 (the most Qt's reader takes) over a
    // file of holes, and the large picture once the memory is short:
    // refused before anything is decoded.
    const QByteArray huge = dir.bytes("huge.bmp");
    ASSERT_TRUE(writeSparseBitmap(huge, 16384, 16384));
    const struct {
        const QByteArray *path;
        const char *limit;
        const char *sizes;
    } cases[] = {
        {&huge, "1G", "16384 × 16384 の画像に 1.9 GB"},
        {&large, "64M", "5800 × 5800 の画像に 235.5 MB"},
    };
    for (const auto &c : cases) {
        MemoryLimit limit(c.limit);
        // Starting from a 1 by 1 bitmap shows, through Width() staying 1, that the refusal left
        // the target as it was.
        Bitmap refused = grey(1, 1, 3);
        EXPECT_FALSE(refused.LoadFromFile(PathFromBytes(*c.path), &reason)) << c.sizes;
        EXPECT_TRUE(reason.startsWith(QStringLiteral("メモリを確保できません: "))) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.sizes))) << reason.toStdString();
        EXPECT_EQ(refused.Width(), 1);
    }
}

TEST(BitmapFile, PicturesAWindowNeedsAreWeighedFirst)
{
    MemoryLimit limit("64M");
    // 100 × 100 pixels × 3 bytes × 3 pictures is 90,000 bytes, well inside the limit.
    EXPECT_NO_THROW(RequirePictureMemory(100, 100, 3));
    try {
        // 4000 × 3000 × 3 bytes × 2 pictures is 72,000,000 bytes, more than 64 MiB, which is
        // 67,108,864, so this must throw.
        RequirePictureMemory(4000, 3000, 2);
        // Reached only when the call above returned without throwing.
        ADD_FAILURE() << "72 MB of pictures fit in 64 MiB";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("メモリを確保できません: 4000 × 3000 の画像に 72.0 MB")))
            << e.what();
    }
}

} // namespace
