#include "fonts.h"

#include <QFontInfo>
#include <QStringList>

namespace tavrino {

QString uiFontFamily()
{
    // The design face first, then faces with the same widths as the common Windows sans-serif
    // faces, so that every fixed text fits the control it was laid out for. The font matcher
    // picks the first that is installed; listing every installed face would cost the start-up
    // more than the window's whole text.
    static const QString family = [] {
        QFont wanted;
        wanted.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                            QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
        wanted.setStyleHint(QFont::SansSerif);
        wanted.setPixelSize(11);
        return QFontInfo(wanted).family();
    }();
    return family;
}

namespace {

// The face, upright and of normal weight; the caller sets the size.
QFont regularFace()
{
    QFont font(uiFontFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

} // namespace

QFont uiFont(int pixelHeight)
{
    QFont font = regularFace();
    font.setPixelSize(pixelHeight);
    return font;
}

QFont printFont(int pointSize)
{
    QFont font = regularFace();
    font.setPointSize(pointSize);
    return font;
}

} // namespace tavrino
