#include "cards/Unit4.h"

#include "app/WindowColor.h"

TVymazat* Vymazat = nullptr;

TVymazat::TVymazat(QWidget* parent) : KForm(parent, QStringLiteral("Odsttranit ?"), 189, 123) {
    Vymazat = this;
    RunFormCreate();
}

void TVymazat::FormCreate() {
    SetWindowColorFromSettings(this);
}
