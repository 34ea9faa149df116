#include "print/Unit7.h"

#include "app/WindowColor.h"

TPrintForm* PrintForm = nullptr;

TPrintForm::TPrintForm(QWidget* parent) : KForm(parent, QStringLiteral("Tisk"), 416, 254)
{
    PrintForm = this;
    RunFormCreate();
}

void TPrintForm::FormCreate()
{
    SetWindowColorFromSettings(this);
}
