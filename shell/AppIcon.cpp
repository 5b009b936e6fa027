/*
 * Paints the grid geometry from AppIcon.h into a square pixmap: the painter is scaled so grid
 * units become pixels, then the disc and the star path are filled without outline.
 */
#include "shell/AppIcon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include <iterator>

namespace appicon {

QPixmap Draw(int side)
{
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // At side 64 each grid unit spans 2 pixels.
    p.scale(qreal(side) / kGrid, qreal(side) / kGrid);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kDiscColour));
    p.drawEllipse(QRectF(kDiscLeft, kDiscTop, kDiscSide, kDiscSide));
    QPainterPath star;
    star.moveTo(kStar[0].x, kStar[0].y);
    for (size_t i = 1; i < std::size(kStar); ++i)
        star.lineTo(kStar[i].x, kStar[i].y);
    star.closeSubpath();
    p.setBrush(QColor(kStarColour));
    p.drawPath(star);
    return pm;
}

} // namespace appicon
