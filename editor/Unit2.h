#pragma once

#include "app/KForm.h"

class Tabout final : public KForm {
    Q_OBJECT
public:
    explicit Tabout(QWidget* parent);

protected:
    void FormCreate() override;
};

extern Tabout* about;
