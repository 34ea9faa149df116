#include "editor/Unit2.h"

#include "app/WindowColor.h"

Tabout* about = nullptr;

Tabout::Tabout(QWidget* parent) : KForm(parent, QStringLiteral("O Kartotéce"), 273, 236)
{
    about = this;
    RunFormCreate();
}

void Tabout::FormCreate()
{
    SetWindowColorFromSettings(this);
}
