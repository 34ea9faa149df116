#pragma once

#include "app/AppError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The whole file; empty when it cannot be read.
QByteArray readAll(const QString& path);

// Writes the file whole, making the folders it lies in; a failure fails the running test.
void writeAll(const QString& path, const QByteArray& bytes);

// Every name in the folder, hidden ones too, by name.
QStringList entriesOf(const QString& folder);

// The text of the failure the call raises; empty when it succeeds.
template <typename F> QString failureOf(F&& call)
{
    try {
        call();
    } catch (const AppError& e) {
        return e.text();
    }
    return {};
}
