/*
 * Implements the main window's commands: opening bitmaps, pixmaps and FITS frames into new image
 * windows made by NewChild, saving the active window's picture, zooming, level stretching and the
 * toolkit's picture filters. Most filters go through drawFromBase, which reads the child's ImageZm
 * picture (switched to 24 bits) as the base, renders a same-size bitmap and draws it onto Image,
 * so the base stays unchanged unless the command also writes ImageZm. Tracking which window is
 * active, and listing the windows, is handed to the WindowHost in windows_. Commands act on
 * ActiveMDIChild and return at once when it is null; a command with a dialog shows it modally
 * before reading the values it sets.
 */
#include "shell/Gmc1.h"

#include "ops/Blur1.h"
#include "shell/Child1.h"
#include "ops/Comacorrect1.h"
#include "ops/Edge1.h"
#include "shell/FitsFrame.h"
#include "shell/ImageFiles.h"
#include "ops/pixels/Frame.h"
#include "ops/Gamma1.h"
#include "ops/Gmcpanel1.h"
#include "ops/Sabachie1.h"
#include "shell/FrameDisplay.h"
#include "ops/pixels/Toolkit.h"
#include "shell/Title1.h"
#include "shell/WindowHost.h"
#include "ops/pixels/Viewer.h"
#include "forms/forms.h"

#include "core/diagnostic.h"
#include "core/fits.h"
#include "core/plane.h"
#include "core/plane_owner.h"
#include "core/ppm.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

TMainForm *MainForm = nullptr;

TChild *TMainForm::ActiveMDIChild() const
{
    return windows_->Active();
}

TChild *TMainForm::NewChild()
{
    auto *child = new TChild(this);
    // The child's zoom, readout and star signals are forwarded to the toolbar: zoom text into
    // Edit1, the readout into Label2, peak and FWHM into Label3 and Label4.
    connect(child, &TChild::ZoomShown, Edit1, &QLineEdit::setText);
    connect(child, &TChild::ReadoutShown, this, [this](const QString &text) { forms::SetCaption(Label2, text); });
    connect(child, &TChild::StarShown, this, [this](const QString &peak, const QString &fwhm) {
        forms::SetCaption(Label3, peak);
        forms::SetCaption(Label4, fwhm);
    });
    QMdiSubWindow *sub = MdiArea->addSubWindow(child);
    // Closing the subwindow deletes it, and the child with it.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->installEventFilter(child); // its close event goes to FormClose
    sub->setWindowIcon(windowIcon());
    sub->resize(TChild::kLayoutWidth, TChild::kLayoutHeight);
    // Emitted before show and Activate, so handlers of ImageWindowMade see the window before it
    // becomes the active one.
    emit windows_->ImageWindowMade(child);
    sub->show();
    Activate(child);
    return child;
}

void TMainForm::Activate(TChild *child)
{
    windows_->Activate(child);
}

QList<TChild *> TMainForm::MDIChildren() const
{
    return windows_->All();
}

int TMainForm::MDIChildCount() const
{
    return int(MDIChildren().size());
}

int TMainForm::ClientWidth() const
{
    // Activating the layout first makes client_'s geometry current even before the event loop has
    // laid the window out.
    if (QLayout *l = layout())
        l->activate();
    return client_->width();
}

int TMainForm::ClientHeight() const
{
    if (QLayout *l = layout())
        l->activate();
    return client_->height();
}

void TMainForm::closeEvent(QCloseEvent *e)
{
    e->accept();
    // Closing the main window ends the program, whatever else is shown.
    QCoreApplication::quit();
}

void TMainForm::Exit1Click()
{
    close();
}

void TMainForm::V1Click()
{
    // Title may be null; then the command does nothing.
    if (Title) {
        Title->show();
        Title->raise();
    }
}

void TMainForm::N10Click()
{
    if (BenchmarkCommand)
        BenchmarkCommand();
}

void TMainForm::V2Click()
{
    if (VersionCommand)
        VersionCommand();
}

namespace {

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString readerReason()
{
    return QString::fromStdString(last_read_error());
}

// The base picture, switched to 24 bits.
forms::Bitmap &basePicture(TChild *child)
{
    // SetPixelFormat24 changes the base in place, so every later reader of ImageZm sees it at 24
    // bits.
    forms::Bitmap &base = child->ImageZm->Picture();
    base.SetPixelFormat24();
    return base;
}

bool isBitmapPicture(TChild *child)
{
    return child->Kind() == kBitmapWindow;
}

// Where a processed rendering goes, and whether it marks the window.
enum class Result { Display, DisplayAndBase, Processed };

// Builds a display bitmap of the base picture's size with `op(base, out)`
// and draws it whole at (0, 0): onto Image, for the negative onto ImageZm
// too; a processed rendering then writes "1" into UndoFlg.
template <class Op>
void drawFromBase(TChild *child, Op op, Result result)
{
    // Because op writes into a fresh bitmap, it never reads pixels it has already written; with
    // Display the base is left as it was, so each such command starts again from the same base.
    forms::Bitmap &base = basePicture(child);
    forms::Bitmap out(base.Width(), base.Height());
    op(base.Rows(), out.Rows());
    child->Image->Draw(0, 0, out);
    if (result == Result::DisplayAndBase)
        child->ImageZm->Draw(0, 0, out);
    if (result == Result::Processed)
        child->UndoFlg->setText(QStringLiteral("1"));
}

// A value the command refuses: a one-line message box, nothing changed.
bool refused(const char *message)
{
    // A null message means the value is accepted: no box, false returned.
    if (!message)
        return false;
    forms::ShowMessage(QString::fromUtf8(message));
    return true;
}

} // namespace

int TMainForm::FilterIndexFor(const QString &path)
{
    return ReaderIndexFor(path);
}

void TMainForm::OpenFile(const QString &path)
{
    const int index = FilterIndexFor(path);
    // Index 0 means no reader knows the extension; the message names the accepted ones.
    if (index == 0)
        throw forms::Exception(QStringLiteral("%1 を開けません: 拡張子が .bmp, .fit, .fts, .fits (.fz, .fits.gz "
                                              "など圧縮されたものも), .ppm のいずれでもありません")
                                   .arg(path));
    OpenWithReader(path, index);
}

void TMainForm::OpenWithReader(const QString &path, int filterIndex)
{
    if (filterIndex == 1)
        OpenBitmap(path);
    if (filterIndex == 3)
        OpenPixmap(path);
    if (filterIndex == 2)
        OpenFits(path);
}

void TMainForm::showFullLevels(bool moveControls)
{
    Edit1->setText(QStringLiteral("100.0%"));
    Edit2->setText(QStringLiteral("255"));
    Edit3->setText(QStringLiteral("0"));
    if (moveControls) {
        UpDown1->setPosition(255);
        UpDown2->setPosition(0);
    }
}

void TMainForm::OpenButtonClick()
{
    if (!OpenDialog->Execute())
        return;
    // The dialog's filter index chooses the reader, not the file's extension, so a file picked
    // under another filter goes to that filter's reader.
    OpenWithReader(OpenDialog->FileName, OpenDialog->FilterIndex);
}

void TMainForm::OpenBitmap(const QString &path)
{
    forms::Bitmap work;
    QString reason;
    if (!work.LoadFromFile(path, &reason))
        throw forms::Exception(QStringLiteral("ビットマップ %1 を読み込めません: %2").arg(path, reason));
    const int w = work.Width(), h = work.Height();
    // The memory check comes before NewChild, so should it raise, no window is left behind.
    forms::RequirePictureMemory(w, h, 2); // Image and ImageZm

    TChild *child = NewChild();
    child->SetKind(kBitmapWindow);
    child->SetAutoSize(false);
    child->SetCaption(fileNameOf(path));
    child->Image->SetSize(w, h);
    child->ImageZm->SetSize(w, h);
    child->SetClientSize(w, h);
    child->Image->Draw(0, 0, work);
    child->ImageZm->Draw(0, 0, work);
    // Auto-sizing is switched on and straight off again, the same pairing used after zooming and
    // in RGB2Click.
    child->SetAutoSize(true);
    child->SetAutoSize(false);

    showFullLevels(true);
    // The window's MAX and MIN fields get the full range, matching the toolbar boxes set just
    // above.
    child->MAX->setText(QStringLiteral("255"));
    child->MIN->setText(QStringLiteral("0"));
    // The third argument is 1 here and in OpenPixmap, 3 for the channel windows RGB2Click makes.
    child->WriteImageFields(w, h, 1);
}

void TMainForm::OpenPixmap(const QString &path)
{
    const QByteArray name = forms::PathBytes(path);
    int w = 0, h = 0;
    Plane r = nullptr, g = nullptr, b = nullptr;
    // A nonzero return is a failure; the message carries the reader's last error.
    if (read_ppm(name.constData(), &w, &h, &r, &g, &b) != 0)
        throw forms::Exception(QStringLiteral("PPM ファイル %1 を開けません: %2").arg(path, readerReason()));
    // The planes are adopted before the memory check, so they are already held by owners if that
    // check raises.
    PlaneOwner red, green, blue;
    red.adopt(w, h, r);
    green.adopt(w, h, g);
    blue.adopt(w, h, b);

    forms::RequirePictureMemory(w, h, 3); // the work bitmap, Image and ImageZm
    forms::Bitmap work(w, h);
    // The three planes are combined into the 24-bit rows of the work bitmap.
    pixels::FillColor(red.get(), green.get(), blue.get(), work.Rows());

    TChild *child = NewChild();
    child->SetKind(kPixmapWindow);
    child->SetAutoSize(false);
    child->Image->SetSize(w, h);
    child->ImageZm->SetSize(w, h);
    child->SetClientSize(w, h);
    child->Image->Draw(0, 0, work);
    child->ImageZm->Draw(0, 0, work);

    // Unlike OpenBitmap, the up-down positions stay where they were and no MAX or MIN field is
    // written.
    showFullLevels(false);
    child->WriteImageFields(w, h, 1);
}

void TMainForm::OpenFits(const QString &path)
{
    OpenFitsFrame(*windows_, path);
}

void TMainForm::Open1Click()
{
    if (!OpenDialog->Execute())
        return;
    // File > Open goes by extension through LoadPicture; the dialog's filter index is not used.
    LoadPicture(OpenDialog->FileName);
}

void TMainForm::LoadPicture(const QString &path)
{
    // The picture loader knows bitmaps and icons by their extension.  It
    // reads the file before the window is made, so that a file it refuses
    // leaves no empty window behind.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext != QLatin1String("bmp") && ext != QLatin1String("ico"))
        throw forms::Exception(QStringLiteral("未知の画像ファイル拡張子です (.%1)").arg(ext));
    forms::Bitmap picture;
    QString reason;
    if (ext == QLatin1String("bmp")) {
        if (!picture.LoadFromFile(path, &reason))
            throw forms::Exception(QStringLiteral("ビットマップ %1 を読み込めません: %2").arg(path, reason));
    } else {
        QImage icon;
        if (!forms::ReadImageFile(path, "ico", icon, &reason))
            throw forms::Exception(QStringLiteral("アイコン %1 を読み込めません: %2").arg(path, reason));
        // The icon is converted to 3-byte BGR pixels, so the window holds the same 24-bit layout
        // as a loaded bitmap.
        picture.image() = icon.convertToFormat(QImage::Format_BGR888);
    }

    TChild *child = NewChild();
    // Only Image gets the picture; ImageZm, the kind and the image fields are left as NewChild
    // made them, and auto-sizing stays on.
    child->Image->Picture() = picture;
    child->SetClientSize(picture.Width(), picture.Height());
    child->SetAutoSize(true);
    child->SetCaption(fileNameOf(path));
    child->BringToFront();
}

TChild *TMainForm::savePicture()
{
    TChild *child = ActiveMDIChild();
    if (!child)
        return nullptr;
    if (!SaveDialog->Execute())
        return nullptr;
    // A FITS name keeps a frame's data as FITS.
    const QString path = SaveDialog->FileName;
    if (IsFitsName(path)) {
        SaveFitsFrame(child, path);
        return child;
    }
    // Any other name: the displayed picture at the image's own size, as a
    // Windows bitmap, whatever the filter; a PNG, JPEG or TIFF name in that format.
    const forms::TImage &image = *child->Image;
    QString reason;
    // A name with a known picture format is written by SavePictureFile, and a failure raises with
    // the path and reason.
    if (PictureFormatFor(path) && !SavePictureFile(image.Picture().image(), path, &reason))
        throw forms::Exception(QStringLiteral("ファイル %1 を作成できません: %2").arg(path, reason));
    if (PictureFormatFor(path))
        return child;
    // Every other name falls through to the bitmap writer of the displayed picture.
    if (!image.Picture().SaveToFile(path, &reason))
        throw forms::Exception(QStringLiteral("ファイル %1 を作成できません: %2").arg(path, reason));
    return child;
}

void TMainForm::Save1Click()
{
    savePicture();
}

void TMainForm::SaveButtonClick()
{
    if (TChild *child = savePicture())
        child->SetCaption(fileNameOf(SaveDialog->FileName));
}

void TMainForm::zoom(bool in)
{
    TChild *child = ActiveMDIChild();
    if (!child)
        return;
    // DemX and DemY hold the unzoomed image size and ZomN the current factor, so each step is
    // computed from the original size.
    const int w = forms::StrToInt(child->DemX->text());
    const int h = forms::StrToInt(child->DemY->text());
    double z = forms::StrToFloat(child->ZomN->text());
    // Factors step by powers of two: from 1, "+" gives 2, 4, 8, 16 and stops there; "-" gives 0.5
    // down to 0.0625, where the test fails and nothing changes.
    if (in) {
        if (z >= 16)
            return;
        z = z * 2;
    } else {
        if (!(z > 0.0625))
            return;
        z = z * 0.5;
    }

    child->Image->setStretch(true);
    child->SetAutoSize(true);
    child->BringToFront();
    // Example: a 640 by 480 image at z = 2 is stretched to 1280 by 960.
    child->SetImageSize(forms::Trunc(w * z), forms::Trunc(h * z));
    child->SetAutoSize(false);
    // When the zoomed width passes the main client area, the window is held to that area less 20
    // by 60; otherwise it is fitted to the image.
    if (w * z > ClientWidth()) {
        child->SetOuterSize(ClientWidth() - 20, ClientHeight() - 60);
    } else {
        child->SetAutoSize(true);
        child->SetAutoSize(false);
    }
    // The box shows z times 100, e.g. 200 for z = 2.
    Edit1->setText(forms::FormatPercent(z * 100));
    child->ZomN->setText(forms::FloatToStr(z));
}

void TMainForm::Button1Click()
{
    zoom(true);
}

void TMainForm::Button2Click()
{
    zoom(false);
}

void TMainForm::levels(double step)
{
    TChild *child = ActiveMDIChild();
    if (!child)
        return;
    const int kind = child->Kind();
    // For a bitmap window each press multiplies the stored Contrast by step and writes it back, so
    // the gain compounds over presses while the rendering is always made from the base.
    if (kind == kBitmapWindow) {
        const double g = forms::CheckFloat(forms::StrToFloat(child->Contrast->text()) * step);
        drawFromBase(
            child, [g](const pixels::Rows24 &in, const pixels::Rows24 &out) { pixels::GainLevels(in, out, g); },
            Result::Display);
        child->Contrast->setText(forms::FloatToStr(g));
    }
    // A frame window ignores step: the stretch uses only the Average and Minimum fields, so every
    // press draws the same picture; other kinds do nothing.
    if (kind == kFrameWindow) {
        const double a = forms::StrToFloat(child->Average->text());
        const int m = forms::StrToInt(child->Minimum->text());
        drawFromBase(
            child,
            [a, m](const pixels::Rows24 &in, const pixels::Rows24 &out) { pixels::StretchLevels(in, out, a, m); },
            Result::Display);
    }
}

void TMainForm::Button3Click()
{
    levels(pixels::kGainUp);
}

void TMainForm::Button4Click()
{
    levels(pixels::kGainDown);
}

void TMainForm::UpDown1Click()
{
    TChild *child = ActiveMDIChild();
    if (!child)
        return;
    // The position goes both to the toolbar box and to the active window's MAX field.
    const int p = UpDown1->Position();
    Edit2->setText(forms::IntToStr(p));
    child->MAX->setText(forms::IntToStr(p));
}

void TMainForm::UpDown2Click()
{
    TChild *child = ActiveMDIChild();
    if (!child)
        return;
    const int p = UpDown2->Position();
    Edit3->setText(forms::IntToStr(p));
    child->MIN->setText(forms::IntToStr(p));
}

// ---------------------------------------------------------------- toolkit

void TMainForm::N1Click()
{
    TChild *child = ActiveMDIChild();
    if (!child || !isBitmapPicture(child))
        return;
    // The negative also replaces the base in ImageZm, so later commands work on the negative.
    drawFromBase(child, pixels::Negative, Result::DisplayAndBase);
}

void TMainForm::N6Click()
{
    TChild *child = ActiveMDIChild();
    if (!child)
        return;
    forms::ShowModal(GMM); // however it was closed
    // The dialog was shown for any window, but only a bitmap window is processed.
    if (!isBitmapPicture(child))
        return;
    // The gamma comes from the dialog's box; GammaRefusal returns a message for a value it
    // refuses, or null.
    const double g = forms::StrToFloat(GMM->Edit1->text());
    if (refused(pixels::GammaRefusal(g)))
        return;
    drawFromBase(
        child, [g](const pixels::Rows24 &in, const pixels::Rows24 &out) { pixels::Gamma(in, out, g); },
        Result::Processed);
}

void TMainForm::N7Click()
{
    TChild *child = ActiveMDIChild();
    if (!child || !isBitmapPicture(child))
        return;
    drawFromBase(child, pixels::Solarize, Result::Processed);
}

void TMainForm::N8Click()
{
    TChild *child = ActiveMDIChild();
    if (!child)
        return;
    forms::ShowModal(Sabachie);
    const double step = forms::StrToFloat(Sabachie->Edit1->text());
    // Every kind: a frame's raw-sample bytes are stepped as they are.
    drawFromBase(
        child, [step](const pixels::Rows24 &in, const pixels::Rows24 &out) { pixels::Sabattier(in, out, step); },
        Result::Processed);
}

void TMainForm::M1Click()
{
    TChild *child = ActiveMDIChild();
    if (!child || !isBitmapPicture(child))
        return;
    // Only Image is drawn, so a later Flip starts from the unmirrored base and the mirror is lost.
    drawFromBase(child, pixels::Mirror, Result::Display);
}

void TMainForm::R1Click()
{
    TChild *child = ActiveMDIChild();
    if (!child || !isBitmapPicture(child))
        return;
    drawFromBase(child, pixels::Flip, Result::Display);
}

void TMainForm::RGB2Click()
{
    TChild *source = ActiveMDIChild();
    if (!source || !isBitmapPicture(source))
        return;
    // The base and size are taken before the loop because NewChild activates each new window in
    // turn.
    forms::Bitmap &base = basePicture(source);
    const int w = base.Width(), h = base.Height();
    // One scratch bitmap serves the three passes.
    forms::Bitmap work(w, h);
    const QString captions[3] = {QStringLiteral("Blue"), QStringLiteral("Green"), QStringLiteral("Red")};
    for (int k = 0; k < 3; ++k) {
        // k = 0, 1 and 2 make the windows captioned Blue, Green and Red in that order.
        pixels::Channel(base.Rows(), work.Rows(), k);
        TChild *child = NewChild();
        child->SetAutoSize(false);
        child->Image->SetSize(w, h);
        child->ImageZm->SetSize(w, h);
        child->SetClientSize(w, h);
        child->Image->Draw(0, 0, work);
        child->ImageZm->Draw(0, 0, work);
        child->SetCaption(captions[k]);
        child->SetAutoSize(true);
        child->SetAutoSize(false);

        showFullLevels(true);
        child->MAX->setText(QStringLiteral("255"));
        child->MIN->setText(QStringLiteral("0"));
        child->WriteImageFields(w, h, 3);
        // The kind is written last, after the window's fields.
        child->SetKind(kBitmapWindow);
    }
}

void TMainForm::N2Click()
{
    TChild *child = ActiveMDIChild();
    if (!child)
        return;
    forms::ShowModal(EDG);
    if (!isBitmapPicture(child))
        return;
    // EdgeStrength is read after the dialog closes; no refusal check is made for it.
    const double s = EdgeStrength;
    drawFromBase(
        child, [s](const pixels::Rows24 &in, const pixels::Rows24 &out) { pixels::EdgeEnhance(in, out, s); },
        Result::Processed);
}

void TMainForm::N4Click()
{
    TChild *child = ActiveMDIChild();
    if (!child)
        return;
    forms::ShowModal(BLUR);
    if (!isBitmapPicture(child))
        return;
    // BlurAmount is checked by BlurRefusal before anything is drawn.
    const double s = BlurAmount;
    if (refused(pixels::BlurRefusal(s)))
        return;
    drawFromBase(
        child, [s](const pixels::Rows24 &in, const pixels::Rows24 &out) { pixels::Blur(in, out, s); },
        Result::Processed);
}

void TMainForm::P1Click()
{
    forms::ShowModal(GMCPanel); // before anything, image window or not
    // Nothing is done unless the panel left GuideMissConfirmed at 1.
    if (GuideMissConfirmed != 1)
        return;
    if (refused(pixels::FlowRefusal(FlowAmount)))
        return;
    TChild *child = ActiveMDIChild();
    if (!child)
        return;
    // The area as displayed: the zoomed size when zoomed.
    const int w = child->Image->Width(), h = child->Image->Height();
    // The window's kind is not checked; the displayed Image picture is read and written, not the
    // base.
    const pixels::GuideMissParams params{SmearDirection, FlowAmount, BlurAmount, SmoothingThreshold};
    // Read and rewritten in place; the picture repaints once afterwards.
    pixels::GuideMissCancel(child->Image->Picture().Rows(), w, h, params);
}

void TMainForm::N9Click()
{
    TChild *child = ActiveMDIChild();
    if (!child)
        return;
    forms::ShowModal(ComaCorrect);
    // The optical axis and the coma amount must be numbers; nothing else
    // uses them.
    forms::StrToInt(ComaCorrect->Edit1->text());
    forms::StrToInt(ComaCorrect->Edit2->text());
    forms::StrToFloat(ComaCorrect->Edit3->text());
    if (!isBitmapPicture(child))
        return;
    const double g = forms::StrToFloat(GMM->Edit1->text());
    if (refused(pixels::GammaRefusal(g)))
        return;
    drawFromBase(
        child, [g](const pixels::Rows24 &in, const pixels::Rows24 &out) { pixels::ComaCorrect(in, out, g); },
        Result::Processed);
}
