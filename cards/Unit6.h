#pragma once

#include "app/KForm.h"

class QLabel;
class QLineEdit;
class QToolButton;

// The find-card window, shown modally: it selects a card of the list by its whole name.
class Thledat final : public KForm {
    Q_OBJECT
public:
    explicit Thledat(QWidget* parent);

    // Selects the card named in Edit1 in the card list, or clears the selection.
    void FindCard();

    void SpeedButton2Click();
    void SpeedButton3Click();
    // Enter finds, Esc closes the window.
    void Edit1KeyPress(QChar key);
    void FormKeyPress(QChar key);

    QLabel* Label7 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* SpeedButton2 = nullptr; // "Hledat"
    QToolButton* SpeedButton3 = nullptr; // "Zrušit"

protected:
    void FormCreate() override;
    void FormShow() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern Thledat* hledat;
