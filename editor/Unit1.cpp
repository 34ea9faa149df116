#include "editor/Unit1.h"

#include "app/AppError.h"
#include "app/AppState.h"
#include "app/ClickLabel.h"
#include "app/Colors.h"
#include "app/ConnectGuarded.h"
#include "app/Controls.h"
#include "app/Dialogs.h"
#include "cards/EndProcess.h"
#include "app/UiFont.h"
#include "app/Version.h"
#include "app/WindowColor.h"
#include "cards/CardDocument.h"
#include "cards/CardHistory.h"
#include "cards/CardList.h"
#include "cards/CardName.h"
#include "cards/NewFile.h"
#include "cards/PlatformFs.h"
#include "cards/ProgramFolder.h"
#include "cards/WorkingFolder.h"
#include "editor/CardWatch.h"
#include "editor/FileListBox.h"
#include "editor/KeyValueGrid.h"
#include "editor/NotesEdit.h"
#include "editor/Recovery.h"
#include "print/PrintCommands.h"
#include "settings/Settings.h"

#include "cards/Unit3.h"
#include "cards/Unit4.h"
#include "cards/Unit6.h"
#include "editor/Unit2.h"
#include "settings/Unit5.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <algorithm>

// Set at the start of the constructor, so code that runs while the window is still being built can
// reach it. CardRecovery reads the open card's rows and notes through it.
TForm1* Form1 = nullptr;

namespace {

// The helpers here return bare pointers, but the parent widget owns what they make, so no caller
// deletes it.
QFrame* makePanel(QWidget* parent, int x, int y, int w, int h)
{
    auto* panel = new QFrame(parent);
    panel->setGeometry(x, y, w, h);
    panel->setFrameShape(QFrame::NoFrame);
    SetWindowColor(panel, MoneyGreen);
    return panel;
}

// A button of the toolbar's panels: its name, caption, picture, place across the panel, width and tip.
struct ToolbarButton {
    // The texts are held as pointers only, so an entry has to be built from strings that outlive
    // the call. makeToolbarButton copies them into QStrings.
    const char16_t* name;
    const char16_t* caption;
    QStyle::StandardPixmap icon;
    int x;
    int width;
    const char16_t* tip;
};

// The x of an entry counts from the panel's left edge, not the window's: x 112 and width 105 fill
// columns 112 to 216 of the panel.
QToolButton* makeToolbarButton(QFrame* panel, const ToolbarButton& entry)
{
    QToolButton* button = MakeToolButton(panel, QString::fromUtf16(entry.name), QString::fromUtf16(entry.caption),
                                         entry.icon, QRect(entry.x, 2, entry.width, 36), 11);
    button->setToolTip(QString::fromUtf16(entry.tip));
    return button;
}

// The sunken line between two of the toolbar's panels.
QFrame* makeBevel(QWidget* parent, int x)
{
    auto* bevel = new QFrame(parent);
    bevel->setGeometry(x, 4, 1, 31);
    bevel->setFrameShape(QFrame::VLine);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
}

QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, int pixelSize)
{
    auto* label = new QLabel(text, parent);
    label->setFont(UiFont(pixelSize));
    label->move(x, y);
    // The label is measured after its font is set; the other way round it would keep a size that
    // fits the default font and could cut the text.
    label->adjustSize();
    return label;
}

ClickLabel* makeLink(QWidget* parent, const QString& text, int x, int y, int pixelSize)
{
    auto* label = new ClickLabel(text, parent);
    label->MakeLink(pixelSize);
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace

TForm1::TForm1()
{
    Form1 = this;
    m_document = new CardDocument(this);
    setWindowTitle(QString::fromUtf16(AppTitle));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(UiFont(13));
    SetWindowColor(this, MoneyGreen);
    buildControls();
    buildMenus();
    NameControls({{this, u"Form1"},
                  {Panel1, u"Panel1"},
                  {Panel2, u"Panel2"},
                  {Panel3, u"Panel3"},
                  {Panel4, u"Panel4"},
                  {Bevel1, u"Bevel1"},
                  {Bevel2, u"Bevel2"},
                  {List, u"List"},
                  {ListB, u"ListB"},
                  {Memo1, u"Memo1"},
                  {Image1, u"Image1"},
                  {Label1, u"Label1"},
                  {Label2, u"Label2"},
                  {Label3, u"Label3"},
                  {Label4, u"Label4"},
                  {Label5, u"Label5"},
                  {Label6, u"Label6"},
                  {Label8, u"Label8"},
                  {Label9, u"Label9"},
                  {File1, u"File1"},
                  {Edit1, u"Edit1"},
                  {Print1, u"Print1"},
                  {Add1, u"Add1"},
                  {Delete1, u"Delete1"},
                  {Find1, u"Find1"},
                  {Search1, u"Search1"},
                  {Export1, u"Export1"},
                  {Import1, u"Import1"},
                  {Konec1, u"Konec1"},
                  {Undo1, u"Undo1"},
                  {Save1, u"Save1"},
                  {Addline1, u"Addline1"},
                  {Deleteline1, u"Deleteline1"},
                  {CardHistory1, u"CardHistory1"},
                  {DeletedCards1, u"DeletedCards1"},
                  {Selecteditem1, u"Selecteditem1"},
                  {Listofitems1, u"Listofitems1"},
                  {Printsettings1, u"Printsettings1"},
                  {Language1, u"Language1"},
                  {About1, u"About1"},
                  {PopupMenu1, u"PopupMenu1"}});
    // What a screen reader says for the controls without a caption of their own.
    List->setAccessibleName(QStringLiteral("Seznam karet"));
    ListB->setAccessibleName(QStringLiteral("Tabulka karty"));
    Memo1->setAccessibleName(QStringLiteral("Poznámky"));
    Image1->setAccessibleName(QStringLiteral("Obrázek karty"));
    SpeedButton8->setAccessibleName(QStringLiteral("Předchozí"));
    SpeedButton9->setAccessibleName(QStringLiteral("Další"));
    connectHandlers();
    connectAccess();
    // A single fixed border: the client area keeps its designed size.
    setFixedSize(sizeHint());
    auto* watch = new OpenCardWatch(*m_document, *this, this);
    new CardRecovery(*m_document, *this, *watch, this);
    guarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // Taken off the application before the window's members and children go, so that no later
    // event is handed to a half-destroyed window.
    qApp->removeEventFilter(this);
}

void TForm1::buildControls()
{
    auto* client = new QWidget(this);
    client->setFixedSize(771, 527);
    setCentralWidget(client);

    Panel2 = makePanel(client, 0, 0, 329, 41);
    SpeedButton4 = makeToolbarButton(Panel2, {u"SpeedButton4", u"Nový", QStyle::SP_FileIcon, 0, 105, u"Add file (F7)"});
    SpeedButton6 =
        makeToolbarButton(Panel2, {u"SpeedButton6", u"Odstranit", QStyle::SP_TrashIcon, 112, 105, u"Delete file (F8)"});
    SpeedButton7 = makeToolbarButton(
        Panel2, {u"SpeedButton7", u"Najít", QStyle::SP_FileDialogContentsView, 224, 105, u"Find file (F5)"});
    Bevel1 = makeBevel(client, 332);

    Panel3 = makePanel(client, 336, 0, 329, 41);
    SpeedButton1 = makeToolbarButton(
        Panel3, {u"SpeedButton1", u"Přidat řádek", QStyle::SP_FileDialogNewFolder, 0, 105, u"Add line (Ctrl+A)"});
    SpeedButton2 = makeToolbarButton(
        Panel3, {u"SpeedButton2", u"Odebrat řádek", QStyle::SP_DialogDiscardButton, 111, 107, u"Delete line (Ctrl+D)"});
    SpeedButton3 = makeToolbarButton(
        Panel3, {u"SpeedButton3", u"Uložit soubor", QStyle::SP_DialogSaveButton, 224, 105, u"Save file (F2)"});
    Panel3->setEnabled(false);
    Bevel2 = makeBevel(client, 668);

    Panel1 = makePanel(client, 672, 0, 97, 41);
    SpeedButton5 =
        makeToolbarButton(Panel1, {u"SpeedButton5", u"Konec", QStyle::SP_DialogCloseButton, 0, 97, u"Exit (F10)"});

    // The welcome texts lie under the card views, which cover them once a card is open.
    Label1 = makeLabel(client, QStringLiteral("Vítejte v Pernivak Kartotéce!"), 392, 136, 13);
    Label2 = makeLabel(client, QStringLiteral("v " KT_VERSION), 408, 160, 11);
    auto* link5 = makeLink(client, QString::fromUtf16(WebAddress), 448, 160, 11);
    Label5 = link5;
    Label3 = makeLabel(client, QStringLiteral("Nemáte vybraný žádný soubor."), 400, 232, 13);
    Label4 = makeLabel(client, QStringLiteral("Vyberte jeden ze seznamu na levo, nebo"), 368, 250, 13);
    Label6 = makeLabel(client, QStringLiteral("můžete přidat nový."), 432, 268, 13);
    auto* link9 = makeLink(client, QStringLiteral("přidat"), 478, 268, 13);
    // Lies exactly over the word "přidat" of the sentence below it, and hides that word.
    link9->setAutoFillBackground(true);
    link9->move(Label6->x() + QFontMetrics(Label6->font()).horizontalAdvance(QStringLiteral("můžete ")), 268);
    Label9 = link9;
    auto* link8 = makeLink(client, QStringLiteral("O Kartotéce."), 456, 328, 13);
    Label8 = link8;
    connectGuarded(link5, &ClickLabel::clicked, this, &TForm1::Label5Click);
    connectGuarded(link9, &ClickLabel::clicked, this, &TForm1::SpeedButton4Click);
    connectGuarded(link8, &ClickLabel::clicked, this, &TForm1::About1Click);

    List = new FileListBox(client);
    List->setGeometry(8, 48, 201, 441);

    // The grid and the notes edit the open card's own rows and notes.
    ListB = new KeyValueGrid(client);
    ListB->setGeometry(216, 48, 545, 241);
    ListB->useLineStorage(m_document->rowStorage());

    Memo1 = new NotesEdit(client);
    Memo1->setGeometry(216, 288, 281, 233);
    Memo1->useTextStorage(m_document->notesStorage());
    Memo1->hide();

    Panel4 = new QFrame(client);
    Panel4->setGeometry(496, 288, 265, 233);
    Panel4->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel4->setAutoFillBackground(true);
    QPalette white = Panel4->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel4->setPalette(white);
    Panel4->hide();
    auto* image = new ClickLabel(Panel4);
    image->setGeometry(5, 3, 260, 230);
    image->setScaledContents(true);
    image->setToolTip(QStringLiteral("Klikněte pro vybrání obrázku."));
    Image1 = image;
    connectGuarded(image, &ClickLabel::clicked, this, &TForm1::Image1Click);

    SpeedButton8 = MakeToolButton(client, QStringLiteral("SpeedButton8"), QString(), QStyle::SP_ArrowLeft,
                                  QRect(8, 498, 97, 22), 11);
    SpeedButton8->setToolTip(QStringLiteral("Předchozí"));
    SpeedButton9 = MakeToolButton(client, QStringLiteral("SpeedButton9"), QString(), QStyle::SP_ArrowRight,
                                  QRect(112, 498, 97, 22), 11);
    SpeedButton9->setToolTip(QStringLiteral("Další"));
}

void TForm1::buildMenus()
{
    // The key names are shown as text only; the keys themselves are routed by eventFilter so that
    // they work whatever control has the focus and win over the edit controls' own keys.
    auto item = [](QMenu* menu, const QString& caption, const QString& key) {
        return menu->addAction(key.isEmpty() ? caption : caption + u'\t' + key);
    };
    QMenuBar* bar = menuBar();
    File1 = bar->addMenu(QStringLiteral("Soubor"));
    Add1 = item(File1, QStringLiteral("Nový soubor"), QStringLiteral("F7"));
    Delete1 = item(File1, QStringLiteral("Odstranit soubor"), QStringLiteral("F8"));
    DeletedCards1 = item(File1, QStringLiteral("Smazané karty…"), QString());
    Find1 = item(File1, QStringLiteral("Najít soubor"), QStringLiteral("F12"));
    Search1 = item(File1, QStringLiteral("Hledat v kartách"), QStringLiteral("Ctrl+F"));
    Export1 = item(File1, QStringLiteral("Exportovat karty…"), QString());
    Import1 = item(File1, QStringLiteral("Importovat karty…"), QString());
    File1->addSeparator();
    Konec1 = item(File1, QStringLiteral("Konec"), QStringLiteral("F10"));

    Edit1 = bar->addMenu(QStringLiteral("Úpravy"));
    Undo1 = item(Edit1, QStringLiteral("Zpět"), QStringLiteral("Ctrl+Z"));
    Edit1->addSeparator();
    Save1 = item(Edit1, QStringLiteral("Uložit soubor"), QStringLiteral("F2"));
    Edit1->addSeparator();
    Addline1 = item(Edit1, QStringLiteral("Přidat řádek"), QStringLiteral("Ctrl+A"));
    Deleteline1 = item(Edit1, QStringLiteral("Odstranit řádek"), QStringLiteral("Ctrl+D"));
    CardHistory1 = item(Edit1, QStringLiteral("Historie karty…"), QString());

    Print1 = bar->addMenu(QStringLiteral("Tisk"));
    Selecteditem1 = item(Print1, QStringLiteral("Vybraný soubor"), QStringLiteral("F5"));
    Selecteditem1->setEnabled(false);
    Listofitems1 = item(Print1, QStringLiteral("Seznam všech"), QString());
    Print1->addSeparator();
    Printsettings1 = item(Print1, QStringLiteral("Nastavení tisku"), QString());

    Language1 = bar->addAction(QStringLiteral("Nastavení"));
    About1 = bar->addAction(QStringLiteral("O Kartotéce"));

    PopupMenu1 = new QMenu(this);
    QAction* add2 = PopupMenu1->addAction(QStringLiteral("Přidat řádek (Ctrl+A) "));
    QAction* delete2 = PopupMenu1->addAction(QStringLiteral("Odstranit řádek (Ctrl+D)"));
    PopupMenu1->addSeparator();
    QAction* save2 = PopupMenu1->addAction(QStringLiteral("Uložit soubor (F2)"));
    connectGuarded(add2, &QAction::triggered, this, &TForm1::Add2Click);
    connectGuarded(delete2, &QAction::triggered, this, &TForm1::Delete2Click);
    connectGuarded(save2, &QAction::triggered, this, &TForm1::SpeedButton3Click);
}

void TForm1::connectHandlers()
{
    connectGuarded(SpeedButton1, &QToolButton::clicked, this, &TForm1::Add2Click);
    connectGuarded(SpeedButton2, &QToolButton::clicked, this, &TForm1::Delete2Click);
    connectGuarded(SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
    connectGuarded(SpeedButton4, &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
    connectGuarded(SpeedButton5, &QToolButton::clicked, this, &TForm1::SpeedButton5Click);
    connectGuarded(SpeedButton6, &QToolButton::clicked, this, &TForm1::SpeedButton6Click);
    connectGuarded(SpeedButton7, &QToolButton::clicked, this, &TForm1::SpeedButton7Click);
    connectGuarded(SpeedButton8, &QToolButton::clicked, this, &TForm1::SpeedButton8Click);
    connectGuarded(SpeedButton9, &QToolButton::clicked, this, &TForm1::SpeedButton9Click);
    connectGuarded(Add1, &QAction::triggered, this, &TForm1::SpeedButton4Click);
    connectGuarded(Delete1, &QAction::triggered, this, &TForm1::SpeedButton6Click);
    connectGuarded(Find1, &QAction::triggered, this, &TForm1::SpeedButton7Click);
    connectGuarded(Konec1, &QAction::triggered, this, &TForm1::SpeedButton5Click);
    connectGuarded(Undo1, &QAction::triggered, this, &TForm1::Undo1Click);
    connectGuarded(Save1, &QAction::triggered, this, &TForm1::SpeedButton3Click);
    connectGuarded(Addline1, &QAction::triggered, this, &TForm1::Add2Click);
    connectGuarded(Deleteline1, &QAction::triggered, this, &TForm1::Delete2Click);
    connectGuarded(CardHistory1, &QAction::triggered, this, &TForm1::CardHistory1Click);
    connectGuarded(DeletedCards1, &QAction::triggered, this, &TForm1::DeletedCards1Click);
    connectGuarded(Language1, &QAction::triggered, this, &TForm1::Language1Click);
    connectGuarded(Selecteditem1, &QAction::triggered, this, [this] { Selecteditem1Click(*this); });
    connectGuarded(Listofitems1, &QAction::triggered, this, [this] { Listofitems1Click(*this); });
    connectGuarded(Printsettings1, &QAction::triggered, this, [this] { Printsettings1Click(*this); });
    connectGuarded(About1, &QAction::triggered, this, &TForm1::About1Click);
    connectDocument();
    connect(ListB, &KeyValueGrid::charactersDropped, this, &TForm1::ShowDroppedCharacters);
    connect(Memo1, &NotesEdit::charactersDropped, this, &TForm1::ShowDroppedCharacters);
    ListB->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListB, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(ListB->viewport()->mapToGlobal(pos)); });
    buildKeyTable();
    connectSearch();
    connectTransfer();
    // A double-click anywhere in the list opens the selected card, also on its empty part.
    List->viewport()->installEventFilter(this);
    qApp->installEventFilter(this);
}

// The views tell the open card of each change; the caption shows its name.
void TForm1::connectDocument()
{
    connect(ListB, &KeyValueGrid::stringsChanging, m_document, &CardDocument::contentEdited);
    connect(ListB, &KeyValueGrid::stringsChanged, m_document, &CardDocument::contentEdited);
    connect(ListB, &KeyValueGrid::topLeftChanged, m_document, &CardDocument::viewMoved);
    connect(Memo1, &NotesEdit::notesChanged, m_document, &CardDocument::contentEdited);
    connect(m_document, &CardDocument::nameShown, this, [this](const QString& name) {
        setWindowTitle(QString::fromUtf16(AppTitle) + QStringLiteral(" - ") + name);
    });
}

void TForm1::FormCreate()
{
    AppState& app = App();
    const QString filesDir = CardFolder();
    const QString tempDir = ProgramFile(WorkingFolderName);
    for (const QString& folder : {filesDir, tempDir}) {
        if (QFileInfo(folder).isDir())
            continue;
        if (const QString reason = makeOneFolder(folder); !reason.isEmpty())
            throw AppError(QStringLiteral("Cannot create directory \"%1\". %2").arg(folder, reason));
    }
    app.TempDir = ClaimWorkingFolder(app.ProgramDir);
    RemoveLeftoverTempFiles(app.ProgramDir, ScratchPathInSettings(app.ProgramDir));
    SchedulePruning(app.ProgramDir);
    List->followFolder(filesDir);
    Edit1->setEnabled(false);
    const QString config = ProgramFile(ConfigFileName);
    if (!QFileInfo(config).isFile()) {
        dialogs().message(QStringLiteral("Chyba - soubor s nastavením: ") + config +
                          QStringLiteral(" nebyl nalezen! Prosím stáhněte si Pernivak Kartotéku znovu ze stránek ") +
                          QString::fromUtf16(WebAddress));
        EndProcess();
    }
    const SettingsRead read = ReadSettings();
    ListB->setTitles(read.titles);
    if (read.color)
        SetColor(*read.color);
    if (read.failure)
        throw *read.failure;
    ListB->hide();
}

// makePanel gave each toolbar panel a colour of its own, so the panels are recoloured along with
// the window. Panel4 is left out and stays white behind the picture.
void TForm1::SetColor(int color)
{
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Panel2),
                       static_cast<QWidget*>(Panel3)})
        SetWindowColor(w, color);
}

// New items reset the list's model, and the connection made in connectSearch then passes the names
// on to the search window. A caller that wants a certain card selected calls SelectCard
// afterwards, as CardRecovery::Saved does.
void TForm1::ReadList()
{
    List->setItems(ReadCardNames(CardFolder()));
}

// When the name is not listed, the negative row from findItem still goes to setCurrentRow before
// false is returned. openListedCard differs: it returns without touching the list.
bool TForm1::SelectCard(const QString& fileName, Qt::CaseSensitivity cs)
{
    const int found = List->findItem(fileName, cs);
    List->setCurrentRow(found);
    return found >= 0;
}

QStringList TForm1::ListedNames() const
{
    return List->items();
}

QString TForm1::SelectedName() const
{
    const int row = List->selectedRow();
    return row >= 0 ? List->text(row) : QString();
}

void TForm1::SetGridTitles(const QStringList& titles)
{
    ListB->setTitles(titles);
}

void TForm1::SetGridRows(const QStringList& rows)
{
    ListB->setLines(rows);
}

QStringList TForm1::OpenCardRows() const
{
    return m_document->rows();
}

QString TForm1::OpenCardNotes() const
{
    return m_document->notesCrlf();
}

QString TForm1::OpenCardName() const
{
    return m_document->name();
}

EditorDesk::ViewPlace TForm1::CurrentViewPlace() const
{
    return {ListB->currentLine(), ListB->verticalScrollBar()->value(), Memo1->verticalScrollBar()->value()};
}

void TForm1::RestoreViewPlace(const ViewPlace& place)
{
    if (place.row >= 0 && place.row < ListB->lineCount())
        ListB->setCurrentLine(place.row);
    ListB->verticalScrollBar()->setValue(place.gridTop);
    Memo1->verticalScrollBar()->setValue(place.notesTop);
}

// This is the card selected in the list, which need not be the one open in the editor;
// OpenCardPath gives that one. The folder and name are joined directly, so CardFolder() has to end
// with its separator. The result is empty when nothing is selected.
QString TForm1::SelectedPath() const
{
    const int row = List->selectedRow();
    if (row < 0)
        return QString();
    return CardFolder() + List->text(row);
}

void TForm1::SetCardViewsVisible(bool visible)
{
    ListB->setVisible(visible);
    Memo1->setVisible(visible);
    Panel4->setVisible(visible);
    showWelcome(!visible);
}

// Edit1's enabled state is more than looks: openCardFileName reads it to tell whether a card is
// open, and runMenuKey to decide whether the editing keys act. With a buttons value other than
// Follow, Panel3 keeps its present state.
void TForm1::SetCardOpen(bool open, EditButtons buttons)
{
    SetCardViewsVisible(open);
    Selecteditem1->setEnabled(open);
    Edit1->setEnabled(open);
    if (buttons == EditButtons::Follow)
        Panel3->setEnabled(open);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Were the event accepted, Qt would close the window after this handler even if the exit
    // routine returned without ending the process.
    event->ignore();
    // FormClose only runs the exit routine, which ends the process.
    SpeedButton5Click();
}

void TForm1::SpeedButton4Click()
{
    Add->ShowModeless();
}

void TForm1::SpeedButton6Click()
{
    if (FileNamePart(m_document->path()).isEmpty())
        return;
    Vymazat->ShowModal();
}

void TForm1::SpeedButton7Click()
{
    hledat->ShowModal();
}

void TForm1::Language1Click()
{
    Title->ShowModal();
}

void TForm1::About1Click()
{
    about->ShowModal();
    // Back from the About window is an activation of this one like any other: the list looks at
    // its folder again (a network folder reports no changes).
    QEvent activated(QEvent::WindowActivate);
    QCoreApplication::sendEvent(List, &activated);
}

void TForm1::Label5Click()
{
    QDesktopServices::openUrl(QUrl(QString::fromUtf16(WebAddress)));
}

void TForm1::Add2Click()
{
    ListB->appendLine(QString());
}

// At least one row stays in the grid. For the last row the selection moves first: with 5 rows and
// row 4 current, row 3 becomes current and row 4 is deleted, so the current row is not the one
// being removed. Elsewhere, deleting row 2 and selecting 2 again lands on the row that followed
// it.
void TForm1::Delete2Click()
{
    const int count = ListB->lineCount();
    if (count < 2)
        return;
    const int row = ListB->currentLine();
    if (row >= count - 1) {
        ListB->setCurrentLine(count - 2);
        ListB->deleteLine(count - 1);
    } else {
        ListB->deleteLine(row);
        ListB->setCurrentLine(row);
    }
}

void TForm1::Undo1Click()
{
    Memo1->undoOnce();
}

void TForm1::ShowDroppedCharacters(const QString& characters)
{
    m_dropped.Tell(characters);
}

// The menu keys, in the order a key press searches them: each drop-down's items before the
// next menu-bar item. F12 is carried twice; the first (Find) wins.
void TForm1::buildKeyTable()
{
    // The third field is the menu whose enabled state also decides whether the key acts; it is
    // null for About1, which sits directly on the menu bar. The key names in buildMenus are plain
    // text and not tied to this table, so a changed key has to be changed in both.
    m_keys = {
        {Qt::Key_F7, Add1, File1},
        {Qt::Key_F8, Delete1, File1},
        {Qt::Key_F12, Find1, File1},
        {(Qt::CTRL | Qt::Key_F).toCombined(), Search1, File1},
        {Qt::Key_F10, Konec1, File1},
        {(Qt::CTRL | Qt::Key_Z).toCombined(), Undo1, Edit1},
        {Qt::Key_F2, Save1, Edit1},
        {(Qt::CTRL | Qt::Key_A).toCombined(), Addline1, Edit1},
        {(Qt::CTRL | Qt::Key_D).toCombined(), Deleteline1, Edit1},
        {Qt::Key_F5, Selecteditem1, Print1},
        {Qt::Key_F12, About1, nullptr},
    };
}

// The match is exact, modifiers included: Ctrl+Shift+Z does not find the entry for Ctrl+Z.
const TForm1::MenuKey* TForm1::findMenuKey(int combination) const
{
    for (const MenuKey& entry : m_keys)
        if (entry.key == combination)
            return &entry;
    return nullptr;
}

// Returning true stops an event here, and handing it to QMainWindow lets it go on. Installed on
// the application, this runs for events of all its objects, so the tests on event type come early.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A click below the last card leaves the selection as it is.
    if (type == QEvent::MouseButtonPress && watched == List->viewport() &&
        !List->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid())
        return true;
    if (type == QEvent::MouseButtonDblClick && watched == List->viewport()) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Qt's event dispatch is not made for exceptions passing through it, so the call is
            // guarded like the connected slots.
            guarded([this] { ListDblClick(); });
            return true;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QMainWindow::eventFilter(watched, event);
    // A key press also reaches the QWindow behind the widget; the cast fails for it, so one press
    // is not handled twice. The window test leaves keys typed in dialogs and open menus to them.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return QMainWindow::eventFilter(watched, event);
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    // Other modifier bits, such as the keypad flag, are dropped because they would spoil the exact
    // match. Shift and Alt are kept, so Shift+F2 does not save.
    const Qt::KeyboardModifiers mods =
        keyEvent->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // Has the same form as toCombined() in the table: Ctrl+F is 0x04000000 | 0x46 = 0x04000046.
    const int combination = keyEvent->keyCombination().key() | int(mods);
    if (!findMenuKey(combination))
        return QMainWindow::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride) {
        // Claim the key, so that it arrives as a key press here instead of as an edit
        // control's own shortcut (select all, undo).
        event->accept();
        return true;
    }
    return runMenuKey(combination);
}

// The menu is checked as well as the action, since disabling a QMenu does not disable the actions
// in it. With no card open Edit1 is disabled, so Ctrl+A adds no row, yet the result is still true
// and the key does not fall through to a control's select all. False means only that the key is
// not in the table.
bool TForm1::runMenuKey(int combination)
{
    const MenuKey* entry = findMenuKey(combination);
    if (!entry)
        return false;
    // A disabled item, or an item of a disabled menu, swallows its key.
    if (entry->action->isEnabled() && (!entry->menu || entry->menu->isEnabled()))
        entry->action->trigger();
    return true;
}
