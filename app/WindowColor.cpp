/*
 * Paints a widget's background through its palette, and passes a recolouring request on to one
 * stored function, which is empty until SetWindowRecolouring fills it.
 */
#include "app/WindowColor.h"

#include "app/AppState.h"
#include "app/Colors.h"
#include "app/Convert.h"

#include <QPalette>
#include <QWidget>

void SetWindowColor(QWidget* widget, int value)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ColorFromValue(value));
    widget->setPalette(palette);
    // Without this a child widget, such as a panel, would not paint its Window colour.
    widget->setAutoFillBackground(true);
}

void SetWindowColorFromSettings(QWidget* widget)
{
    // StrToInt throws before the palette is touched, so bad text leaves the old colour.
    SetWindowColor(widget, StrToInt(App().ColorText));
}

namespace {

// Set and called on the window thread only.
std::function<void(int)>& recolouring()
{
    static std::function<void(int)> recolour;
    return recolour;
}

} // namespace

void RecolourWindows(int color)
{
    if (recolouring())
        recolouring()(color);
}

void SetWindowRecolouring(std::function<void(int)> recolour)
{
    recolouring() = std::move(recolour);
}
