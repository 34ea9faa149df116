// The real message windows: what they show of a text that looks like markup.
#include "app/QtDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class TestMessageWindows final : public QObject {
    Q_OBJECT
private slots:
    void textsAreShownAsTheyAre_data();
    void textsAreShownAsTheyAre();
};

void TestMessageWindows::textsAreShownAsTheyAre_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("message") << 0;
    QTest::newRow("error") << 1;
    QTest::newRow("question") << 2;
}

void TestMessageWindows::textsAreShownAsTheyAre()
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

QTEST_MAIN(TestMessageWindows)
#include "tst_messagewindows.moc"
