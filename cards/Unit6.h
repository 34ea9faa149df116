#pragma once

#include "cards/NameDialog.h"

// The find-card window, shown modally: it selects a card of the list by its whole name.
// "SpeedButton2" is "Hledat".
class Thledat final : public NameDialog {
    Q_OBJECT
public:
    Thledat(QWidget* parent, CardDesk& desk);

    // Selects the card named in Edit1 in the card list, or clears the selection.
    void FindCard();

protected:
    void FormCreate() override;
    void Act() override { FindCard(); }
};

extern Thledat* hledat;
