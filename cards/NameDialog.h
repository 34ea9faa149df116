#pragma once

#include "app/KForm.h"

#include <QRect>
#include <QStyle>

class CardDesk;
class QLabel;
class QLineEdit;
class QToolButton;

// The common ground of the new-card and find-card windows: a label, a one-line edit for a card's
// name, a button that acts on it and one that closes the window. Enter acts, Esc closes.
class NameDialog : public KForm {
    Q_OBJECT
public:
    struct Layout {
        QString caption;
        int width;
        int height;
        QString label;
        int labelWidth;
        QRect cancel;
        QString action;
        QStyle::StandardPixmap actionIcon;
        QRect actionGeometry;
    };

    void SpeedButton2Click();
    void SpeedButton3Click();
    void Edit1KeyPress(QChar key);
    void FormKeyPress(QChar key) override;

protected:
    NameDialog(QWidget* parent, CardDesk& desk, const Layout& layout);

    // Its own and its two windows' only; from outside they are found by object name.
    QLabel* Label7 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* SpeedButton2 = nullptr; // the action
    QToolButton* SpeedButton3 = nullptr; // "Zrušit"

    // What "SpeedButton2" and Enter do.
    virtual void Act() = 0;

    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    CardDesk& m_desk;
};
