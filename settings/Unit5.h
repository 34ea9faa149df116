#pragma once

#include "app/KForm.h"

class TTitle final : public KForm {
    Q_OBJECT
public:
    explicit TTitle(QWidget* parent);

protected:
    void FormCreate() override;
};

extern TTitle* Title;
