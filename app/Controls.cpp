/*
 * Builds tool buttons and dialog labels at fixed places and copes with a font that runs wider than
 * planned: buttons narrow the font, labels grow. It also names controls and reduces a key press to
 * one character, which KForm hands to its key handler.
 */
#include "app/Controls.h"

#include "app/UiFont.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

QToolButton* MakeToolButton(QWidget* parent, const QString& name, const QString& caption,
                            std::optional<QStyle::StandardPixmap> icon, const QRect& geometry, int pixelSize)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setText(caption);
    if (icon) {
        button->setIcon(parent->style()->standardIcon(*icon));
        button->setIconSize(QSize(16, 16));
    }
    button->setToolButtonStyle(!icon               ? Qt::ToolButtonTextOnly
                               : caption.isEmpty() ? Qt::ToolButtonIconOnly
                                                   : Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = UiFont(pixelSize, true);
    // The desktop's sans-serif runs wider than the designed font: narrow it rather than clip.
    const int room = geometry.width() - (icon ? 16 : 0) - 14;
    const int needed = QFontMetrics(font).horizontalAdvance(caption);
    // With an icon and a width of 100, room is 100 - 16 - 14 = 70: a caption needing 80 gets a
    // stretch of 87, and one needing 140 would get 50 but stops at 70.
    if (!caption.isEmpty() && needed > room)
        font.setStretch(std::max(70, room * 100 / needed));
    button->setFont(font);
    return button;
}

QLabel* MakeDialogLabel(QWidget* parent, const QString& name, const QString& text, int x, int y, int w, int h,
                        int pixelSize, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Some labels show a card's file name, which may look like markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(x, y, w, h);
    label->setFont(UiFont(pixelSize, bold));
    label->setAttribute(Qt::WA_TranslucentBackground);
    // The desktop's font may run wider than the designed one: the text must not be clipped.
    if (label->sizeHint().width() > w)
        label->resize(label->sizeHint().width(), h);
    return label;
}

void NameControls(std::initializer_list<std::pair<QObject*, const char16_t*>> controls)
{
    for (const auto& [control, name] : controls)
        control->setObjectName(QString::fromUtf16(name));
}

QChar KeyPressChar(const QKeyEvent* event)
{
    // Return and the keypad's Enter both give EnterKey, whatever text the event carries.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return EnterKey;
    case Qt::Key_Escape:
        return EscKey;
    default:
        // Keys that type nothing, such as the arrows or Shift, give a null QChar, which
        // KForm::keyPressEvent tests for before it calls its handler.
        return event->text().isEmpty() ? QChar() : event->text().at(0);
    }
}
