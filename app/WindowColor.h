#pragma once

#include <functional>

class QWidget;

// Sets a window's (or panel's) background colour from a colour value.
void SetWindowColor(QWidget* widget, int value);

// Sets a window's background colour from ColorText; throws the conversion failure.
void SetWindowColorFromSettings(QWidget* widget);

// Sets the background colour of every window that follows the settings' colour. Which windows
// those are is the composition's business: it hands in how to recolour them when it creates them
// (nothing happens before that, or after it hands in an empty function).
void RecolourWindows(int color);
void SetWindowRecolouring(std::function<void(int)> recolour);
