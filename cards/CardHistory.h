#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// Earlier states of every card and the deleted cards, kept in HISTORY/ beside FILES/: one folder
// per card, named by its card file's name ("Alena.krt/"), holding whole card files. README.md
// gives the naming and the rules. Everything here reads no App() state and may run on any thread.

inline constexpr char16_t HistoryFolderName[] = u"HISTORY/";
inline constexpr char16_t VersionSuffix[] = u".krt";
inline constexpr char16_t VersionInfoSuffix[] = u".info";
// Ordinary saves of the open card keep at most one version in this time.
inline constexpr qint64 VersionIntervalSecs = 10 * 60;

// Whether a replacement of a card file keeps the file it replaces.
enum class VersionRule {
    None,
    Always,
    // An ordinary save of the open card: only when the newest version is older than the interval.
    Thinned,
};

// HISTORY/ of the program folder that holds the card's folder; ends with "/".
QString HistoryFolderOf(const QString& cardPath);
// The card's own folder in it, named by the card file's name; ends with "/".
QString CardHistoryFolder(const QString& cardPath);

// A version's file name for the time it stopped being current (UTC), this computer and process.
QString VersionFileName(const QDateTime& whenUtc, bool deleted);

struct VersionInfo {
    QString path;   // the version's card file
    QDateTime when; // UTC
    QString host;   // the computer's tag, as HostTag() gives it
    bool deleted = false;
    bool described = false; // its info file was there and read
    bool damaged = false;   // the version could not be read as a card
    QByteArray digest;
    // What the next newer state changed against this one.
    int rowsAdded = 0;
    int rowsRemoved = 0;
    int rowsChanged = 0;
    bool notesChanged = false;
    bool pictureChanged = false;
    qint64 size = 0;
};

// Reads the name of a version file; false when it is none.
bool ParseVersionName(const QString& fileName, VersionInfo* info);
// A version's info file: its digest (or that it is damaged) and its summary, and back. What cannot
// be read in a text is left as it was in the info.
QByteArray FormatVersionInfo(const VersionInfo& info);
void ParseVersionInfo(const QByteArray& text, VersionInfo* info);

// The versions in a card's history folder, newest first, with what their info files say. Nothing
// is unpacked.
QList<VersionInfo> ListVersions(const QString& cardHistoryFolder);

// The version a replacement of the card file at that path makes now, by the rule: its path, or an
// empty text when none is due (no file there, the rule's interval not over). The card's folder is
// made here; when it cannot be, *failure gets the system's reason.
QString PlanVersion(const QString& cardPath, VersionRule rule, const QDateTime& nowUtc, QString* failure);

// After the version was made: its digest and summary are written beside it off the caller's
// thread, and the history is pruned.
void VersionMade(const QString& versionPath, const QString& cardPath);

// Writes the version's info file: its content digest and what the newer state (a card file or
// version; empty for a deleted card) changed against it. A version equal to the newest one kept
// before it, or to the newer state, is removed again. Throws nothing.
void DescribeVersion(const QString& versionPath, const QString& newerPath);

// Moves a card file into its history, marked deleted. The system's reason when the history could
// not take it; the card file is then as it was.
QString MoveCardIntoHistory(const QString& cardPath);

struct DeletedCard {
    QString fileName; // the card file's name, "Alena.krt"
    VersionInfo version;
    bool recreated = false; // a card of that name is in the card folder again
};
// The cards whose newest version is a deletion, newest deletion first.
QList<DeletedCard> ListDeletedCards(const QString& historyFolder, const QString& cardFolder);

// Puts a deleted card back into the card folder under its name, or "X (2)" … when that is taken;
// returns the card file's path. Throws AppError (a damaged version is refused).
QString RestoreDeletedCard(const DeletedCard& card, const QString& cardFolder);

// Makes the version the card file again, byte for byte, keeping the card as it is now as a version.
// Throws AppError (a damaged version is refused).
void RestoreVersion(const QString& versionPath, const QString& cardPath);

// Removes a card's history for good. The system's reason when something stays.
QString RemoveCardHistory(const QString& historyFolder, const QString& fileName);

struct HistoryLimits {
    qint64 maxAgeDays = 90;
    qint64 extraBytes = qint64(100) << 20; // beyond the size of the card folder
    qint64 deletedKeepDays = 30;
};
// Removes what the limits say: versions older than the age, but the newest of each card; then the
// oldest versions while the history is larger than the card folder and the extra bytes, but the
// newest of each card that is not a deletion older than the deleted cards' days. Versions without
// an info file are described first. Throws nothing.
void PruneHistory(const QString& historyFolder, const QString& cardFolder, const QDateTime& nowUtc,
                  const HistoryLimits& limits = {});
// Runs PruneHistory on the history's own thread; a request not yet begun stands for the next.
void SchedulePruning(const QString& programDir);

// The history's background work (describing, pruning), one task at a time in order.
void PostHistoryTask(std::function<void()> task, int key = 0);
// Waits for it at most the time; false when time ran out. For the exit and for tests.
bool WaitForHistoryTasks(int milliseconds);

// A history that could not be written: the first reason of this run is taken once, to be said once.
void NoteHistoryFailure(const QString& reason);
QString TakeHistoryFailure();

// The line at the bottom of both history windows.
inline constexpr char16_t HistoryRulesLine[] =
    u"Verze se uchovávají 90 dní; nejnovější verze každé karty a smazané karty posledních 30 dní vždy.";
// The time as the windows show it, in local time: "d. M. yyyy H:mm".
QString VersionTimeText(const QDateTime& whenUtc);
// The computer's tag as the windows show it, or an empty text when it is this computer.
QString OtherComputerText(const QString& host);
