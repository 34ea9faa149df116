#pragma once

#include <QLabel>

// A label that reports a click: the links and the picture view.
class ClickLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // Blue, underlined, with a hand cursor; it takes the focus by Tab and is pressed by Enter or
    // Space, and screen readers meet it as a link.
    void MakeLink(int pixelSize);
    bool IsLink() const { return m_link; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_link = false;
};
