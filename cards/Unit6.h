#pragma once

#include "app/KForm.h"

class Thledat final : public KForm {
    Q_OBJECT
public:
    explicit Thledat(QWidget* parent);

protected:
    void FormCreate() override;
};

extern Thledat* hledat;
