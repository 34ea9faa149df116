#include "settings/Unit5.h"

#include "app/WindowColor.h"

TTitle* Title = nullptr;

TTitle::TTitle(QWidget* parent) : KForm(parent, QStringLiteral("Nastavení"), 328, 247)
{
    Title = this;
    RunFormCreate();
}

void TTitle::FormCreate()
{
    SetWindowColorFromSettings(this);
}
