#pragma once

#include "cards/NameDialog.h"

// The new-card window, shown modelessly: "SpeedButton2" is "Přidat".
class TAdd final : public NameDialog {
    Q_OBJECT
public:
    TAdd(QWidget* parent, CardDesk& desk);

    // Creates the card named in Edit1 and makes it the card being edited.
    void CreateCard();

protected:
    void FormCreate() override;
    void Act() override { CreateCard(); }
};

extern TAdd* Add;
