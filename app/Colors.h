#pragma once

#include <QColor>
#include <QString>

#include <span>

struct NamedColor {
    const char16_t* name;
    int value;
};

// The 50 colours the settings offer, in the colour box's order.
std::span<const NamedColor> ColorBoxEntries();

// The colour a colour value stands for: 0 to 16777215 is blue * 65536 + green * 256 + red,
// -16777216 + i is the desktop's system colour number i (from the application palette).
QColor ColorFromValue(int value);

inline constexpr int MoneyGreen = 12639424;
