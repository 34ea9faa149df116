#pragma once

class QWidget;

// Sets a window's (or panel's) background colour from a colour value.
void SetWindowColor(QWidget* widget, int value);

// Sets a window's background colour from ColorText; throws the conversion failure.
void SetWindowColorFromSettings(QWidget* widget);
