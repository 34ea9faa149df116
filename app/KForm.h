#pragma once

#include <QChar>
#include <QDialog>

#include <functional>

// The common ground of the program's small windows: a fixed client size, a fixed dialog border
// without title-bar buttons, and show and creation steps run through the failure boundary.
class KForm : public QDialog {
    Q_OBJECT
public:
    explicit KForm(QWidget* parent, const QString& caption, int clientWidth, int clientHeight);

    // Centred over the main window as a dialog is, but never off the screen.
    void setVisible(bool visible) override;

    // Shows the window modelessly, or brings it to the front when it is already shown.
    void ShowModeless();
    // Shows the window modally; returns when it is hidden again.
    void ShowModal();

    // Tests see which window would be shown modally instead of running its loop.
    static void setModalHook(std::function<void(KForm*)> hook);

protected:
    virtual void FormCreate() {}
    virtual void FormShow() {}
    // The window's key-press handler: the character a key press typed to the window itself
    // (EnterKey, EscKey or another), run through the failure boundary.
    virtual void FormKeyPress(QChar /*key*/) {}
    // Subclasses call this at the end of their constructor.
    void RunFormCreate();

    void showEvent(QShowEvent* event) override;
    // Runs FormKeyPress; Enter and Esc belong to it, not to QDialog.
    void keyPressEvent(QKeyEvent* event) override;
};
