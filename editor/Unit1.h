#pragma once

#include "app/Dialogs.h"
#include "cards/CardDesk.h"
#include "cards/SearchDesk.h"
#include "editor/EditorDesk.h"
#include "editor/FileListBox.h"
#include "print/PrintDesk.h"
#include "settings/GridDesk.h"

#include <QDateTime>
#include <QMainWindow>

#include <functional>

class CardDocument;
class KeyValueGrid;
class NotesEdit;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QToolButton;

// The main window: the card list, the open card's table, notes and picture, the toolbar,
// the stepping buttons, the main menu and the grid's pop-up menu. Other windows reach it only
// through the operations below; its controls are its own.
class TForm1 final : public QMainWindow,
                     public CardDesk,
                     public EditorDesk,
                     public GridDesk,
                     public PrintDesk,
                     public SearchDesk {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    // The open card, which the grid, the notes and the picture show.
    CardDocument& Document() { return *m_document; }
    const CardDocument& Document() const { return *m_document; }

    bool SelectCard(const QString& fileName, Qt::CaseSensitivity cs = Qt::CaseSensitive) override;
    // Reads the card list from FILES/ again; nothing is selected afterwards.
    void ReadList() override;
    QString SelectedName() const override;
    void BeginNewCard(const QString& name) override;
    void CardCreated(const QString& path) override;
    void OpenCardDeleted(const QString& path) override;
    void SetGridTitles(const QStringList& titles) override;
    void SetGridRows(const QStringList& rows) override;
    QStringList OpenCardRows() const override;
    QString OpenCardNotes() const override;
    QString OpenCardName() const override;
    QStringList ListedNames() const override;
    QWidget* DeskWindow() override { return this; }
    ViewPlace CurrentViewPlace() const override;
    void RestoreViewPlace(const ViewPlace& place) override;

    // The search window's view of the desk (SearchDeskImpl.cpp).
    QString openCardFileName() const override;
    void openListedCard(const QString& fileName) override;
    void goToTableRow(int row) override;
    void selectNotesRange(qsizetype start, qsizetype length) override;
    QStringList openCardRows() const override;
    QString openCardNotes() const override;

    // Start-up step, run once while the window is created.
    void FormCreate();

    // Opening, saving and leaving a card.
    void ListDblClick();
    void SpeedButton3Click();
    // The start of every opening: takes the name of the card being left and saves it or asks.
    // False when the user chose to stay on the card: the command that leaves it stops.
    bool LeaveCard() override;
    // Opens the card at the document's path once the given step has filled the working folder: the
    // caption, the table, notes and picture read from the working files (an empty one written for a
    // part the card lacks), the card views and editing commands on, and no unsaved changes.
    void OpenCardFile(const std::function<void()>& unpack) override;
    void SpeedButton8Click();
    void SpeedButton9Click();

    // The exit routine: never returns.
    [[noreturn]] void SpeedButton5Click();

    // Commands.
    void SpeedButton4Click(); // new card
    void SpeedButton6Click(); // delete card
    void SpeedButton7Click(); // find card
    void Add2Click();
    void Delete2Click();
    void Undo1Click();
    void Image1Click();
    void Language1Click();
    void About1Click();
    void Label5Click();
    // "Historie karty…" and "Smazané karty…".
    void CardHistory1Click();
    void DeletedCards1Click();
    // Makes the version of the open card its content again and shows it; unsaved edits are saved
    // or dropped first, as leaving the card does. False when the user chose to stay on the edits.
    bool RestoreOpenCardVersion(const QString& versionPath);
    // A deleted card was put back as that card file: the list shows it selected, search finds it.
    void DeletedCardRestored(const QString& path);

    // The selected card's file path, or empty when nothing is selected.
    QString SelectedPath() const;
    // Loads the picture view from a bitmap file; throws when it is not a bitmap.
    void LoadPicture(const QString& path);
    // After a card file failed to unpack: the editor emptied, its views hidden and the editing
    // commands disabled, with nothing left to save.
    void EmptyAndCloseEditor();
    // Sets the background colour of the window and of its panels that show it.
    void SetColor(int color);
    // Shows or hides the three card views (grid, notes, picture frame).
    void SetCardViewsVisible(bool visible);

    // Tells once per opened card which typed or pasted characters were left out.
    void ShowDroppedCharacters(const QString& characters);
    // Runs the menu item carrying a key combination, as a key press would; false when none does.
    bool runMenuKey(int combination);

signals:
    // The program wrote, created or deleted these card files (a save, a new card, a deletion).
    void cardFilesChanged(const QStringList& paths);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Controls.
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Panel3 = nullptr;
    QFrame* Panel4 = nullptr;
    QFrame* Bevel1 = nullptr;
    QFrame* Bevel2 = nullptr;
    QToolButton* SpeedButton1 = nullptr; // "Přidat řádek"
    QToolButton* SpeedButton2 = nullptr; // "Odebrat řádek"
    QToolButton* SpeedButton3 = nullptr; // "Uložit soubor"
    QToolButton* SpeedButton4 = nullptr; // "Nový"
    QToolButton* SpeedButton5 = nullptr; // "Konec"
    QToolButton* SpeedButton6 = nullptr; // "Odstranit"
    QToolButton* SpeedButton7 = nullptr; // "Najít"
    QToolButton* SpeedButton8 = nullptr; // previous
    QToolButton* SpeedButton9 = nullptr; // next
    FileListBox* List = nullptr;
    KeyValueGrid* ListB = nullptr;
    NotesEdit* Memo1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;

    // Menus.
    QMenu* File1 = nullptr;  // "Soubor"
    QMenu* Edit1 = nullptr;  // "Úpravy"
    QMenu* Print1 = nullptr; // "Tisk"
    QAction* Add1 = nullptr;
    QAction* Delete1 = nullptr;
    QAction* Find1 = nullptr;
    QAction* Search1 = nullptr; // "Hledat v kartách"
    QAction* Export1 = nullptr; // "Exportovat karty…"
    QAction* Import1 = nullptr; // "Importovat karty…"
    QAction* Konec1 = nullptr;
    QAction* Undo1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* Addline1 = nullptr;
    QAction* Deleteline1 = nullptr;
    QAction* Picture1 = nullptr;      // "Vybrat obrázek…"
    QAction* CardHistory1 = nullptr;  // "Historie karty…"
    QAction* DeletedCards1 = nullptr; // "Smazané karty…"
    QAction* Selecteditem1 = nullptr;
    QAction* Listofitems1 = nullptr;
    QAction* Printsettings1 = nullptr;
    QAction* Language1 = nullptr;
    QAction* About1 = nullptr;
    QMenu* PopupMenu1 = nullptr;

    struct MenuKey {
        int key;
        QAction* action;
        QMenu* menu; // the drop-down holding it, or none for a menu-bar item
    };
    void buildKeyTable();
    const MenuKey* findMenuKey(int combination) const;
    void buildControls();
    void buildMenus();
    void connectHandlers();
    void connectSearch();
    void connectDocument();
    void connectTransfer();
    // The keyboard's and screen readers' ways through the window (MainWindowAccess.cpp).
    void connectAccess();
    void showWelcome(bool visible);
    // The one switch of a card shown or not: the card views and the commands that work on the
    // open card. A deleted card leaves the toolbar's editing buttons as they are.
    enum class EditButtons { Follow, Keep };
    void SetCardOpen(bool open, EditButtons buttons = EditButtons::Follow);
    void openCardAt(const QString& path);

    // The card file that could not be unpacked, as it was then. Nothing of it is in the editor, so
    // nothing may be saved into it while it stays as it is.
    struct UnreadableCard {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        static UnreadableCard of(const QString& path);
        bool is(const QString& path) const;
    };

    CardDocument* m_document = nullptr;
    QList<MenuKey> m_keys;
    UnreadableCard m_unreadable;
    // No save since the card was opened: the first one always keeps a version of the card.
    bool m_savedSinceOpening = false;
    class HistoryWindow* m_history = nullptr;
    class DeletedCardsWindow* m_deleted = nullptr;
    // The open card's editing session, for the grid and the notes: it begins when a card opens.
    DroppedNotice m_dropped;
};

extern TForm1* Form1;
