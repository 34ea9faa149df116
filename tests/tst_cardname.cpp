/*
 * Checks the limit on a card name's length and the refusal of names Windows reserves for devices.
 * Qt Test pairs each test with the slot of the same name plus _data, runs that first to fill a
 * table, then calls the test once per row. Columns are fetched by name and type, so a change to
 * one must be made in both slots.
 */
#include "cards/CardName.h"

#include <QtTest>

class TestCardName : public QObject {
    Q_OBJECT
private slots:
    void nameFitsWithEveryFileNamedAfterIt_data();
    void nameFitsWithEveryFileNamedAfterIt();
    void deviceNamesAreRefusedOnWindows_data();
    void deviceNamesAreRefusedOnWindows();
};

void TestCardName::nameFitsWithEveryFileNamedAfterIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("reserve");
    QTest::addColumn<bool>("fits");
    // The picture's working file, name + "1.bmp", is the longest file named after a card.
    QTest::newRow("ascii at the limit") << QString(250, u'a') << 0 << true;
    QTest::newRow("ascii one over") << QString(251, u'a') << 0 << false;
    // The cast matches the int column, as Qt Test checks each value's type against its column.
    // Name and reserve add up to 250 again.
    QTest::newRow("room for a copy's suffix") << QString(250 - CopySuffixRoom, u'a') << int(CopySuffixRoom) << true;
    QTest::newRow("no room for a copy's suffix") << QString(250, u'a') << int(CopySuffixRoom) << false;
#ifdef Q_OS_WIN
    QTest::newRow("czech letters count once") << QString(250, u'ř') << 0 << true;
#else
    // Stored as UTF-8: a Czech letter takes two bytes of the limit.
    QTest::newRow("czech letters count twice") << QString(125, u'ř') << 0 << true;
    // 126 letters take 252 bytes, 257 with "1.bmp".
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

void TestCardName::deviceNamesAreRefusedOnWindows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("device"); // on Windows
    QTest::newRow("CON") << QStringLiteral("CON") << true;
    QTest::newRow("any case") << QStringLiteral("nul") << true;
    QTest::newRow("whatever follows a dot") << QStringLiteral("Aux.zaloha") << true;
    // The part before the dot still counts as PRN once its trailing blanks are dropped.
    QTest::newRow("blanks before the dot") << QStringLiteral("PRN  .x") << true;
    QTest::newRow("a port") << QStringLiteral("com7") << true;
    QTest::newRow("a port with a superscript") << QStringLiteral("LPT\u00b2") << true;
    QTest::newRow("port zero is a name") << QStringLiteral("COM0") << false;
    QTest::newRow("longer") << QStringLiteral("CONSOLE") << false;
    QTest::newRow("inside") << QStringLiteral("Moje NUL") << false;
    QTest::newRow("Czech") << QStringLiteral("Čon") << false;
}

void TestCardName::deviceNamesAreRefusedOnWindows()
{
    QFETCH(QString, name);
    QFETCH(bool, device);
#ifndef Q_OS_WIN
    // Elsewhere these are ordinary names.
    device = false;
#endif
    // An empty string means the name is accepted; a refusal must quote the name exactly as
    // entered, case included.
    QCOMPARE(NameRefusal(name),
             device ? QStringLiteral("Chyba: jméno \"%1\" je vyhrazeno systému.").arg(name) : QString());
}

QTEST_GUILESS_MAIN(TestCardName)
#include "tst_cardname.moc"
