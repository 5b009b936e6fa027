/*
 * Implements the image window: a widget whose state lives as text in hidden line edits (sizes,
 * colour count, zoom, undo flag, kind, levels), read and written by other code. The displayed
 * picture Image sits in a scroll area that fills the whole client. Mouse moves and presses on
 * Image become readout and star-measurement signals for the main window. Sizing, raising, captions
 * and closing act on the enclosing MDI sub-window when the widget sits in one, and on the widget
 * itself otherwise. When the event filter sees that sub-window's close event, both are marked to
 * be deleted once the close completes.
 */
#include "shell/Child1.h"

#include "ops/pixels/Viewer.h"
#include "forms/forms.h"

#include <QCloseEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Makes a hidden line edit that keeps one piece of window state as text under the given object
// name.
QLineEdit *field(QWidget *parent, const char *name, const QString &text)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setVisible(false);
    return e;
}

// Makes a named TImage; with a null parent it waits for a scroll area to adopt it.
forms::TImage *picture(QWidget *parent, const char *name)
{
    auto *i = new forms::TImage(parent);
    i->setObjectName(QString::fromLatin1(name));
    return i;
}

} // namespace

// Made without a parent, so SubWindow() is null until the widget is placed in an MDI sub-window;
// owner_ is only handed back by Owner().
TChild::TChild(QWidget *owner) : QWidget(nullptr), owner_(owner)
{
    setObjectName(QStringLiteral("Child"));
    setFont(forms::LayoutFont(QStringLiteral("MS Sans Serif"), 11));
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The window's background takes the palette's button colour.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);

    // The client area scrolls when it is smaller than the displayed picture.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("ClientArea"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Not resizable: Image keeps its own size, and the scroll bars appear whenever the viewport is
    // smaller than it.
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Button);

    // No parent here, because setWidget adopts Image into the scroll area's viewport.
    Image = picture(nullptr, "Image");
    Image->SetSize(kImageLayoutWidth, kImageLayoutHeight);
    scroll_->setWidget(Image); // at the client origin
    ImageZm = picture(this, "ImageZm");
    ImageZm->setVisible(false);
    // ZomN starts at "0", so Zoom() gives none and CentreOn, ViewCentre and ShownPoint work at
    // zoom 1 until WriteImageFields writes "1.00".
    DemX = field(this, "DemX", QStringLiteral("0"));
    DemY = field(this, "DemY", QStringLiteral("0"));
    ColN = field(this, "ColN", QStringLiteral("0"));
    ZomN = field(this, "ZomN", QStringLiteral("0"));
    UndoFlg = field(this, "UndoFlg", QStringLiteral("0"));
    Image1 = picture(this, "Image1");
    Image1->setVisible(false);
    Contrast = field(this, "Contrast", QStringLiteral("1.0"));
    Average = field(this, "Average", QStringLiteral(" "));
    Minimum = field(this, "Minimum", QString());
    FilterI = field(this, "FilterI", QString());
    MAX = field(this, "MAX", QString());
    MIN = field(this, "MIN", QString());

    forms::Bind(Image, &forms::TImage::MouseMove, this,
                [this](Qt::KeyboardModifiers shift, int x, int y) { ImageMouseMove(shift, x, y); });
    forms::Bind(Image, &forms::TImage::MouseDown, this,
                [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
                    ImageMouseDown(button, shift, x, y);
                });
}

void TChild::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The scroll area always covers the whole client area.
    scroll_->setGeometry(rect());
}

bool TChild::eventFilter(QObject *watched, QEvent *e)
{
    // The event is passed on rather than consumed, so the close itself goes ahead after FormClose.
    if (watched == SubWindow() && e->type() == QEvent::Close)
        forms::Guarded([this] { FormClose(); });
    return QWidget::eventFilter(watched, e);
}

void TChild::SetKind(WindowKind kind)
{
    FilterI->setText(forms::IntToStr(kind));
}

int TChild::Kind() const
{
    return forms::StrToInt(FilterI->text());
}

std::optional<WindowKind> TChild::KnownKind() const
{
    bool number = false;
    // The text is trimmed and checked against the three kinds: " 1" gives kBitmapWindow, while "",
    // "abc" or "4" give none.
    const int kind = FilterI->text().trimmed().toInt(&number);
    if (number && (kind == kBitmapWindow || kind == kFrameWindow || kind == kPixmapWindow))
        return static_cast<WindowKind>(kind);
    return std::nullopt;
}

std::optional<double> TChild::Zoom() const
{
    bool number = false;
    const double z = ZomN->text().trimmed().toDouble(&number);
    // The negated test also rejects NaN, so "0", "-1" and "nan" all give none.
    if (!number || !(z > 0))
        return std::nullopt;
    return z;
}

TChild::ValueSource TChild::Values() const
{
    // FITS values win over the kind: a window with Data reports Fits whatever FilterI holds, and
    // only kind 2 without Data reads raw samples.
    if (Data)
        return ValueSource::Fits;
    if (KnownKind() == kFrameWindow)
        return ValueSource::RawSamples;
    return ValueSource::Picture;
}

void TChild::FormActivate()
{
    const double z = forms::StrToFloat(ZomN->text());
    // A zoom of 1.00 is reported as 100, passed through forms::CheckFloat and
    // forms::FormatPercent.
    emit ZoomShown(forms::FormatPercent(forms::CheckFloat(z * 100)));
}

void TChild::FormClose()
{
    // Both the sub-window and the widget inside it are marked, so neither outlives the close.
    if (QMdiSubWindow *sub = SubWindow())
        sub->setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_DeleteOnClose);
}

void TChild::ImageMouseMove(Qt::KeyboardModifiers, int x, int y)
{
    // The stretched display maps back to the picture's own pixels.  The
    // point is taken when a kind needs it, so that a window without a kind
    // (and with zoom 0) reports its kind, not its zoom.
    const double z = forms::StrToFloat(ZomN->text());
    // At zoom 2.00 the mouse at (10, 7) reads picture pixel (5, 3), since Trunc drops the fraction
    // of 3.5.
    const double s = 1.0 / z;
    auto point = [&] { return QPoint(forms::Trunc(x * s), forms::Trunc(y * s)); };
    auto show = [this](const std::string &text) { emit ReadoutShown(QString::fromStdString(text)); };
    // Bitmap windows read the displayed picture Image, frame windows the raw samples in ImageZm;
    // kind 3 and any other value show nothing.
    const int kind = Kind();
    if (kind == kBitmapWindow) {
        const QPoint p = point();
        show(pixels::BitmapReadout(Image->Pixel(p.x(), p.y()), x, y));
    }
    if (kind == kFrameWindow) {
        const QPoint p = point();
        show(pixels::FrameReadout(ImageZm->Pixel(p.x(), p.y()), x, y));
    }
}

void TChild::ImageMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y)
{
    // The squares centre on the mouse in control pixels, whatever the zoom.
    // A point far outside the picture reads the same there as anywhere out
    // there; bounded, the squares' corners stay integers.
    constexpr int kReach = 1 << 30;
    x = std::clamp(x, -kReach, kReach);
    y = std::clamp(y, -kReach, kReach);
    // Pixels are read from Image at control coordinates, not divided by the zoom; the left button
    // picks one mode of MeasureStar and every other button the other.
    const pixels::Star star =
        pixels::MeasureStar([this](int px, int py) { return Image->Pixel(px, py); }, x, y, button == Qt::LeftButton);
    emit StarShown(QString::fromStdString(pixels::PeakText(star)), QString::fromStdString(pixels::FwhmText(star)));
}

void TChild::SetAutoSize(bool on)
{
    autoSize_ = on;
    // Only a picture with both sides above 0 resizes the window, so switching on with an empty
    // Image leaves the size alone.
    if (on && Image->width() > 0 && Image->height() > 0)
        SetClientSize(Image->width(), Image->height());
}

void TChild::SetClientSize(int width, int height)
{
    // Negative sizes are clamped to 0.
    width = std::max(width, 0);
    height = std::max(height, 0);
    QMdiSubWindow *sub = SubWindow();
    if (!sub) {
        // With no sub-window, the widget itself is the client area.
        resize(width, height);
        return;
    }
    // The layout is activated first so that both sizes are current; their difference is the frame.
    // A 520 x 480 sub-window around a 513 x 449 widget is a 7 x 31 frame, so a 217 x 161 client
    // makes it 224 x 192.
    if (QLayout *l = sub->layout())
        l->activate();
    const QSize frame = sub->size() - size();
    sub->resize(width + frame.width(), height + frame.height());
}

void TChild::SetImageSize(int width, int height)
{
    Image->SetSize(width, height);
    // Image's size is read back rather than taken from the arguments, so the window matches
    // whatever SetSize settled on.
    if (autoSize_)
        SetClientSize(Image->width(), Image->height());
}

void TChild::SetOuterSize(int width, int height)
{
    if (QMdiSubWindow *sub = SubWindow())
        sub->resize(std::max(width, 0), std::max(height, 0));
    else
        resize(std::max(width, 0), std::max(height, 0));
}

int TChild::OuterWidth() const
{
    QMdiSubWindow *sub = SubWindow();
    return sub ? sub->width() : width();
}

int TChild::OuterHeight() const
{
    QMdiSubWindow *sub = SubWindow();
    return sub ? sub->height() : height();
}

void TChild::BringToFront()
{
    // The sub-window is what the MDI area shows, so it is the one shown and raised.
    QWidget *w = SubWindow() ? static_cast<QWidget *>(SubWindow()) : this;
    w->show();
    w->raise();
}

void TChild::CentreOn(double x, double y)
{
    // The point is scaled by the zoom into control pixels and mapped through Image->Shown;
    // ensureVisible with margins of half the viewport puts it in the middle as far as scrolling
    // allows. At zoom 2, point (100, 50) is sought at control pixel (200, 100) before turning.
    const double z = Zoom().value_or(1.0);
    const QSize view = scroll_->viewport()->size();
    const QPoint at = Image->Shown(QPoint(int(x * z), int(y * z)));
    scroll_->ensureVisible(at.x(), at.y(), view.width() / 2, view.height() / 2);
}

QPointF TChild::ViewCentre() const
{
    const double z = Zoom().value_or(1.0);
    const QWidget *view = scroll_->viewport();
    // The viewport's middle is mapped into Image's coordinates and through Image->Shown, then
    // divided by the zoom back into bitmap pixels.
    const QPoint middle = Image->Shown(Image->mapFrom(view, QPoint(view->width() / 2, view->height() / 2)));
    return QPointF(middle.x() / z, middle.y() / z);
}

QPointF TChild::ShownPoint(QPointF point) const
{
    // An unturned view returns the point exactly; otherwise it is rounded to control pixels,
    // mapped and scaled back, so at zoom 2 the result falls on half pixels.
    if (Image->Turned() == forms::TImage::Turn{})
        return point;
    const double z = Zoom().value_or(1.0);
    const QPoint at = Image->Shown(QPoint(int(std::lround(point.x() * z)), int(std::lround(point.y() * z))));
    return QPointF(at.x() / z, at.y() / z);
}

void TChild::WriteImageFields(int width, int height, int colN)
{
    DemX->setText(forms::IntToStr(width));
    DemY->setText(forms::IntToStr(height));
    ColN->setText(forms::IntToStr(colN));
    ZomN->setText(forms::FormatFloat(QStringLiteral("0.00"), 1.0));
    UndoFlg->setText(QStringLiteral("0"));
}

void TChild::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
    if (QMdiSubWindow *sub = SubWindow())
        sub->setWindowTitle(caption);
}

QString TChild::Caption() const
{
    return windowTitle();
}

QMdiSubWindow *TChild::SubWindow() const
{
    // Null unless the parent widget is an MDI sub-window; each sizing method then falls back to
    // the widget itself.
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

void TChild::Close()
{
    // Inside an MDI area the sub-window is closed rather than the widget.
    if (QMdiSubWindow *sub = SubWindow())
        sub->close();
    else
        close();
}
