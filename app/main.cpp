#include "app/AppError.h"
#include "app/AppState.h"
#include "app/QtDialogs.h"
#include "app/Windows.h"
#include "editor/Recovery.h"
#include "editor/Unit1.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(QString::fromUtf16(AppTitle));

    QtDialogs realDialogs;
    setDialogs(&realDialogs);
    ResetAppState(QCoreApplication::applicationDirPath());

    CreateWindows();
    // Placed in the middle of the desktop when first shown.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        Form1->move(screen->availableGeometry().center() - Form1->rect().center());
    Form1->show();
    // Once the main window shows: the unsaved changes a crashed run left behind.
    QTimer::singleShot(0, Form1, [] { guarded([] { Recovery->RecoverAtStart(); }); });
    QApplication::exec();
    // The loop never ends without the exit routine, which ends the process itself.
    return 0;
}
