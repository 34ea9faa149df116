/*
 * Turns a left-button release inside the label into the clicked signal, and styles labels as
 * links.
 */
#include "app/ClickLabel.h"

#include "app/UiFont.h"

#include <QMouseEvent>

void ClickLabel::MakeLink(int pixelSize)
{
    QFont font = UiFont(pixelSize);
    font.setUnderline(true);
    setFont(font);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    setPalette(p);
    setCursor(Qt::PointingHandCursor);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Dragging off the label before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}
