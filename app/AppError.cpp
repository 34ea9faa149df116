#include "app/AppError.h"

#include "app/Dialogs.h"

#include <new>

QString errorBoxText(const QString& text)
{
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

void showError(const QString& text)
{
    dialogs().error(errorBoxText(text));
}

namespace {

// Showing the box must not throw in turn: when the text cannot even be put together, a fixed
// text that needs no memory of its own is shown instead, and if that fails too, nothing.
void showErrorSafely(const QString& text) noexcept
{
    try {
        showError(text);
        return;
    } catch (...) {
    }
    try {
        dialogs().error(QStringLiteral("Out of memory."));
    } catch (...) {
    }
}

} // namespace

void guarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (const ProcessEndUnwind&) {
        throw;
    } catch (const AppError& e) {
        showErrorSafely(e.text());
    } catch (const std::bad_alloc&) {
        showErrorSafely(QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        showErrorSafely(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showErrorSafely(QStringLiteral("Unexpected error"));
    }
}

AppError CannotOpenFile(const QString& path, const QString& reason)
{
    return AppError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

AppError CannotCreateFile(const QString& path, const QString& reason)
{
    return AppError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
}
