#pragma once

#include "app/Dialogs.h"

class QFileDialog;

// The real windows behind Dialogs.
class QtDialogs final : public Dialogs {
public:
    void message(const QString& text) override;
    void error(const QString& text) override;
    bool question(const QString& text) override;
    RecoveryAnswer recoveryQuestion(const QString& text) override;
    QString openFile(QWidget* parent, const QString& filter) override;
    QString saveFile(QWidget* parent, const QString& filter, const QString& suffix) override;
    bool printSetup(QWidget* parent, QPrinter& printer) override;
    ConflictAnswer conflict(const QString& text) override;
};

// The open-file dialog with a filter of choices separated by ";;", each shown by its name only.
void SetUpOpenFileDialog(QFileDialog& dialog, const QString& filter);
