#include "fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace tavrino {

QString uiFontFamily()
{
    // The design face first, then faces with the same widths as the common Windows sans-serif
    // faces, so that every fixed text fits the control it was laid out for.
    static const QString family = [] {
        const QStringList preferred{QStringLiteral("MS Sans Serif"),
                                    QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                    QStringLiteral("DejaVu Sans")};
        const QStringList installed = QFontDatabase::families();
        for (const QString& candidate : preferred) {
            if (installed.contains(candidate, Qt::CaseInsensitive))
                return candidate;
        }
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

QFont uiFont(int pixelHeight)
{
    QFont font(uiFontFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

QFont printFont(int pointSize)
{
    QFont font(uiFontFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace tavrino
