#pragma once

#include "app/KForm.h"

class QLabel;
class QLineEdit;
class QToolButton;

// The new-card window, shown modelessly.
class TAdd final : public KForm {
    Q_OBJECT
public:
    explicit TAdd(QWidget* parent);

    // Creates the card named in Edit1 and makes it the card being edited.
    void CreateCard();

    void SpeedButton2Click();
    void SpeedButton3Click();
    // Enter creates the card, Esc closes the window.
    void Edit1KeyPress(QChar key);
    void FormKeyPress(QChar key);

    QLabel* Label7 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* SpeedButton2 = nullptr; // "Přidat"
    QToolButton* SpeedButton3 = nullptr; // "Zrušit"

protected:
    void FormCreate() override;
    void FormShow() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TAdd* Add;
