#include "tests/support/ScriptedDialogs.h"

ScriptedDialogs::ScriptedDialogs()
{
    setDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    setDialogs(nullptr);
}

void ScriptedDialogs::message(const QString& text)
{
    m_shown.append(QStringLiteral("message: ") + text);
}

void ScriptedDialogs::error(const QString& text)
{
    m_shown.append(QStringLiteral("error: ") + text);
}

bool ScriptedDialogs::question(const QString& text)
{
    m_shown.append(QStringLiteral("question: ") + text);
    if (m_questions.isEmpty()) {
        m_unexpected.append(QStringLiteral("question: ") + text);
        return false;
    }
    return m_questions.dequeue();
}

QString ScriptedDialogs::openFile(QWidget*, const QString& filter)
{
    lastOpenFilter = filter;
    m_shown.append(QStringLiteral("open: ") + filter);
    if (m_files.isEmpty()) {
        m_unexpected.append(QStringLiteral("open: ") + filter);
        return QString();
    }
    return m_files.dequeue();
}

bool ScriptedDialogs::printSetup(QWidget*, QPrinter&)
{
    m_shown.append(QStringLiteral("printSetup"));
    if (m_printSetups.isEmpty()) {
        m_unexpected.append(QStringLiteral("printSetup"));
        return false;
    }
    return m_printSetups.dequeue();
}

QStringList ScriptedDialogs::take()
{
    QStringList out = m_shown;
    m_shown.clear();
    return out;
}
