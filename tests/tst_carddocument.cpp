// The open card's document and the logic that guards it (the outside-change check, the recovery
// copy), without any window: a small desk stands in for the main window's list and opening.
#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/CardDocument.h"
#include "cards/CardName.h"
#include "cards/NotesText.h"
#include "cards/PlatformVolume.h"
#include "cards/RecoveryCopy.h"
#include "cards/TableText.h"
#include "cards/WorkingFolder.h"
#include "editor/CardWatch.h"
#include "editor/EditorDesk.h"
#include "editor/Recovery.h"
#include "tests/support/AppFixture.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <functional>

Q_DECLARE_METATYPE(ConflictAnswer)

namespace {

const QByteArray Table = "a=1\r\nb=2\r\n";
const QByteArray Notes = "prvni\r\ndruha";

QByteArray cardBytes(const QString& name, const QByteArray& table, const QByteArray& notes)
{
    QTemporaryDir work;
    const QString tbl = work.path() + u'/' + name + ".tbl";
    const QString txt = work.path() + u'/' + name + ".txt";
    writeAll(tbl, table);
    writeAll(txt, notes);
    const QString target = work.path() + "/out.krt";
    PackCard({{tbl, name + ".tbl"}, {txt, name + ".txt"}}, 2, target);
    return readAll(target);
}

// As a sync tool replaces a file: written beside it, then renamed over it.
void replaceFromOutside(const QString& path, const QByteArray& bytes)
{
    const QString beside = path + ".syncing";
    writeAll(beside, bytes);
    std::filesystem::rename(QFile::encodeName(beside).toStdString(), QFile::encodeName(path).toStdString());
}

// The main window's part, as small as the check and the recovery need: the card list is a list of
// names, and an opening reads the working files into the document as the window's views do.
class Desk final : public EditorDesk {
public:
    explicit Desk(CardDocument& doc) : m_doc(doc) {}

    bool LeaveCard() override
    {
        ++leaves;
        if (recovery)
            recovery->CardLeft();
        return true;
    }
    void OpenCardFile(const std::function<void()>& unpack) override
    {
        m_doc.showName(CardNameOf(m_doc.path()));
        unpack();
        const QString name = m_doc.name();
        *m_doc.rowStorage() =
            QFile::exists(WorkingTablePath(name)) ? ReadTableFile(WorkingTablePath(name)) : QStringList();
        QString notes = QFile::exists(WorkingNotesPath(name)) ? ReadNotesFile(WorkingNotesPath(name)) : QString();
        *m_doc.notesStorage() = notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_doc.contentEdited();
        m_doc.markOpened();
        ++openings;
        if (recovery)
            recovery->CardOpened();
        if (watch)
            watch->Opened();
    }
    void ReadList() override { listed = QDir(CardFolder()).entryList({"*.krt"}, QDir::Files, QDir::Name); }
    bool SelectCard(const QString& fileName, Qt::CaseSensitivity cs) override
    {
        selected.clear();
        for (const QString& name : listed)
            if (name.compare(fileName, cs) == 0)
                selected = name;
        return !selected.isEmpty();
    }
    void OpenCardDeleted(const QString& path) override
    {
        deleted.append(path);
        if (recovery)
            recovery->CardLeft();
        if (!QFile::exists(path))
            m_doc.clearModified();
    }
    QString SelectedName() const override { return selected; }
    ViewPlace CurrentViewPlace() const override { return {}; }
    void RestoreViewPlace(const ViewPlace&) override {}

    OpenCardWatch* watch = nullptr;
    CardRecovery* recovery = nullptr;
    QStringList listed;
    QStringList deleted;
    QString selected;
    int openings = 0;
    int leaves = 0;

private:
    CardDocument& m_doc;
};

} // namespace

class TestCardDocument final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void twoMeaningsOfChanged_data();
    void twoMeaningsOfChanged();
    void processStateFollowsTheDocument();
    void viewsEditTheDocumentsOwnStorage();

    void outsideChangeMeetsTheDocument_data();
    void outsideChangeMeetsTheDocument();
    void ownSaveIsNoOutsideChange();
    void newCardsWorkingFilesMoveAllOrNothing();
    void recoveryCopyIsTheDocument();
    void folderWithoutNoticesIsLookedAt();

private:
    void openCard(const QString& name);
    QString card(const QString& name = QStringLiteral("Karta")) const { return CardFilePath(name); }

    std::unique_ptr<AppFixture> m_fx;
    std::unique_ptr<CardDocument> m_doc;
    std::unique_ptr<Desk> m_desk;
    std::unique_ptr<OpenCardWatch> m_watch;
    std::unique_ptr<CardRecovery> m_recovery;
};

void TestCardDocument::init()
{
    m_fx = std::make_unique<AppFixture>();
    QVERIFY(QDir().mkpath(m_fx->path("FILES")));
    QVERIFY(QDir().mkpath(m_fx->path("TEMP")));
    App().TempDir = m_fx->path("TEMP/");
    m_doc = std::make_unique<CardDocument>();
    m_desk = std::make_unique<Desk>(*m_doc);
    m_watch = std::make_unique<OpenCardWatch>(*m_doc, *m_desk, nullptr);
    m_recovery = std::make_unique<CardRecovery>(*m_doc, *m_desk, *m_watch, nullptr);
    m_desk->watch = m_watch.get();
    m_desk->recovery = m_recovery.get();
}

void TestCardDocument::cleanup()
{
    if (m_recovery)
        m_recovery->Finish();
    m_recovery.reset();
    m_watch.reset();
    m_desk.reset();
    m_doc.reset();
    if (m_fx)
        QVERIFY2(m_fx->dialogs.unexpected().isEmpty(), qPrintable(m_fx->dialogs.unexpected().join(u'\n')));
    m_fx.reset();
}

void TestCardDocument::openCard(const QString& name)
{
    ClearTempDir();
    m_doc->setPath(card(name));
    const QString path = m_doc->path();
    m_desk->OpenCardFile([path] { UnpackCard(path, App().TempDir); });
    // The stamp's hashes come back on this thread.
    QTRY_VERIFY(!m_watch->Stamping());
}

void TestCardDocument::twoMeaningsOfChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("holdsEdits");
    QTest::addColumn<bool>("onlyViewMoved");
    QTest::newRow("nothing") << "" << false << false << false;
    QTest::newRow("a scroll") << "scroll" << true << false << true;
    QTest::newRow("a cancelled picture dialog") << "touch" << true << false << false;
    QTest::newRow("a row typed") << "row" << true << true << false;
    QTest::newRow("a row typed and typed back") << "row back" << true << false << false;
    QTest::newRow("notes typed") << "notes" << true << true << false;
    QTest::newRow("a scroll, then notes typed") << "scroll notes" << true << true << false;
    QTest::newRow("a picture put in") << "picture" << true << true << false;
    QTest::newRow("a recovered copy") << "recovered" << true << true << false;
}

void TestCardDocument::twoMeaningsOfChanged()
{
    QFETCH(QString, change);
    QFETCH(bool, modified);
    QFETCH(bool, holdsEdits);
    QFETCH(bool, onlyViewMoved);
    CardDocument doc;
    *doc.rowStorage() = QStringList{"a=1"};
    *doc.notesStorage() = "n";
    doc.markOpened();
    for (const QString& step : change.split(u' ', Qt::SkipEmptyParts)) {
        if (step == "scroll")
            doc.viewMoved();
        else if (step == "touch")
            doc.touch();
        else if (step == "row")
            (*doc.rowStorage())[0] = "a=2", doc.contentEdited();
        else if (step == "back")
            (*doc.rowStorage())[0] = "a=1", doc.contentEdited();
        else if (step == "notes")
            doc.notesStorage()->append("x"), doc.contentEdited();
        else if (step == "picture")
            doc.pictureReplaced();
        else if (step == "recovered")
            doc.recovered();
    }
    QCOMPARE(doc.isModified(), modified);
    QCOMPARE(doc.holdsEdits(), holdsEdits);
    QCOMPARE(doc.onlyViewMoved(), onlyViewMoved);
    // A save makes the content the card's again.
    doc.markClean();
    QVERIFY(!doc.isModified());
    QVERIFY(!doc.holdsEdits());
}

void TestCardDocument::processStateFollowsTheDocument()
{
    CardDocument doc;
    doc.setPath(card("A"));
    doc.setName("A");
    QCOMPARE(App().CardPath, card("A"));
    QCOMPARE(App().CardName, QString("A"));
    QSignalSpy shown(&doc, &CardDocument::nameShown);
    QSignalSpy touched(&doc, &CardDocument::touched);
    doc.viewMoved();
    QVERIFY(App().Modified);
    doc.clearModified();
    QVERIFY(!App().Modified);
    doc.pictureReplaced();
    QCOMPARE(touched.size(), 2);
    QCOMPARE(touched.last().first().toBool(), true);
    QVERIFY(shown.isEmpty());
    doc.showName("B");
    QCOMPARE(shown.size(), 1);
    QCOMPARE(App().CardName, QString("B"));
    // Its notes with CR LF as the card file holds them, made again after a change.
    *doc.notesStorage() = "a\nb";
    doc.contentEdited();
    QCOMPARE(doc.notesCrlf(), QString("a\r\nb"));
    doc.notesStorage()->append("\nc");
    doc.contentEdited();
    QCOMPARE(doc.notesCrlf(), QString("a\r\nb\r\nc"));
}

void TestCardDocument::viewsEditTheDocumentsOwnStorage()
{
    // The storage the views edit is the document's: an edit in place is seen by it with no copy.
    CardDocument doc;
    QStringList* rows = doc.rowStorage();
    rows->append("k=v");
    QCOMPARE(doc.rows(), QStringList{"k=v"});
    QCOMPARE(doc.rows().constData(), rows->constData());
    QString* notes = doc.notesStorage();
    notes->append("text");
    QCOMPARE(doc.notes().constData(), notes->constData());
}

void TestCardDocument::outsideChangeMeetsTheDocument_data()
{
    QTest::addColumn<QString>("own"); // what the editor holds of its own
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<int>("answer");        // the conflict question's answer; -1: none comes
    QTest::addColumn<bool>("writes");       // the save goes on
    QTest::addColumn<QString>("cardAfter"); // the card the document names afterwards
    QTest::addColumn<QString>("notesAfter");
    QTest::newRow("nothing: the update is shown") << "" << false << -1 << false << "Karta"
                                                  << "venku";
    QTest::newRow("a scroll only: the update is shown") << "scroll" << false << -1 << false << "Karta"
                                                        << "venku";
    QTest::newRow("edits, overwrite") << "edit" << false << int(ConflictAnswer::Overwrite) << true << "Karta"
                                      << "prvni\ndruha moje";
    QTest::newRow("edits, cancel") << "edit" << false << int(ConflictAnswer::Cancel) << false << "Karta"
                                   << "prvni\ndruha moje";
    QTest::newRow("edits, a new card") << "edit" << false << int(ConflictAnswer::SaveAsNew) << true << "Karta (2)"
                                       << "prvni\ndruha moje";
    QTest::newRow("edits with AutoSave: a new card") << "edit" << true << -1 << true << "Karta (2)"
                                                     << "prvni\ndruha moje";
}

void TestCardDocument::outsideChangeMeetsTheDocument()
{
    QFETCH(QString, own);
    QFETCH(bool, autoSave);
    QFETCH(int, answer);
    QFETCH(bool, writes);
    QFETCH(QString, cardAfter);
    QFETCH(QString, notesAfter);
    writeAll(card(), cardBytes("Karta", Table, Notes));
    openCard("Karta");
    QCOMPARE(m_doc->rows(), (QStringList{"a=1", "b=2"}));
    QCOMPARE(m_doc->notes(), QString("prvni\ndruha"));
    App().AutoSave = autoSave;
    if (own == "scroll")
        m_doc->viewMoved();
    if (own == "edit") {
        m_doc->notesStorage()->append(" moje");
        m_doc->contentEdited();
    }
    replaceFromOutside(card(), cardBytes("Karta", "a=9\r\n", "venku"));
    if (answer >= 0)
        m_fx->dialogs.queueConflict(ConflictAnswer(answer));

    QCOMPARE(m_watch->BeforeSave(), writes);
    QCOMPARE(m_watch->Cancelled(), answer == int(ConflictAnswer::Cancel));
    QCOMPARE(m_doc->name(), cardAfter);
    QCOMPARE(m_doc->path(), card(cardAfter));
    QCOMPARE(m_doc->notes(), notesAfter);
    QCOMPARE(m_desk->openings, own.isEmpty() || own == "scroll" ? 2 : 1);
    if (own != "edit")
        QVERIFY(!m_doc->isModified());
    if (cardAfter != "Karta") {
        // The working files went to the new name, whole.
        QVERIFY(QFile::exists(WorkingTablePath(cardAfter)));
        QVERIFY(QFile::exists(WorkingNotesPath(cardAfter)));
        QVERIFY(!QFile::exists(WorkingTablePath("Karta")));
    }
    const QStringList shown = m_fx->dialogs.take();
    QCOMPARE(shown.size(), answer >= 0 ? 1 : 0);
}

void TestCardDocument::ownSaveIsNoOutsideChange()
{
    writeAll(card(), cardBytes("Karta", Table, Notes));
    openCard("Karta");
    // The program's own save, as the window makes it, then the stamp taken of what it wrote.
    m_doc->notesStorage()->append(" moje");
    m_doc->contentEdited();
    QVERIFY(m_watch->BeforeSave());
    WriteTableFile(WorkingTablePath("Karta"), m_doc->rows());
    WriteNotesFile(WorkingNotesPath("Karta"), m_doc->notesCrlf());
    PackCard({{WorkingTablePath("Karta"), "Karta.tbl"}, {WorkingNotesPath("Karta"), "Karta.txt"}}, 2, card());
    m_doc->markClean();
    m_watch->Saved();
    // Its own change notice, also one that comes before the stamp is whole, reloads nothing.
    m_watch->CheckNow();
    QTRY_VERIFY(!m_watch->Stamping());
    QCOMPARE(m_desk->openings, 1);
    QVERIFY(m_watch->BeforeSave());
    QCOMPARE(m_fx->dialogs.take(), QStringList());
    // The same content written again in other bytes is no change either.
    replaceFromOutside(card(), cardBytes("Karta", Table, "prvni\r\ndruha moje"));
    m_doc->notesStorage()->append("!");
    m_doc->contentEdited();
    QVERIFY(m_watch->BeforeSave());
    QCOMPARE(m_fx->dialogs.take(), QStringList());
}

void TestCardDocument::newCardsWorkingFilesMoveAllOrNothing()
{
    writeAll(card(), cardBytes("Karta", Table, Notes));
    openCard("Karta");
    writeAll(WorkingPicturePath("Karta"), "picture");
    m_doc->pictureReplaced();
    App().AutoSave = true;
    replaceFromOutside(card(), cardBytes("Karta", "a=9\r\n", "venku"));
    // The picture cannot go to the new name: a folder that is not empty stands there.
    writeAll(WorkingPicturePath("Karta (2)") + "/inside", "x");

    const QString failure = failureOf([&] { m_watch->BeforeSave(); });
    QVERIFY2(failure.contains(WorkingPicturePath("Karta (2)")), qPrintable(failure));
    // Nothing moved: the card's working files are all where they were, and the document names it.
    for (const QString& path : {WorkingTablePath("Karta"), WorkingNotesPath("Karta"), WorkingPicturePath("Karta")})
        QVERIFY2(QFile::exists(path), qPrintable(path));
    QVERIFY(!QFile::exists(WorkingTablePath("Karta (2)")));
    QVERIFY(!QFile::exists(WorkingNotesPath("Karta (2)")));
    QCOMPARE(m_doc->path(), card());
    QVERIFY(m_doc->holdsEdits());
}

void TestCardDocument::recoveryCopyIsTheDocument()
{
    writeAll(card(), cardBytes("Karta", Table, Notes));
    openCard("Karta");
    (*m_doc->rowStorage())[1] = "b=3";
    m_doc->contentEdited();
    m_recovery->WriteNow();
    m_recovery->Finish(); // the writer done, the copy kept: the changes are still only in the editor

    // The next run: the copy is offered and restored into the document, which holds its edits.
    m_recovery.reset();
    m_watch.reset();
    m_doc = std::make_unique<CardDocument>();
    m_desk = std::make_unique<Desk>(*m_doc);
    m_watch = std::make_unique<OpenCardWatch>(*m_doc, *m_desk, nullptr);
    m_recovery = std::make_unique<CardRecovery>(*m_doc, *m_desk, *m_watch, nullptr);
    m_desk->watch = m_watch.get();
    m_desk->recovery = m_recovery.get();
    m_desk->ReadList();
    m_fx->dialogs.queueRecoveryQuestion(RecoveryAnswer::Restore);
    m_recovery->RecoverAtStart();
    const QStringList shown = m_fx->dialogs.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().endsWith(". Obnovit je?") && !shown.first().contains("změněna"), qPrintable(shown.first()));
    QCOMPARE(m_doc->path(), card());
    QCOMPARE(m_doc->rows(), (QStringList{"a=1", "b=3"}));
    QCOMPARE(m_doc->notes(), QString("prvni\ndruha"));
    QCOMPARE(m_desk->SelectedName(), QString("Karta.krt"));
    QVERIFY(m_doc->isModified());
    QVERIFY(m_doc->holdsEdits());
    QVERIFY(!m_doc->onlyViewMoved());
    // The file it was made on is the one there: a save writes without a question.
    QVERIFY(m_watch->BeforeSave());
    QCOMPARE(m_fx->dialogs.take(), QStringList());
}

void TestCardDocument::folderWithoutNoticesIsLookedAt()
{
    // The test's own folder is on this computer's disks.
    QVERIFY(FolderIsLocal(CardFolder()));
    // As on a network share: no notice comes, the open card's file is looked at every few seconds.
    m_watch->setFolderIsLocal([](const QString&) { return false; });
    writeAll(card(), cardBytes("Karta", Table, Notes));
    openCard("Karta");
    replaceFromOutside(card(), cardBytes("Karta", "a=9\r\n", "venku"));
    QTRY_COMPARE_WITH_TIMEOUT(m_doc->notes(), QString("venku"), 4 * OpenCardWatch::PollInterval);
    QCOMPARE(m_desk->openings, 2);
    QCOMPARE(m_fx->dialogs.take(), QStringList());
}

QTEST_GUILESS_MAIN(TestCardDocument)
#include "tst_carddocument.moc"
