#include "app/AppError.h"

#include "app/Dialogs.h"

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

void guarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (const AppError& e) {
        showError(e.text());
    } catch (const std::exception& e) {
        showError(QString::fromLocal8Bit(e.what()));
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
