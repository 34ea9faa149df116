/*
 * Takes a CSV file from its choice to written cards with four background jobs: detecting the
 * format, reading a preview, checking the whole file and importing it. SetFile() leads on to
 * readPreview(); start() leads through checked() to runImport(), which gets the very plan that was
 * checked. Two guards keep the answers in order: m_generation drops those about a file or setting
 * replaced since, and m_run marks a check or an import under way. The column roles live in combo
 * boxes in the first row of the preview table, where currentPlan() collects them.
 */
#include "cards/ImportWindow.h"

#include "app/AppError.h"
#include "app/AsyncTask.h"
#include "app/Dialogs.h"
#include "cards/CardDesk.h"
#include "cards/CardName.h"
#include "cards/ProgramFolder.h"
#include "cards/TransferRun.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Used in both directions: a row of m_separator picks the character, and SetFile() searches here
// for a detected character to find its row. The order must therefore match the items added in the
// constructor.
const QChar Separators[] = {u';', u',', u'\t', u'|'};
// The order in which each role box offers the roles. The role itself is kept as item data, so this
// order can change freely.
const ColumnRole Roles[] = {ColumnRole::CardName, ColumnRole::Notes, ColumnRole::Picture, ColumnRole::TableRow,
                            ColumnRole::Skip};

} // namespace

ImportWindow::ImportWindow(QWidget* parent, CardDesk& desk) : QDialog(parent), m_desk(desk)
{
    setObjectName(QStringLiteral("ImportWindow"));
    setWindowTitle(QStringLiteral("Import karet"));
    setModal(false);

    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("FileEdit"));
    auto* browse = new QPushButton(QStringLiteral("Vybrat…"), this);
    browse->setObjectName(QStringLiteral("BrowseButton"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browse);

    m_encoding = new QComboBox(this);
    m_encoding->setObjectName(QStringLiteral("EncodingBox"));
    for (const CsvEncoding e :
         {CsvEncoding::Windows1250, CsvEncoding::Utf8, CsvEncoding::Utf16, CsvEncoding::Iso8859_2})
        m_encoding->addItem(CsvEncodingName(e), int(e));
    m_separator = new QComboBox(this);
    m_separator->setObjectName(QStringLiteral("SeparatorBox"));
    m_separator->addItems({QStringLiteral("středník"), QStringLiteral("čárka"), QStringLiteral("tabulátor"),
                           QStringLiteral("svislá čára")});
    m_headings = new QCheckBox(QStringLiteral("První řádek obsahuje názvy sloupců"), this);
    m_headings->setObjectName(QStringLiteral("HeadingsBox"));
    m_headings->setChecked(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Soubor:"), fileRow);
    form->addRow(QStringLiteral("Kódování:"), m_encoding);
    form->addRow(QStringLiteral("Oddělovač:"), m_separator);
    form->addRow(m_headings);

    m_preview = new QTableWidget(this);
    m_preview->setObjectName(QStringLiteral("PreviewTable"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->setWordWrap(false);

    m_existing = new QComboBox(this);
    m_existing->setObjectName(QStringLiteral("ExistingBox"));
    m_existing->addItem(QStringLiteral("Přidat jako novou kartu"), int(ExistingCard::AddNew));
    m_existing->addItem(QStringLiteral("Přepsat kartu"), int(ExistingCard::Replace));
    m_existing->addItem(QStringLiteral("Přeskočit"), int(ExistingCard::Skip));
    auto* existingForm = new QFormLayout;
    existingForm->addRow(QStringLiteral("Karta, která už existuje:"), m_existing);

    m_problems = new QPlainTextEdit(this);
    m_problems->setObjectName(QStringLiteral("ProblemsView"));
    m_problems->setReadOnly(true);
    m_problems->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Past this maximum the view drops lines from the top. The ten extra lines leave room for what
    // checked() adds around the problems: the error before them and the count of unlisted ones
    // after them.
    m_problems->setMaximumBlockCount(ProblemListCapacity + 10);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusLabel"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar"));
    m_progress->setVisible(false);

    m_import = new QPushButton(QStringLiteral("Importovat"), this);
    m_import->setObjectName(QStringLiteral("ImportButton"));
    m_import->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Zrušit"), this);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_import);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Náhled (prvních %1 záznamů):").arg(PreviewRecords), this));
    layout->addWidget(m_preview, 3);
    layout->addLayout(existingForm);
    layout->addWidget(new QLabel(QStringLiteral("Problémy:"), this));
    layout->addWidget(m_problems, 1);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
    resize(760, 600);

    connect(browse, &QPushButton::clicked, this, [this] { guarded([this] { chooseFile(); }); });
    // Disabling the field in setRunning() can take its focus away and fire this signal. Without
    // the check on m_run, the start of an import would then clear the problems and detect the file
    // again.
    connect(m_file, &QLineEdit::editingFinished, this, [this] {
        if (!m_run)
            guarded([this] { SetFile(m_file->text().trimmed()); });
    });
    // activated comes only from the user's choice, not from setCurrentIndex(). SetFile() can thus
    // set both boxes to the detected format and ask for a single preview itself.
    connect(m_encoding, &QComboBox::activated, this, [this] { guarded([this] { readPreview(); }); });
    connect(m_separator, &QComboBox::activated, this, [this] { guarded([this] { readPreview(); }); });
    connect(m_headings, &QCheckBox::toggled, this, [this] { guarded([this] { readPreview(); }); });
    connect(m_import, &QPushButton::clicked, this, [this] { guarded([this] { start(); }); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { guarded([this] { cancelOrClose(); }); });
}

// Unlike closing, destroying the window cancels the run, which the worker shares and could
// otherwise carry on with.
ImportWindow::~ImportWindow()
{
    if (m_run)
        m_run->cancel();
}

void ImportWindow::ShowModeless()
{
    show();
    raise();
    activateWindow();
}

void ImportWindow::closeEvent(QCloseEvent* event)
{
    // An import under way goes on to its end and reports: the cards it writes are the user's.
    event->accept();
}

void ImportWindow::chooseFile()
{
    const QString path =
        dialogs().openFile(this, QStringLiteral("Soubory CSV (*.csv *.txt *.tsv);;Všechny soubory (*)"));
    if (!path.isEmpty())
        SetFile(path);
}

// Detects the file's format, sets the boxes to it and then reads the preview. The generation is
// raised even for an empty path, so that an answer still on its way for the previous file is
// dropped.
void ImportWindow::SetFile(const QString& path)
{
    m_file->setText(path);
    m_problems->clear();
    const quint64 generation = ++m_generation;
    if (path.isEmpty())
        return;
    m_status->setText(QStringLiteral("Čtu soubor…"));
    Async::RunThenCallback(
        this, [path] { return DetectCsvFile(path); },
        [this, generation](const CsvFormat& format) {
            if (generation != m_generation)
                return;
            m_encoding->setCurrentIndex(m_encoding->findData(int(format.encoding)));
            // The search gives a row number, or 4, the size of the array, when the detected
            // character is not on offer; the box then keeps its present row.
            const qsizetype separator =
                std::find(std::begin(Separators), std::end(Separators), format.separator) - std::begin(Separators);
            if (separator < qsizetype(std::size(Separators)))
                m_separator->setCurrentIndex(int(separator));
            readPreview();
        },
        [this, generation](const QString& reason) {
            if (generation != m_generation)
                return;
            m_status->clear();
            dialogs().error(reason);
        });
}

// Reads the preview with the settings now in the controls. Raising the generation again makes the
// newest request win: if the user changes the encoding and then the separator, only the second
// answer is shown.
void ImportWindow::readPreview()
{
    const QString path = m_file->text().trimmed();
    if (path.isEmpty())
        return;
    const quint64 generation = ++m_generation;
    ImportSource source;
    source.csvPath = path;
    source.encoding = CsvEncoding(m_encoding->currentData().toInt());
    source.separator = Separators[std::max(0, m_separator->currentIndex())];
    source.headings = m_headings->isChecked();
    Async::RunThenCallback(
        this, [source] { return ReadCsvPreview(source); },
        [this, generation](const CsvPreview& preview) {
            if (generation == m_generation)
                showPreview(preview);
        });
}

// Rebuilds the table from nothing. The role boxes are made anew with default roles, so roles the
// user picked do not outlast a new reading.
void ImportWindow::showPreview(const CsvPreview& preview)
{
    m_status->clear();
    // The table is as wide as the widest of the headings and records, up to the capacity. With 3
    // headings and a record of 5 fields there are 5 columns, and the last two are named "Sloupec
    // 4" and "Sloupec 5".
    qsizetype columns = preview.headings.size();
    for (const QStringList& r : preview.records)
        columns = std::max(columns, r.size());
    columns = std::min<qsizetype>(columns, CsvFieldsCapacity);
    m_headingsShown = preview.headings.mid(0, columns);
    for (qsizetype i = m_headingsShown.size(); i < columns; ++i)
        m_headingsShown.append(QStringLiteral("Sloupec %1").arg(i + 1));
    const QList<ColumnRole> roles = DefaultColumnRoles(m_headingsShown, m_headings->isChecked());

    m_preview->clear();
    m_preview->setColumnCount(int(columns));
    // One row more than there are records: row 0 holds the role boxes, so record r stands in row r
    // + 1. The row labels begin with "Role" for the same reason, followed by the line numbers from
    // the preview.
    m_preview->setRowCount(int(preview.records.size()) + 1);
    m_preview->setHorizontalHeaderLabels(m_headingsShown);
    QStringList rowLabels{QStringLiteral("Role")};
    for (const qint64 line : preview.lines)
        rowLabels.append(QString::number(line));
    m_preview->setVerticalHeaderLabels(rowLabels);
    for (int c = 0; c < int(columns); ++c) {
        auto* box = new QComboBox(m_preview);
        box->setObjectName(QStringLiteral("RoleBox%1").arg(c));
        for (const ColumnRole role : Roles)
            box->addItem(ColumnRoleName(role), int(role));
        // A column without a default role becomes a table row.
        box->setCurrentIndex(box->findData(int(roles.value(c, ColumnRole::TableRow))));
        m_preview->setCellWidget(0, c, box);
    }
    for (int r = 0; r < int(preview.records.size()); ++r)
        for (int c = 0; c < int(preview.records[r].size()) && c < int(columns); ++c) {
            QString text = preview.records[r][c];
            // One line of the cell shows; the cell's tip shows it whole.
            QString shown = text.left(200);
            // The pair is replaced first: "a\r\nb" becomes "a ¶ b", while replacing its two
            // characters one by one would give two marks for one line break.
            shown.replace(QStringLiteral("\r\n"), QStringLiteral(" ¶ ")).replace(u'\r', u'¶').replace(u'\n', u'¶');
            auto* item = new QTableWidgetItem(shown);
            if (text.size() > 200 || text.contains(u'\n'))
                item->setToolTip(text.left(2000));
            m_preview->setItem(r + 1, c, item);
        }
    // This measures the items alone. The loop below then takes the wider of that and the role box,
    // up to 300 pixels: a text 900 pixels wide gets 300, while one of 40 under a box of 110 gets
    // 110.
    m_preview->resizeColumnsToContents();
    // The role boxes are no items: their width is added by hand.
    for (int c = 0; c < int(columns); ++c)
        m_preview->setColumnWidth(
            c, std::min(300, std::max(m_preview->columnWidth(c), m_preview->cellWidget(0, c)->sizeHint().width())));
    if (!preview.error.isEmpty())
        m_problems->setPlainText(preview.error);
    emit previewShown();
}

// Gathers the whole plan from the window by value, so that the worker needs no widgets. The
// headings and roles are those of the table as last shown, one role for each column, in column
// order.
ImportPlan ImportWindow::currentPlan() const
{
    ImportPlan plan;
    plan.source.csvPath = m_file->text().trimmed();
    plan.source.encoding = CsvEncoding(m_encoding->currentData().toInt());
    plan.source.separator = Separators[std::max(0, m_separator->currentIndex())];
    plan.source.headings = m_headings->isChecked();
    plan.headings = m_headingsShown;
    for (int c = 0; c < m_preview->columnCount(); ++c) {
        const auto* box = qobject_cast<QComboBox*>(m_preview->cellWidget(0, c));
        plan.roles.append(box ? ColumnRole(box->currentData().toInt()) : ColumnRole::TableRow);
    }
    plan.existing = ExistingCard(m_existing->currentData().toInt());
    plan.cardFolder = CardFolder();
    return plan;
}

// m_cancel stays enabled, as it is the way to stop a run, and so does the list of problems, which
// can still be scrolled.
void ImportWindow::setRunning(bool running, const QString& status)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_file, m_encoding, m_separator, m_headings, m_preview, m_existing, m_import})
        w->setEnabled(!running);
    m_progress->setVisible(running);
    m_status->setText(status);
    if (running) {
        // An empty range makes the bar show mere activity until the first report in progressed()
        // sets a real one.
        m_progress->setRange(0, 0);
    }
}

// Starts the check of the whole file; cards are written only later, in runImport(). An empty path
// or a plan that PlanRefusal() objects to ends here with a message, before any run begins.
void ImportWindow::start()
{
    if (m_run)
        return;
    const ImportPlan plan = currentPlan();
    if (plan.source.csvPath.isEmpty()) {
        dialogs().message(QStringLiteral("Zvolte soubor, ze kterého se karty importují."));
        return;
    }
    if (const QString refusal = PlanRefusal(plan); !refusal.isEmpty()) {
        dialogs().message(refusal);
        return;
    }
    m_problems->clear();
    // m_run has to be set before setRunning(), because the handler of the file field relies on it
    // when the field is disabled.
    m_run = TransferRun::begin();
    m_progressFormat = QStringLiteral("Kontroluji soubor: %1 z %2 kB");
    setRunning(true, QStringLiteral("Kontroluji soubor…"));
    auto run = m_run;
    auto box = Async::Mailbox::of(this);
    const TransferProgress progress{[run] { return run->cancelled(); },
                                    [box, this](qint64 done, qint64 total) {
                                        // The check reports bytes and the status speaks of kB:
                                        // 3145728 of 6291456 bytes are shown as 3072 of 6144. The
                                        // division rounds down, so a file under 1024 bytes shows
                                        // 0.
                                        box->deliver([this, done, total] { progressed(done / 1024, total / 1024); });
                                    }};
    Async::RunThenCallback(
        this,
        [plan, progress, run] {
            ImportCheck check = CheckImport(plan, progress);
            run->finish();
            return check;
        },
        [this, plan](const ImportCheck& check) { guarded([&] { checked(plan, check); }); },
        [this, run](const QString& reason) {
            // A check that failed did not get to the worker's own finish(), so the run is finished
            // here before the window lets go of it.
            run->finish();
            m_run.reset();
            setRunning(false);
            dialogs().error(reason);
        });
}

// The first run is over, so the window is made idle before any of the ways out below. A cancelled
// check ends silently; an error or a file without records ends with a message; otherwise the
// import follows, after a question if there were problems.
void ImportWindow::checked(const ImportPlan& plan, const ImportCheck& check)
{
    m_run.reset();
    setRunning(false);
    if (check.cancelled)
        return;
    QStringList lines;
    for (const ImportProblem& p : check.problems)
        lines.append(ProblemText(p));
    // problemCount counts all problems, while the list may hold fewer: 250 found and 200 listed
    // add "… a dalších 50."
    if (check.problemCount > check.problems.size())
        lines.append(QStringLiteral("… a dalších %1.").arg(check.problemCount - check.problems.size()));
    // The error goes in front of the problems, as it stops the import while they only call for a
    // question.
    if (!check.error.isEmpty())
        lines.prepend(check.error);
    m_problems->setPlainText(lines.join(u'\n'));
    if (!check.error.isEmpty()) {
        dialogs().error(QStringLiteral("Soubor nelze importovat. %1").arg(check.error));
        return;
    }
    if (check.records == 0) {
        dialogs().message(QStringLiteral("Soubor neobsahuje žádný záznam."));
        return;
    }
    if (check.problemCount > 0 &&
        !dialogs().question(QStringLiteral("Záznamů: %1. Problémů: %2 (viz seznam); přeskočí se záznamů: %3.\n\n"
                                           "Importovat ostatní?")
                                .arg(check.records)
                                .arg(check.problemCount)
                                .arg(check.skipped)))
        return;
    runImport(plan, check.records);
}

// Runs the import proper under a new TransferRun, since the check's run is finished. The total is
// the number of records the check counted.
void ImportWindow::runImport(const ImportPlan& plan, qint64 total)
{
    m_run = TransferRun::begin();
    // Progress now counts records, not bytes, so the numbers go to progressed() undivided and only
    // the text around them changes.
    m_progressFormat = QStringLiteral("Importuji záznam %1 z %2");
    setRunning(true, m_progressFormat.arg(0).arg(total));
    auto run = m_run;
    auto box = Async::Mailbox::of(this);
    const TransferProgress progress{
        [run] { return run->cancelled(); },
        [box, this](qint64 done, qint64 all) { box->deliver([this, done, all] { progressed(done, all); }); }};
    Async::RunThenCallback(
        this,
        [plan, total, progress, run] {
            ImportReport report = RunImport(plan, total, progress);
            run->finish();
            return report;
        },
        [this](const ImportReport& report) { guarded([&] { imported(report); }); },
        [this, run](const QString& reason) {
            run->finish();
            m_run.reset();
            setRunning(false);
            dialogs().error(reason);
        });
}

// Also reached when an import was cancelled and returned its report, so the list of written cards
// may be empty and last() needs the check. The desk is told once, with the last card written, not
// once for each card.
void ImportWindow::imported(const ImportReport& report)
{
    m_run.reset();
    setRunning(false);
    // The list is read again, and the search index follows the list.
    if (!report.written.isEmpty())
        m_desk.CardCreated(CardFolder() + report.written.last());
    const QString text = ImportReportText(report);
    showReport(text);
    emit finished(text);
}

// The report window is built on first use and kept: "Zavřít" only hides it, and the next import
// replaces its text. As a child of this window it is deleted with it.
void ImportWindow::showReport(const QString& text)
{
    if (!m_report) {
        m_report = new QDialog(this);
        m_report->setObjectName(QStringLiteral("ImportReport"));
        m_report->setWindowTitle(QStringLiteral("Import karet"));
        m_reportText = new QPlainTextEdit(m_report);
        m_reportText->setObjectName(QStringLiteral("ReportText"));
        m_reportText->setReadOnly(true);
        m_reportText->setLineWrapMode(QPlainTextEdit::NoWrap);
        auto* close = new QPushButton(QStringLiteral("Zavřít"), m_report);
        connect(close, &QPushButton::clicked, m_report, &QDialog::hide);
        auto* layout = new QVBoxLayout(m_report);
        layout->addWidget(m_reportText);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(close);
        layout->addLayout(row);
        m_report->resize(560, 360);
    }
    m_reportText->setPlainText(text);
    m_report->show();
    m_report->raise();
}

// Serves both the check and the import; m_progressFormat, set before each run, supplies the
// wording. A report that arrives after the run was dropped is ignored, so it cannot overwrite the
// final status.
void ImportWindow::progressed(qint64 done, qint64 total)
{
    if (!m_run)
        return;
    // The bar takes int, so a total of 3000000000 is capped at INT_MAX instead of turning
    // negative.
    m_progress->setRange(0, int(std::min<qint64>(total, INT_MAX)));
    m_progress->setValue(int(std::min<qint64>(done, INT_MAX)));
    m_status->setText(m_progressFormat.arg(done).arg(total));
}

// During a run the button only asks it to stop; the window stays open and the job's callback makes
// it idle again. A second press then closes it.
void ImportWindow::cancelOrClose()
{
    if (m_run)
        m_run->cancel();
    else
        close();
}
