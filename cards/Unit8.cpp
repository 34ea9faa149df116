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

#include <QAbstractTextDocumentLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

TSearchForm* SearchForm = nullptr;

namespace {

constexpr int ExcerptRole = Qt::UserRole;
// While the index is being built, the results shown follow it at this pace rather than at every step.
constexpr int RerunDelayMs = 300;

// Draws the excerpt's rich text: the matched words in bold.
class ExcerptDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(opt.font);
        doc.setHtml(index.data(ExcerptRole).toString());
        // Level with the other columns' text, which the style centres in the row.
        const QRect rect = option.rect.adjusted(3, 0, -3, 0);
        const int top = CentredLineTop(rect, int(doc.size().height()));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = opt.palette;
        context.palette.setColor(QPalette::Text, opt.state & QStyle::State_Selected
                                                     ? opt.palette.color(QPalette::HighlightedText)
                                                     : opt.palette.color(QPalette::Text));
        context.clip = QRectF(0, rect.top() - top, rect.width(), rect.height());
        painter->save();
        painter->translate(rect.left(), top);
        painter->setClipRect(context.clip);
        doc.documentLayout()->draw(painter, context);
        painter->restore();
    }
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
    html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return html;
}

} // namespace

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

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Nalezené karty"));
    ListView1->setGeometry(8, 40, 584, 340);
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({QStringLiteral("Karta"), QStringLiteral("Kde"), QStringLiteral("Úryvek")});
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
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        guarded([this, item] { OpenResult(ListView1->indexOfTopLevelItem(item)); });
    });
    connect(m_service, &SearchService::answered, this, &TSearchForm::answered);
    connect(m_service, &SearchService::progress, this, &TSearchForm::progressed);
    connect(m_service, &SearchService::changed, this, [this] {
        if (!m_rerun->isActive())
            m_rerun->start();
    });
    connect(m_rerun, &QTimer::timeout, this, &TSearchForm::Research);
    Edit1->installEventFilter(this);
    ListView1->installEventFilter(this);
    RunFormCreate();
}

TSearchForm::~TSearchForm()
{
    if (SearchForm == this)
        SearchForm = nullptr;
}

void TSearchForm::FormCreate()
{
    // The other windows already report a colour that cannot be read; this one keeps its designed colour.
    try {
        SetWindowColorFromSettings(this);
    } catch (const AppError&) {
    }
}

void TSearchForm::FormShow()
{
    // The list was not read yet when the window was made: the index follows it from now on.
    if (!m_listed)
        CardsListed(m_desk->listedNames());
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
    Research();
}

void TSearchForm::Research()
{
    const QString query = Edit1->text();
    if (query.trimmed().isEmpty()) {
        ++m_generation; // an answer still on its way is not shown
        m_hits.clear();
        ListView1->clear();
        m_resultText.clear();
        showStatus();
        return;
    }
    m_generation = m_service->search(query);
}

void TSearchForm::answered(quint64 generation, const SearchAnswer& answer)
{
    if (generation != m_generation)
        return;
    const QString selected = ListView1->currentItem() ? ListView1->currentItem()->text(0) : QString();
    m_hits = answer.hits;
    ListView1->setUpdatesEnabled(false);
    ListView1->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(m_hits.size());
    QTreeWidgetItem* current = nullptr;
    for (const SearchHit& hit : std::as_const(m_hits)) {
        const QString name = CardNameOf(hit.fileName);
        auto* item = new QTreeWidgetItem({name, placeText(hit.place), plainExcerpt(hit.excerpt)});
        item->setData(2, ExcerptRole, hit.excerpt);
        if (!current && name == selected)
            current = item;
        items.append(item);
    }
    ListView1->addTopLevelItems(items);
    if (current)
        ListView1->setCurrentItem(current);
    ListView1->setUpdatesEnabled(true);
    if (answer.total == 0)
        m_resultText = QStringLiteral("Nic nenalezeno.");
    else if (answer.total > m_hits.size())
        m_resultText = QStringLiteral("Nalezeno karet: %1, zobrazeno prvních %2.").arg(answer.total).arg(m_hits.size());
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

void TSearchForm::progressed(qsizetype done, qsizetype total)
{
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
    if (row < 0 || row >= m_hits.size())
        return;
    const SearchHit hit = m_hits[row];
    m_desk->openListedCard(hit.fileName);
    if (m_desk->openCardFileName() != hit.fileName)
        return;
    if (hit.place == SearchPlace::Table)
        m_desk->goToTableRow(hit.row);
    else if (hit.place == SearchPlace::Notes)
        m_desk->selectNotesRange(hit.start, hit.length);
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
        int row = ListView1->currentItem() ? ListView1->indexOfTopLevelItem(ListView1->currentItem()) : -1;
        if (row < 0 && !m_hits.isEmpty())
            row = 0;
        guarded([this, row] { OpenResult(row); });
        return true;
    }
    if (watched == Edit1 && key->key() == Qt::Key_Down && ListView1->topLevelItemCount() > 0) {
        ListView1->setFocus();
        if (!ListView1->currentItem())
            ListView1->setCurrentItem(ListView1->topLevelItem(0));
        return true;
    }
    return KForm::eventFilter(watched, event);
}
