#include "cards/Unit8.h"

#include "app/Accessible.h"
#include "app/AppError.h"
#include "app/AppState.h"
#include "app/Controls.h"
#include "app/UiFont.h"
#include "app/WindowColor.h"
#include "cards/CardName.h"
#include "cards/SearchDesk.h"
#include "cards/SearchQuery.h"
#include "cards/SearchRows.h"
#include "cards/SearchService.h"

#include <QAbstractTableModel>
#include <QDebug>
#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

TSearchForm* SearchForm = nullptr;

namespace {

// The excerpt column holds two forms: the marked-up excerpt under this role, for painting, and the
// plain one as the item's ordinary text.
constexpr int ExcerptRole = Qt::UserRole;
// While the index is being built, the results shown follow it at this pace rather than at every step.
constexpr int RerunDelayMs = 300;

QString plainExcerpt(QString html);

// The start of `text` that holds a little over `chars` characters and ends after a space, so that
// no word or cluster is cut; all of it where it has no space there.
QStringView visibleChunk(QStringView text, qreal chars)
{
    // Where its letters are narrower than the average, the next chunk shows the rest.
    const qsizetype at = qsizetype(chars) + 4;
    if (at >= text.size())
        return text;
    const qsizetype space = text.indexOf(u' ', at);
    return space < 0 ? text : text.first(space + 1);
}

// Draws the excerpt's rich text, the matched words in bold, as runs of plain text: a row repainted at
// every keystroke costs a few text runs, not a rich-text document laid out anew, and a plain cell
// whose excerpt the key left as it was (the whole matched word is bold) is copied.
class ExcerptDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        const QString excerpt = index.data(ExcerptRole).toString();
        const auto draw = [this, &excerpt](QPainter* p, const QStyleOptionViewItem& o) { drawCell(p, o, excerpt); };
        if (!m_copies.paint(painter, opt, excerpt, draw))
            drawCell(painter, opt, excerpt);
    }

private:
    void drawCell(QPainter* painter, const QStyleOptionViewItem& opt, const QString& excerpt) const
    {
        QStyle* style = opt.widget ? opt.widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const QRect rect = opt.rect.adjusted(3, 0, -3, 0);
        QFont bold = opt.font;
        bold.setBold(true);
        // Level with the other columns' text, which the style centres in the row.
        // As a line of rich text is as high as its font's ascent and descent together, rounded up.
        const QFontMetricsF exact(opt.font);
        const QFontMetricsF exactBold(bold);
        const qreal baseline = CentredLineTop(rect, int(std::ceil(exact.ascent() + exact.descent()))) + exact.ascent();
        painter->save();
        painter->setClipRect(rect);
        painter->setPen(opt.palette.color(textRole(opt)));
        qreal x = rect.left();
        bool inBold = false;
        // The excerpt alternates plain and bold runs, split at its marks.
        for (QStringView piece : QStringView(excerpt).tokenize(u'<')) {
            if (x > rect.right())
                break;
            if (piece.startsWith(u"b>")) {
                inBold = true;
                piece = piece.sliced(2);
            } else if (piece.startsWith(u"/b>")) {
                inBold = false;
                piece = piece.sliced(3);
            }
            const QString text = piece.contains(u'&') ? plainExcerpt(piece.toString()) : piece.toString();
            const QFontMetricsF& metrics = inBold ? exactBold : exact;
            painter->setFont(inBold ? bold : opt.font);
            // Shaping the text is most of a row's cost, and an excerpt runs far past the cell's
            // right edge: only about as much as the rest of the cell can show is shaped at a time.
            QStringView rest(text);
            while (!rest.isEmpty() && x <= rect.right()) {
                const QStringView chunk =
                    visibleChunk(rest, (rect.right() - x) / std::max<qreal>(1, metrics.averageCharWidth()));
                const QString part = chunk.toString();
                painter->drawText(QPointF(x, baseline), part);
                rest = rest.sliced(chunk.size());
                x += metrics.horizontalAdvance(part);
            }
        }
        painter->restore();
    }

    // As the style writes the other cells of the row: asked of it once for each state and style.
    QPalette::ColorRole textRole(const QStyleOptionViewItem& opt) const
    {
        const QStyle* style = opt.widget ? opt.widget->style() : nullptr;
        if (style != m_rolesStyle) {
            m_textRoles.clear();
            m_rolesStyle = style;
        }
        constexpr QStyle::State Asked = QStyle::State_Selected | QStyle::State_Active | QStyle::State_Enabled;
        const int state = int(opt.state & Asked);
        const auto it = m_textRoles.constFind(state);
        if (it != m_textRoles.cend())
            return *it;
        return *m_textRoles.insert(state, CellTextRole(opt));
    }

    mutable QHash<int, QPalette::ColorRole> m_textRoles;
    mutable const QStyle* m_rolesStyle = nullptr;
    mutable CellCopies m_copies;
};

QString placeText(SearchPlace place)
{
    switch (place) {
    case SearchPlace::Table:
        return QStringLiteral("tabulka");
    case SearchPlace::Notes:
        return QStringLiteral("poznámky");
    case SearchPlace::Name:
        break;
    }
    return QStringLiteral("jméno");
}

// The excerpt without its marks, for what reads the list aloud.
QString plainExcerpt(QString html)
{
    html.remove(QStringLiteral("<b>"));
    html.remove(QStringLiteral("</b>"));
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    html.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    // The ampersand is restored last. An excerpt showing the literal text &lt; arrives as &amp;lt;
    // and, with the ampersand done first, would be unescaped twice and end as <.
    html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return html;
}

} // namespace

// The cards of a search answer, in the list's order. Where each matched and its excerpt are asked
// for only when the view, or what reads it aloud, wants a row: meanwhile the row shows a placeholder.
class SearchResultsModel final : public QAbstractTableModel {
public:
    SearchResultsModel(QObject* parent, std::function<void()> wanted)
        : QAbstractTableModel(parent), m_wanted(std::move(wanted))
    {
    }

    // The first `asked` of them are described already, or on their way.
    void setCards(const QStringList& fileNames, qsizetype asked = 0)
    {
        beginResetModel();
        m_names = fileNames;
        m_hits.clear();
        m_asked.clear();
        for (qsizetype i = 0; i < std::min(asked, m_names.size()); ++i)
            m_asked.insert(m_names[i]);
        m_waiting.clear();
        endResetModel();
    }

    void addHits(const QList<SearchHit>& hits)
    {
        for (const SearchHit& hit : hits)
            m_hits.insert(hit.fileName, hit);
        if (!m_names.isEmpty())
            emit dataChanged(index(0, 1), index(int(m_names.size()) - 1, 2));
    }

    // The rows wanted since the last call, to be asked for.
    QStringList takeWaiting() { return std::exchange(m_waiting, {}); }

    QString fileName(int row) const { return row >= 0 && row < m_names.size() ? m_names[row] : QString(); }
    int rowOf(const QString& fileName) const { return int(m_names.indexOf(fileName)); }
    // The row's place and excerpt; null until they came.
    const SearchHit* hit(int row) const
    {
        const auto it = m_hits.constFind(fileName(row));
        return it == m_hits.cend() ? nullptr : &*it;
    }
    // Asks for the row unless it was already.
    void want(int row) const
    {
        const QString name = fileName(row);
        if (name.isEmpty() || m_asked.contains(name))
            return;
        m_asked.insert(name);
        m_waiting.append(name);
        if (m_waiting.size() == 1)
            m_wanted();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_names.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != ExcerptRole && role != Qt::ToolTipRole))
            return {};
        if (index.column() == 0)
            return role == Qt::DisplayRole ? QVariant(CardNameOf(m_names[index.row()])) : QVariant();
        const SearchHit* found = hit(index.row());
        if (!found) {
            want(index.row());
            return role == Qt::ToolTipRole ? QVariant()
                                           : QVariant(index.column() == 2 ? QStringLiteral("…") : QString());
        }
        if (index.column() == 1)
            return role == Qt::DisplayRole ? QVariant(placeText(found->place)) : QVariant();
        if (role == ExcerptRole)
            return found->excerpt;
        return role == Qt::DisplayRole ? QVariant(plainExcerpt(found->excerpt)) : QVariant();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2)
            return {};
        static const QString titles[] = {QStringLiteral("Karta"), QStringLiteral("Kde"), QStringLiteral("Úryvek")};
        return titles[section];
    }

private:
    std::function<void()> m_wanted;
    QStringList m_names;
    QHash<QString, SearchHit> m_hits;
    // Asked for by the view's reading, which is const: what it asked for is remembered here.
    mutable QSet<QString> m_asked;
    mutable QStringList m_waiting;
};

TSearchForm::TSearchForm(QWidget* parent, SearchDesk* desk)
    : KForm(parent, QStringLiteral("Hledat v kartách"), 600, 420), m_desk(desk)
{
    SearchForm = this;
    setObjectName(QStringLiteral("SearchForm"));
    setWindowFlag(Qt::WindowCloseButtonHint, true);

    Label1 = MakeDialogLabel(this, QStringLiteral("Label1"), QStringLiteral("Hledat:"), 8, 12, 56, 20, 13);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Hledat v kartách"));
    Edit1->setGeometry(64, 8, 528, 24);
    Label1->setBuddy(Edit1);

    ListView1 = new QTreeView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Nalezené karty"));
    ListView1->setGeometry(8, 40, 584, 340);
    m_describe = new QTimer(this);
    m_describe->setSingleShot(true);
    m_describe->setInterval(0);
    connect(m_describe, &QTimer::timeout, this, &TSearchForm::describeWanted);
    // The rows a paint wants are gathered, then asked for together once it is done.
    m_results = new SearchResultsModel(this, [this] { m_describe->start(); });
    ListView1->setModel(m_results);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setItemDelegate(new ResultRowDelegate(ListView1));
    ListView1->setItemDelegateForColumn(2, new ExcerptDelegate(ListView1));
    ListView1->header()->resizeSection(0, 150);
    ListView1->header()->resizeSection(1, 70);
    ListView1->header()->setStretchLastSection(true);

    Label2 = MakeDialogLabel(this, QStringLiteral("Label2"), QString(), 8, 390, 584, 20, 13);
    SetAccessibleRole(Label2, QAccessible::StatusBar);

    m_service = new SearchService(CardFolder(), SearchIndex::IndexPathFor(App().ProgramDir), this);
    m_rerun = new QTimer(this);
    m_rerun->setSingleShot(true);
    m_rerun->setInterval(RerunDelayMs);

    connect(Edit1, &QLineEdit::textEdited, this, &TSearchForm::queryEdited);
    connect(ListView1, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { guarded([this, row = index.row()] { OpenResult(row); }); });
    connect(m_service, &SearchService::answered, this, &TSearchForm::answered);
    connect(m_service, &SearchService::described, this, &TSearchForm::described);
    connect(m_service, &SearchService::progress, this, &TSearchForm::progressed);
    connect(m_service, &SearchService::changed, this, [this] {
        if (!m_rerun->isActive())
            m_rerun->start();
    });
    connect(m_rerun, &QTimer::timeout, this, &TSearchForm::RunQueryAgain);
    Edit1->installEventFilter(this);
    ListView1->installEventFilter(this);
    RunFormCreate();
}

TSearchForm::~TSearchForm()
{
    // The global pointer is cleared only while it still names this window, so destroying an older
    // window does not lose a newer one.
    if (SearchForm == this)
        SearchForm = nullptr;
}

void TSearchForm::FormCreate()
{
    // The other windows already report a colour that cannot be read; this one keeps its designed colour.
    try {
        SetWindowColorFromSettings(this);
    } catch (const AppError& e) {
        qWarning().noquote() << "The search window keeps its designed colour:" << e.text();
    }
}

void TSearchForm::FormShow()
{
    // The list was not read yet when the window was made: the index follows it from now on.
    if (!m_listed)
        CardsListed(m_desk->ListedNames());
    Edit1->setFocus();
    Edit1->selectAll();
}

void TSearchForm::CardsListed(const QStringList& fileNames)
{
    m_listed = true;
    m_service->setListed(fileNames);
}

void TSearchForm::CardWritten(const QString& fileName)
{
    m_service->refresh(fileName);
}

void TSearchForm::queryEdited()
{
    m_rerun->stop();
    RunQueryAgain();
}

void TSearchForm::RunQueryAgain()
{
    const QString query = Edit1->text();
    if (query.trimmed().isEmpty()) {
        ++m_generation; // an answer still on its way is not shown
        m_results->setCards({});
        m_resultText.clear();
        showStatus();
        return;
    }
    m_askedQuery = query;
    // The rows the list has room for come described with the answer: one paint shows them whole.
    m_describedFirst = ListView1->viewport()->height() / std::max(1, ResultRowHeight(ListView1->font())) + 1;
    m_generation = m_service->search(query, m_describedFirst);
}

void TSearchForm::answered(quint64 generation, const SearchAnswer& answer)
{
    if (generation != m_generation)
        return;
    m_shownQuery = m_askedQuery;
    m_shownGeneration = generation;
    const QString selected = m_results->fileName(ListView1->currentIndex().row());
    m_openWhenDescribed.clear();
    m_results->setCards(answer.fileNames, m_describedFirst);
    if (const int row = m_results->rowOf(selected); row >= 0)
        ListView1->setCurrentIndex(m_results->index(row, 0));
    if (answer.total == 0)
        m_resultText = QStringLiteral("Nic nenalezeno.");
    else if (answer.total > answer.fileNames.size())
        m_resultText =
            QStringLiteral("Nalezeno karet: %1, zobrazeno prvních %2.").arg(answer.total).arg(answer.fileNames.size());
    else
        m_resultText = QStringLiteral("Nalezeno karet: %1").arg(answer.total);
    // What the search left out of a long query is said, not silently dropped.
    const QString cut = answer.charsCut   ? QStringLiteral("Hledá se jen prvních %1 znaků.").arg(MaxQueryChars)
                        : answer.wordsCut ? QStringLiteral("Hledá se jen prvních %1 slov.").arg(MaxQueryWords)
                                          : QString();
    if (!cut.isEmpty())
        m_resultText += (m_resultText.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) + cut;
    showStatus();
}

void TSearchForm::describeWanted()
{
    const QStringList wanted = m_results->takeWaiting();
    if (!wanted.isEmpty())
        m_service->describe(m_shownGeneration, m_shownQuery, wanted);
}

void TSearchForm::described(quint64 generation, const QList<SearchHit>& hits)
{
    // Only for the answer shown: the rows of another have other excerpts.
    if (generation != m_shownGeneration)
        return;
    m_results->addHits(hits);
    if (m_openWhenDescribed.isEmpty())
        return;
    if (const SearchHit* hit = m_results->hit(m_results->rowOf(m_openWhenDescribed))) {
        m_openWhenDescribed.clear();
        const SearchHit open = *hit;
        guarded([this, open] { openHit(open); });
    }
}

void TSearchForm::progressed(qsizetype done, qsizetype total)
{
    // At 40 of 120 the text shows both counts; at 120 of 120 it becomes empty, which lets
    // showStatus return to the result text.
    m_progressText =
        done < total ? QStringLiteral("Připravuji hledání: %1 z %2 karet").arg(done).arg(total) : QString();
    showStatus();
}

void TSearchForm::showStatus()
{
    const QString before = Label2->text();
    Label2->setText(m_progressText.isEmpty() ? m_resultText : m_progressText);
    // The count is read out when it changes; the index's progress, many steps a second, is not.
    if (m_progressText.isEmpty() && !m_resultText.isEmpty() && m_resultText != before)
        AnnounceStatusText(Label2);
}

void TSearchForm::OpenResult(int row)
{
    if (row < 0 || row >= m_results->rowCount())
        return;
    if (const SearchHit* hit = m_results->hit(row)) {
        const SearchHit open = *hit;
        openHit(open);
        return;
    }
    // Its place is not known yet: the card opens at it when it comes.
    m_openWhenDescribed = m_results->fileName(row);
    m_results->want(row);
}

void TSearchForm::openHit(const SearchHit& hit)
{
    m_desk->openListedCard(hit.fileName);
    if (m_desk->openCardFileName() != hit.fileName)
        return;
    // The editor may hold unsaved edits: the match is found again in what it holds, not where the
    // saved card has it. One no longer there opens the card without a selection.
    const SearchQuery query = ParseSearchQuery(m_shownQuery);
    if (hit.place == SearchPlace::Table) {
        const QStringList rows = m_desk->openCardRows();
        const auto matches = [&](qsizetype i) { return !FindMatches(query, rows[i]).isEmpty(); };
        qsizetype at = hit.row >= 0 && hit.row < rows.size() && matches(hit.row) ? hit.row : -1;
        for (qsizetype i = 0; at < 0 && i < rows.size(); ++i)
            if (matches(i))
                at = i;
        if (at >= 0)
            m_desk->goToTableRow(int(at));
    } else if (hit.place == SearchPlace::Notes) {
        const auto ranges = FindMatches(query, m_desk->openCardNotes());
        if (ranges.isEmpty())
            return;
        auto chosen = ranges.first();
        for (const auto& r : ranges)
            if (r.first == hit.start)
                chosen = r;
        m_desk->selectNotesRange(chosen.first, chosen.second - chosen.first);
    }
}

bool TSearchForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return KForm::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
        hide();
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        int row = ListView1->currentIndex().row();
        if (row < 0 && m_results->rowCount() > 0)
            row = 0;
        guarded([this, row] { OpenResult(row); });
        return true;
    }
    if (watched == Edit1 && key->key() == Qt::Key_Down && m_results->rowCount() > 0) {
        ListView1->setFocus();
        if (!ListView1->currentIndex().isValid())
            ListView1->setCurrentIndex(m_results->index(0, 0));
        return true;
    }
    return KForm::eventFilter(watched, event);
}
