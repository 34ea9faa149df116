#pragma once

#include <QFont>

// The desktop's sans-serif font at a pixel size, for the designed "MS Sans Serif" and "System".
QFont UiFont(int pixelSize, bool bold = false);
