#pragma once

#include "app/Dialogs.h"

class QFileDialog;

// The real windows behind Dialogs.
class QtDialogs final : public Dialogs {
private:
    void showMessage(const QString& text) override;
    void showError(const QString& text) override;
    bool showQuestion(const QString& text) override;
    RecoveryAnswer showRecoveryQuestion(const QString& text) override;
    QString showOpenFile(QWidget* parent, const QString& filter) override;
    QString showSaveFile(QWidget* parent, const QString& filter, const QString& suffix) override;
    bool showPrintSetup(QWidget* parent, QPrinter& printer) override;
    ConflictAnswer showConflict(const QString& text) override;
};

// The open-file dialog with a filter of choices separated by ";;", each shown by its name only.
void SetUpOpenFileDialog(QFileDialog& dialog, const QString& filter);
