#pragma once

class QCoreApplication;

// Installs Qt's own Czech texts (the buttons of message boxes, the file and printer dialogs) into
// the application, whatever the desktop's language, since every text of the program is Czech.
// The platform's error texts that the program quotes (files, pictures) stay in English. Returns
// false when the translation is not installed: the program then runs with Qt's English texts.
bool InstallQtTranslation(QCoreApplication& application);
