#include "editor/KeyValueGrid.h"

#include "app/Codec.h"
#include "editor/KeyValueGridModel.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <limits>

namespace {

constexpr QChar Equals = u'=';

// Key and value both empty: "=" or an empty line.
bool isBlank(const QString& line)
{
    return line.isEmpty() || (line.size() == 1 && line.at(0) == Equals);
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace

// The cell editor, always open on the current cell. The grid sees its keys first, so that moving
// and the row keys work the same whether the grid or its editor has the focus.
class KeyValueGridEditor final : public QLineEdit {
public:
    KeyValueGridEditor(QWidget* parent, KeyValueGrid* grid) : QLineEdit(parent), m_grid(grid)
    {
        setFrame(false);
        // A right click on the current cell opens the grid's pop-up menu, as anywhere else in it.
        setContextMenuPolicy(Qt::NoContextMenu);
        // QLineEdit cuts text at 32767 characters by default; a long value must survive an edit.
        setMaxLength(std::numeric_limits<int>::max());
        connect(this, &QLineEdit::textEdited, this,
                [this](const QString& text) { m_grid->editorTextEdited(this, text); });
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (m_grid->handleGridKey(key))
                return true;
            if (!isModifierKey(key->key()))
                m_grid->revealCurrentCell();
            QLineEdit::event(event);
            // A key the editor has no use for stops here rather than travelling up to the grid,
            // which would hand it back.
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }

private:
    KeyValueGrid* m_grid;
};

class KeyValueGridDelegate final : public QStyledItemDelegate {
public:
    explicit KeyValueGridDelegate(KeyValueGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return new KeyValueGridEditor(parent, m_grid);
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* line = static_cast<QLineEdit*>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        if (line->text() != text)
            line->setText(text);
    }

    // Every keystroke has already reached the lines.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    // The editor stays open whatever happens to it; the grid handles Tab, Enter and Esc itself.
    bool eventFilter(QObject*, QEvent*) override { return false; }

private:
    KeyValueGrid* m_grid;
};

KeyValueGrid::KeyValueGrid(QWidget* parent) : QTableView(parent), m_model(new KeyValueGridModel(this))
{
    setModel(m_model);
    setItemDelegate(new KeyValueGridDelegate(this));
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setShowGrid(true);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(true);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);

    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->resizeSection(0, 147);
    header->resizeSection(1, 392);
    // The title row is part of the grid: a right click there asks for the grid's menu too, placed
    // as a click in the cells would be.
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& pos) {
        if (contextMenuPolicy() == Qt::CustomContextMenu)
            emit customContextMenuRequested(viewport()->mapFromGlobal(header->mapToGlobal(pos)));
    });

    // Rows scroll whole; sideways only by the pixels needed, so that a value column a little too
    // wide for the view does not push the keys out of sight whenever the cursor enters it.
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
    verticalScrollBar()->setTracking(true);
    horizontalScrollBar()->setTracking(true);

    ++m_internal;
    setCurrentIndex(m_model->index(0, 0));
    --m_internal;
    ensureEditor(false);
    takeSnapshot();
}

KeyValueGrid::~KeyValueGrid() = default;

QStringList KeyValueGrid::lines() const
{
    return m_model->lines();
}

void KeyValueGrid::setLines(const QStringList& lines)
{
    changeLines([&] { m_model->setLines(lines); });
}

void KeyValueGrid::useLineStorage(QStringList* storage)
{
    changeLines([&] { m_model->useStorage(storage); });
}

void KeyValueGrid::clearLines()
{
    setLines({});
}

void KeyValueGrid::appendLine(const QString& line)
{
    changeLines([&] { m_model->insertLine(int(m_model->lineCount()), line); });
}

void KeyValueGrid::deleteLine(int row)
{
    if (!m_model->hasLine(row))
        return;
    changeLines([&] { m_model->removeLine(row); });
}

int KeyValueGrid::lineCount() const
{
    return int(m_model->lineCount());
}

int KeyValueGrid::currentLine() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : 0;
}

void KeyValueGrid::setCurrentLine(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const bool focus = parkFocus();
    const int column = std::max(0, currentIndex().column());
    ++m_internal;
    setCurrentIndex(m_model->index(row, column));
    --m_internal;
    fixCursorAndEditor(focus);
}

void KeyValueGrid::setTitles(const QStringList& titles)
{
    m_model->setTitles(titles);
}

QStringList KeyValueGrid::titles() const
{
    return m_model->titles();
}

// One change of the lines: the two events around it, then the cursor and its editor put right.
// A user's edit keeps the state Esc goes back to; any other change of the current row's line
// starts it afresh.
template <typename Change> void KeyValueGrid::changeLines(Change&& change, bool userEdit)
{
    const bool focus = parkFocus();
    const QModelIndex before = currentIndex();
    const RowState rowBefore = rowState(before.row());
    emit stringsChanging();
    ++m_internal;
    change();
    --m_internal;
    fixCursorAndEditor(focus);
    if (!userEdit && rowState(currentIndex().row()) != rowBefore)
        takeSnapshot();
    emit stringsChanged();
}

// After a change of our own: a valid current cell with its editor, the editor showing the cell.
void KeyValueGrid::fixCursorAndEditor(bool focus)
{
    if (!currentIndex().isValid()) {
        ++m_internal;
        setCurrentIndex(m_model->index(0, 0));
        --m_internal;
    }
    ensureEditor(focus);
    if (m_snapshotCell != currentIndex())
        takeSnapshot();
}

// While the editor is replaced, the focus waits on the grid instead of wandering to the next
// widget of the window. Returns whether the grid had the focus.
bool KeyValueGrid::parkFocus()
{
    if (m_editor && m_editor->hasFocus()) {
        ++m_parking;
        setFocus(Qt::OtherFocusReason);
        --m_parking;
        return true;
    }
    return hasFocus();
}

void KeyValueGrid::ensureEditor(bool focus)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        dropEditor();
        return;
    }
    auto* open = dynamic_cast<KeyValueGridEditor*>(indexWidget(current));
    if (!open || open != m_editor) {
        dropEditor();
        openPersistentEditor(current);
        m_editor = dynamic_cast<KeyValueGridEditor*>(indexWidget(current));
        m_editorIndex = current;
    }
    syncEditor();
    if (focus && m_editor)
        m_editor->setFocus(Qt::OtherFocusReason);
}

void KeyValueGrid::dropEditor()
{
    m_editor = nullptr;
    if (m_editorIndex.isValid() && indexWidget(m_editorIndex))
        closePersistentEditor(m_editorIndex);
    m_editorIndex = QPersistentModelIndex();
}

void KeyValueGrid::syncEditor()
{
    if (!m_editor || !m_editorIndex.isValid())
        return;
    const QString text = m_model->cellText(m_editorIndex.row(), m_editorIndex.column());
    if (m_editor->text() != text)
        m_editor->setText(text);
}

void KeyValueGrid::takeSnapshot()
{
    m_snapshotCell = currentIndex();
    m_snapshot = rowState(currentIndex().row());
}

KeyValueGrid::RowState KeyValueGrid::rowState(int row) const
{
    if (!m_model->hasLine(row))
        return {};
    return {true, m_model->line(row)};
}

bool KeyValueGrid::event(QEvent* event)
{
    // Before QWidget::event, which would take Tab for moving the focus.
    if (event->type() == QEvent::KeyPress && handleGridKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QTableView::event(event);
}

void KeyValueGrid::keyPressEvent(QKeyEvent* event)
{
    // Keys sent to the grid itself are typed into the current cell.
    if (m_editor && !m_forwarding) {
        m_forwarding = true;
        QCoreApplication::sendEvent(m_editor, event);
        m_forwarding = false;
        return;
    }
    QTableView::keyPressEvent(event);
}

void KeyValueGrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    if (!m_parking && m_editor)
        m_editor->setFocus(event->reason());
}

bool KeyValueGrid::handleGridKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return false;
    const int row = current.row();
    const int column = current.column();
    const int lastRow = m_model->rowCount() - 1;

    if (event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab && mods == Qt::ShiftModifier)) {
        if (column == 1)
            moveToCell(row, 0);
        else if (row > 0)
            moveToCell(row - 1, 1);
        return true;
    }
    if (mods != Qt::NoModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Tab:
        if (column == 0)
            moveToCell(row, 1);
        else if (row < lastRow)
            moveToCell(row + 1, 0);
        return true;
    case Qt::Key_Up:
        if (row > 0)
            moveToCell(row - 1, column);
        return true;
    case Qt::Key_Down:
        if (row < lastRow)
            moveToCell(row + 1, column);
        else
            insertEmptyRow(1);
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const QModelIndex to = moveCursor(event->key() == Qt::Key_PageUp ? MovePageUp : MovePageDown, Qt::NoModifier);
        if (to.isValid())
            moveToCell(to.row(), column);
        return true;
    }
    case Qt::Key_Insert:
        insertEmptyRow(0);
        return true;
    case Qt::Key_Escape:
        escape();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The cell is already stored; the editor stays where it is.
        return true;
    default:
        return false;
    }
}

void KeyValueGrid::moveToCell(int row, int column)
{
    if (row == currentIndex().row() && column == currentIndex().column())
        return;
    setCurrentIndex(m_model->index(row, column));
}

void KeyValueGrid::insertEmptyRow(int offset)
{
    const QModelIndex current = currentIndex();
    const int row = current.row() + offset;
    if (m_model->cellText(current.row(), 0).isEmpty())
        return;
    const int column = current.column();
    changeLines([&] {
        m_model->insertLine(row, QStringLiteral("="));
        setCurrentIndex(m_model->index(row, column));
    });
}

void KeyValueGrid::escape()
{
    const QModelIndex current = currentIndex();
    const int row = current.row();
    const RowState now = rowState(row);
    if (m_snapshotCell == current && now != m_snapshot) {
        // Back to the cell as it was when the cursor entered it.
        const RowState old = m_snapshot;
        changeLines(
            [&] {
                if (!old.exists)
                    m_model->removeLine(row);
                else if (now.exists)
                    m_model->setLine(row, old.line);
                else
                    m_model->insertLine(row, old.line);
            },
            true);
        syncEditor();
        if (m_editor)
            m_editor->end(false);
        return;
    }
    if (now.exists && isBlank(now.line))
        changeLines([&] { m_model->removeLine(row); });
}

void KeyValueGrid::editorTextEdited(KeyValueGridEditor* editor, const QString& text)
{
    if (editor != m_editor || !m_editorIndex.isValid())
        return;
    const int row = m_editorIndex.row();
    const bool isKey = m_editorIndex.column() == 0;

    // Keys never hold "=", and nothing enters that the table file could not hold.
    const StorableText kept = KeepStorable(text, editor->cursorPosition(), isKey ? QStringView(u"=") : QStringView());
    if (kept.text.size() != text.size()) {
        editor->setText(kept.text);
        editor->setCursorPosition(int(kept.cursor));
    }
    if (!kept.dropped.isEmpty())
        emit charactersDropped(kept.dropped);

    const QString line =
        isKey ? kept.text + Equals + m_model->cellText(row, 1) : m_model->cellText(row, 0) + Equals + kept.text;
    const bool exists = m_model->hasLine(row);
    if (exists && m_model->line(row) == line)
        return;
    changeLines(
        [&] {
            if (exists)
                m_model->setLine(row, line);
            else
                m_model->insertLine(row, line);
        },
        true);
}

void KeyValueGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The indexes may not outlive a removed row: keep only their numbers.
    const int previousRow = previous.row();
    const int currentRow = current.row();
    QTableView::currentChanged(current, previous);
    if (m_internal)
        return;
    const bool focus = parkFocus();
    if (previousRow >= 0 && currentRow >= 0 && previousRow != currentRow && m_model->hasLine(previousRow) &&
        isBlank(m_model->line(previousRow)))
        changeLines([&] { m_model->removeLine(previousRow); });
    ensureEditor(focus);
    takeSnapshot();
}

void KeyValueGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    checkTopLeft();
}

// Typing into a cell scrolled out of sight brings it back first, so that no edit goes unseen.
void KeyValueGrid::revealCurrentCell()
{
    if (!isVisible() || !currentIndex().isValid())
        return;
    const QPoint before(horizontalScrollBar()->value(), verticalScrollBar()->value());
    scrollTo(currentIndex());
    if (QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()) != before)
        updateEditorGeometries();
}

void KeyValueGrid::checkTopLeft()
{
    // Rows scroll whole, so the vertical position is the first visible row (at the very bottom
    // the row above it may still peep in). Sideways the view moves by pixels: any move is a
    // scroll, as a whole column would have been.
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    if (top == m_topRow && left == m_left)
        return;
    m_topRow = top;
    m_left = left;
    emit topLeftChanged();
}
