#include "app/QtDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class TestQtDialogs : public QObject {
    Q_OBJECT
private slots:
    void pictureFilterShowsNamesOnly();
    void textsAreShownAsTheyAre_data();
    void textsAreShownAsTheyAre();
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

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
