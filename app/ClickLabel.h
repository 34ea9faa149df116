#pragma once

#include <QLabel>

// A label that reports a click: the links and the picture view.
class ClickLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // Blue, underlined, with a hand cursor.
    void MakeLink(int pixelSize);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
