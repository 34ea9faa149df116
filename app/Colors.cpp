#include "app/Colors.h"

#include <QGuiApplication>
#include <QPalette>

#include <array>

namespace {

constexpr int Sys = -16777216;

constexpr std::array<NamedColor, 50> kEntries{{
    {u"Black", 0},
    {u"Maroon", 128},
    {u"Green", 32768},
    {u"Olive", 32896},
    {u"Navy", 8388608},
    {u"Purple", 8388736},
    {u"Teal", 8421376},
    {u"Gray", 8421504},
    {u"Silver", 12632256},
    {u"Red", 255},
    {u"Lime", 65280},
    {u"Yellow", 65535},
    {u"Blue", 16711680},
    {u"Fuchsia", 16711935},
    {u"Aqua", 16776960},
    {u"White", 16777215},
    {u"Money Green", 12639424},
    {u"Sky Blue", 15780518},
    {u"Cream", 15793151},
    {u"Medium Gray", 10789024},
    {u"Active Border", Sys + 10},
    {u"Active Caption", Sys + 2},
    {u"Application Workspace", Sys + 12},
    {u"Background", Sys + 1},
    {u"Button Face", Sys + 15},
    {u"Button Highlight", Sys + 20},
    {u"Button Shadow", Sys + 16},
    {u"Button Text", Sys + 18},
    {u"Caption Text", Sys + 9},
    {u"Gradient Active Caption", Sys + 27},
    {u"Gradient Inactive Caption", Sys + 28},
    {u"Gray Text", Sys + 17},
    {u"Highlight Background", Sys + 13},
    {u"Highlight Text", Sys + 14},
    {u"Hot Light", Sys + 26},
    {u"Inactive Border", Sys + 11},
    {u"Inactive Caption", Sys + 3},
    {u"Inactive Caption Text", Sys + 19},
    {u"Info Background", Sys + 24},
    {u"Info Text", Sys + 23},
    {u"Menu Background", Sys + 4},
    {u"Menu Bar", Sys + 30},
    {u"Menu Highlight", Sys + 29},
    {u"Menu Text", Sys + 7},
    {u"Scroll Bar", Sys + 0},
    {u"3D Dark Shadow", Sys + 21},
    {u"3D Light", Sys + 22},
    {u"Window Background", Sys + 5},
    {u"Window Frame", Sys + 6},
    {u"Window Text", Sys + 8},
}};

struct PaletteSlot {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The nearest palette role for each desktop system colour index.
constexpr std::array<PaletteSlot, 31> kSystemColors{{
    {QPalette::Active, QPalette::Button},            // 0 scroll bar
    {QPalette::Active, QPalette::Dark},              // 1 desktop background
    {QPalette::Active, QPalette::Highlight},         // 2 active caption
    {QPalette::Inactive, QPalette::Highlight},       // 3 inactive caption
    {QPalette::Active, QPalette::Window},            // 4 menu background
    {QPalette::Active, QPalette::Base},              // 5 window background
    {QPalette::Active, QPalette::Shadow},            // 6 window frame
    {QPalette::Active, QPalette::WindowText},        // 7 menu text
    {QPalette::Active, QPalette::Text},              // 8 window text
    {QPalette::Active, QPalette::HighlightedText},   // 9 caption text
    {QPalette::Active, QPalette::Window},            // 10 active border
    {QPalette::Inactive, QPalette::Window},          // 11 inactive border
    {QPalette::Active, QPalette::Mid},               // 12 application workspace
    {QPalette::Active, QPalette::Highlight},         // 13 highlight background
    {QPalette::Active, QPalette::HighlightedText},   // 14 highlight text
    {QPalette::Active, QPalette::Button},            // 15 button face
    {QPalette::Active, QPalette::Dark},              // 16 button shadow
    {QPalette::Disabled, QPalette::Text},            // 17 gray text
    {QPalette::Active, QPalette::ButtonText},        // 18 button text
    {QPalette::Inactive, QPalette::HighlightedText}, // 19 inactive caption text
    {QPalette::Active, QPalette::Light},             // 20 button highlight
    {QPalette::Active, QPalette::Shadow},            // 21 3D dark shadow
    {QPalette::Active, QPalette::Midlight},          // 22 3D light
    {QPalette::Active, QPalette::ToolTipText},       // 23 info text
    {QPalette::Active, QPalette::ToolTipBase},       // 24 info background
    {QPalette::Active, QPalette::Window},            // 25 (unused index)
    {QPalette::Active, QPalette::Link},              // 26 hot light
    {QPalette::Active, QPalette::Highlight},         // 27 gradient active caption
    {QPalette::Inactive, QPalette::Highlight},       // 28 gradient inactive caption
    {QPalette::Active, QPalette::Highlight},         // 29 menu highlight
    {QPalette::Active, QPalette::Window},            // 30 menu bar
}};

} // namespace

std::span<const NamedColor> ColorBoxEntries()
{
    return kEntries;
}

QColor ColorFromValue(int value)
{
    if (value >= Sys && value <= Sys + 30) {
        const PaletteSlot slot = kSystemColors[value - Sys];
        return QGuiApplication::palette().color(slot.group, slot.role);
    }
    // Any other value is taken by its low 24 bits, as the red, green and blue parts.
    const unsigned v = unsigned(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}
