#include "cards/DialogControls.h"

#include "app/UiFont.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

QToolButton* MakeDialogButton(QWidget* parent, const QString& caption, QStyle::StandardPixmap icon, int x, int y, int w,
                              int h, int pixelSize)
{
    auto* button = new QToolButton(parent);
    button->setGeometry(x, y, w, h);
    button->setText(caption);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = UiFont(pixelSize, true);
    // The desktop's sans-serif runs wider than the designed font: narrow it rather than clip.
    const int room = w - 16 - 14;
    const int needed = QFontMetrics(font).horizontalAdvance(caption);
    if (needed > room)
        font.setStretch(std::max(70, room * 100 / needed));
    button->setFont(font);
    return button;
}

QLabel* MakeDialogLabel(QWidget* parent, const QString& text, int x, int y, int w, int h, int pixelSize, bool bold)
{
    auto* label = new QLabel(text, parent);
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

QChar KeyPressChar(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(13);
    case Qt::Key_Escape:
        return QChar(27);
    default:
        return event->text().isEmpty() ? QChar() : event->text().at(0);
    }
}

QString FileNamePart(const QString& path)
{
    const qsizetype cut = std::max({path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'), path.lastIndexOf(u':')});
    return path.mid(cut + 1);
}
