/*
 * Maps a requested font family to a font that tries an ordered list of families in turn, with a
 * style hint, an optional pixel height and a weight.
 */
#include "forms/FormFont.h"

#include <QStringList>

namespace forms {

QFont LayoutFont(const QString &family, int pixelHeight, bool bold)
{
    QStringList families;
    QFont::StyleHint hint = QFont::SansSerif;
    if (family == QStringLiteral("ＭＳ Ｐゴシック")) {
        families = {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                    QStringLiteral("DejaVu Sans")};
    } else if (family == QStringLiteral("ＭＳ ゴシック")) {
        families = {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP"),
                    QStringLiteral("Noto Sans CJK JP"), QStringLiteral("DejaVu Sans Mono")};
        hint = QFont::Monospace;
    } else if (family == QStringLiteral("MS Sans Serif")) {
        // Japanese captions drawn in this face fall back to the CJK face.
        families = {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK JP")};
    } else {
        // Any other family is tried first and then the CJK face, so Japanese text still finds its
        // glyphs.
        families = {family, QStringLiteral("Noto Sans CJK JP")};
    }
    QFont f;
    f.setFamilies(families);
    f.setStyleHint(hint);
    // A height of zero or less leaves the font at its default size.
    if (pixelHeight > 0)
        f.setPixelSize(pixelHeight);
    f.setBold(bold);
    return f;
}

} // namespace forms
