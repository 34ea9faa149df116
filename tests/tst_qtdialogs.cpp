/*
 * Checks the program's Qt dialogs on the real widgets. The file dialog is set up and inspected
 * without being opened, while the message boxes really run. Since such a call returns only when
 * the box closes, a test first posts a zero timer, whose callback runs inside the box's event
 * loop, reads the box and closes it. The Czech translation stays installed once czech() has run,
 * so the tests using it are declared last; QtTest runs them in that order.
 */
#include "app/QtDialogs.h"
#include "app/QtTranslation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

// Lets the enum be the type of a test data column; it has to stand at global scope, before
// addColumn() and QFETCH use the type.
Q_DECLARE_METATYPE(RecoveryAnswer)

class TestQtDialogs : public QObject {
    Q_OBJECT
private slots:
    void pictureFilterShowsNamesOnly();
    void textsAreShownAsTheyAre_data();
    void textsAreShownAsTheyAre();
    void recoveryQuestionAnswers_data();
    void recoveryQuestionAnswers();
    // Installs the translation for the rest of the run, so it comes last.
    void qtOwnTextsAreCzech_data();
    void qtOwnTextsAreCzech();
    void platformErrorTextsStayEnglish_data();
    void platformErrorTextsStayEnglish();
};

// The picture command's filter: the choices read "BMP Obrázky" and "Všechny soubory", and the
// first, selected when the dialog opens, still lists only bitmaps.
void TestQtDialogs::pictureFilterShowsNamesOnly()
{
    QFileDialog dialog;
    // The checks below search for Qt's own child widgets and file model, which a native dialog
    // would not have.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    SetUpOpenFileDialog(dialog, u"BMP Obrázky (*.bmp *.BMP);;Všechny soubory (*)"_qs);
    QVERIFY(dialog.testOption(QFileDialog::HideNameFilterDetails));
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dialog.nameFilters(), QStringList({u"BMP Obrázky (*.bmp *.BMP)"_qs, u"Všechny soubory (*)"_qs}));
    // With the filter details hidden, Qt returns the name without its patterns here, while
    // nameFilters() above still has them.
    QCOMPARE(dialog.selectedNameFilter(), u"BMP Obrázky"_qs);
    auto* files = dialog.findChild<QFileSystemModel*>();
    QVERIFY(files);
    // The patterns really applied to the files, in both letter cases.
    QCOMPARE(files->nameFilters(), QStringList({u"*.bmp"_qs, u"*.BMP"_qs}));
    auto* choices = dialog.findChild<QComboBox*>(u"fileTypeCombo"_qs);
    QVERIFY(choices);
    QStringList shown;
    for (int i = 0; i < choices->count(); ++i)
        shown << choices->itemText(i);
    QCOMPARE(shown, QStringList({u"BMP Obrázky"_qs, u"Všechny soubory"_qs}));
}

// The number picks the call in the test's switch; a value other than 0 and 1 means the question.
void TestQtDialogs::textsAreShownAsTheyAre_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("message") << 0;
    QTest::newRow("error") << 1;
    QTest::newRow("question") << 2;
}

void TestQtDialogs::textsAreShownAsTheyAre()
{
    QFETCH(int, kind);
    // A card may be named like this; rich text would show "Q" in bold and drop the tags.
    const QString text = QStringLiteral("Uložit změny v \"<b>Q</b>&amp;\" ?");
    // Both start with values that fail the comparisons at the end. A failed QVERIFY in the
    // callback leaves only the callback, so a box that was not found must still show up there.
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    // Must be posted before the dialog call, which blocks until this callback closes the box.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        format = box->textFormat();
        // The object name Qt gives to the label with the main text of a message box.
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (label)
            shown = label->text();
        // Closes any of the three boxes; for the question it is also the answer No, hence false
        // below.
        box->done(QMessageBox::No);
    });
    QtDialogs dialogs;
    switch (kind) {
    case 0:
        dialogs.message(text);
        break;
    case 1:
        dialogs.error(text);
        break;
    default:
        QVERIFY(!dialogs.question(text));
        break;
    }
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text);
}

void TestQtDialogs::recoveryQuestionAnswers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<RecoveryAnswer>("answer");
    QTest::newRow("Yes") << "Yes" << RecoveryAnswer::Restore;
    QTest::newRow("Enter") << "Enter" << RecoveryAnswer::Restore;
    QTest::newRow("No") << "No" << RecoveryAnswer::Discard;
    // Not now: the copy stays.
    QTest::newRow("Esc") << "Esc" << RecoveryAnswer::Later;
    QTest::newRow("window closed") << "close" << RecoveryAnswer::Later;
}

// Gives the answer by button, by key or by closing the window, and compares what the question
// returns.
void TestQtDialogs::recoveryQuestionAnswers()
{
    QFETCH(QString, how);
    QFETCH(RecoveryAnswer, answer);
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Counts only buttons the user can see, so a hidden button of the box would not disturb
        // the count.
        for (QAbstractButton* button : box->buttons())
            if (button->isVisibleTo(box))
                buttons << button->text();
        if (how == "Yes")
            box->button(QMessageBox::Yes)->click();
        else if (how == "No")
            box->button(QMessageBox::No)->click();
        else if (how == "Enter")
            QTest::keyClick(box, Qt::Key_Return);
        else if (how == "Esc")
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close();
    });
    QtDialogs dialogs;
    QCOMPARE(dialogs.recoveryQuestion(QStringLiteral("Obnovit je?")), answer);
    // Just two buttons are shown, although Esc and closing the window lead to a third answer.
    QCOMPARE(buttons.size(), 2);
}

// Qt's Czech texts, installed once for the rest of the run.
static bool czech()
{
    static const bool installed = InstallQtTranslation(*qApp);
    return installed;
}

void TestQtDialogs::qtOwnTextsAreCzech_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("message") << 0 << QStringList{u"OK"_qs};
    QTest::newRow("error") << 1 << QStringList{u"OK"_qs};
    QTest::newRow("question") << 2 << QStringList{u"Ano"_qs, u"Ne"_qs};
}

// The real message boxes, as the save and recovery questions show them, with the buttons of a Czech
// desktop whatever the locale of the test.
void TestQtDialogs::qtOwnTextsAreCzech()
{
    QFETCH(int, kind);
    QFETCH(QStringList, buttons);
    QVERIFY2(czech(), "qtbase_cs.qm is not installed (package qt6-translations-l10n)");
    QStringList shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Qt marks the shortcut letter in button texts with "&", which is not part of the word.
        for (QAbstractButton* button : box->buttons())
            shown << button->text().remove(u'&');
        box->done(QMessageBox::No);
    });
    QtDialogs dialogs;
    const QString text = u"Uložit změny v \"a\" ?"_qs;
    switch (kind) {
    case 0:
        dialogs.message(text);
        break;
    case 1:
        dialogs.error(text);
        break;
    default:
        QVERIFY(!dialogs.question(text));
        break;
    }
    // The order of the buttons depends on the desktop's layout, so they are sorted; the expected
    // lists are written in sorted order, "Ano" before "Ne".
    shown.sort();
    QCOMPARE(shown, buttons);
}

// A row is a translation context with a source text, the pair by which Qt looks up a translation.
void TestQtDialogs::platformErrorTextsStayEnglish_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::newRow("file error") << QByteArray("QIODevice") << QByteArray("Permission denied");
    QTest::newRow("copy") << QByteArray("QFile") << QByteArray("Cannot open %1 for input");
    QTest::newRow("bitmap") << QByteArray("QImageReader") << QByteArray("Unsupported image format");
}

// The file and picture errors the program quotes are the platform's English words, although Qt's
// Czech translation has words for them.
void TestQtDialogs::platformErrorTextsStayEnglish()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QVERIFY(czech());
    // Loaded but not installed. It proves that Qt's Czech file has a translation for this text, so
    // the English result below is not due to a missing entry.
    QTranslator whole;
    QVERIFY(whole.load(u"qtbase_cs"_qs, QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QVERIFY(!whole.translate(context.constData(), source.constData()).isEmpty());
    // translate() returns the source text itself when no installed translator supplies one.
    QCOMPARE(QCoreApplication::translate(context.constData(), source.constData()), QString::fromLatin1(source));
}

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
