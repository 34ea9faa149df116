#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/SearchRows.h"
#include "cards/SearchService.h"
#include "cards/TableText.h"
#include "cards/Unit8.h"
#include "editor/Unit1.h"
#include "tests/support/AppFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTreeView>
#include <QWindow>
#include <QtTest>

#include <cmath>
#include <functional>

// The search window as it looks and where it stands.
namespace {

QTreeView* results()
{
    return SearchForm->findChild<QTreeView*>("ListView1");
}

// The rows from the top of the image that hold any pixel darker than the background, within a
// rectangle: first and last, or -1 when none.
std::pair<int, int> inkRows(const QImage& image, const QRect& within)
{
    int first = -1, last = -1;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

// How many rows of ink the text has when nothing cuts it.
int freeInkHeight(const QFont& font, const QString& text, qreal ratio)
{
    QImage image(QSize(400, 200) * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(10, 100), text);
    painter.end();
    const auto [first, last] = inkRows(image, image.rect());
    return last - first + 1;
}

// Shows a search answer in the window, as the service gives it: these cards, each matched where
// and as `excerptOf` says.
void showAnswer(const QStringList& fileNames, SearchPlace place, const std::function<QString(int)>& excerptOf)
{
    auto* service = SearchForm->findChild<SearchService*>();
    QVERIFY(service);
    SearchAnswer answer;
    answer.total = fileNames.size();
    answer.fileNames = fileNames;
    QList<SearchHit> hits;
    for (int i = 0; i < fileNames.size(); ++i)
        hits.append({fileNames[i], place, excerptOf(i)});
    emit service->answered(0, answer);
    emit service->described(0, hits);
}

// Rows of a column of a view's viewport image, in device pixels.
QImage columnImage(QTreeView* view, const QImage& shot, int column, int firstRow, int rows)
{
    const qreal ratio = shot.devicePixelRatio();
    const QRect first = view->visualRect(view->model()->index(firstRow, column));
    const QRect last = view->visualRect(view->model()->index(firstRow + rows - 1, column));
    const QRect logical(view->header()->sectionPosition(column), first.top(), view->header()->sectionSize(column),
                        last.bottom() - first.top() + 1);
    return shot.copy(QRect((QRectF(logical).topLeft() * ratio).toPoint(), (QSizeF(logical.size()) * ratio).toSize()));
}

} // namespace

class TestSearchWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rowsShowTheMarksOfCapitals_data();
    void rowsShowTheMarksOfCapitals();
    void excerptLineIsCentredAsTheStyleCentresText();
    void cellsLookAsDrawnAnew();
    void longExcerptFillsItsCell_data();
    void longExcerptFillsItsCell();
    void selectedExcerptIsWrittenAsItsRow_data();
    void selectedExcerptIsWrittenAsItsRow();
    void openedCardComesInFront();

private:
    std::unique_ptr<AppFixture> m_fx;
};

void TestSearchWindow::init()
{
    m_fx = std::make_unique<AppFixture>();
    QVERIFY(m_fx->start());
}

void TestSearchWindow::cleanup()
{
    const QStringList unexpected = m_fx->dialogs.unexpected();
    m_fx.reset();
    QCOMPARE(unexpected, QStringList());
}

void TestSearchWindow::rowsShowTheMarksOfCapitals_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QString>("text");
    for (int size : {11, 13, 16})
        for (const char* text : {"ŽŠČ", "ŘÁÉ"})
            QTest::addRow("%dpx %s", size, text) << size << QString::fromUtf8(text);
}

void TestSearchWindow::rowsShowTheMarksOfCapitals()
{
    QFETCH(int, pixelSize);
    QFETCH(QString, text);
    QTreeView* view = results();
    QVERIFY(view);
    QFont font = view->font();
    font.setPixelSize(pixelSize);
    view->setFont(font);
    // A row as a search answer makes it: the excerpt is its rich text, here without bold.
    auto* service = SearchForm->findChild<SearchService*>();
    QVERIFY(service);
    SearchAnswer answer;
    answer.total = 2;
    answer.fileNames = {text + "1.krt", text + "2.krt"};
    QList<SearchHit> hits;
    for (const QString& fileName : answer.fileNames)
        hits.append({fileName, SearchPlace::Name, text});
    emit service->answered(0, answer);
    emit service->described(0, hits);
    SearchForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(SearchForm));
    const QImage shot = view->viewport()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const QModelIndex second = view->model()->index(1, 0);
    const int expected = freeInkHeight(font, text, ratio);
    QRect cells[2];
    int column = 0;
    for (int c : {0, 2}) {
        const QRect cell = view->visualRect(second);
        const int x = view->header()->sectionPosition(c);
        const QRect logical(x + 1, cell.top(), view->header()->sectionSize(c) - 2, cell.height());
        cells[column++] =
            QRect((QRectF(logical).topLeft() * ratio).toPoint(), (QSizeF(logical.size()) * ratio).toSize());
    }
    const auto [nameTop, nameBottom] = inkRows(shot, cells[0]);
    const auto [excerptTop, excerptBottom] = inkRows(shot, cells[1]);
    // The whole letters, marks included, in both columns, and on one line.
    QCOMPARE(nameBottom - nameTop + 1, expected);
    QCOMPARE(excerptBottom - excerptTop + 1, expected);
    QCOMPARE(excerptTop, nameTop);
    QVERIFY(view->visualRect(second).height() >= ResultRowHeight(font));
}

// In cells of either parity: the style halves the cell's height and the line's each on its own.
void TestSearchWindow::excerptLineIsCentredAsTheStyleCentresText()
{
    QTreeView* view = results();
    QVERIFY(view);
    for (int pixelSize : {11, 12, 13, 16}) {
        QFont font = view->font();
        font.setPixelSize(pixelSize);
        const QFontMetricsF metrics(font);
        for (int height = 18; height <= 31; ++height) {
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.widget = view;
            option.font = font;
            option.fontMetrics = QFontMetrics(font);
            option.features = QStyleOptionViewItem::HasDisplay;
            option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            option.text = QStringLiteral("ŽŠČ");
            option.rect = QRect(0, 40, 200, height);
            // The style's text rect holds the line rounded up; the line is centred in it again.
            const QRect styleText = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
            QTextLayout layout(option.text, font);
            layout.beginLayout();
            layout.createLine().setLineWidth(styleText.width());
            layout.endLayout();
            const int styleTop =
                QStyle::alignedRect(Qt::LeftToRight, Qt::AlignVCenter, layout.boundingRect().size().toSize(), styleText)
                    .top();
            QVERIFY2(CentredLineTop(option.rect, int(std::ceil(metrics.ascent() + metrics.descent()))) == styleTop,
                     qPrintable(QStringLiteral("%1 px in a cell %2 px high").arg(pixelSize).arg(height)));
        }
    }
}

// The cells look as when drawn anew, though they are copied: a second view of the same rows draws
// the names and places with the style's own drawing, and the excerpts of every other row anew (as
// rows of another colour, here the same), after the rows, their excerpts and the colours change.
void TestSearchWindow::cellsLookAsDrawnAnew()
{
    QTreeView* view = results();
    QVERIFY(view);
    // The style's own drawing, in rows as high as the window's.
    class StyleRows final : public QStyledItemDelegate {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            const QSize own = QStyledItemDelegate::sizeHint(option, index);
            return {own.width(), std::max(own.height(), ResultRowHeight(option.font))};
        }
    };
    QTreeView reference(SearchForm);
    reference.setModel(view->model());
    reference.setItemDelegate(new StyleRows(&reference));
    reference.setItemDelegateForColumn(2, view->itemDelegateForColumn(2));
    reference.setAlternatingRowColors(true);
    reference.setRootIsDecorated(false);
    reference.setUniformRowHeights(true);
    reference.setGeometry(view->geometry());
    for (int c = 0; c < 3; ++c)
        reference.header()->resizeSection(c, view->header()->sectionSize(c));
    const auto setColour = [&](QPalette::ColorRole role, const QColor& colour) {
        for (QTreeView* v : {view, &reference}) {
            QPalette palette = v->palette();
            palette.setColor(role, colour);
            if (role == QPalette::Base)
                palette.setColor(QPalette::AlternateBase, colour);
            v->setPalette(palette);
        }
    };
    setColour(QPalette::Base, view->palette().color(QPalette::Base));
    SearchForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(SearchForm));
    reference.show();
    // Where the two views differ, or empty.
    const auto differing = [&](int rows) {
        if (view->model()->rowCount() != rows)
            return QStringLiteral("%1 rows").arg(view->model()->rowCount());
        const QImage ours = view->viewport()->grab().toImage();
        const QImage theirs = reference.viewport()->grab().toImage();
        for (int c : {0, 1})
            if (columnImage(view, ours, c, 0, rows) != columnImage(&reference, theirs, c, 0, rows))
                return QStringLiteral("column %1").arg(c);
        for (int row = 1; row < rows; row += 2)
            if (columnImage(view, ours, 2, row, 1) != columnImage(&reference, theirs, 2, row, 1))
                return QStringLiteral("excerpt %1").arg(row);
        return QString();
    };
    const auto names = [](const QString& stem) {
        QStringList list;
        for (int i = 0; i < 6; ++i)
            list.append(QStringLiteral("%1 %2 s velmi dlouhým jménem, které se nevejde.krt").arg(stem).arg(i));
        return list;
    };
    const auto excerpt = [](const QString& word) {
        return [word](int i) { return QStringLiteral("Poznámka %1: pěstuje <b>%2</b> na balkóně").arg(i).arg(word); };
    };
    showAnswer(names("Žofie Dvořáková"), SearchPlace::Table, excerpt("pelargonie"));
    QCOMPARE(differing(6), QString());
    // Other cards in as many rows, other places, other excerpts.
    showAnswer(names("Bohumil Král"), SearchPlace::Notes, excerpt("pelargonie"));
    QCOMPARE(differing(6), QString());
    showAnswer(names("Bohumil Král"), SearchPlace::Name, excerpt("petúnie"));
    QCOMPARE(differing(6), QString());
    // Another colour of the text, then of the background too.
    setColour(QPalette::Text, QColor(0, 0, 128));
    QCOMPARE(differing(6), QString());
    setColour(QPalette::Base, QColor(255, 250, 205));
    QCOMPARE(differing(6), QString());
}

void TestSearchWindow::longExcerptFillsItsCell_data()
{
    QTest::addColumn<QString>("excerpt");
    QString narrow, wide;
    for (int i = 0; i < 60; ++i) {
        narrow += QStringLiteral("ílí ");
        wide += QStringLiteral("WŽM ");
    }
    QTest::addRow("narrow letters") << narrow;
    QTest::addRow("wide letters") << wide;
    QTest::addRow("narrow, a bold word first") << QStringLiteral("<b>Ílí</b> ") + narrow;
    QTest::addRow("one long word") << QString(300, u'l');
}

// However narrow its letters, the excerpt reaches the right edge of its cell.
void TestSearchWindow::longExcerptFillsItsCell()
{
    QFETCH(QString, excerpt);
    QTreeView* view = results();
    QVERIFY(view);
    showAnswer({QStringLiteral("Karta.krt")}, SearchPlace::Notes, [&](int) { return excerpt; });
    SearchForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(SearchForm));
    const QImage shot = view->viewport()->grab().toImage();
    const QImage cell = columnImage(view, shot, 2, 0, 1);
    const qreal ratio = shot.devicePixelRatio();
    // The last few pixels the text may use, inside the cell's margin.
    const int right = cell.width() - int(std::ceil(3 * ratio)) - 1;
    const auto [top, bottom] =
        inkRows(cell, QRect(QPoint(right - int(12 * ratio), 0), QPoint(right, cell.height() - 1)));
    QVERIFY2(top >= 0, "no ink near the right edge of the excerpt");
    QVERIFY(bottom >= top);
}

// Writes a selected row in the plain text's colour on a light highlight, as the Windows style does.
class PlainTextOnSelection final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
            item && element == CE_ItemViewItem) {
            QStyleOptionViewItem changed = *item;
            changed.palette.setColor(QPalette::All, QPalette::HighlightedText,
                                     item->palette.color(QPalette::Active, QPalette::Text));
            QProxyStyle::drawControl(element, &changed, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

void TestSearchWindow::selectedExcerptIsWrittenAsItsRow_data()
{
    QTest::addColumn<bool>("plainOnSelection");
    QTest::addRow("this system's style") << false;
    QTest::addRow("plain text on a light highlight") << true;
}

// The excerpt of a selected row is in the colour the style writes the row's name in.
void TestSearchWindow::selectedExcerptIsWrittenAsItsRow()
{
    QFETCH(bool, plainOnSelection);
    QTreeView* view = results();
    QVERIFY(view);
    PlainTextOnSelection proxy(QStyleFactory::create(QStringLiteral("Fusion")));
    // The view is given its own style back however the test ends, before the proxy is gone.
    const auto restore = qScopeGuard([view] { view->setStyle(nullptr); });
    if (plainOnSelection) {
        view->setStyle(&proxy);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Text, QColor(0, 100, 0));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        palette.setColor(QPalette::Highlight, QColor(230, 230, 250));
        view->setPalette(palette);
    }
    QFont font = view->font();
    font.setPixelSize(24);
    view->setFont(font);
    showAnswer({QStringLiteral("MMMM.krt")}, SearchPlace::Notes,
               [](int) { return QStringLiteral("<b>MMMM</b> MMMM"); });
    SearchForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(SearchForm));
    view->setCurrentIndex(view->model()->index(0, 0));
    view->clearFocus();
    const QImage shot = view->viewport()->grab().toImage();
    // The pixel of a cell farthest from the highlight behind its text: inside a stroke.
    const auto ink = [&](int column) {
        const QImage cell = columnImage(view, shot, column, 0, 1);
        const QColor behind = cell.pixelColor(cell.width() - 2, cell.height() / 2);
        QColor farthest = behind;
        int distance = -1;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x) {
                const QColor c = cell.pixelColor(x, y);
                const int d = std::abs(c.red() - behind.red()) + std::abs(c.green() - behind.green()) +
                              std::abs(c.blue() - behind.blue());
                if (d > distance) {
                    distance = d;
                    farthest = c;
                }
            }
        return farthest;
    };
    const QColor name = ink(0), excerpt = ink(2);
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
    };
    QVERIFY2(near(name, excerpt), qPrintable(QStringLiteral("name %1, excerpt %2").arg(name.name(), excerpt.name())));
    if (plainOnSelection)
        QVERIFY(near(excerpt, QColor(0, 100, 0)));
}

void TestSearchWindow::openedCardComesInFront()
{
    QTemporaryDir work;
    const QString table = work.filePath("Auto.tbl");
    WriteTableFile(table, {"barva=modrá"});
    PackCard({{table, "Auto.tbl"}}, 2, m_fx->path("FILES/Auto.krt"));
    Form1->ReadList();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    SearchForm->ShowModeless();
    QVERIFY(QTest::qWaitForWindowExposed(SearchForm));
    // Not tied to the main window, which the window system would then keep behind it.
    QVERIFY(SearchForm->windowHandle());
    QCOMPARE(SearchForm->windowHandle()->transientParent(), nullptr);
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(SearchForm));
    QTest::keyClicks(SearchForm->findChild<QLineEdit*>("Edit1"), "modra");
    QTRY_COMPARE(results()->model()->rowCount(), 1);
    QTest::keyClick(SearchForm->findChild<QLineEdit*>("Edit1"), Qt::Key_Return);
    // The card opens once where it matched is known.
    QTRY_COMPARE(App().CardName, QString("Auto"));
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(Form1));
    QVERIFY(SearchForm->isVisible());
    // Shown again, it is still free of the main window.
    SearchForm->hide();
    SearchForm->ShowModeless();
    QCOMPARE(SearchForm->windowHandle()->transientParent(), nullptr);
}

QTEST_MAIN(TestSearchWindow)
#include "tst_searchwindow.moc"
