/*
 * Builds a sans-serif font sized in pixels, not points.
 */
#include "app/UiFont.h"

QFont UiFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
