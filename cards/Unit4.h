#pragma once

#include "app/KForm.h"

class CardDesk;
class QLabel;
class QToolButton;

// The delete-card confirmation, shown modally; it acts on the current card's file.
class TVymazat final : public KForm {
    Q_OBJECT
public:
    TVymazat(QWidget* parent, CardDesk& desk);

    // Deletes the current card's file (into the trash where there is one) and closes the card.
    void DeleteCard();

    void SpeedButton3Click();
    void SpeedButton1Click();
    // Enter deletes, Esc closes the window.
    void FormKeyPress(QChar key) override;

protected:
    void FormCreate() override;
    void FormShow() override;

private:
    QLabel* Label7 = nullptr;
    QLabel* Label1 = nullptr;
    QToolButton* SpeedButton3 = nullptr; // "Ano"
    QToolButton* SpeedButton1 = nullptr; // "Ne"

    CardDesk& m_desk;
};

extern TVymazat* Vymazat;
