#pragma once

#include "app/KForm.h"

class ClickLabel;
class QLabel;
class QPlainTextEdit;
class QToolButton;

// The About window.
class Tabout final : public KForm {
    Q_OBJECT
public:
    explicit Tabout(QWidget* parent);

    void SpeedButton1Click();
    void Label3Click();
    // Enter or Esc in the window or its memo closes it.
    void FormKeyPress(QChar key) override;

protected:
    void FormCreate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* Label1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    ClickLabel* Label3 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
};

extern Tabout* about;
