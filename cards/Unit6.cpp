#include "cards/Unit6.h"

#include "app/WindowColor.h"

Thledat* hledat = nullptr;

Thledat::Thledat(QWidget* parent) : KForm(parent, QStringLiteral("Najít soubor"), 255, 76) {
    hledat = this;
    RunFormCreate();
}

void Thledat::FormCreate() {
    SetWindowColorFromSettings(this);
}
