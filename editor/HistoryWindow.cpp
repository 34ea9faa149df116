/*
 * Shows the saved versions of the open card in a list and the selected version read-only beside
 * it, and hands a chosen version back for restoring. Reload asks the desk for the open card and
 * lists its versions on a worker thread; showSelected then reads one version the same way and
 * fills the table, notes and picture. Each kind of reading has its own counter, raised at every
 * start, and an answer carrying an older number is dropped. A second counter records the last
 * number dealt with, so a reading is under way while the two differ.
 */
#include "editor/HistoryWindow.h"

#include "app/AsyncTask.h"
#include "app/ConnectGuarded.h"
#include "cards/CardArchive.h"
#include "cards/CardName.h"
#include "cards/NotesText.h"
#include "cards/TableText.h"
#include "editor/NotesEdit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A version as the window shows it: read off the window's thread.
struct ShownVersion {
    QStringList rows;
    QString notes;
    // Stays null when the version has no picture or its bytes do not load as a BMP.
    QImage picture;
    // Empty when the reading succeeded; otherwise its text is shown in place of the contents.
    QString failure;
};

// "přidán 1 řádek", "přidány 3 řádky", "přidáno 5 řádků": the verb agrees with the count.
QString rowsText(const QString& verb, int n)
{
    // Only 2 to 4 take the "few" form, so 22 gives "přidáno 22 řádků". Callers pass counts above
    // zero.
    const bool few = n >= 2 && n <= 4;
    return verb + (n == 1 ? QString() : few ? QStringLiteral("y") : QStringLiteral("o")) + u' ' + QString::number(n) +
           u' ' + (n == 1 ? QStringLiteral("řádek") : few ? QStringLiteral("řádky") : QStringLiteral("řádků"));
}

} // namespace

// Builds the text from left to right, leaving out whatever does not apply: three added rows and
// changed notes give the time followed by " – přidány 3 řádky, změněny poznámky".
QString HistoryWindow::RowText(const VersionInfo& v)
{
    QString text = VersionTimeText(v.when);
    if (const QString host = OtherComputerText(v.host); !host.isEmpty())
        text += QStringLiteral(", počítač ") + host;
    QStringList changes;
    if (v.deleted)
        changes << QStringLiteral("smazána");
    if (v.rowsAdded > 0)
        changes << rowsText(QStringLiteral("přidán"), v.rowsAdded);
    if (v.rowsRemoved > 0)
        changes << rowsText(QStringLiteral("odebrán"), v.rowsRemoved);
    if (v.rowsChanged > 0)
        changes << rowsText(QStringLiteral("změněn"), v.rowsChanged);
    if (v.notesChanged)
        changes << QStringLiteral("změněny poznámky");
    if (v.pictureChanged)
        changes << QStringLiteral("změněn obrázek");
    if (!changes.isEmpty())
        text += QStringLiteral(" – ") + changes.join(QStringLiteral(", "));
    if (v.damaged)
        text += QStringLiteral(" (poškozená)");
    return text;
}

HistoryWindow::HistoryWindow(QWidget* parent, Desk desk) : QWidget(parent, Qt::Window), m_desk(std::move(desk))
{
    setObjectName(QStringLiteral("CardHistory"));
    setWindowTitle(QStringLiteral("Historie karty"));
    resize(920, 560);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("CardLabel"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("VersionList"));
    m_list->setAccessibleName(QStringLiteral("Verze karty"));
    // A row says what changed; it wraps rather than hide its end.
    m_list->setWordWrap(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("VersionTable"));
    m_table->setAccessibleName(QStringLiteral("Tabulka verze"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One height derived from the font serves every row, so rows need no measuring by content.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_notes = new NotesEdit(this);
    m_notes->setObjectName(QStringLiteral("VersionNotes"));
    m_notes->setAccessibleName(QStringLiteral("Poznámky verze"));
    m_notes->setReadOnly(true);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("VersionPicture"));
    m_picture->setAccessibleName(QStringLiteral("Obrázek verze"));
    m_picture->setFixedSize(200, 180);
    // The picture is stretched to the fixed 200 by 180 label, whatever its own proportions.
    m_picture->setScaledContents(true);
    m_picture->setFrameShape(QFrame::Box);
    m_restore = new QPushButton(QStringLiteral("Obnovit tuto verzi"), this);
    m_restore->setObjectName(QStringLiteral("RestoreButton"));
    auto* close = new QPushButton(QStringLiteral("Zavřít"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    auto* rules = new QLabel(QString::fromUtf16(HistoryRulesLine), this);
    rules->setObjectName(QStringLiteral("RulesLabel"));
    rules->setWordWrap(true);

    auto* shown = new QWidget(this);
    auto* shownLayout = new QVBoxLayout(shown);
    shownLayout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(m_table, 1);
    top->addWidget(m_picture, 0, Qt::AlignTop);
    shownLayout->addLayout(top, 3);
    shownLayout->addWidget(m_notes, 2);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_list);
    splitter->addWidget(shown);
    // The contents side takes the extra width when the window grows. The starting sizes below add
    // up to the window's 920.
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({360, 560});

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_restore);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    layout->addWidget(rules);

    connect(m_list, &QListWidget::currentRowChanged, this, &HistoryWindow::showSelected);
    connectGuarded(m_restore, &QPushButton::clicked, this, &HistoryWindow::restoreSelected);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Esc closes it, as it closes the program's other small windows.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    // Nothing is selected yet; showSelected and Reload enable the button once an undamaged version
    // is.
    m_restore->setEnabled(false);
}

void HistoryWindow::ShowModeless()
{
    show();
    raise();
    activateWindow();
    // A window that is already active gets no activation event, so the reading is asked for here
    // too. If both happen, the later number wins.
    Reload();
}

bool HistoryWindow::event(QEvent* e)
{
    // Another copy of the program may have saved the card meanwhile.
    if (e->type() == QEvent::WindowActivate)
        Reload();
    return QWidget::event(e);
}

void HistoryWindow::Reload()
{
    const QString card = m_desk.openCard ? m_desk.openCard() : QString();
    // Must be compared before m_cardPath is overwritten: selection and damage marks carry over
    // only within one card.
    const bool sameCard = card == m_cardPath;
    m_cardPath = card;
    m_heading->setText(card.isEmpty() ? QStringLiteral("Žádná karta není otevřena.")
                                      : QStringLiteral("Karta \"") + CardNameOf(card) + u'"');
    const quint64 reading = ++m_reading;
    // With no card open the worker returns an empty list, and the usual callback below then clears
    // the window.
    const QString folder = card.isEmpty() ? QString() : CardHistoryFolder(card);
    Async::RunThenCallback(
        this, [folder] { return folder.isEmpty() ? QList<VersionInfo>() : ListVersions(folder); },
        [this, reading, sameCard](QList<VersionInfo> versions) {
            // A newer Reload has started since; its answer will fill the list.
            if (reading != m_reading)
                return;
            m_listed = reading;
            const int row = m_list->currentRow();
            // The selection is remembered by path, since rows shift: when a newer version arrives
            // on top, the one selected at row 0 is found again at row 1.
            const QString keep = sameCard && row >= 0 && row < m_versions.size() ? m_versions[row].path : QString();
            // A version found damaged when it was shown stays so: the list's files do not say it.
            QSet<QString> damaged;
            if (sameCard)
                for (const VersionInfo& v : std::as_const(m_versions))
                    if (v.damaged)
                        damaged.insert(v.path);
            m_versions = std::move(versions);
            for (VersionInfo& v : m_versions)
                v.damaged = v.damaged || damaged.contains(v.path);
            // Clearing and refilling would otherwise raise currentRowChanged and start readings
            // for passing selections.
            const QSignalBlocker block(m_list);
            m_list->clear();
            // The first row is the fallback when the remembered version is gone or there was none.
            int selected = m_versions.isEmpty() ? -1 : 0;
            for (qsizetype i = 0; i < m_versions.size(); ++i) {
                m_list->addItem(RowText(m_versions[i]));
                if (m_versions[i].path == keep)
                    selected = int(i);
            }
            m_list->setCurrentRow(selected);
            // The contents are read again only if the selection now means another version.
            // Otherwise they stay as they are, scroll position included, and only the button is
            // set. The check for a negative row must come before the indexing.
            if (keep.isEmpty() || selected < 0 || m_versions[selected].path != keep)
                showSelected();
            else
                m_restore->setEnabled(!m_versions[selected].damaged);
        });
}

void HistoryWindow::showSelected()
{
    const int row = m_list->currentRow();
    m_table->setRowCount(0);
    m_notes->setText(QString());
    m_picture->clear();
    // Raised even when nothing is selected, so that a reading still under way cannot fill the
    // emptied panes.
    const quint64 shown = ++m_shown;
    if (row < 0 || row >= m_versions.size()) {
        m_restore->setEnabled(false);
        // No reading starts here, so the numbers are made equal at once; otherwise reading() would
        // stay true.
        m_shownReading = shown;
        return;
    }
    const VersionInfo version = m_versions[row];
    m_restore->setEnabled(!version.damaged);
    const QString name = CardNameOf(FileNamePart(m_cardPath));
    // The worker gets copies of the path and name and touches neither the widgets nor m_versions.
    Async::RunThenCallback(
        this,
        [path = version.path, name] {
            ShownVersion v;
            // A failure travels back as text, so the callback can show it on the window's thread.
            try {
                const CardMemberBytes m = ReadCardMemberBytes(path, name);
                v.rows = ParseTable(m.table);
                v.notes = ParseNotes(m.notes);
                // "BM" opens a BMP file; other bytes are not tried, and the picture stays empty.
                if (m.hasPicture && m.picture.startsWith("BM"))
                    v.picture.loadFromData(m.picture, "BMP");
            } catch (const std::exception&) {
                v.failure = Async::FailureText(std::current_exception());
            }
            return v;
        },
        [this, shown, row](ShownVersion v) {
            if (shown != m_shown)
                return;
            // Set before the failure check, so that the reading counts as ended either way.
            m_shownReading = shown;
            if (!v.failure.isEmpty()) {
                m_versions[row].damaged = true;
                m_list->item(row)->setText(RowText(m_versions[row]));
                m_restore->setEnabled(false);
                m_notes->setText(v.failure);
                return;
            }
            const QStringList titles = m_desk.titles ? m_desk.titles() : QStringList();
            // The table has exactly two columns; with any other number of titles the present
            // captions stay.
            if (titles.size() == 2)
                m_table->setHorizontalHeaderLabels(titles);
            m_table->setRowCount(int(v.rows.size()));
            for (qsizetype i = 0; i < v.rows.size(); ++i) {
                const QString& line = v.rows[i];
                // Only the first "=" separates: "a=b=c" becomes "a" and "b=c". A line without one
                // goes whole into the second column, with the first left empty.
                const qsizetype eq = line.indexOf(u'=');
                m_table->setItem(int(i), 0, new QTableWidgetItem(eq < 0 ? QString() : line.left(eq)));
                m_table->setItem(int(i), 1, new QTableWidgetItem(eq < 0 ? line : line.mid(eq + 1)));
            }
            m_notes->setText(v.notes);
            // The worker hands over a QImage because a QPixmap belongs to the window's thread,
            // where this runs.
            if (!v.picture.isNull())
                m_picture->setPixmap(QPixmap::fromImage(v.picture));
        });
}

void HistoryWindow::restoreSelected()
{
    const int row = m_list->currentRow();
    // The state is checked again here rather than relying on the button being disabled; an unset
    // restore function would throw if called.
    if (row < 0 || row >= m_versions.size() || m_versions[row].damaged || !m_desk.restore)
        return;
    m_desk.restore(m_versions[row].path);
    // The list is read again whatever restore returned, so a declined restore merely refreshes it.
    Reload();
}
