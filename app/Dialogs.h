#pragma once

#include <QString>

#include <functional>

class QWidget;
class QPrinter;

// The answers to the recovery question.
enum class RecoveryAnswer {
    Restore, // Yes
    Discard, // No
    Later,   // Esc or the window closed: the copy stays and the question comes again next start
};

// The answers to the question about a card changed outside the program.
enum class ConflictAnswer { SaveAsNew, Overwrite, Cancel };

// Every window the program shows that the user only answers: message windows, the error box,
// the save question, the open-file dialog and the printer set-up dialog. Tests replace it.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Each runs the hook set by setBeforeModalHook, then shows its window.
    // The plain message window: no icon, the application title as caption, one OK button.
    void message(const QString& text);
    // The standard error box: error icon, one OK button; the text is shown as given.
    void error(const QString& text);
    // The save question: Yes (default, Enter) and No (Esc). True for Yes.
    bool question(const QString& text);
    // The recovery question: Yes (default, Enter) and No. Unlike the save question, Esc and closing
    // the window are no "No": what No throws away exists nowhere else.
    RecoveryAnswer recoveryQuestion(const QString& text);
    // An open-file dialog with the given filter; an empty result when cancelled.
    QString openFile(QWidget* parent, const QString& filter);
    // A save-file dialog with the given filter, which asks before it names a file that exists; an
    // empty result when cancelled.
    QString saveFile(QWidget* parent, const QString& filter, const QString& suffix);
    // The printer set-up dialog on the shared printer; true when accepted.
    bool printSetup(QWidget* parent, QPrinter& printer);
    // The question about a card changed outside: "Uložit jako novou kartu" (default), "Přepsat"
    // and "Zrušit" (Esc). Where no window can be shown, the choice that loses nothing.
    ConflictAnswer conflict(const QString& text);

protected:
    // The windows themselves, as each kind of dialogs shows them.
    virtual void showMessage(const QString& text) = 0;
    virtual void showError(const QString& text) = 0;
    virtual bool showQuestion(const QString& text) = 0;
    virtual RecoveryAnswer showRecoveryQuestion(const QString& text) = 0;
    virtual QString showOpenFile(QWidget* parent, const QString& filter) = 0;
    virtual bool showPrintSetup(QWidget* parent, QPrinter& printer) = 0;
    // Where no window can be shown, nothing is chosen.
    virtual QString showSaveFile(QWidget* parent, const QString& filter, const QString& suffix)
    {
        (void)parent;
        (void)filter;
        (void)suffix;
        return {};
    }
    virtual ConflictAnswer showConflict(const QString& text)
    {
        (void)text;
        return ConflictAnswer::SaveAsNew;
    }
};

// The dialogs in use. Set by the program at start and by tests.
Dialogs& dialogs();
void setDialogs(Dialogs* d);

// Runs just before each of these windows, and each modal window of our own, is shown: a user may
// leave one open for long. The recovery copy brings itself up to date there.
void setBeforeModalHook(std::function<void()> hook);
void RunBeforeModalHook();

// The message naming the characters that were left out of what the user typed or pasted because
// the card or config.txt cannot store them. It is shown once per editing session, so that a run
// of typing gives one window; the window that holds the session owns one and resets it when a
// session begins.
class DroppedNotice final {
public:
    void Reset() { m_shown = false; }
    void Tell(const QString& characters);

private:
    bool m_shown = false;
};
