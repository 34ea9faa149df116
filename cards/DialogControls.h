#pragma once

#include <QChar>
#include <QStyle>

class QKeyEvent;
class QLabel;
class QToolButton;
class QWidget;

// A flat button with a picture beside its caption that never takes the keyboard focus.
QToolButton* MakeDialogButton(QWidget* parent, const QString& caption, QStyle::StandardPixmap icon, int x, int y, int w,
                              int h, int pixelSize);

// A transparent label at a place, in the dialog's font at a pixel size.
QLabel* MakeDialogLabel(QWidget* parent, const QString& text, int x, int y, int w, int h, int pixelSize,
                        bool bold = false);

// The character a key press delivers to a key-press handler: 13 for Enter, 27 for Esc, otherwise
// the first character the key types (or none).
QChar KeyPressChar(const QKeyEvent* event);

// The file-name part of a path: the text after its last "\", "/" or ":".
QString FileNamePart(const QString& path);
