#pragma once

#include <QString>

#include <exception>
#include <functional>

// A failure that ends the current command, window creation step or show step.
// Operations throw it; the handler boundary (guarded) shows it in the standard error box.
class AppError : public std::exception {
public:
    explicit AppError(QString text) : m_text(std::move(text)) {}
    const QString& text() const noexcept { return m_text; }
    const char* what() const noexcept override { return "AppError"; }

private:
    QString m_text;
};

// The error box text: a full stop is added when the last character's code is above that of ".".
QString errorBoxText(const QString& text);

// Shows the standard error box for a failure's text.
void showError(const QString& text);

// The one kind of throw that passes every handler boundary: a stand-in for ending the process
// (tests put one in place of EndProcess) throws a type derived from it, to unwind to its caller.
struct ProcessEndUnwind {};

// Runs one event handler, creation or show step; any failure it raises ends it and is shown, a
// lack of memory and a throw of any other type included. Qt must never see an exception leave an
// event handler.
void guarded(const std::function<void()>& step);

// The file failures every reader and writer reports, with the operating system's reason.
AppError CannotOpenFile(const QString& path, const QString& reason);
AppError CannotCreateFile(const QString& path, const QString& reason);
