#include "app/QtDialogs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QtTest>

class TestQtDialogs : public QObject {
    Q_OBJECT
private slots:
    void pictureFilterShowsNamesOnly();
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

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
