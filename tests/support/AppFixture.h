#pragma once

#include "app/AppError.h"
#include "tests/support/ScriptedDialogs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Thrown by the test's stand-in for ending the process.
struct ProcessEnded : ProcessEndUnwind {};

// A program folder of its own for one test: a temporary folder with the shipped config.txt and
// nselect.bmp, the application state reset to it, scripted dialogs, and the process end replaced
// by a ProcessEnded throw.
class AppFixture {
public:
    explicit AppFixture(bool withConfig = true);
    ~AppFixture();

    // Creates the seven windows; returns false when the start-up ended the process.
    bool start();
    void stop();

    QString dir() const; // the program folder, ending with "/"
    QString path(const QString& name) const { return dir() + name; }
    void writeFile(const QString& name, const QByteArray& bytes) const;
    QByteArray readFile(const QString& name) const;

    ScriptedDialogs dialogs;
    int processEnds = 0;
    // The windows that were asked to show modally, in order (they are not run).
    QList<class KForm*> modalShown;

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_cache;
    bool m_started = false;
};

// The shipped config.txt's bytes.
QByteArray ShippedConfig();
