#pragma once

#include "app/KForm.h"

class TPrintForm final : public KForm {
    Q_OBJECT
public:
    explicit TPrintForm(QWidget* parent);

protected:
    void FormCreate() override;
};

extern TPrintForm* PrintForm;
