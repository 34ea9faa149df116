#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Placement.h"
#include "app/QtDialogs.h"
#include "app/QtTranslation.h"
#include "app/ScrollFit.h"
#include "app/Version.h"
#include "editor/Recovery.h"
#include "editor/Unit1.h"
#include "main/Windows.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

int Print(const char* text)
{
    return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

// "--version" and "--help" answer on the terminal before anything needs a display; every other start goes
// on as always. Returns the exit code, or -1 to start the program.
int AnswerOnTerminal(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return Print("Pernivak Kartotéka " KT_VERSION "\n");
        if (std::strcmp(argv[i], "--help") == 0)
            return Print("Použití: kartoteka [--help | --version]\n"
                         "Pernivak Kartotéka " KT_VERSION ": karty s tabulkou, poznámkami a obrázkem.\n"
                         "Bez přepínačů otevře své okno; karty ukládá do složky FILES vedle programu.\n");
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const int code = AnswerOnTerminal(argc, argv); code >= 0)
        return code;
    QApplication application(argc, argv);
    InstallQtTranslation(application);
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(QString::fromUtf16(AppTitle));
    // Ties the windows to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KT_APP_ID));
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icon/%1.png").arg(size));
    QApplication::setWindowIcon(icon);

    QtDialogs realDialogs;
    setDialogs(&realDialogs);
    ResetAppState(QCoreApplication::applicationDirPath());

    CreateWindows();
    // Placed in the middle of the desktop when first shown, and made to fit a small screen.
    FitToScreen(Form1);
    PlaceOnScreen(Form1);
    Form1->show();
    // Once the main window shows: the unsaved changes a crashed run left behind.
    QTimer::singleShot(0, Form1, [] { guarded([] { Recovery->RecoverAtStart(); }); });
    QApplication::exec();
    // The loop never ends without the exit routine, which ends the process itself.
    return 0;
}
