// Opening in the viewer: several files at once, every FITS name through the
// FITS reader, folders in the order the night was taken, captions, recent
// files and what is remembered from one run to the next.
#include "app/Viewer.h"
#include "shell/ImageFiles.h"
#include "shell/Opening.h"
#include "shell/StarTools.h"
#include "forms/Paths.h"
#include "tests/shell/ImageWindows.h"
#include "tests/shell/Programs.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>

#include <cstdio>
#include <unistd.h>

namespace {

// A 30 x 30 frame of reals, with DATE-OBS when one is given.
void writeNightFrame(const QString &file, const char *dateObs, int level = 100)
{
    fitsimage::Values v(fitsimage::Storage::Float32, 30, 30, -32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            v.as<float>()[static_cast<std::size_t>(y) * 30 + x] = static_cast<float>(level + x + 2 * y);
    fitsimage::Info info;
    info.bitpix = -32;
    info.axes = {30, 30};
    if (dateObs)
        info.header = QStringLiteral("DATE-OBS= '%1'").arg(QLatin1String(dateObs)).leftJustified(80).toStdString();
    QFile::remove(file);
    std::string reason;
    ASSERT_TRUE(fitsimage::WriteFits(QFile::encodeName(file).toStdString(), v, info, reason)) << reason;
}

QStringList captions(const QList<TChild *> &windows)
{
    QStringList out;
    for (const TChild *c : windows)
        out << c->Caption();
    return out;
}

QStringList kinds(const QList<TChild *> &windows)
{
    QStringList out;
    for (const TChild *c : windows)
        out << c->FilterI->text();
    return out;
}

QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << QFileInfo(p).fileName();
    return out;
}

class Opening : public ImageWindows {
protected:
    ViewerOpening &opening() { return *ViewerOpeningOf(main); }
    // The dialog answered with these files, and what it was asked.
    forms::FileDialogRequest asked;
    void choose(const QStringList &files, int filterIndex = 1)
    {
        seam().onFile = [this, files, filterIndex](forms::FileDialogRequest &r) {
            asked = r;
            r.fileNames = files;
            r.filterIndex = filterIndex;
            return true;
        };
    }
    QStringList recentTexts()
    {
        QStringList out;
        for (QAction *a : opening().RecentMenu->actions())
            if (!a->isSeparator())
                out << a->text();
        return out;
    }
};

TEST_F(Opening, TheButtonTakesSeveralFilesAndEveryFitsNameThroughTheFitsReader)
{
    writeNightFrame(path(QStringLiteral("A.FITS")), nullptr);
    writeNightFrame(path(QStringLiteral("b.fit")), nullptr, 300);
    ASSERT_EQ(QProcess::execute(QStringLiteral("gzip"), {QStringLiteral("-f"), path(QStringLiteral("b.fit"))}), 0);
    writeFrame(path(QStringLiteral("c.Fts")), 40, 30, [](int x, int y) { return 1000 + x * y; });
    writeBytes(path(QStringLiteral("p.ppm")), QByteArray("P6\n2 1\n255\n") + QByteArray::fromHex("0a141e28323c"));
    writeBitmap(path(QStringLiteral("m.bmp")), uniform(4, 3, QColor(1, 2, 3)));
    const QStringList files = {path(QStringLiteral("A.FITS")), path(QStringLiteral("b.fit.gz")),
                               path(QStringLiteral("c.Fts")), path(QStringLiteral("p.ppm")),
                               path(QStringLiteral("m.bmp"))};
    // The bitmap filter chosen: each name still picks its reader.
    choose(files, 1);
    testing::internal::CaptureStdout();
    main.OpenButton->click();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
    EXPECT_TRUE(asked.multiple);
    EXPECT_TRUE(asked.nameFilters.join(' ').contains(QStringLiteral("*.fz")))
        << asked.nameFilters.join('\n').toStdString();
    EXPECT_TRUE(asked.nameFilters.join(' ').contains(QStringLiteral("*.fits.gz")));
    const QList<TChild *> made = main.MDIChildren();
    // Every window is captioned with its file's name, frames and pixmaps too.
    EXPECT_EQ(captions(made), names(files));
    EXPECT_EQ(kinds(made), (QStringList{"2", "2", "2", "3", "1"}));
    EXPECT_EQ(main.ActiveMDIChild(), made.constLast());

    // One that cannot be opened says so; the others open all the same (a
    // frame too small for the grid statistics too) and only they are
    // captioned and remembered.
    writeFrame(path(QStringLiteral("small.fits")), 20, 500, [](int x, int y) { return x + y; });
    choose({path(QStringLiteral("missing.fits")), path(QStringLiteral("m.bmp")), path(QStringLiteral("small.fits"))});
    main.OpenButton->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors().constFirst().contains(QStringLiteral("missing.fits"))) << errors().join('\n').toStdString();
    EXPECT_EQ(main.MDIChildCount(), 7);
    EXPECT_EQ(main.MDIChildren().constLast()->Caption(), QStringLiteral("small.fits"));
    EXPECT_EQ(opening().RecentFiles().constFirst(), path(QStringLiteral("small.fits")));
    EXPECT_FALSE(opening().RecentFiles().contains(path(QStringLiteral("missing.fits"))));
}

TEST_F(Opening, FileOpenTakesFitsNamesThroughTheFitsReaderAndLoadsPicturesAsBefore)
{
    writeNightFrame(path(QStringLiteral("n.fits")), nullptr);
    writeBitmap(path(QStringLiteral("m.bmp")), uniform(4, 3, QColor(1, 2, 3)));
    choose({path(QStringLiteral("n.fits")), path(QStringLiteral("m.bmp"))});
    main.Open1->trigger();
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
    const QList<TChild *> made = main.MDIChildren();
    EXPECT_EQ(captions(made), (QStringList{"n.fits", "m.bmp"}));
    // The frame through the FITS reader; the bitmap through the picture
    // loader, without fields, as File > Open has always loaded it.
    EXPECT_EQ(kinds(made), (QStringList{"2", ""}));
    // A name neither knows: the loader's own refusal.
    choose({path(QStringLiteral("notes.txt"))});
    main.Open1->trigger();
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors().constFirst().startsWith(QStringLiteral("未知の画像ファイル拡張子です")))
        << errors().join('\n').toStdString();
}

TEST_F(Opening, AFolderOpensItsImagesByDateObsWhereEveryFrameHasOneElseByName)
{
    const QString night = path(QStringLiteral("night"));
    ASSERT_TRUE(QDir().mkpath(night));
    writeNightFrame(night + QStringLiteral("/a.fits"), "2024-03-01T03:00:00");
    writeNightFrame(night + QStringLiteral("/b.fits"), "2024-03-01T01:00:00.500");
    writeNightFrame(night + QStringLiteral("/c.fits"), "2024-03-01T01:00:00.250");
    writeNightFrame(night + QStringLiteral("/.hidden.fits"), "2024-03-01T00:00:00");
    writeBytes(night + QStringLiteral("/notes.txt"), "no image");
    ASSERT_TRUE(QDir().mkpath(night + QStringLiteral("/sub.fits")));
    EXPECT_EQ(names(ImageFilesIn(night)), (QStringList{"c.fits", "b.fits", "a.fits"}));
    EXPECT_EQ(DateObsOf(night + QStringLiteral("/a.fits")), QStringLiteral("2024-03-01T03:00:00"));

    // "フォルダを開く": a folder dialog, then each image in that order.
    seam().onFile = [&](forms::FileDialogRequest &r) {
        asked = r;
        r.fileName = night;
        return true;
    };
    opening().OpenFolderAction->trigger();
    EXPECT_EQ(asked.kind, forms::FileDialogRequest::Folder);
    EXPECT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
    EXPECT_EQ(captions(main.MDIChildren()), (QStringList{"c.fits", "b.fits", "a.fits"}));

    // A gzip-compressed frame's DATE-OBS is read through; one image without
    // a DATE-OBS (a bitmap) puts the folder in name order.
    ASSERT_EQ(QProcess::execute(QStringLiteral("gzip"), {QStringLiteral("-f"), night + QStringLiteral("/a.fits")}), 0);
    EXPECT_EQ(names(ImageFilesIn(night)), (QStringList{"c.fits", "b.fits", "a.fits.gz"}));
    writeBitmap(night + QStringLiteral("/d.bmp"), uniform(4, 3, QColor(1, 2, 3)));
    EXPECT_EQ(names(ImageFilesIn(night)), (QStringList{"a.fits.gz", "b.fits", "c.fits", "d.bmp"}));

    // As the command line gives it (StartViewer): the same.
    for (TChild *c : main.MDIChildren())
        c->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<TChild *> made = opening().Open({night});
    EXPECT_EQ(captions(made), (QStringList{"a.fits.gz", "b.fits", "c.fits", "d.bmp"}));

    // A script's open of the folder: the same order.
    const Outcome r =
        run(kOps, {QStringLiteral("open"), night, QStringLiteral("select"), QStringLiteral("1"), QStringLiteral("info"),
                   QStringLiteral("select"), QStringLiteral("4"), QStringLiteral("info")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.count(QStringLiteral("caption=")), 2) << r.out.toStdString();
    EXPECT_LT(r.out.indexOf(QStringLiteral("caption=a.fits.gz\n")), r.out.indexOf(QStringLiteral("caption=d.bmp\n")))
        << r.out.toStdString();
    EXPECT_GE(r.out.indexOf(QStringLiteral("caption=a.fits.gz\n")), 0) << r.out.toStdString();

    // A folder without images, or none at all, says so.
    const QString empty = path(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    QString why;
    EXPECT_TRUE(ImageFilesIn(path(QStringLiteral("nowhere")), &why).isEmpty());
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(opening().Open({empty}).isEmpty());
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors().constFirst().contains(QStringLiteral("画像ファイルがありません")))
        << errors().join('\n').toStdString();
}

TEST_F(Opening, DateObsIsReadFromPlainGzipAndTileCompressedFiles)
{
    // Written by astropy: a primary header, and a tile-compressed image whose
    // DATE-OBS lies in its extension behind an empty primary HDU.
    const QString script =
        QStringLiteral("import sys, numpy as np\n"
                       "from astropy.io import fits\n"
                       "h = fits.Header(); h['DATE-OBS'] = '2024-05-06T07:08:09.5'\n"
                       "d = np.arange(900, dtype=np.float32).reshape(30, 30)\n"
                       "fits.PrimaryHDU(d, h).writeto(sys.argv[1])\n"
                       "fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(d, h)]).writeto(sys.argv[2])\n"
                       "fits.PrimaryHDU(d).writeto(sys.argv[3])\n");
    const QString plain = path(QStringLiteral("p.fits")), fz = path(QStringLiteral("c.fz")),
                  none = path(QStringLiteral("n.fits"));
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, plain, fz, none}) != 0)
        GTEST_SKIP() << "astropy is not there to write the files";
    ASSERT_EQ(QProcess::execute(QStringLiteral("gzip"), {QStringLiteral("-k"), plain}), 0);
    const struct {
        QString file;
        const char *dateObs;
    } cases[] = {{plain, "2024-05-06T07:08:09.5"},
                 {plain + QStringLiteral(".gz"), "2024-05-06T07:08:09.5"},
                 {fz, "2024-05-06T07:08:09.5"},
                 {none, ""},
                 {path(QStringLiteral("missing.fits")), ""}};
    for (const auto &c : cases)
        EXPECT_EQ(DateObsOf(c.file), QString::fromLatin1(c.dateObs)) << c.file.toStdString();
    // Nor has a header cut short.
    writeBytes(path(QStringLiteral("short.fits")), QByteArray("SIMPLE  =                    T").leftJustified(200));
    EXPECT_EQ(DateObsOf(path(QStringLiteral("short.fits"))), QString());
}

TEST_F(Opening, RecentFilesTheLastFolderAndTheGeometryLastFromOneRunToTheNext)
{
    const QString ini = path(QStringLiteral("settings.ini"));
    opening().Remember(std::make_unique<QSettings>(ini, QSettings::IniFormat));
    EXPECT_EQ(recentTexts(), QStringList{QStringLiteral("(なし)")});
    QStringList files;
    for (int k = 0; k < 12; ++k) {
        files << path(QStringLiteral("f%1.bmp").arg(k, 2, 10, QLatin1Char('0')));
        writeBitmap(files.constLast(), uniform(4, 3, QColor(k, 2, 3)));
    }
    choose(files.mid(0, 2));
    main.OpenButton->click();
    EXPECT_EQ(recentTexts(), (QStringList{"&1 f01.bmp", "&2 f00.bmp", "一覧を消去"}));
    // Reopening one moves it to the top; the list keeps ten.
    choose(files);
    main.OpenButton->click();
    EXPECT_EQ(opening().RecentFiles().size(), ViewerOpening::kMostRecent);
    EXPECT_EQ(opening().RecentFiles().constFirst(), files.constLast());
    main.resize(777, 555);
    opening().SaveGeometry();

    // The next run: the same list, the folder the dialog starts in, the size.
    TMainForm next;
    next.show();
    InstallViewer(next);
    ViewerOpening &again = *ViewerOpeningOf(next);
    again.Remember(std::make_unique<QSettings>(ini, QSettings::IniFormat));
    EXPECT_EQ(again.RecentFiles(), opening().RecentFiles());
    EXPECT_EQ(next.size(), QSize(777, 555));
    QString startedIn;
    seam().onFile = [&](forms::FileDialogRequest &r) {
        startedIn = r.fileName;
        return false;
    };
    next.OpenButton->click();
    EXPECT_EQ(startedIn, dir.path() + QLatin1Char('/'));
    // An entry of the list opens its file.
    again.RecentMenu->actions().at(1)->trigger();
    ASSERT_EQ(next.MDIChildCount(), 1);
    EXPECT_EQ(next.ActiveMDIChild()->Caption(), QStringLiteral("f10.bmp"));
    for (TChild *c : next.MDIChildren())
        c->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A name that is not UTF-8 (a Latin-1 one) and a Japanese one: each is
// listed, written to the settings and read back as the bytes it is, and
// reopens from the list in the next run.  A list written as text by an
// earlier version still reads.
TEST_F(Opening, RecentFilesKeepTheBytesOfEveryName)
{
    const QByteArray folder = QFile::encodeName(dir.path());
    const QString latin = forms::PathFromBytes(folder + "/lat\xE9n1.bmp");
    const QString japanese = forms::PathFromBytes(folder + "/星の写真.bmp");
    writeBitmap(path(QStringLiteral("tmp.bmp")), uniform(4, 3, QColor(9, 8, 7)));
    ASSERT_EQ(::rename(QFile::encodeName(path(QStringLiteral("tmp.bmp"))).constData(), forms::PathBytes(latin)), 0);
    // Qt cannot remove a name it cannot read back: the test does.
    struct Unlink {
        QByteArray bytes;
        ~Unlink() { ::unlink(bytes.constData()); }
    } const unlinkLatin{forms::PathBytes(latin)};
    writeBitmap(japanese, uniform(5, 3, QColor(1, 2, 3)));

    const QString ini = path(QStringLiteral("settings.ini"));
    opening().Remember(std::make_unique<QSettings>(ini, QSettings::IniFormat));
    for (const QString &file : {latin, japanese}) {
        choose({file});
        main.OpenButton->click();
        ASSERT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
    }
    ASSERT_EQ(opening().RecentFiles(), (QStringList{japanese, latin}));
    for (TChild *c : main.MDIChildren())
        c->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The next run, on the file as written (a copy: QSettings keeps what a
    // file it read or wrote holds in memory for the process).
    QSettings(ini, QSettings::IniFormat).sync();
    const QString written = path(QStringLiteral("written.ini"));
    ASSERT_TRUE(QFile::copy(ini, written));
    TMainForm next;
    next.show();
    InstallViewer(next);
    ViewerOpening &again = *ViewerOpeningOf(next);
    again.Remember(std::make_unique<QSettings>(written, QSettings::IniFormat));
    ASSERT_EQ(again.RecentFiles().size(), 2);
    EXPECT_EQ(forms::PathBytes(again.RecentFiles()[0]), forms::PathBytes(japanese));
    EXPECT_EQ(forms::PathBytes(again.RecentFiles()[1]), forms::PathBytes(latin));
    // The second entry, twice: the file opened moves to the top.
    for (int k = 0; k < 2; ++k) {
        again.RecentMenu->actions().at(1)->trigger();
        ASSERT_TRUE(errors().isEmpty()) << errors().join('\n').toStdString();
    }
    ASSERT_EQ(next.MDIChildCount(), 2);
    EXPECT_EQ(next.MDIChildren()[0]->Image->Picture().Width(), 4);
    EXPECT_EQ(next.MDIChildren()[1]->Image->Picture().Width(), 5);
    EXPECT_EQ(next.MDIChildren()[0]->Caption(), QFileInfo(latin).fileName());
    for (TChild *c : next.MDIChildren())
        c->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A list kept as text (one name, or several) reads as before.
    const QString plain = path(QStringLiteral("f0.bmp"));
    for (const QStringList &old : {QStringList{plain}, QStringList{plain, japanese}}) {
        const QString oldIni = path(QStringLiteral("old.ini"));
        QFile::remove(oldIni);
        QSettings(oldIni, QSettings::IniFormat).setValue(QStringLiteral("recentFiles"), old);
        TMainForm third;
        InstallViewer(third);
        ViewerOpeningOf(third)->Remember(std::make_unique<QSettings>(oldIni, QSettings::IniFormat));
        EXPECT_EQ(ViewerOpeningOf(third)->RecentFiles(), old);
    }
}

TEST_F(Opening, TheStarTableIsTitledWithTheFileItLists)
{
    writeFrame(path(QStringLiteral("frame.fits")), 60, 50, [](int x, int y) { return 1000 + (x * 7 + y * 13) % 17; });
    choose({path(QStringLiteral("frame.fits"))});
    main.OpenButton->click();
    ASSERT_EQ(main.MDIChildCount(), 1) << errors().join('\n').toStdString();
    StarTools &tools = *main.findChild<StarTools *>();
    tools.Detect();
    EXPECT_EQ(tools.TableWindow()->windowTitle(), QStringLiteral("星の一覧 - frame.fits"));
    EXPECT_TRUE(tools.TableSummary()->text().startsWith(QStringLiteral("frame.fits: ")))
        << tools.TableSummary()->text().toStdString();
}

} // namespace
