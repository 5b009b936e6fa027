// telvane-ops meeting what a careful user and an attacker give it: a full
// disk, targets and sources that are no regular files, numbers that scale
// the work, huge headers, names that are not UTF-8, words that cannot act.
#include "ops/Gmcpanel1.h"
#include "tests/shell/ImageWindows.h"
#include "tests/shell/Programs.h"

#include "tests/support/sparse_files.h"
#include "tests/core/temp_dir.h"

#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

class OpsBadInput : public testing::Test {
protected:
    TempDir folder;
    // Builds the path string of a file in this test's temporary folder; the folder and everything
    // in it go away with the fixture.
    QString path(const char *name) const { return QString::fromStdString(folder.file(name)); }
    // Gives the same path as bytes, for the POSIX calls that must see a name's exact bytes, such
    // as those holding a Latin-1 é that is not valid UTF-8.
    QByteArray bytes(const char *name) const { return QByteArray::fromStdString(folder.file(name)); }
    // The folder's names as their bytes.
    QList<QByteArray> names() const
    {
        QList<QByteArray> out;
        for (const auto &e : std::filesystem::directory_iterator(folder.path()))
            out << QByteArray::fromStdString(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Every test starts from these two files, and folder listings such as the one in the full-disk
    // test count them among the expected names.
    void SetUp() override
    {
        writeBitmap(path("small.bmp"), uniform(40, 40, QColor(30, 20, 10)));
        writeFrame(path("frame.fits"), 30, 30, [](int x, int y) { return 1000 + x * y; });
    }
    // Runs the ops program with this test's folder set in the options; any folder the caller put
    // in the options is overwritten.
    Outcome ops(const QStringList &words, RunOptions options = {})
    {
        options.folder = QString::fromStdString(folder.path().string());
        return run(kOps, words, options);
    }
};

// Turns UTF-8 literals into a word list, so a long run of command words can be written briefly and
// joined onto a QStringList with +.
QStringList words(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *w : list)
        out << QString::fromUtf8(w);
    return out;
}

// ------------------------------------------------------------------ saving

TEST_F(OpsBadInput, AFullDiskNeverCostsTheOldFile)
{
    // The old target's content: 30000 'o' bytes, which must still be there byte for byte after
    // each failed save.
    const QByteArray old(30000, 'o');
    const struct {
        const char *name;
        const char *picture;
        // Becomes the soft RLIMIT_FSIZE of the child process; 0 means no byte may be written at
        // all.
        rlim_t room; // bytes the disk still takes
    } cases[] = {
        {"small picture, 1 KiB free", "small.bmp", 1024},
        {"small picture, nothing free", "small.bmp", 0},
        {"large picture, 4 KiB free", "large.bmp", 4096},
    };
    // Written once, outside the loop, because the cases only read it; it is also why the listing
    // below expects large.bmp.
    writeBitmap(path("large.bmp"), uniform(200, 200, QColor(1, 2, 3)));
    for (const auto &c : cases) {
        writeBytes(path("old.bmp"), old);
        RunOptions limited;
        const rlim_t room = c.room;
        // Runs in the child only. Ignoring SIGXFSZ matters: with the default action a write past
        // the limit kills the process, while ignored it makes the write fail with EFBIG, whose
        // text "File too large" the program must report with status 1.
        limited.inChild = [room] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{room, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
        const Outcome r =
            ops({QStringLiteral("open"), path(c.picture), QStringLiteral("save"), path("old.bmp")}, limited);
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("File too large"))) << c.name << ": " << r.err.toStdString();
        // The old file must be untouched and no temporary file may remain, whether the write
        // failed on the first byte (room 0) or partway through.
        EXPECT_EQ(readBytes(path("old.bmp")), old) << c.name;
        EXPECT_EQ(names(), (QList<QByteArray>{"frame.fits", "large.bmp", "old.bmp", "small.bmp"}))
            << c.name << ": scratch left";
    }
}

TEST_F(OpsBadInput, SavingOntoADeviceOrFifoRefusesAndLeavesIt)
{
    // The FIFO case always runs; the device case runs only when mknod succeeds, so the list holds
    // one or two cases.
    ASSERT_EQ(mkfifo(bytes("pipe.bmp").constData(), 0600), 0);
    struct Case {
        const char *name, *reason;
        mode_t type;
    };
    std::vector<Case> cases{{"pipe.bmp", "is a FIFO", S_IFIFO}};
    // A copy of /dev/full, where the system lets us make one.
    if (mknod(bytes("full.bmp").constData(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        cases.push_back({"full.bmp", "is a device", S_IFCHR});
    for (const Case &c : cases) {
        const Outcome r = ops({QStringLiteral("open"), path("small.bmp"), QStringLiteral("save"), path(c.name)});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << c.name << ": " << r.err.toStdString();
        // lstat looks at the entry itself rather than following it, and only the type bits are
        // compared, so a FIFO or device replaced by a regular file fails the check.
        struct stat st {};
        ASSERT_EQ(lstat(bytes(c.name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.name << " was replaced";
    }
}

TEST_F(OpsBadInput, SaveWithoutAWindowSaysSoAndFails)
{
    // Save comes before any open, then info: the failure must stop the run, which is shown by
    // info's "windows=" never reaching the output.
    const Outcome r = ops({QStringLiteral("save"), path("out.bmp"), QStringLiteral("info")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("save: nothing saved: there is no image window"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("out.bmp")));
    EXPECT_FALSE(r.out.contains(QStringLiteral("windows="))) << "the words after it ran";
}

// ------------------------------------------------------------------ opening

TEST_F(OpsBadInput, FifosAndFoldersAreRefusedAtOnceWithTheReason)
{
    // One FIFO for each extension, so each reader route (FITS, bitmap, pixmap) and File > Open via
    // "load" meets a FIFO; the folders carry image-like names but contain no images.
    for (const char *fifo : {"pipe.fits", "pipe.bmp", "pipe.ppm"})
        ASSERT_EQ(mkfifo(bytes(fifo).constData(), 0600), 0);
    ASSERT_EQ(::mkdir(bytes("folder.fits").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(bytes("folder.ppm").constData(), 0755), 0);
    const struct {
        const char *word, *file, *reason;
    } cases[] = {
        // No writer: an ordinary open would wait for ever.
        {"open", "pipe.fits", "is a FIFO"},
        {"open", "pipe.bmp", "is a FIFO"},
        {"open", "pipe.ppm", "is a FIFO"},
        {"load", "pipe.bmp", "is a FIFO"},
        // A folder opens its image files: these have none.
        {"open", "folder.fits", "に画像ファイルがありません"},
        {"open", "folder.ppm", "に画像ファイルがありません"},
        {"open", "missing.fits", "No such file or directory"},
        {"open", "missing.ppm", "No such file or directory"},
        {"load", "missing.bmp", "No such file or directory"},
    };
    for (const auto &c : cases) {
        RunOptions o;
        // Caps each run at 30 seconds, so a reader blocked on a FIFO with no writer ends the run
        // and shows up as status -1 instead of hanging the suite.
        o.seconds = 30;
        const Outcome r = ops({QString::fromLatin1(c.word), path(c.file), QStringLiteral("info")}, o);
        EXPECT_EQ(r.status, 1) << c.word << " " << c.file << " (-1: it hung) " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason)))
            << c.word << " " << c.file << ": " << r.err.toStdString();
        // Besides the reason, the message must name the file's full path.
        EXPECT_TRUE(r.err.contains(path(c.file))) << c.word << " " << c.file << ": " << r.err.toStdString();
    }
}

TEST_F(OpsBadInput, HugeHeadersAreRefusedInWordsBeforeAnythingIsAllocated)
{
    // The header declares 5000 x 5000 RGB. The sparse file is 17 header bytes plus 3·5000·5000 =
    // 75,000,017 bytes long but takes almost no disk, so the size check, not a read, has to refuse
    // it.
    const QByteArray header("P6\n5000 5000\n255\n");
    ASSERT_TRUE(writeSparseFile(bytes("huge.ppm"), header, header.size() + qint64(3) * 5000 * 5000));
    ASSERT_TRUE(writeSparseBitmap(bytes("huge.bmp"), 16384, 16384));
    const struct {
        const char *word, *file, *limit, *sizes;
    } cases[] = {
        {"open", "huge.ppm", "64M", "5000 × 5000 の画像に 375.1 MB"},
        {"open", "huge.bmp", "1G", "16384 × 16384 の画像に 1.9 GB"},
        {"load", "huge.bmp", "1G", "16384 × 16384 の画像に 1.9 GB"},
    };
    for (const auto &c : cases) {
        RunOptions o;
        // The limit reaches the program through its environment: 64M is below the 375.1 MB the
        // pixmap needs, and 1G is below the bitmap's 1.9 GB, so each must be refused with both
        // sizes in words.
        o.environment = {QStringLiteral("TELVANE_MEMORY_LIMIT=%1").arg(QLatin1String(c.limit))};
        const Outcome r = ops({QString::fromLatin1(c.word), path(c.file)}, o);
        EXPECT_EQ(r.status, 1) << c.word << " " << c.file;
        EXPECT_TRUE(r.err.contains(QStringLiteral("メモリを確保できません"))) << c.file << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.sizes))) << c.file << ": " << r.err.toStdString();
    }
}

TEST_F(OpsBadInput, ABitmapBeyondQtsDefaultLimitOpens)
{
    // 5800 x 5800: 101 MB of file, 135 MB as Qt decodes it.
    ASSERT_TRUE(writeSparseBitmap(bytes("large.bmp"), 5800, 5800));
    // Both routes must open it, but they report different geometry: open sizes the window's image
    // to the picture, while load keeps the control at its layout size of 217x161 with a 0x0 zoomed
    // image.
    for (const char *word : {"open", "load"}) {
        const Outcome r = ops({QString::fromLatin1(word), path("large.bmp"), QStringLiteral("info")});
        EXPECT_EQ(r.status, 0) << word << ": " << r.err.toStdString();
        // The open button's window holds the picture at its size; File >
        // Open keeps its control's layout size.
        const QString shown = QByteArray(word) == "open" ? QStringLiteral("\nImage=5800x5800\nImageZm=5800x5800\n")
                                                         : QStringLiteral("\nImage=217x161\nImageZm=0x0\n");
        EXPECT_TRUE(r.out.contains(shown)) << word << ": " << r.out.toStdString();
    }
}

TEST_F(OpsBadInput, NamesThatAreNotUtf8OpenAndSave)
{
    // The shell hands the program the Latin-1 bytes (\351 is é).
    writeBitmap(path("tmp.bmp"), uniform(3, 2, QColor(1, 2, 3)));
    // Renamed through the raw bytes, since a name holding byte 0xE9 alone cannot be round-tripped
    // through a QString.
    ASSERT_EQ(::rename(bytes("tmp.bmp").constData(), bytes("lat\xE9n1.bmp").constData()), 0);
    ASSERT_EQ(::rename(bytes("frame.fits").constData(), bytes("f\xE9.fits").constData()), 0);
    RunOptions o;
    o.folder = QString::fromStdString(folder.path().string());
    // The program runs via /bin/sh -c with kOps as $0, so printf's octal \351 puts the raw byte
    // into each argument; exec makes the exit status the program's own.
    const Outcome r = run(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("exec \"$0\" open \"$(printf 'lat\\351n1.bmp')\" "
                                          "save \"$(printf 's\\351.bmp')\" load \"$(printf 's\\351.bmp')\" "
                                          "open \"$(printf 'f\\351.fits')\" save \"$(printf 'g\\351.fits')\" "
                                          "open \"$(printf 'g\\351.fits')\" info"),
                           kOps},
                          o);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Checks each saved file by stat on its exact bytes, so a file saved under a re-encoded name
    // fails.
    for (const char *saved : {"s\xE9.bmp", "g\xE9.fits"}) {
        struct stat st {};
        EXPECT_EQ(stat(bytes(saved).constData(), &st), 0) << "not saved under its own bytes";
    }
    // open, load, open, open: four words that make windows, hence windows=4.
    EXPECT_TRUE(r.out.contains(QStringLiteral("windows=4"))) << r.out.toStdString();
}

// ------------------------------------------------------------------ numbers

TEST_F(OpsBadInput, FlowAmountsAndZoomKeepTheCancellersWorkBounded)
{
    // A flow amount that would take gigabytes is refused by the dialog.
    Outcome r = ops({QStringLiteral("open"), path("small.bmp"), QStringLiteral("guide-miss"), QStringLiteral("0"),
                     QStringLiteral("10000"), QStringLiteral("0.2"), QStringLiteral("0"), QStringLiteral("info")});
    // This refusal exits with 2, unlike the status 1 of the failures elsewhere; the message is
    // compared with the panel's own constant.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(TGMCPanel::FlowRefusalText)) << r.err.toStdString();

    // A 1000 x 1000 picture at 1600 %: the zoomed control is 16000 x 16000,
    // and the canceller works within 256 MiB all the same.
    writeBitmap(path("big.bmp"), uniform(1000, 1000, QColor(90, 90, 90)));
    // Four zoom-in words take the 1000 x 1000 picture to 1600 %, 16000 x 16000, and the guide-miss
    // run after them must finish under a 256 MiB limit.
    RunOptions o;
    o.environment = {QStringLiteral("TELVANE_MEMORY_LIMIT=256M")};
    r = ops(QStringList{QStringLiteral("open"), path("big.bmp")} +
                words({"zoom-in", "zoom-in", "zoom-in", "zoom-in", "guide-miss", "0", "1", "0.2", "0", "move", "0", "0",
                       "info"}),
            o);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nImage=16000x16000\n"))) << r.out.toStdString();
    // The left columns lack their left tap: 3·90 − 90 = 180.
    EXPECT_TRUE(r.out.contains(QStringLiteral("Label2=R=180  G=180  B=180   (0,0)"))) << r.out.toStdString();
}

// ------------------------------------------------------------------ output

TEST_F(OpsBadInput, StandardOutputCarriesOnlyTheResults)
{
    // The comment line in the header makes the pixmap reader trace " made by hand", which must
    // appear on standard error only.
    writeBytes(path("p.ppm"), QByteArray("P6\n# made by hand\n2 1\n255\n") + QByteArray::fromHex("0a141e28323c"));
    const Outcome r = ops(
        {QStringLiteral("open"), path("p.ppm"), QStringLiteral("open"), path("frame.fits"), QStringLiteral("info")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // Every non-empty standard-output line must be a key=value result; any trace line slipping
    // through fails here.
    for (const QString &line : lines)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+=")).match(line).hasMatch()) << line.toStdString();
    // The readers' trace is still there, on standard error.
    for (const char *trace : {"declared", " made by hand", "opened head", "reading ..."})
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(trace))) << trace << ": " << r.err.toStdString();
}

TEST_F(OpsBadInput, WordsThatActOnNothingAreNotedAndTheRestRuns)
{
    writeBytes(path("p.ppm"), QByteArray("P6\n2 1\n255\n") + QByteArray::fromHex("0a141e28323c"));
    const struct {
        QStringList words;
        QStringList notes;
    } cases[] = {
        {words({"negative", "zoom-in"}),
         {QStringLiteral("note: 'negative' changed nothing: there is no image window"),
          QStringLiteral("note: 'zoom-in' changed nothing: there is no image window")}},
        {QStringList{QStringLiteral("open"), path("frame.fits")} +
             words({"negative", "gamma", "2", "mirror", "level-up"}),
         {QStringLiteral("note: 'negative' changed nothing: the active window is a 16-bit frame"),
          QStringLiteral("note: 'gamma' changed nothing: the active window is a 16-bit frame"),
          QStringLiteral("note: 'mirror' changed nothing: the active window is a 16-bit frame")}},
        {QStringList{QStringLiteral("open"), path("p.ppm")} + words({"level-up", "blur", "1"}),
         {QStringLiteral("note: 'level-up' changed nothing: the active window is a portable pixmap"),
          QStringLiteral("note: 'blur' changed nothing: the active window is a portable pixmap")}},
        {QStringList{QStringLiteral("load"), path("small.bmp")} + words({"zoom-in", "level-down", "sabattier", "2"}),
         {QStringLiteral("note: 'zoom-in' changed nothing: the active window is a picture loaded by File > Open"),
          QStringLiteral("note: 'level-down' changed nothing: the active window is a picture loaded by File > Open"),
          QStringLiteral("note: 'sabattier' changed nothing: the active window is a picture loaded by File > Open")}},
    };
    // info is appended to every case, so "windows=" in the output proves the words after the noted
    // ones still ran.
    for (const auto &c : cases) {
        const Outcome r = ops(c.words + words({"info"}));
        EXPECT_EQ(r.status, 0) << c.words.join(' ').toStdString() << ": " << r.err.toStdString();
        QStringList notes;
        // Only lines with the program's note prefix count; mid(13) drops "telvane-ops: " (13
        // characters) and keeps "note: ...".
        for (const QString &line : r.err.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("telvane-ops: note: ")))
                notes << line.mid(13);
        // The notes must match in number and order, one for each word that changed nothing;
        // gamma's "2" and blur's "1" are arguments, not words.
        EXPECT_EQ(notes, c.notes) << c.words.join(' ').toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("windows="))) << "the words after them did not run";
    }
    // The frame's level button acts, so it is not noted.
    const Outcome r = ops({QStringLiteral("open"), path("frame.fits"), QStringLiteral("level-up")});
    EXPECT_FALSE(r.err.contains(QStringLiteral("note:"))) << r.err.toStdString();
}

// ------------------------------------------------------------------ flat frames

TEST_F(OpsBadInput, FramesWithNothingToScaleOpenAndKeepTheLevelError)
{
    // Frames with little or no spread. tiny's values 10·(x+5y) run from 0 to 240 with mean 120;
    // strip's columns 1000..1019 average 1009.5; the all-NaN frame reports 0 for both.
    const double nan = std::nan("");
    writeFrame(path("bias.fits"), 64, 48, [](int, int) { return 300; });
    writeRealFrame(path("flat.fits"), 64, 48, [](int, int) { return 1.0; });
    writeRealFrame(path("blank.fits"), 64, 48, [nan](int, int) { return nan; });
    writeFrame(path("tiny.fits"), 5, 5, [](int x, int y) { return 10 * (x + 5 * y); });
    writeFrame(path("strip.fits"), 20, 30, [](int x, int) { return 1000 + x; });
    const struct {
        const char *file;
        const char *average, *minimum;
    } cases[] = {
        {"bias.fits", "300", "300"}, {"flat.fits", "1", "1"},          {"blank.fits", "0", "0"},
        {"tiny.fits", "120", "0"},   {"strip.fits", "1009.5", "1000"},
    };
    for (const auto &c : cases) {
        const Outcome r = ops({QStringLiteral("open"), path(c.file), QStringLiteral("info")});
        EXPECT_EQ(r.status, 0) << c.file << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("windows=1\n"))) << c.file << ": " << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("Average=%1\n").arg(QString::fromLatin1(c.average)))) << c.file;
        EXPECT_TRUE(r.out.contains(QStringLiteral("Minimum=%1\n").arg(QString::fromLatin1(c.minimum)))) << c.file;
        // Edit3 must show the same minimum that info reports as Minimum.
        EXPECT_TRUE(r.out.contains(QStringLiteral("Edit3=%1\n").arg(QString::fromLatin1(c.minimum)))) << c.file;
    }
    // "H" on a frame whose mean is its minimum: the floating-point error.
    const Outcome r = ops({QStringLiteral("open"), path("bias.fits"), QStringLiteral("level-up")});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("不正な浮動小数点数演算命令"))) << r.err.toStdString();
}

} // namespace
