/*
 * Builds the status bar's two-line readout and keeps it current for every image window. The
 * constructor puts the pixel label above a row that holds the star label and a trailing stretch.
 * AddStarField adds further fields to that row. follow connects each window's mouse moves to
 * TextAt and its StarShown signal to the star label, both for the windows present at construction
 * and for those announced later by ImageWindowMade. TextAt turns a control position into a file
 * pixel by the window's zoom, then formats that pixel by the window's value source.
 */
#include "shell/StatusReadout.h"

#include "shell/Child1.h"
#include "shell/FitsFrame.h"
#include "shell/WindowHost.h"
#include "ops/pixels/Rows.h"

#include <QLabel>
#include <QBoxLayout>
#include <QStatusBar>

#include <cmath>

StatusReadout::StatusReadout(QStatusBar *bar, WindowHost &windows) : QObject(&windows)
{
    // Two lines: the pixel under the mouse; the star measurements.
    bar->setObjectName(QStringLiteral("StatusBar"));
    auto *lines = new QWidget(bar);
    auto *column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    pixel_ = new QLabel(lines);
    pixel_->setObjectName(QStringLiteral("PixelStatus"));
    pixel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(pixel_);
    stars_ = new QHBoxLayout;
    stars_->setSpacing(24);
    star_ = new QLabel(lines);
    star_->setObjectName(QStringLiteral("StarStatus"));
    star_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stars_->addWidget(star_);
    stars_->addStretch(1);
    column->addLayout(stars_);
    bar->addWidget(lines, 1);
    for (TChild *child : windows.All())
        follow(child);
    connect(&windows, &WindowHost::ImageWindowMade, this, &StatusReadout::follow);
}

void StatusReadout::AddStarField(QLabel *field)
{
    // The stretch is always the row's last item. Inserting at count - 1 therefore puts each new
    // field after the star label and after any fields added before it, all packed to the left.
    stars_->insertWidget(stars_->count() - 1, field);
}

void StatusReadout::follow(TChild *child)
{
    connect(child->Image, &forms::TImage::MouseMove, this,
            [this, child](Qt::KeyboardModifiers, int x, int y) { pixel_->setText(TextAt(child, x, y)); });
    connect(child, &TChild::StarShown, this,
            [this](const QString &peak, const QString &fwhm) { star_->setText(peak + QStringLiteral("   ") + fwhm); });
}

QString StatusReadout::TextAt(TChild *child, int x, int y)
{
    // The readout's point: the control position divided by the zoom.
    const std::optional<double> zoom = child->Zoom();
    // Without a zoom there is no picture to map onto. Negative positions are refused here because
    // truncation would otherwise fold them onto pixel 0: -1 / 2 truncates to 0.
    if (!zoom || x < 0 || y < 0)
        return QString();
    const double z = *zoom;
    // Truncation drops the fraction: at zoom 2, control x 5 gives 2.5, which becomes pixel 2.
    const int px = static_cast<int>(std::trunc(x / z));
    const int py = static_cast<int>(std::trunc(y / z));

    switch (child->Values()) {
    case TChild::ValueSource::Fits: {
        const FrameData *d = FitsDataOf(child);
        // Only the upper bounds need checking, since negative positions were returned above.
        if (px >= d->values.width() || py >= d->values.height())
            return QString();
        const std::string value = d->values.Text(px, py);
        QString text = QStringLiteral("FITS (%1, %2)   値 %3")
                           .arg(px + 1)
                           .arg(py + 1)
                           .arg(value == "nan" ? QStringLiteral("blank") : QString::fromStdString(value));
        double ra = 0, dec = 0;
        // The sky position is appended only when the frame has a sky mapping and Position succeeds
        // for the pixel.
        if (d->sky && d->sky->Position(px, py, ra, dec))
            text += QStringLiteral("   RA %1  Dec %2  (%3°, %4°)")
                        .arg(QString::fromStdString(fitsimage::Sky::Hours(ra)),
                             QString::fromStdString(fitsimage::Sky::Degrees(dec)))
                        .arg(ra, 0, 'f', 6)
                        .arg(dec, 0, 'f', 6);
        return text;
    }
    case TChild::ValueSource::RawSamples: {
        const int v = child->ImageZm->Pixel(px, py);
        // A negative sample marks a pixel outside the frame.
        return v < 0 ? QString() : QStringLiteral("(%1, %2)   値 %3").arg(px).arg(py).arg(v);
    }
    case TChild::ValueSource::Picture:
        break;
    }
    // Picture windows fall through the switch to the colour of the displayed image.
    const int c = child->Image->Pixel(px, py);
    if (c < 0)
        return QString();
    const pixels::Rgb rgb = pixels::SplitColor(c);
    return QStringLiteral("(%1, %2)   R %3  G %4  B %5").arg(px).arg(py).arg(rgb.red).arg(rgb.green).arg(rgb.blue);
}
