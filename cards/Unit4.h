#pragma once

#include "app/KForm.h"

class TVymazat final : public KForm {
    Q_OBJECT
public:
    explicit TVymazat(QWidget* parent);

protected:
    void FormCreate() override;
};

extern TVymazat* Vymazat;
