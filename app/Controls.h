#pragma once

#include <QChar>
#include <QStyle>

#include <initializer_list>
#include <optional>
#include <utility>

class QKeyEvent;
class QObject;
class QLabel;
class QRect;
class QToolButton;
class QWidget;

// The character a key press delivers to a key-press handler.
inline constexpr QChar EnterKey = QChar(13);
inline constexpr QChar EscKey = QChar(27);

// A flat button that never takes the keyboard focus, with a picture beside its caption (or only the
// picture when the caption is empty, or only the caption when there is no picture), in the bold
// dialog font at a pixel size. The name is the control's own, as object name.
QToolButton* MakeToolButton(QWidget* parent, const QString& name, const QString& caption,
                            std::optional<QStyle::StandardPixmap> icon, const QRect& geometry, int pixelSize);

// A transparent plain-text label at a place, in the dialog's font at a pixel size.
QLabel* MakeDialogLabel(QWidget* parent, const QString& name, const QString& text, int x, int y, int w, int h,
                        int pixelSize, bool bold = false);

// Gives each window and control its own name as object name, so that it can be found by that name.
void NameControls(std::initializer_list<std::pair<QObject*, const char16_t*>> controls);

// The character a key press delivers to a key-press handler: EnterKey for Enter, EscKey for Esc,
// otherwise the first character the key types (or none).
QChar KeyPressChar(const QKeyEvent* event);
