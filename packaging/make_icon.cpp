// Writes the program's icon for the desktop's icon theme, laid out as the
// hicolor theme is: DIR/NxN/apps/telvane.png for each size the theme is
// usually asked for, drawn as the main window draws its 32-pixel icon, and
// DIR/scalable/apps/telvane.svg from the same geometry.
// Usage: make_icon DIR
#include "shell/AppIcon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QString>

#include <cstdio>
#include <iterator>

namespace {

constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};

QString hex(QRgb c)
{
    return QStringLiteral("#%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// The icon's geometry as SVG, in grid units.
QByteArray svg()
{
    using namespace appicon;
    const double r = kDiscSide / 2.0;
    QString path = QStringLiteral("M%1 %2").arg(kStar[0].x).arg(kStar[0].y);
    for (size_t i = 1; i < std::size(kStar); ++i)
        path += QStringLiteral("L%1 %2").arg(kStar[i].x).arg(kStar[i].y);
    path += QLatin1Char('Z');
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                          "viewBox=\"0 0 %1 %1\">\n"
                          "  <circle cx=\"%2\" cy=\"%3\" r=\"%4\" fill=\"%5\"/>\n"
                          "  <path d=\"%6\" fill=\"%7\"/>\n"
                          "</svg>\n")
        .arg(kGrid)
        .arg(kDiscLeft + r)
        .arg(kDiscTop + r)
        .arg(r)
        .arg(hex(kDiscColour))
        .arg(path)
        .arg(hex(kStarColour))
        .toUtf8();
}

bool write(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon DIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (int side : kSizes) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(side);
        const QString file = dir.filePath(folder + QStringLiteral("/telvane.png"));
        if (!dir.mkpath(folder) || !appicon::Draw(side).save(file, "PNG")) {
            std::fprintf(stderr, "make_icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    const QString file = dir.filePath(QStringLiteral("scalable/apps/telvane.svg"));
    if (!dir.mkpath(QStringLiteral("scalable/apps")) || !write(file, svg())) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
