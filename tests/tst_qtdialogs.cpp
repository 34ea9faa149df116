#include "app/QtDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

Q_DECLARE_METATYPE(RecoveryAnswer)

class TestQtDialogs : public QObject {
    Q_OBJECT
private slots:
    void pictureFilterShowsNamesOnly();
    void textsAreShownAsTheyAre_data();
    void textsAreShownAsTheyAre();
    void recoveryQuestionAnswers_data();
    void recoveryQuestionAnswers();
};

// The picture command's filter: the choices read "BMP Obrázky" and "Všechny soubory", and the
// first, selected when the dialog opens, still lists only bitmaps.
void TestQtDialogs::pictureFilterShowsNamesOnly()
{
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    SetUpOpenFileDialog(dialog, u"BMP Obrázky (*.bmp *.BMP);;Všechny soubory (*)"_qs);
    QVERIFY(dialog.testOption(QFileDialog::HideNameFilterDetails));
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dialog.nameFilters(), QStringList({u"BMP Obrázky (*.bmp *.BMP)"_qs, u"Všechny soubory (*)"_qs}));
    QCOMPARE(dialog.selectedNameFilter(), u"BMP Obrázky"_qs);
    auto* files = dialog.findChild<QFileSystemModel*>();
    QVERIFY(files);
    QCOMPARE(files->nameFilters(), QStringList({u"*.bmp"_qs, u"*.BMP"_qs}));
    auto* choices = dialog.findChild<QComboBox*>(u"fileTypeCombo"_qs);
    QVERIFY(choices);
    QStringList shown;
    for (int i = 0; i < choices->count(); ++i)
        shown << choices->itemText(i);
    QCOMPARE(shown, QStringList({u"BMP Obrázky"_qs, u"Všechny soubory"_qs}));
}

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
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        format = box->textFormat();
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (label)
            shown = label->text();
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

void TestQtDialogs::recoveryQuestionAnswers()
{
    QFETCH(QString, how);
    QFETCH(RecoveryAnswer, answer);
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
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
    QCOMPARE(buttons.size(), 2);
}

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
