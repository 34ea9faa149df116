/*
 * Answers the program's dialogs from queues that a test fills beforehand. Each show function first
 * adds its window to the record, then uses up one queued answer; with none queued, it reports the
 * window through unexpectedWindow and goes on with a default. Message and error boxes have a
 * single possible answer, so a counter does the work of a queue there. The file-wide list of
 * living objects settles which of them receives the program's dialogs.
 */
#include "tests/support/ScriptedDialogs.h"

#include <utility>

#include <QList>
#include <QTest>

namespace {

// Every stand-in alive, oldest first, and the one installed. A fixture that outlives its test
// (its cleanup did not run to the end) must not take away the stand-in of the next test.
QList<ScriptedDialogs*> g_alive;
ScriptedDialogs* g_installed = nullptr;

} // namespace

ScriptedDialogs::ScriptedDialogs()
{
    g_alive.append(this);
    g_installed = this;
    setDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    g_alive.removeOne(this);
    // With A constructed before B, destroying A leaves B installed; destroying B afterwards finds
    // the list empty and installs null.
    if (g_installed != this)
        return;
    g_installed = g_alive.isEmpty() ? nullptr : g_alive.last();
    setDialogs(g_installed);
}

void ScriptedDialogs::unexpectedWindow(const QString& window)
{
    m_unexpected.append(window);
    // Outside a test function (a child process of a test, say) the record is all there is.
    if (QTest::currentTestFunction()) {
        const QByteArray text = (QStringLiteral("A window came that no answer was queued for: ") + window).toUtf8();
        QTest::qFail(text.constData(), __FILE__, __LINE__);
    }
}

void ScriptedDialogs::expectShown(const QStringList& shown)
{
    // Only the prefix is compared, not the text after it: "message: a", "question: b" and "error:
    // c" add one to each counter, and the question still needs its answer queued.
    for (const QString& window : shown) {
        if (window.startsWith(QStringLiteral("message: ")))
            expectMessage();
        else if (window.startsWith(QStringLiteral("error: ")))
            expectError();
    }
}

void ScriptedDialogs::showMessage(const QString& text)
{
    const QString window = QStringLiteral("message: ") + text;
    m_shown.append(window);
    // The counter must stop at zero: at -1 the next window without an answer would no longer be
    // noticed.
    if (m_messages == 0)
        unexpectedWindow(window);
    else
        --m_messages;
}

void ScriptedDialogs::showError(const QString& text)
{
    const QString window = QStringLiteral("error: ") + text;
    m_shown.append(window);
    if (m_errors == 0)
        unexpectedWindow(window);
    else
        --m_errors;
}

bool ScriptedDialogs::showQuestion(const QString& text)
{
    const QString window = QStringLiteral("question: ") + text;
    m_shown.append(window);
    // The callback is moved out before it runs, so it serves one question and may set the callback
    // for the next. It runs before the queue is examined, so it can still queue the answer to this
    // very question.
    if (const std::function<void()> meanwhile = std::exchange(m_whileQuestion, {}))
        meanwhile();
    if (m_questions.isEmpty()) {
        unexpectedWindow(window);
        return false;
    }
    return m_questions.dequeue();
}

RecoveryAnswer ScriptedDialogs::showRecoveryQuestion(const QString& text)
{
    const QString window = QStringLiteral("question: ") + text;
    m_shown.append(window);
    if (m_recoveryAnswers.isEmpty()) {
        unexpectedWindow(window);
        return RecoveryAnswer::Later;
    }
    return m_recoveryAnswers.dequeue();
}

QString ScriptedDialogs::showOpenFile(QWidget*, const QString& filter)
{
    // Set before the queue is examined, so the filter can be read even when no file was queued.
    lastOpenFilter = filter;
    const QString window = QStringLiteral("open: ") + filter;
    m_shown.append(window);
    if (m_files.isEmpty()) {
        unexpectedWindow(window);
        return QString();
    }
    return m_files.dequeue();
}

bool ScriptedDialogs::showPrintSetup(QWidget*, QPrinter&)
{
    const QString window = QStringLiteral("printSetup");
    m_shown.append(window);
    if (m_printSetups.isEmpty()) {
        unexpectedWindow(window);
        return false;
    }
    return m_printSetups.dequeue();
}

ConflictAnswer ScriptedDialogs::showConflict(const QString& text)
{
    const QString window = QStringLiteral("conflict: ") + text;
    m_shown.append(window);
    if (m_conflicts.isEmpty()) {
        unexpectedWindow(window);
        return ConflictAnswer::Cancel;
    }
    return m_conflicts.dequeue();
}

QStringList ScriptedDialogs::take()
{
    QStringList out = m_shown;
    m_shown.clear();
    return out;
}
