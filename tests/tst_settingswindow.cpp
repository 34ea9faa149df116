/*
 * Drives the settings window through its named controls and checks the effect on config.txt, the
 * scratch file, the dialogs shown, the global state in App() and the window colours. A test builds
 * its own AppFixture, writes any files it needs before fx.start(), shows Title, works the controls
 * and then clicks SpeedButton4 to apply or SpeedButton3 to cancel. Clicks run synchronously, so
 * results can be checked on the next line, but an expected dialog has to be announced before the
 * click that raises it. fx.dialogs.take() hands over the dialogs recorded since the previous take,
 * and a test without expected dialogs compares it with an empty list.
 */
#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Codec.h"
#include "app/Colors.h"
#include "cards/CardDocument.h"
#include "cards/Unit3.h"
#include "cards/Unit4.h"
#include "cards/Unit6.h"
#include "editor/KeyValueGrid.h"
#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "print/Unit7.h"
#include "settings/ColorBox.h"
#include "settings/Unit5.h"
#include "tests/support/AppFixture.h"
#include "tests/support/MainWindow.h"

#include <QClipboard>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

// A control of the settings window, found by its name as a user's tool would.
template <class T> T* titleControl(const char* name)
{
    // The lookup matches the type as well as the object name, so a control that exists under this
    // name but has another class also gives null here.
    T* control = Title->findChild<T*>(QString::fromLatin1(name));
    // qFatal aborts the whole run, which spares the callers a null check on the returned pointer.
    if (!control)
        qFatal("no control %s in the settings window", name);
    return control;
}

// Colour values carry red in the lowest byte and blue in the third: Red is 255, and Navy is
// 8388608 = 0x800000, which is blue 128 with no green or red.
constexpr int Navy = 8388608;
// System colours are negative: the list's Scroll Bar is -16777216 and Button Face lies 15 above
// it. They are written to config.txt as this signed decimal number.
constexpr int ButtonFace = -16777201;

// Builds the five lines of config.txt in their fixed order: two captions, colour, scratch file
// path, saving flag. Arguments are joined as raw bytes, so non-ASCII captions must already be in
// the file's code page, unless the caller converts the result afterwards as the test with a second
// writer does.
QByteArray configFile(const QByteArray& c1, const QByteArray& c2, const QByteArray& color,
                      const QByteArray& scratch = {}, const QByteArray& autoSave = "0")
{
    return c1 + "\r\n" + c2 + "\r\n" + color + "\r\n" + scratch + "\r\n" + autoSave + "\r\n";
}

// The windows the settings recolour, in their order, and the print window, which they do not.
QList<QWidget*> recolouredWindows()
{
    // Panel4 is left out on purpose, since the apply test checks that it keeps its colour. The
    // order has to stay the same between calls, because the cancel test compares colours by
    // position in this list.
    return {Form1,
            MainControl<QFrame>("Panel1"),
            MainControl<QFrame>("Panel2"),
            MainControl<QFrame>("Panel3"),
            about,
            Add,
            Title,
            Vymazat,
            hledat};
}

// Reads the palette's Window role, not painted pixels, so it also works for windows that are
// hidden.
QColor windowColor(const QWidget* w)
{
    return w->palette().color(QPalette::Window);
}

QString scratchPath(const AppFixture& fx)
{
    return fx.path(QStringLiteral("$KartTemp.file"));
}

// The tests compare the whole string, so the spacing and the "message: " prefix, with which the
// recorder marks a plain message as opposed to "error: ", have to match exactly.
QString scratchMessage(const AppFixture& fx)
{
    return QStringLiteral("message: Chyba: dočasný soubor ") + scratchPath(fx) +
           QStringLiteral("neexistuje. Nastavuji výchozí nastavení.");
}

// Picks an entry the way the user does, so that the box raises its activated signal.
void userPicks(int index)
{
    // The index must be a real row, because the loops end only when the box stands on it; the -1
    // that indexOf gives for an unknown value would hang. If the box is already on the row, no key
    // is sent and so no activated signal is raised.
    QComboBox* box = titleControl<ColorBox>("ColorBox1");
    // A colour outside the list leaves the box with no selection (-1). Starting from row 0 gives
    // the arrow keys a defined origin, and setCurrentIndex does not count as a pick.
    if (box->currentIndex() < 0)
        box->setCurrentIndex(0);
    // One key press moves one row, so going from 16 to 24 takes eight presses and passes the rows
    // between; the last press settles the pick.
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

// Types text key by key; QTest's own typing knows only ASCII.
void type(QWidget* w, const QString& text)
{
    // Works on UTF-16 units, so a character outside the basic plane would arrive as two halves in
    // separate events. The test row with such a character therefore pastes it.
    for (QChar c : text) {
        // The key code is 0 because the line edit inserts the event's text, not its key. sendEvent
        // delivers at once, so the events can live on the stack.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &release);
    }
}

// Puts text into a line edit at its end the way the user would: typed, pasted, dropped or
// composed by an input method.
void enter(QLineEdit* edit, const QString& text, const QString& way)
{
    // Moves the cursor to the end without selecting, so that the new text is added to what the box
    // holds and does not replace it.
    edit->end(false);
    if (way == u"typed") {
        type(edit, text);
    } else if (way == u"pasted") {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else if (way == u"dropped") {
        // The drag and drop events keep just a pointer to this object, so it has to outlive both
        // sendEvent calls.
        QMimeData dragged;
        dragged.setText(text);
        // A drop inserts at the position under the pointer. A point just inside the right edge
        // lies beyond the short texts used here, so the drop lands at their end.
        const QPointF end(edit->width() - 2, edit->height() / 2);
        // A real drag enters the widget before it drops, so the box is given the chance to accept
        // the data first.
        QDragEnterEvent dragEnter(end.toPoint(), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &dragEnter);
        QDropEvent drop(end, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &drop);
    } else {
        // Takes any other value of way, here "input method". Committed text arrives without key
        // presses, so a filter that watched keys alone would miss it.
        QInputMethodEvent composed;
        composed.setCommitString(text);
        QCoreApplication::sendEvent(edit, &composed);
    }
}

int indexOf(int value)
{
    // Finds the row by the value stored as item data, not by its name, and gives -1 when no row
    // has it, which is not a valid argument for userPicks.
    return titleControl<ColorBox>("ColorBox1")->findData(value);
}

} // namespace

// QtTest runs the private slots in the order declared and calls a slot once per row of the
// matching _data slot. A failed QCOMPARE or QVERIFY returns from the slot at once, and the local
// AppFixture is then destroyed with it.
class TestSettingsWindow : public QObject {
    Q_OBJECT
private slots:
    void colourBoxOffersTheFiftyColours();
    void controlsTakeFocusInOrder();
    void showLoadsCurrentValues_data();
    void showLoadsCurrentValues();
    void applyPutsSettingsIntoEffect_data();
    void applyPutsSettingsIntoEffect();
    void applyWithoutScratchFileShowsMessageAndGoesOn();
    void applyWritesOnlyWhatThisWindowChanged_data();
    void applyWritesOnlyWhatThisWindowChanged();
    void cancelChangesNothingButThePickedColour_data();
    void cancelChangesNothingButThePickedColour();
    void enterAndEscInTheControls_data();
    void enterAndEscInTheControls();
    void captionsHoldOnlyWhatTheFileCanHold_data();
    void captionsHoldOnlyWhatTheFileCanHold();
    void everyWayIntoACaptionIsFiltered_data();
    void everyWayIntoACaptionIsFiltered();
    void unreadableColourAtCreationAndShow();
    void failureInsideApplyEndsItAtThatStep_data();
    void failureInsideApplyEndsItAtThatStep();
    void printerSetupKeepsTheWindowOpen();
    void folderInPlaceOfTheScratchFileIsNoScratchFile();
};

void TestSettingsWindow::colourBoxOffersTheFiftyColours()
{
    AppFixture fx;
    QVERIFY(fx.start());
    ColorBox* box = titleControl<ColorBox>("ColorBox1");
    // No custom, empty or default entry beside the fifty.
    QCOMPARE(box->count(), 50);
    // The samples pin both ends of the list and the step from plain to system colours between rows
    // 19 and 20. Medium Gray shows the byte order: 10789024 = 0xA4A0A0 is blue 164, green 160, red
    // 160.
    const struct {
        int index;
        const char* name;
        int value;
    } samples[] = {
        {0, "Black", 0},
        {9, "Red", 255},
        {16, "Money Green", 12639424},
        {19, "Medium Gray", 10789024},
        {20, "Active Border", -16777206},
        {24, "Button Face", ButtonFace},
        {44, "Scroll Bar", -16777216},
        {49, "Window Text", -16777208},
    };
    for (const auto& s : samples) {
        QCOMPARE(box->itemText(s.index), QString::fromLatin1(s.name));
        QCOMPARE(box->ValueAt(s.index), s.value);
        // The swatch shows the entry's own colour.
        const QImage swatch = box->itemIcon(s.index).pixmap(box->iconSize()).toImage();
        // Samples the centre, away from any edge drawn around the swatch. The point comes from the
        // image's own size, which can differ from iconSize on a scaled display.
        QCOMPARE(swatch.pixelColor(swatch.width() / 2, swatch.height() / 2), ColorFromValue(s.value));
    }
    // Asks the drop-down's view for the height of each row, which has to be 16 pixels throughout.
    for (int i = 0; i < box->count(); ++i)
        QCOMPARE(box->view()->sizeHintForIndex(box->model()->index(i, 0)).height(), 16);
}

void TestSettingsWindow::controlsTakeFocusInOrder()
{
    AppFixture fx;
    QVERIFY(fx.start());
    QCOMPARE(Title->size(), QSize(328, 247));
    // Without a close button in the title bar, the window is left through its own buttons or
    // through Enter and Esc, which the other tests cover.
    QVERIFY(!(Title->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                      Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)));
    // Buttons that take no focus stay out of the Tab chain, and clicking one does not pull the
    // focus away from a caption box.
    for (QToolButton* b : {titleControl<QToolButton>("SpeedButton1"), titleControl<QToolButton>("SpeedButton3"),
                           titleControl<QToolButton>("SpeedButton4")})
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);

    // Tab goes Edit1, Edit2, the radio pair, ColorBox1: the pair is one stop, the ticked button.
    Title->show();
    // Keyboard focus is settled in the active window, so the Tab checks cannot start before
    // activation has gone through.
    QApplication::setActiveWindow(Title);
    QVERIFY(QTest::qWaitForWindowActive(Title));
    for (QRadioButton* ticked :
         {titleControl<QRadioButton>("RadioButton1"), titleControl<QRadioButton>("RadioButton2")}) {
        // Ticking decides which of the two radio buttons is the Tab stop, so the round is walked
        // once with each of them ticked.
        ticked->click();
        titleControl<QLineEdit>("Edit1")->setFocus();
        // The list starts with Edit1 and gains four entries, and the fifth must be Edit1 again.
        // This proves that the ring closes and that nothing else in the window takes focus on the
        // way.
        QList<QWidget*> order{QApplication::focusWidget()};
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.append(QApplication::focusWidget());
        }
        const QList<QWidget*> expected{titleControl<QLineEdit>("Edit1"), titleControl<QLineEdit>("Edit2"), ticked,
                                       titleControl<ColorBox>("ColorBox1"), titleControl<QLineEdit>("Edit1")};
        QCOMPARE(order, expected);
        // Backwards, the focus wraps from Edit1 to ColorBox1 and from there to the ticked button,
        // skipping the unticked one.
        QTest::keyClick(titleControl<QLineEdit>("Edit1"), Qt::Key_Backtab);
        QTest::keyClick(titleControl<ColorBox>("ColorBox1"), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), ticked);
    }

    // The radio pair is one group.
    titleControl<QRadioButton>("RadioButton1")->click();
    QVERIFY(!titleControl<QRadioButton>("RadioButton2")->isChecked());
    titleControl<QRadioButton>("RadioButton2")->click();
    QVERIFY(!titleControl<QRadioButton>("RadioButton1")->isChecked());
}

// Each row gives the bytes of config.txt and what the controls must show for them; ano stands for
// RadioButton1 ticked, and selected is the row of the colour box, or -1 for none.
void TestSettingsWindow::showLoadsCurrentValues_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("caption1");
    QTest::addColumn<QString>("caption2");
    QTest::addColumn<bool>("ano");
    QTest::addColumn<int>("selected");

    // The letters e and d are written as \x65\x64 because they are hex digits: directly after \xF8
    // they would be read as part of that escape.
    QTest::newRow("shipped") << configFile("P\xF8\x65\x64m\xECt", "Hodnota", "12639424") << QStringLiteral("Předmět")
                             << QStringLiteral("Hodnota") << false << 16;
    QTest::newRow("empty captions, system colour, saving on")
        << configFile("", "", "-16777201", "", "1") << QString() << QString() << true << 24;
    // No row has the value 12345, so the box shows no selection and does not fall back to some
    // other colour.
    QTest::newRow("colour outside the list")
        << configFile("A", "B", "12345") << QStringLiteral("A") << QStringLiteral("B") << false << -1;
    // The blank is skipped when the number is read: " 255" selects row 9, Red.
    QTest::newRow("leading blank before the colour")
        << configFile("A", "B", " 255") << QStringLiteral("A") << QStringLiteral("B") << false << 9;
}

// Fills the controls with values that differ from the expected ones before showing the window, so
// that a control which Show leaves alone fails the test.
void TestSettingsWindow::showLoadsCurrentValues()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, caption1);
    QFETCH(QString, caption2);
    QFETCH(bool, ano);
    QFETCH(int, selected);

    AppFixture fx;
    fx.writeFile(QStringLiteral("config.txt"), config);
    QVERIFY(fx.start());
    const QString colorText = App().ColorText;
    QSignalSpy picks(titleControl<ColorBox>("ColorBox1"), &QComboBox::activated);

    // Whatever the boxes held before is replaced at each showing.
    titleControl<QLineEdit>("Edit1")->setText(QStringLiteral("old"));
    titleControl<QLineEdit>("Edit2")->setText(QStringLiteral("old"));
    // Sets the pair to the opposite of what is expected. In an exclusive group the ticked button
    // ignores setChecked(false), so the call that passes true does the work.
    titleControl<QRadioButton>("RadioButton1")->setChecked(!ano);
    titleControl<QRadioButton>("RadioButton2")->setChecked(ano);
    // Row 3 is not the expected row in any case, so the selection has to move. Like the selection
    // made by Show, this call raises no activated signal for the spy to count.
    titleControl<ColorBox>("ColorBox1")->setCurrentIndex(3);

    Title->show();
    QCOMPARE(titleControl<QLineEdit>("Edit1")->text(), caption1);
    QCOMPARE(titleControl<QLineEdit>("Edit2")->text(), caption2);
    QCOMPARE(titleControl<QRadioButton>("RadioButton1")->isChecked(), ano);
    QCOMPARE(titleControl<QRadioButton>("RadioButton2")->isChecked(), !ano);
    QCOMPARE(titleControl<ColorBox>("ColorBox1")->currentIndex(), selected);
    // Selecting by value is not the user's pick.
    QCOMPARE(picks.count(), 0);
    // Showing must not rewrite the stored colour text: 12345 has no row in the box, yet it has to
    // survive until a later apply.
    QCOMPARE(App().ColorText, colorText);
    QCOMPARE(fx.dialogs.take(), QStringList());
}

// In the expected bytes %S stands for the scratch path, which is unknown until the fixture exists.
// As pick 0 means no pick, Black, whose value is 0, cannot be picked in these rows.
void TestSettingsWindow::applyPutsSettingsIntoEffect_data()
{
    QTest::addColumn<QByteArray>("colorLine");
    QTest::addColumn<QString>("edit1");
    QTest::addColumn<QString>("edit2");
    QTest::addColumn<int>("pick"); // colour value the user picks; 0 for none
    QTest::addColumn<bool>("ano");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("new captions, colour and saving on")
        << QByteArray("12639424") << QStringLiteral("Název") << QStringLiteral("Obsah") << Navy << true
        << QByteArray("N\xE1zev\r\nObsah\r\n8388608\r\n%S\r\n1\r\n");
    QTest::newRow("empty captions give empty lines") << QByteArray("12639424") << QString() << QString() << 0 << false
                                                     << QByteArray("\r\n\r\n12639424\r\n%S\r\n0\r\n");
    QTest::newRow("system colour") << QByteArray("255") << QStringLiteral("A") << QStringLiteral("B") << ButtonFace
                                   << false << QByteArray("A\r\nB\r\n-16777201\r\n%S\r\n0\r\n");
    // Nothing is selected and nothing is picked, so the number from the file goes back unchanged
    // instead of being replaced by a colour from the list.
    QTest::newRow("hand-edited colour outside the list kept")
        << QByteArray("12345") << QStringLiteral("A") << QStringLiteral("B") << 0 << true
        << QByteArray("A\r\nB\r\n12345\r\n%S\r\n1\r\n");
}

void TestSettingsWindow::applyPutsSettingsIntoEffect()
{
    QFETCH(QByteArray, colorLine);
    QFETCH(QString, edit1);
    QFETCH(QString, edit2);
    QFETCH(int, pick);
    QFETCH(bool, ano);
    QFETCH(QByteArray, expected);

    AppFixture fx;
    fx.writeFile(QStringLiteral("config.txt"), configFile("K", "V", colorLine));
    // The scratch file has to exist before applying; without it the window shows a message and
    // skips the round trip of the grid. Its content is free, since applying overwrites it.
    fx.writeFile(QStringLiteral("$KartTemp.file"), "free\r\n");
    QVERIFY(fx.start());
    QCOMPARE(fx.dialogs.take(), QStringList());
    // Covers a normal pair with Czech letters, a line without an equals sign and a line that is
    // nothing but one; all three must come back from the scratch file as they were.
    MainControl<KeyValueGrid>("ListB")->setLines(
        {QStringLiteral("klíč=hodnota"), QStringLiteral("bez rovnítka"), QStringLiteral("=")});
    // Cleared after the grid is filled, and the spy is created later still, so a set Modified flag
    // and a count of 1 can come only from the reload during apply.
    Form1->Document().clearModified();
    const int startColor = colorLine.trimmed().toInt();
    // PrintForm and Panel4 are not recoloured, so their colours are recorded before applying and
    // compared with themselves afterwards.
    const QColor printColor = windowColor(PrintForm);
    const QColor panel4Color = windowColor(MainControl<QFrame>("Panel4"));
    QSignalSpy reloads(MainControl<KeyValueGrid>("ListB"), &KeyValueGrid::stringsChanged);

    Title->show();
    titleControl<QLineEdit>("Edit1")->setText(edit1);
    titleControl<QLineEdit>("Edit2")->setText(edit2);
    (ano ? titleControl<QRadioButton>("RadioButton1") : titleControl<QRadioButton>("RadioButton2"))->click();
    if (pick)
        userPicks(indexOf(pick));
    titleControl<QToolButton>("SpeedButton4")->click();

    QCOMPARE(fx.dialogs.take(), QStringList());
    QVERIFY(!Title->isVisible());
    expected.replace("%S", toCp1250(scratchPath(fx)));
    QCOMPARE(fx.readFile(QStringLiteral("config.txt")), expected);
    QCOMPARE(App().AutoSave, ano);
    QCOMPARE(App().Caption1, edit1);
    QCOMPARE(App().Caption2, edit2);
    QCOMPARE(App().ScratchPath, scratchPath(fx));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->titles(), (QStringList{edit1, edit2}));

    // The grid went out to the scratch file and was loaded back from it, which marks the card
    // modified through the grid's change signal.
    QCOMPARE(fx.readFile(QStringLiteral("$KartTemp.file")),
             QByteArray("kl\xED\xE8=hodnota\r\nbez rovn\xEDtka\r\n=\r\n"));
    QCOMPARE(reloads.count(), 1);
    QVERIFY(App().Modified);
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(),
             (QStringList{QStringLiteral("klíč=hodnota"), QStringLiteral("bez rovnítka"), QStringLiteral("=")}));

    // Without a pick the windows take the colour from the file: 12345 applies as a colour even
    // though the list lacks it.
    const QColor now = ColorFromValue(pick ? pick : startColor);
    for (QWidget* w : recolouredWindows())
        QCOMPARE(windowColor(w), now);
    QCOMPARE(windowColor(PrintForm), printColor);
    QCOMPARE(windowColor(MainControl<QFrame>("Panel4")), panel4Color);
}

// Applying merges: a setting changed in this window wins, and one left as shown takes what
// config.txt holds at that moment. The scratch line is the exception and receives the default path
// in all rows.
void TestSettingsWindow::applyWritesOnlyWhatThisWindowChanged_data()
{
    // The window opened on K, V, the shipped colour and saving off; while it was open another copy
    // of the program wrote config.txt.
    QTest::addColumn<QString>("edit1"); // empty: left as shown
    QTest::addColumn<int>("pick");      // colour value the user picks; 0 for none
    QTest::addColumn<bool>("ano");
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<QByteArray>("expected");

    // Written as UTF-8 in the source and converted to the file's code page by the test, whereas
    // the expected bytes are in that code page already.
    const QByteArray other = configFile("Jiná", "Druhá", "8388608", "", "1");
    // The first caption comes from this window; the second caption and 8388608 come from the other
    // copy. Saving is 1 on both sides.
    QTest::newRow("a caption changed here, the rest there")
        << QStringLiteral("Název") << 0 << true << other
        << QByteArray("N\xE1zev\r\nDruh\xE1\r\n8388608\r\n%S\r\n1\r\n");
    // The window shows saving off, but the user did not touch it, so the other copy's 1 is kept.
    QTest::newRow("nothing changed here")
        << QString() << 0 << false << other << QByteArray("Jin\xE1\r\nDruh\xE1\r\n8388608\r\n%S\r\n1\r\n");
    // The other copy leaves saving at 0 here, so the 1 in the result can only come from this
    // window, as does the colour -16777201.
    QTest::newRow("the colour and the saving changed here")
        << QString() << ButtonFace << true << configFile("Jiná", "Druhá", "8388608", "", "0")
        << QByteArray("Jin\xE1\r\nDruh\xE1\r\n-16777201\r\n%S\r\n1\r\n");
    // An empty array tells the test to delete config.txt. With nothing to merge with, the
    // untouched settings are written as the window loaded them: V, 12639424 and 0.
    QTest::newRow("the file gone: the window's own") << QStringLiteral("Název") << 0 << false << QByteArray()
                                                     << QByteArray("N\xE1zev\r\nV\r\n12639424\r\n%S\r\n0\r\n");
}

void TestSettingsWindow::applyWritesOnlyWhatThisWindowChanged()
{
    QFETCH(QString, edit1);
    QFETCH(int, pick);
    QFETCH(bool, ano);
    QFETCH(QByteArray, other);
    QFETCH(QByteArray, expected);

    AppFixture fx;
    fx.writeFile(QStringLiteral("config.txt"), configFile("K", "V", "12639424"));
    fx.writeFile(QStringLiteral("$KartTemp.file"), "free\r\n");
    QVERIFY(fx.start());
    QCOMPARE(fx.dialogs.take(), QStringList());

    // The window must be shown before the other copy's file is written below, since the values it
    // loads now are the ones its changes are measured against.
    Title->show();
    if (!edit1.isEmpty())
        titleControl<QLineEdit>("Edit1")->setText(edit1);
    if (ano)
        titleControl<QRadioButton>("RadioButton1")->click();
    if (pick)
        userPicks(indexOf(pick));
    if (other.isEmpty())
        QVERIFY(QFile::remove(fx.path(QStringLiteral("config.txt"))));
    else
        fx.writeFile(QStringLiteral("config.txt"), toCp1250(QString::fromUtf8(other)));
    titleControl<QToolButton>("SpeedButton4")->click();

    QCOMPARE(fx.dialogs.take(), QStringList());
    QVERIFY(!Title->isVisible());
    expected.replace("%S", toCp1250(scratchPath(fx)));
    QCOMPARE(fx.readFile(QStringLiteral("config.txt")), expected);
    // This copy now works with what it wrote.
    const QList<QByteArray> lines = expected.split('\n');
    // Splitting at the line feed leaves the carriage return on each line, so it is added to the
    // compared values. Index 0 is the first caption and index 4 the saving flag.
    QCOMPARE(toCp1250(App().Caption1) + "\r", lines.at(0));
    QCOMPARE(App().AutoSave, lines.at(4) == "1\r");
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->titles(), (QStringList{App().Caption1, App().Caption2}));
}

void TestSettingsWindow::applyWithoutScratchFileShowsMessageAndGoesOn()
{
    AppFixture fx;
    // Line 4 names another existing file: applying resets it to the default path all the same.
    fx.writeFile(QStringLiteral("other.file"), "free\r\n");
    fx.writeFile(QStringLiteral("config.txt"),
                 configFile("K", "V", "12639424", toCp1250(fx.path(QStringLiteral("other.file")))));
    QVERIFY(fx.start());
    QCOMPARE(App().ScratchPath, fx.path(QStringLiteral("other.file")));
    MainControl<KeyValueGrid>("ListB")->setLines({QStringLiteral("a=1")});
    QSignalSpy reloads(MainControl<KeyValueGrid>("ListB"), &KeyValueGrid::stringsChanged);

    Title->show();
    titleControl<QLineEdit>("Edit1")->setText(QStringLiteral("X"));
    userPicks(indexOf(Navy));
    // Announced ahead of the click, because the message opens while the click is still running.
    fx.dialogs.expectMessage();
    titleControl<QToolButton>("SpeedButton4")->click();

    QCOMPARE(fx.dialogs.take(), QStringList{scratchMessage(fx)});
    // With no scratch file at the default path the grid is neither written out nor reloaded, and
    // the file is not created; captions, colours and config.txt are still dealt with.
    QCOMPARE(reloads.count(), 0);
    QVERIFY(!QFileInfo::exists(scratchPath(fx)));
    QCOMPARE(App().ScratchPath, scratchPath(fx));
    QCOMPARE(fx.readFile(QStringLiteral("config.txt")), configFile("X", "V", "8388608", toCp1250(scratchPath(fx))));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->titles(), (QStringList{QStringLiteral("X"), QStringLiteral("V")}));
    for (QWidget* w : recolouredWindows())
        QCOMPARE(windowColor(w), ColorFromValue(Navy));
    QVERIFY(!Title->isVisible());
}

void TestSettingsWindow::cancelChangesNothingButThePickedColour_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Zrušit") << QStringLiteral("button");
    QTest::newRow("Esc in the first caption box") << QStringLiteral("edit1");
    QTest::newRow("Esc in the second caption box") << QStringLiteral("edit2");
}

// A colour pick reaches App().ColorText as soon as it is made, so cancelling does not take it
// back. Captions, saving, both files, the grid and the visible colours must stay as they were.
void TestSettingsWindow::cancelChangesNothingButThePickedColour()
{
    QFETCH(QString, how);

    AppFixture fx;
    fx.writeFile(QStringLiteral("$KartTemp.file"), "free\r\n");
    QVERIFY(fx.start());
    // The test wrote no config.txt, so this is the file in place after start, kept to compare byte
    // for byte after the cancel.
    const QByteArray config = fx.readFile(QStringLiteral("config.txt"));
    QList<QColor> colours;
    for (QWidget* w : recolouredWindows())
        colours.append(windowColor(w));
    const QStringList titles = MainControl<KeyValueGrid>("ListB")->titles();
    QSignalSpy reloads(MainControl<KeyValueGrid>("ListB"), &KeyValueGrid::stringsChanged);

    Title->show();
    type(titleControl<QLineEdit>("Edit1"), QStringLiteral("nový"));
    type(titleControl<QLineEdit>("Edit2"), QStringLiteral("také"));
    titleControl<QRadioButton>("RadioButton1")->click();
    userPicks(indexOf(Navy));
    // Checked before the window is left: the stored colour changes at the pick, while the windows
    // are recoloured by apply.
    QCOMPARE(App().ColorText, QStringLiteral("8388608"));

    if (how == u"button")
        titleControl<QToolButton>("SpeedButton3")->click();
    else
        QTest::keyClick(how == u"edit1" ? titleControl<QLineEdit>("Edit1") : titleControl<QLineEdit>("Edit2"),
                        Qt::Key_Escape);

    QVERIFY(!Title->isVisible());
    QCOMPARE(fx.dialogs.take(), QStringList());
    QCOMPARE(fx.readFile(QStringLiteral("config.txt")), config);
    QCOMPARE(fx.readFile(QStringLiteral("$KartTemp.file")), QByteArray("free\r\n"));
    QCOMPARE(reloads.count(), 0);
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->titles(), titles);
    QCOMPARE(App().Caption1, QStringLiteral("Předmět"));
    QCOMPARE(App().AutoSave, false);
    for (qsizetype i = 0; i < colours.size(); ++i)
        QCOMPARE(windowColor(recolouredWindows().at(i)), colours.at(i));

    // The pick survives: the next showing preselects it, with the old captions and choice.
    QCOMPARE(App().ColorText, QStringLiteral("8388608"));
    Title->show();
    QCOMPARE(titleControl<ColorBox>("ColorBox1")->currentIndex(), indexOf(Navy));
    QCOMPARE(titleControl<QLineEdit>("Edit1")->text(), QStringLiteral("Předmět"));
    QCOMPARE(titleControl<QLineEdit>("Edit2")->text(), QStringLiteral("Hodnota"));
    QVERIFY(titleControl<QRadioButton>("RadioButton2")->isChecked());

    // And a later apply puts it into effect.
    titleControl<QToolButton>("SpeedButton4")->click();
    // No colour was picked in this second showing; the one left over from the cancelled showing is
    // enough for apply to recolour the windows.
    for (QWidget* w : recolouredWindows())
        QCOMPARE(windowColor(w), ColorFromValue(Navy));
}

// Crosses six targets with three keys, giving 18 rows. The keys act in the caption boxes and on
// the window itself; in the colour box and the radio buttons they leave the window open.
void TestSettingsWindow::enterAndEscInTheControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("outcome"); // applied, cancelled or open

    const struct {
        const char* name;
        const char* control;
    } controls[] = {{"first caption box", "Edit1"}, {"second caption box", "Edit2"}, {"colour box", "ColorBox1"},
                    {"Ano", "RadioButton1"},        {"Ne", "RadioButton2"},          {"window itself", "window"}};
    for (const auto& c : controls) {
        const QString control = QString::fromLatin1(c.control);
        // For Edit1, Edit2 and the window this is true, so Enter gives "applied" and Esc
        // "cancelled"; for the other three controls all keys give "open".
        const bool caption = control.startsWith(u"Edit") || control == u"window";
        const QString enterOutcome = caption ? QStringLiteral("applied") : QStringLiteral("open");
        const QString escOutcome = caption ? QStringLiteral("cancelled") : QStringLiteral("open");
        QTest::addRow("Enter in %s", c.name) << control << int(Qt::Key_Return) << enterOutcome;
        QTest::addRow("keypad Enter in %s", c.name) << control << int(Qt::Key_Enter) << enterOutcome;
        QTest::addRow("Esc in %s", c.name) << control << int(Qt::Key_Escape) << escOutcome;
    }
}

void TestSettingsWindow::enterAndEscInTheControls()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QString, outcome);

    AppFixture fx;
    fx.writeFile(QStringLiteral("$KartTemp.file"), "free\r\n");
    QVERIFY(fx.start());
    const QByteArray config = fx.readFile(QStringLiteral("config.txt"));

    Title->show();
    // Makes an apply visible in config.txt and Caption1; with the captions untouched, applied and
    // cancelled would look alike there.
    titleControl<QLineEdit>("Edit1")->setText(QStringLiteral("Jiný"));
    // findChild searches below Title and does not return Title itself, so the window needs its own
    // case.
    QWidget* target = control == u"window" ? Title : Title->findChild<QWidget*>(control);
    QVERIFY(target);
    QSignalSpy returns1(titleControl<QLineEdit>("Edit1"), &QLineEdit::returnPressed);
    QSignalSpy returns2(titleControl<QLineEdit>("Edit2"), &QLineEdit::returnPressed);

    QTest::keyClick(target, Qt::Key(key));

    QCOMPARE(fx.dialogs.take(), QStringList());
    QCOMPARE(Title->isVisible(), outcome == u"open");
    const QByteArray expected =
        outcome == u"applied" ? configFile("Jin\xFD", "Hodnota", "12639424", toCp1250(scratchPath(fx))) : config;
    QCOMPARE(fx.readFile(QStringLiteral("config.txt")), expected);
    QCOMPARE(App().Caption1, outcome == u"applied" ? QStringLiteral("Jiný") : QStringLiteral("Předmět"));
    // The caption box still gets its Enter, once.
    const bool enter = key != Qt::Key_Escape;
    // Applying on Enter must not swallow the key or deliver it twice: the box that received it
    // reports returnPressed once, and the other box not at all.
    QCOMPARE(returns1.count(), enter && control == u"Edit1" ? 1 : 0);
    QCOMPARE(returns2.count(), enter && control == u"Edit2" ? 1 : 0);
}

void TestSettingsWindow::captionsHoldOnlyWhatTheFileCanHold_data()
{
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("kept");
    // Named in the message, shown once in a showing of the window: for what the first change
    // that left something out left out.
    QTest::addColumn<QString>("dropped");

    const QString czech = QStringLiteral("Příliš žluťoučký kůň €");
    QTest::newRow("typed Czech") << false << czech << czech << QString();
    QTest::newRow("pasted Czech") << true << czech << czech << QString();
    // Typed keys are separate changes. The first to lose something loses the smiley, so the
    // message names that alone; the later Ж and the second smiley go without a word.
    QTest::newRow("typed outside the code page")
        << false << QStringLiteral("a☺bЖc☺") << QStringLiteral("abc") << QStringLiteral("☺");
    // A paste is one change, so both characters are named together, in the order in which they
    // occur.
    QTest::newRow("pasted outside the code page")
        << true << QStringLiteral("a☺bЖc") << QStringLiteral("abc") << QStringLiteral("☺Ж");
    // The character takes two UTF-16 units, which must be dropped and named as one character; half
    // of it left behind would make the text longer than "ab".
    QTest::newRow("a character outside the basic plane")
        << true << QStringLiteral("a😀b") << QStringLiteral("ab") << QStringLiteral("😀");
    // Those would break config.txt's lines; leaving them out needs no word.
    QTest::newRow("pasted line breaks and Ctrl+Z")
        << true << QStringLiteral("a\r\nb\nc") + QChar(26) + u'd' << QStringLiteral("abcd") << QString();
}

// Runs the same input through both caption boxes but expects at most one message, as the box that
// comes second in the same showing must stay silent.
void TestSettingsWindow::captionsHoldOnlyWhatTheFileCanHold()
{
    QFETCH(bool, paste);
    QFETCH(QString, input);
    QFETCH(QString, kept);
    QFETCH(QString, dropped);

    AppFixture fx;
    fx.writeFile(QStringLiteral("$KartTemp.file"), "free\r\n");
    QVERIFY(fx.start());
    Title->show();
    if (!dropped.isEmpty())
        fx.dialogs.expectMessage();
    for (QLineEdit* edit : {titleControl<QLineEdit>("Edit1"), titleControl<QLineEdit>("Edit2")}) {
        // The input goes between two marks, so the check also shows that text on both sides of the
        // cursor is preserved.
        edit->setText(QStringLiteral("<>"));
        edit->setCursorPosition(1);
        if (paste) {
            QGuiApplication::clipboard()->setText(input);
            edit->paste();
        } else {
            type(edit, input);
        }
        QCOMPARE(edit->text(), u'<' + kept + u'>');
        // The cursor stays right after what was put in.
        QCOMPARE(edit->cursorPosition(), 1 + kept.size());
    }
    QCOMPARE(fx.dialogs.take(),
             dropped.isEmpty()
                 ? QStringList()
                 : QStringList("message: Tyto znaky nelze do kartotéky uložit, a proto byly vynechány: " + dropped));

    // Applying proves that the kept text can be stored: the bytes in the file equal its conversion
    // to the code page, and no further dialog appears.
    titleControl<QToolButton>("SpeedButton4")->click();
    QCOMPARE(fx.dialogs.take(), QStringList());
    const QByteArray line = toCp1250(u'<' + kept + u'>');
    QCOMPARE(fx.readFile(QStringLiteral("config.txt")), configFile(line, line, "12639424", toCp1250(scratchPath(fx))));
}

void TestSettingsWindow::everyWayIntoACaptionIsFiltered_data()
{
    QTest::addColumn<QString>("way");
    for (const char* way : {"typed", "pasted", "dropped", "input method"})
        QTest::newRow(way) << QString::fromUtf8(way);
}

void TestSettingsWindow::everyWayIntoACaptionIsFiltered()
{
    QFETCH(QString, way);
    AppFixture fx;
    fx.writeFile(QStringLiteral("$KartTemp.file"), "free\r\n");
    QVERIFY(fx.start());
    const QString message = QStringLiteral("message: Tyto znaky nelze do kartotéky uložit, a proto byly vynechány: Ж");
    // Each showing of the window is an editing session of its own: it tells once.
    for (int showing = 0; showing < 2; ++showing) {
        Title->show();
        titleControl<QLineEdit>("Edit1")->setText(QStringLiteral("a"));
        titleControl<QLineEdit>("Edit2")->setText(QStringLiteral("b"));
        // One message is announced for two boxes that both leave something out; take() below must
        // return exactly one.
        fx.dialogs.expectMessage();
        // The unwanted letter comes last here and first in the next call. "a" plus "čЖ" becomes
        // "ač", and "b" plus "Жž" becomes "bž".
        enter(titleControl<QLineEdit>("Edit1"), QStringLiteral("čЖ"), way);
        enter(titleControl<QLineEdit>("Edit2"), QStringLiteral("Жž"), way);
        QCOMPARE(titleControl<QLineEdit>("Edit1")->text(), QStringLiteral("ač"));
        QCOMPARE(titleControl<QLineEdit>("Edit2")->text(), QStringLiteral("bž"));
        QCOMPARE(fx.dialogs.take(), QStringList(message));
        // Undo brings back what the box held, never what was left out.
        titleControl<QLineEdit>("Edit1")->undo();
        QVERIFY(!titleControl<QLineEdit>("Edit1")->text().contains(u'Ж'));
        // Cancelling ends the session, so the second pass of the loop has to show the message
        // anew.
        titleControl<QToolButton>("SpeedButton3")->click();
        QVERIFY(!Title->isVisible());
    }
    QCOMPARE(fx.dialogs.unexpected(), QStringList());
}

void TestSettingsWindow::unreadableColourAtCreationAndShow()
{
    AppFixture fx;
    // The colour line is a word and not a number; \xE1 is the á of "zelená", which reappears
    // decoded in the error text.
    fx.writeFile(QStringLiteral("config.txt"), configFile("K", "V", "zelen\xE1"));
    // Each window created reads the colour; how many tell is left open.
    fx.dialogs.expectError(ScriptedDialogs::AnyNumber);
    QVERIFY(fx.start());
    const QString failure = QStringLiteral("error: 'zelená' is not a valid integer value.");
    const QStringList atStart = fx.dialogs.take();
    QVERIFY2(atStart.contains(failure), qPrintable(atStart.join(u'|')));
    // Created with its designed colour and contents.
    QCOMPARE(windowColor(Title), ColorFromValue(MoneyGreen));

    // Shows where the load stops: Edit1 keeps "held" and Edit2 its initial "Hodnota" instead of K
    // and V from the file, so the colour is read before the captions are filled in.
    titleControl<QLineEdit>("Edit1")->setText(QStringLiteral("held"));
    Title->show();
    // Showing the window reports the failure exactly once, unlike start, where the number of
    // reports is left open.
    QCOMPARE(fx.dialogs.take(), QStringList{failure});
    QVERIFY(Title->isVisible());
    QCOMPARE(titleControl<QLineEdit>("Edit1")->text(), QStringLiteral("held"));
    QCOMPARE(titleControl<QLineEdit>("Edit2")->text(), QStringLiteral("Hodnota"));
    QCOMPARE(titleControl<ColorBox>("ColorBox1")->currentIndex(), indexOf(MoneyGreen));
}

void TestSettingsWindow::failureInsideApplyEndsItAtThatStep_data()
{
    QTest::addColumn<QString>("blocked"); // the file that cannot be written
    QTest::addColumn<bool>("asFolder");   // a folder in its place, else a read-only file
    QTest::addColumn<bool>("recoloured");
    // The scratch file is written before the windows are recoloured, config.txt after.
    QTest::newRow("config.txt, a folder in its place") << QStringLiteral("config.txt") << true << true;
    QTest::newRow("config.txt, read-only") << QStringLiteral("config.txt") << false << true;
    QTest::newRow("scratch file, read-only") << QStringLiteral("$KartTemp.file") << false << false;
}

// Applying is not rolled back on an error: the steps done so far stay, the later ones are skipped,
// and the window remains open for another try.
void TestSettingsWindow::failureInsideApplyEndsItAtThatStep()
{
    QFETCH(QString, blocked);
    QFETCH(bool, asFolder);
    QFETCH(bool, recoloured);

    AppFixture fx;
    fx.writeFile(QStringLiteral("$KartTemp.file"), "free\r\n");
    QVERIFY(fx.start());
    MainControl<KeyValueGrid>("ListB")->setLines({QStringLiteral("a=1")});
    if (asFolder) {
        // It exists, but cannot be replaced by a file.
        QFile::remove(fx.path(blocked));
        QVERIFY(QDir().mkdir(fx.path(blocked)));
    } else {
        // Relies on the system enforcing file permissions for the user who runs the tests; the
        // write has to be refused for the error to appear.
        QVERIFY(QFile::setPermissions(fx.path(blocked), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    const QByteArray scratch = fx.readFile(QStringLiteral("$KartTemp.file"));
    const QColor before = windowColor(Form1);

    Title->show();
    titleControl<QLineEdit>("Edit1")->setText(QStringLiteral("Nový"));
    titleControl<QRadioButton>("RadioButton1")->click();
    userPicks(indexOf(Navy));
    fx.dialogs.expectError();
    titleControl<QToolButton>("SpeedButton4")->click();

    const QStringList shown = fx.dialogs.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.at(0).startsWith(QStringLiteral("error: Cannot create file \"") + fx.path(blocked) + u'"'),
             qPrintable(shown.at(0)));
    QVERIFY(Title->isVisible());
    // The steps before the failure stay done.
    QCOMPARE(App().Caption1, QStringLiteral("Nový"));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->titles(),
             (QStringList{QStringLiteral("Nový"), QStringLiteral("Hodnota")}));
    QCOMPARE(MainControl<KeyValueGrid>("ListB")->lines(), QStringList{QStringLiteral("a=1")});
    // Tells the two failure points apart: with config.txt blocked the windows already have the new
    // colour, with the scratch file blocked they still have the old one.
    QCOMPARE(windowColor(Form1), recoloured ? ColorFromValue(Navy) : before);
    // RadioButton1 was ticked, yet AutoSave is still false in all rows, so it does not take effect
    // before config.txt has been written.
    QCOMPARE(App().AutoSave, false);
    // When the scratch file is the obstacle, apply stops before config.txt, which must still hold
    // its shipped content. In the other rows config.txt is itself blocked or a folder, so it is
    // not compared.
    if (blocked != u"config.txt") {
        QCOMPARE(fx.readFile(QStringLiteral("config.txt")), ShippedConfig());
        QCOMPARE(fx.readFile(QStringLiteral("$KartTemp.file")), scratch);
    }
}

void TestSettingsWindow::printerSetupKeepsTheWindowOpen()
{
    AppFixture fx;
    QVERIFY(fx.start());
    const QByteArray config = fx.readFile(QStringLiteral("config.txt"));
    Title->show();
    // Accepting and rejecting the printer dialog must both return to the open window. One answer
    // is queued per click, and allAnswersUsed() confirms that both were consumed.
    for (bool accept : {true, false}) {
        fx.dialogs.queuePrintSetup(accept);
        titleControl<QToolButton>("SpeedButton1")->click();
        QCOMPARE(fx.dialogs.take(), QStringList{QStringLiteral("printSetup")});
        QVERIFY(Title->isVisible());
    }
    QVERIFY(fx.dialogs.allAnswersUsed());
    QCOMPARE(fx.readFile(QStringLiteral("config.txt")), config);
}

// Something exists at the scratch path, but it is a folder. Applying must treat this like a
// missing file, with a message and no reload, and not like a write error that would keep the
// window open.
void TestSettingsWindow::folderInPlaceOfTheScratchFileIsNoScratchFile()
{
    AppFixture fx;
    QVERIFY(QDir().mkpath(fx.path(QStringLiteral("$KartTemp.file"))));
    QVERIFY(fx.start());
    MainControl<KeyValueGrid>("ListB")->setLines({QStringLiteral("a=1")});
    // Filling the grid may mark the card modified, so the flag is cleared here; if it is still
    // clear after applying, no reload took place.
    Form1->Document().clearModified();
    Title->show();
    titleControl<QLineEdit>("Edit1")->setText(QStringLiteral("Nový"));
    fx.dialogs.expectMessage();
    titleControl<QToolButton>("SpeedButton4")->click();
    QCOMPARE(fx.dialogs.take(), QStringList{scratchMessage(fx)});
    // The grid is not reloaded, the rest is applied and the window closes.
    QVERIFY(!App().Modified);
    // The folder is left where it was, neither removed nor replaced by a file.
    QVERIFY(QFileInfo(fx.path(QStringLiteral("$KartTemp.file"))).isDir());
    QCOMPARE(App().Caption1, QStringLiteral("Nový"));
    QVERIFY(fx.readFile(QStringLiteral("config.txt")).startsWith("Nov\xFD\r\n"));
    QVERIFY(!Title->isVisible());
}

// Supplies main() with the application object that widgets need. The .moc include below it is
// required because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
