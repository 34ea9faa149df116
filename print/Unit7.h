#pragma once

#include "app/KForm.h"

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QToolButton;

// The print window: a printer list, the heading and footer boxes, a preview of the text to print,
// and the buttons that print it or close the window. Shown modeless; printing leaves it open.
class TPrintForm final : public KForm {
    Q_OBJECT
public:
    // The read-only view that shows the text to print, made by whoever creates the window, and
    // how a text with "\n" line breaks is put into it.
    struct Preview {
        std::function<QPlainTextEdit*(QWidget* parent)> make;
        std::function<void(QPlainTextEdit* view, const QString& text)> setText;
    };

    TPrintForm(QWidget* parent, Preview preview);

    void CheckBox1Click();
    void CheckBox2Click();
    void SpeedButton1Click(); // "Tisk"
    void SpeedButton2Click(); // "Zrušit"

    // The title line above the printer list: what is to be printed.
    void SetTitle(const QString& text);

protected:
    void FormCreate() override;
    void FormShow() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Enter prints, Esc closes; true when the key was one of them.
    using KForm::FormKeyPress;
    bool FormKeyPress(int key);
    QString ComposedText() const;
    void Recompose();
    void showPreview(const QString& text);

    QLabel* Label1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr; // heading
    QCheckBox* CheckBox2 = nullptr; // footer line
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    Preview m_preview;

    QFrame* m_topRule = nullptr;
    QFrame* m_sideRule = nullptr;
};

extern TPrintForm* PrintForm;
