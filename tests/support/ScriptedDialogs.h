#pragma once

#include "app/Dialogs.h"

#include <QQueue>
#include <QStringList>

// Stands in for every window that the user only answers. It records each text shown, as
// "message: …", "error: …", "question: …", "open: …" or "printSetup", and returns the answers
// the test queued. A window that no answer was queued for is recorded in unexpected().
class ScriptedDialogs final : public Dialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void message(const QString& text) override;
    void error(const QString& text) override;
    bool question(const QString& text) override;
    QString openFile(QWidget* parent, const QString& filter) override;
    bool printSetup(QWidget* parent, QPrinter& printer) override;

    void queueQuestion(bool yes) { m_questions.enqueue(yes); }
    void queueOpenFile(const QString& path) { m_files.enqueue(path); }
    void queuePrintSetup(bool accept) { m_printSetups.enqueue(accept); }

    // What was shown since the last call, in order; clears the record.
    QStringList take();
    const QStringList& shown() const { return m_shown; }
    const QStringList& unexpected() const { return m_unexpected; }
    // True when every queued answer was used.
    bool allAnswersUsed() const { return m_questions.isEmpty() && m_files.isEmpty() && m_printSetups.isEmpty(); }

    QString lastOpenFilter;

private:
    QStringList m_shown;
    QStringList m_unexpected;
    QQueue<bool> m_questions;
    QQueue<QString> m_files;
    QQueue<bool> m_printSetups;
};
