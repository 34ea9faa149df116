#pragma once

#include "app/Dialogs.h"

#include <QQueue>
#include <QStringList>

#include <functional>

// Stands in for every window that the user only answers. It records each text shown, as
// "message: …", "error: …", "question: …", "open: …", "printSetup" or "conflict: …", and returns the answers
// the test queued. Every window needs an answer queued before it comes, the message window and
// the error box too (their answer is OK): a window that nobody queued an answer for fails the
// running test at once, naming the window, and is recorded in unexpected(). The program then
// goes on as if the user had pressed No, Cancel or OK (Esc for the recovery question).
//
// Constructing one installs it; destroying it uninstalls it only when it is the one installed,
// and then puts back the one installed before it that still lives.
class ScriptedDialogs final : public Dialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void showMessage(const QString& text) override;
    void showError(const QString& text) override;
    bool showQuestion(const QString& text) override;
    // Recorded as "question: …" as well, answered from a queue of its own.
    RecoveryAnswer showRecoveryQuestion(const QString& text) override;
    QString showOpenFile(QWidget* parent, const QString& filter) override;
    bool showPrintSetup(QWidget* parent, QPrinter& printer) override;
    ConflictAnswer showConflict(const QString& text) override;

    // For a step whose number of windows the test leaves open.
    static constexpr int AnyNumber = 1 << 30;
    void expectMessage(int count = 1) { m_messages += count; }
    void expectError(int count = 1) { m_errors += count; }
    void queueQuestion(bool yes) { m_questions.enqueue(yes); }
    // What happens while the next question is open (another copy of the program at work, say),
    // before it is answered.
    void whileNextQuestion(std::function<void()> meanwhile) { m_whileQuestion = std::move(meanwhile); }
    void queueRecoveryQuestion(RecoveryAnswer answer) { m_recoveryAnswers.enqueue(answer); }
    void queueOpenFile(const QString& path) { m_files.enqueue(path); }
    void queuePrintSetup(bool accept) { m_printSetups.enqueue(accept); }
    void queueConflict(ConflictAnswer answer) { m_conflicts.enqueue(answer); }
    // Lets come each message window and error box of a list as shown() records it: for a test
    // whose table says which windows a step shows. Other windows in the list are left alone.
    void expectShown(const QStringList& shown);

    // What was shown since the last call, in order; clears the record.
    QStringList take();
    const QStringList& shown() const { return m_shown; }
    const QStringList& unexpected() const { return m_unexpected; }
    // True when every queued answer was used.
    bool allAnswersUsed() const
    {
        return m_messages == 0 && m_errors == 0 && m_questions.isEmpty() && m_recoveryAnswers.isEmpty() &&
               m_files.isEmpty() && m_printSetups.isEmpty() && m_conflicts.isEmpty();
    }

    QString lastOpenFilter;

private:
    // Records a window that came without an answer and fails the running test.
    void unexpectedWindow(const QString& window);

    QStringList m_shown;
    QStringList m_unexpected;
    int m_messages = 0;
    int m_errors = 0;
    QQueue<bool> m_questions;
    std::function<void()> m_whileQuestion;
    QQueue<RecoveryAnswer> m_recoveryAnswers;
    QQueue<QString> m_files;
    QQueue<bool> m_printSetups;
    QQueue<ConflictAnswer> m_conflicts;
};
