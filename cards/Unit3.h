#pragma once

#include "app/KForm.h"

class TAdd final : public KForm {
    Q_OBJECT
public:
    explicit TAdd(QWidget* parent);

protected:
    void FormCreate() override;
};

extern TAdd* Add;
