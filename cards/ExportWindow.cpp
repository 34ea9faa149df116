/*
 * Builds the export dialog and drives an export through two worker jobs, one after the other.
 * start() turns the controls into a plan and gathers the cards; gathered() then settles, with the
 * user if need be, what to do about texts the chosen encoding cannot hold; write() puts out the
 * file in the encoding agreed on. m_run marks an export under way: it is set before the first job,
 * replaced for the second and dropped in end(), where every started export finishes. The workers
 * touch no widgets: their progress comes back through the window's mailbox.
 */
#include "cards/ExportWindow.h"

#include "app/AppError.h"
#include "app/AsyncTask.h"
#include "app/Dialogs.h"
#include "cards/CardExport.h"
#include "cards/ProgramFolder.h"
#include "cards/SearchDesk.h"
#include "cards/TransferRun.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Indexed by the row of m_separator, so the order must match the items added in the constructor:
// row 2, "tabulátor", gives the tab.
const QChar Separators[] = {u';', u',', u'\t'};

// Both callbacks are called by the worker's job. The first asks the shared run whether it was
// cancelled; the second packs the two numbers into a closure and leaves it with the window's
// mailbox. The run is captured by value, which keeps it alive as long as the progress object. The
// receiver must be an ExportWindow, as the cast does not check it.
TransferProgress progressTo(QObject* receiver, const std::shared_ptr<TransferRun>& run,
                            void (ExportWindow::*slot)(qint64, qint64))
{
    auto box = Async::Mailbox::of(receiver);
    auto* window = static_cast<ExportWindow*>(receiver);
    return {[run] { return run->cancelled(); },
            [box, window, slot](qint64 done, qint64 total) {
                box->deliver([window, slot, done, total] { (window->*slot)(done, total); });
            }};
}

} // namespace

ExportWindow::ExportWindow(QWidget* parent, SearchDesk& desk) : QDialog(parent), m_desk(desk)
{
    setObjectName(QStringLiteral("ExportWindow"));
    setWindowTitle(QStringLiteral("Export karet"));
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
    // The encoding travels as item data and is looked up by value, so the order of these rows is
    // free, unlike that of the separators.
    m_encoding->addItem(QStringLiteral("Windows-1250"), int(CsvEncoding::Windows1250));
    m_encoding->addItem(QStringLiteral("UTF-8"), int(CsvEncoding::Utf8));
    m_separator = new QComboBox(this);
    m_separator->setObjectName(QStringLiteral("SeparatorBox"));
    m_separator->addItems({QStringLiteral("středník"), QStringLiteral("čárka"), QStringLiteral("tabulátor")});
    m_pictures = new QCheckBox(QStringLiteral("Uložit obrázky do složky"), this);
    m_pictures->setObjectName(QStringLiteral("PicturesBox"));
    m_pictures->setChecked(true);
    m_protect = new QCheckBox(QStringLiteral("Chránit buňky před vzorci"), this);
    m_protect->setObjectName(QStringLiteral("ProtectBox"));
    m_protect->setChecked(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Soubor:"), fileRow);
    form->addRow(QStringLiteral("Kódování:"), m_encoding);
    form->addRow(QStringLiteral("Oddělovač:"), m_separator);
    form->addRow(m_pictures);
    form->addRow(m_protect);

    auto* help = new QLabel(QStringLiteral("Tabulka karet pro tabulkový procesor. Karty s klíči v různém pořadí se "
                                           "vrátí s řádky v pořadí sloupců; prázdné hodnoty se nevrátí."),
                            this);
    help->setWordWrap(true);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusLabel"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar"));
    m_progress->setVisible(false);

    m_export = new QPushButton(QStringLiteral("Exportovat"), this);
    m_export->setObjectName(QStringLiteral("ExportButton"));
    m_export->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Zrušit"), this);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_export);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(help);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
    resize(520, sizeHint().height());

    connect(browse, &QPushButton::clicked, this, [this] { guarded([this] { chooseFile(); }); });
    connect(m_export, &QPushButton::clicked, this, [this] { guarded([this] { start(); }); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { guarded([this] { cancelOrClose(); }); });
}

// The worker shares the run and could go on without the window, so the run is cancelled here.
ExportWindow::~ExportWindow()
{
    if (m_run)
        m_run->cancel();
}

void ExportWindow::ShowModeless()
{
    show();
    raise();
    activateWindow();
}

void ExportWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window cancels the export, as "Zrušit" does: the file is not written.
    if (m_run)
        m_run->cancel();
    event->accept();
}

void ExportWindow::chooseFile()
{
    const QString path = dialogs().saveFile(this, QStringLiteral("Soubory CSV (*.csv)"), QStringLiteral("csv"));
    if (!path.isEmpty())
        m_file->setText(path);
}

// m_cancel is left out of the list, so that a run can still be stopped. Clearing the status at the
// end takes away the last card count.
void ExportWindow::setRunning(bool running)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_file, m_encoding, m_separator, m_pictures, m_protect, m_export})
        w->setEnabled(!running);
    m_progress->setVisible(running);
    if (!running)
        m_status->clear();
}

// The plan is filled completely before the worker starts, so the job needs neither the widgets nor
// the desk.
void ExportWindow::start()
{
    if (m_run)
        return;
    const QString path = m_file->text().trimmed();
    if (path.isEmpty()) {
        dialogs().message(QStringLiteral("Zvolte soubor, do kterého se karty exportují."));
        return;
    }
    ExportPlan plan;
    plan.cardFolder = CardFolder();
    plan.fileNames = m_desk.ListedNames();
    plan.csvPath = path;
    plan.encoding = CsvEncoding(m_encoding->currentData().toInt());
    // currentIndex() is -1 when no row is selected; that counts as row 0, the semicolon.
    plan.separator = Separators[std::max(0, m_separator->currentIndex())];
    plan.pictures = m_pictures->isChecked();
    plan.protectFormulas = m_protect->isChecked();
    // The order matters: progressed() ignores calls while m_run is null, and the names must be
    // counted before the plan is moved into the job.
    m_run = TransferRun::begin();
    setRunning(true);
    progressed(0, plan.fileNames.size());
    auto job = std::make_shared<CardExport>(std::move(plan));
    const TransferProgress progress = progressTo(this, m_run, &ExportWindow::progressed);
    auto run = m_run;
    Async::RunThenCallback(
        this,
        [job, progress, run] {
            job->gather(progress);
            run->finish();
            return job;
        },
        [this](std::shared_ptr<CardExport> done) { guarded([&] { gathered(std::move(done)); }); },
        [this, run](const QString& reason) {
            // The worker reaches its own finish() only if gather() returns, so a failed job
            // finishes the run here.
            run->finish();
            end(QStringLiteral("Export se nezdařil: %1").arg(reason));
        });
}

// Either passes the job on to write() or gives up through end(). Until then m_run keeps the first
// run, so running() stays true and the controls stay disabled while the user is being asked.
void ExportWindow::gathered(std::shared_ptr<CardExport> job)
{
    if (job->cancelled()) {
        end(QStringLiteral("Export byl zrušen; soubor \"%1\" nebyl zapsán.").arg(job->plan().csvPath));
        return;
    }
    CsvEncoding encoding = job->plan().encoding;
    const QList<ExportProblem> problems = job->unencodable(encoding);
    if (!problems.isEmpty()) {
        QStringList lines;
        // At most 20 problems are spelled out: 23 of them give 20 lines and "… a dalších 3."
        for (qsizetype i = 0; i < problems.size() && i < 20; ++i)
            lines.append(problems[i].card.isEmpty()
                             ? problems[i].text
                             : QStringLiteral("\"%1\": %2").arg(problems[i].card, problems[i].text));
        if (problems.size() > 20)
            lines.append(QStringLiteral("… a dalších %1.").arg(problems.size() - 20));
        // Only Windows-1250 has another encoding to offer. After a yes the box is switched as
        // well, and the texts are tested again, since UTF-8 may refuse some too. After a no the
        // list is not shown a second time.
        if (encoding == CsvEncoding::Windows1250 &&
            dialogs().question(QStringLiteral("Tyto texty nelze zapsat v kódování Windows-1250:\n%1\n\nExportovat "
                                              "v kódování UTF-8?")
                                   .arg(lines.join(u'\n')))) {
            encoding = CsvEncoding::Utf8;
            m_encoding->setCurrentIndex(m_encoding->findData(int(encoding)));
            if (!job->unencodable(encoding).isEmpty()) {
                end(QStringLiteral("Některé texty nelze zapsat ani v kódování UTF-8; nic nebylo zapsáno."));
                return;
            }
        } else {
            if (encoding != CsvEncoding::Windows1250)
                dialogs().message(QStringLiteral("Tyto texty nelze zapsat:\n%1").arg(lines.join(u'\n')));
            end(QStringLiteral("Export byl zrušen; soubor \"%1\" nebyl zapsán.").arg(job->plan().csvPath));
            return;
        }
    }
    write(std::move(job), int(encoding));
}

// The encoding comes separately because the plan inside the job still holds the one chosen first,
// which gathered() may have replaced by UTF-8.
void ExportWindow::write(std::shared_ptr<CardExport> job, int encoding)
{
    m_run = TransferRun::begin();
    const TransferProgress progress = progressTo(this, m_run, &ExportWindow::progressed);
    auto run = m_run;
    const QString path = job->plan().csvPath;
    Async::RunThenCallback(
        this,
        [job, progress, run, encoding] {
            ExportResult result = job->write(CsvEncoding(encoding), progress);
            run->finish();
            return result;
        },
        [this, path](const ExportResult& result) { end(ExportResultText(result, path)); },
        [this, run](const QString& reason) {
            run->finish();
            end(QStringLiteral("Export se nezdařil: %1").arg(reason));
        });
}

void ExportWindow::progressed(qint64 done, qint64 total)
{
    // A report may still be waiting in the mailbox when the export has ended; it must not write a
    // card count into the cleared status.
    if (!m_run)
        return;
    // The bar takes int, so larger counts are capped there; the status text shows them whole.
    m_progress->setRange(0, int(std::min<qint64>(total, INT_MAX)));
    m_progress->setValue(int(std::min<qint64>(done, INT_MAX)));
    m_status->setText(QStringLiteral("Exportuji kartu %1 z %2").arg(done).arg(total));
}

// The run is dropped and the controls are enabled first, so the window is already idle when the
// message appears and when listeners hear of the end.
void ExportWindow::end(const QString& message)
{
    m_run.reset();
    setRunning(false);
    dialogs().message(message);
    emit finished(message);
}

// During a run the button only asks it to stop and the window stays open; the job's callback then
// reports the end.
void ExportWindow::cancelOrClose()
{
    if (m_run)
        m_run->cancel();
    else
        close();
}
