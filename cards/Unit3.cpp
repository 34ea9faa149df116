#include "cards/Unit3.h"

#include "app/WindowColor.h"

TAdd* Add = nullptr;

TAdd::TAdd(QWidget* parent) : KForm(parent, QStringLiteral("Nový soubor"), 253, 79) {
    Add = this;
    RunFormCreate();
}

void TAdd::FormCreate() {
    SetWindowColorFromSettings(this);
}
