#pragma once

#include <QString>

#include <memory>

class ArchiveWriter;

inline constexpr char16_t AppTitle[] = u"Pernivak Kartotéka";
// The product's web address: every link, message and footer uses this one text.
inline constexpr char16_t WebAddress[] = u"https://kartoteka.pernivak.cz";

// The process-wide values all windows share.
struct AppState {
    bool Modified = false;
    bool AutoSave = false;
    QString CardPath;
    QString CardName;
    QString TempDir;
    QString ScratchPath;
    QString Caption1;
    QString Caption2;
    QString ColorText;
    QString PrintBody;
    QString PrintHeading;
    std::shared_ptr<ArchiveWriter> CardWriter;
    // The printer the program selected last (empty before the first selection), and whether a job
    // is being handed to a printer just now.
    QString SelectedPrinter;
    bool Printing = false;

    // The program's folder as the system writes it, ending with its separator ("C:\Kartoteka\" on
    // Windows); every file of the program lies there, its name appended with "/" between folders.
    QString ProgramDir;
};

AppState& App();

// A fresh state for the given program folder, in either form of separator (one is appended when
// missing).
void ResetAppState(const QString& programDir);
