#include "cards/CardName.h"

#include <QtTest>

class TestCardName : public QObject {
    Q_OBJECT
private slots:
    void nameFitsWithEveryFileNamedAfterIt_data();
    void nameFitsWithEveryFileNamedAfterIt();
};

void TestCardName::nameFitsWithEveryFileNamedAfterIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("reserve");
    QTest::addColumn<bool>("fits");
    // The picture's working file, name + "1.bmp", is the longest file named after a card.
    QTest::newRow("ascii at the limit") << QString(250, u'a') << 0 << true;
    QTest::newRow("ascii one over") << QString(251, u'a') << 0 << false;
    QTest::newRow("room for a copy's suffix") << QString(250 - CopySuffixRoom, u'a') << int(CopySuffixRoom) << true;
    QTest::newRow("no room for a copy's suffix") << QString(250, u'a') << int(CopySuffixRoom) << false;
#ifdef Q_OS_WIN
    QTest::newRow("czech letters count once") << QString(250, u'ř') << 0 << true;
#else
    // Stored as UTF-8: a Czech letter takes two bytes of the limit.
    QTest::newRow("czech letters count twice") << QString(125, u'ř') << 0 << true;
    QTest::newRow("czech letters one over") << QString(126, u'ř') << 0 << false;
#endif
}

void TestCardName::nameFitsWithEveryFileNamedAfterIt()
{
    QFETCH(QString, name);
    QFETCH(int, reserve);
    QFETCH(bool, fits);
    QCOMPARE(CardNameFits(name, reserve), fits);
}

QTEST_GUILESS_MAIN(TestCardName)
#include "tst_cardname.moc"
