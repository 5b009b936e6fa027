// Image windows for tests of the main window's commands: a shown main window
// with the viewer's controls, a scripted seam, a fresh folder, and small
// helpers that write frames and bitmaps and read pictures back.
#pragma once

#include "app/Viewer.h"
#include "shell/Child1.h"
#include "shell/Gmc1.h"
#include "tests/support/ScriptedSeam.h"
#include "forms/forms.h"

#include "core/fits.h"
#include "core/plane_owner.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "fitsimage/FitsWrite.h"

#include <functional>

// A frame to write: the value shown after the fold of every opening.
using SampleAt = std::function<int(int x, int y)>;

// Writes the samples so that the opening's fold of 32768 gives back `shown`.
inline void writeFrame(const QString &path, int w, int h, const SampleAt &shown)
{
    PlaneOwner p;
    ASSERT_EQ(p.allocate(w, h), 0);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            const int v = shown(x, y);
            p[x][y] = v < 32768 ? v + 32768 : v - 32768;
        }
    testing::internal::CaptureStdout();
    const int status = write_fits(QFile::encodeName(path).constData(), w, h, p.get());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
}

// A BITPIX -32 frame of w x h, value(x, y) at column x of stored row y.
inline void writeRealFrame(const QString &path, int w, int h, const std::function<double(int x, int y)> &value)
{
    fitsimage::Values v(fitsimage::Storage::Float32, w, h, -32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v.as<float>()[static_cast<std::size_t>(y) * w + x] = static_cast<float>(value(x, y));
    fitsimage::Info info;
    info.bitpix = -32;
    info.axes = {w, h};
    QFile::remove(path);
    std::string reason;
    ASSERT_TRUE(fitsimage::WriteFits(QFile::encodeName(path).toStdString(), v, info, reason)) << reason;
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A 24-bit bitmap file through Qt's writer.
inline void writeBitmap(const QString &path, const QImage &img)
{
    ASSERT_TRUE(img.convertToFormat(QImage::Format_RGB888).save(path, "BMP"));
}

inline QImage uniform(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(c);
    return img;
}

// Bytes blue, green, red of a picture's pixel.
struct Bgr {
    int b, g, r;
    bool operator==(const Bgr &o) const { return b == o.b && g == o.g && r == o.r; }
};
inline Bgr pixelOf(const forms::TImage &image, int x, int y)
{
    const uint8_t *p = image.Picture().ScanLine(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

class ImageWindows : public testing::Test {
protected:
    SeamScope scope;
    TMainForm main;
    QTemporaryDir dir;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        main.show();
        InstallViewer(main);
    }
    void TearDown() override
    {
        for (TChild *c : main.MDIChildren())
            c->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    ScriptedSeam &seam() { return scope.seam; }

    // The open button's own handler with the dialog answered (the viewer's
    // button adds to it: several files, folders, captions; opening_test).
    TChild *open(const QString &file, int filterIndex)
    {
        seam().onFile = [=](forms::FileDialogRequest &r) {
            r.fileName = file;
            r.filterIndex = filterIndex;
            return true;
        };
        const int before = main.MDIChildCount();
        forms::Guarded([&] { main.OpenButtonClick(); });
        return main.MDIChildCount() > before ? main.ActiveMDIChild() : nullptr;
    }
    void save(TChild *c, const QString &file, bool button)
    {
        main.Activate(c);
        seam().onFile = [=](forms::FileDialogRequest &r) {
            r.fileName = file;
            return true;
        };
        if (button)
            main.SaveButton->click();
        else
            main.Save1->trigger();
    }
    void move(TChild *c, int x, int y) { emit c->Image->MouseMove(Qt::NoModifier, x, y); }
    void press(TChild *c, int x, int y, Qt::MouseButton b = Qt::LeftButton)
    {
        emit c->Image->MouseDown(b, Qt::NoModifier, x, y);
    }
    QStringList errors() const { return scope.seam.errors(); }
};
