#include "editor/FileListBox.h"

#include "app/AppError.h"
#include "app/AsyncTask.h"
#include "app/Dialogs.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include <memory>

// The names, read-only: the list neither edits nor drags them.
class FileNameModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(names.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= names.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return names.at(index.row()).toString();
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    }

    void reset(CardNames list)
    {
        beginResetModel();
        names = std::move(list);
        endResetModel();
    }

    void removeAt(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        names.removeAt(row);
        endRemoveRows();
    }

    CardNames names;
};

FileListBox::FileListBox(QWidget* parent) : QListView(parent), m_model(new FileNameModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row is as high as the first: the view lays out any number of names at once.
    setUniformItemSizes(true);
}

QStringList FileListBox::items() const
{
    fillPendingItems();
    return m_model->names.toStringList();
}

void FileListBox::setItems(CardNames names)
{
    m_firstReadingDue = false;
    ++m_generation;
    m_model->reset(std::move(names));
    setCurrentRow(-1);
}

int FileListBox::count() const
{
    fillPendingItems();
    return int(m_model->names.size());
}

QString FileListBox::text(int row) const
{
    return row >= 0 && row < count() ? m_model->names.at(row).toString() : QString();
}

int FileListBox::findItem(const QString& name, Qt::CaseSensitivity cs) const
{
    fillPendingItems();
    const CardNames& names = m_model->names;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, cs) == 0)
            return int(i);
    return -1;
}

int FileListBox::selectedRow() const
{
    fillPendingItems();
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

int FileListBox::currentRow() const
{
    fillPendingItems();
    return currentIndex().row();
}

void FileListBox::setCurrentRow(int row)
{
    fillPendingItems();
    const QModelIndex index = m_model->index(row, 0);
    if (index.isValid()) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
    }
}

void FileListBox::fillPendingItems() const
{
    if (!m_firstReadingDue)
        return;
    // Asked before the worker's answer came: the names are read here; that answer is then older
    // than the list and is left unused.
    const_cast<FileListBox*>(this)->setRead(ReadCardFolder(m_folder));
}

void FileListBox::setRead(CardFolderRead read)
{
    setItems(std::move(read.names));
    if (read.failure.isEmpty())
        m_unreadableTold = false;
    else
        tellUnreadable(read.failure);
}

void FileListBox::followFolder(const QString& folder)
{
    delete m_watch;
    m_folder = folder;
    m_watch = new CardFolderWatch(
        folder,
        [this] {
            CardFolderWatch::Shown shown;
            shown.tag = m_generation;
            // Not yet known: whatever is read counts as a change.
            if (m_firstReadingDue)
                return shown;
            shown.names = m_model->names;
            const QModelIndexList selected = selectionModel()->selectedIndexes();
            const QModelIndex top = QListView::indexAt(QPoint(0, 0));
            shown.wanted = {selected.isEmpty() ? QString() : text(selected.first().row()),
                            top.isValid() ? text(top.row()) : QString()};
            return shown;
        },
        [this](CardFolderWatch::Result result) { takeReading(std::move(result)); }, this);
    setItems(CardNames());
    m_firstReadingDue = true;
    // A folder of many thousand cards is read beside the building and first painting of the window.
    // The answer is taken only while nothing else has put names in since (the generation).
    const quint64 generation = m_generation;
    const auto due = [this, generation] { return m_firstReadingDue && m_generation == generation; };
    Async::RunThenCallback(
        this, [folder] { return ReadCardFolder(folder); },
        [this, due](CardFolderRead read) {
            if (due())
                guarded([&] { setRead(std::move(read)); });
        },
        [this, due](const QString& reason) {
            if (!due())
                return;
            m_firstReadingDue = false;
            guarded([&] { tellUnreadable(reason); });
        });
}

void FileListBox::takeReading(CardFolderWatch::Result result)
{
    // Begun before the worker's first answer came: this reading is the list's first.
    if (m_firstReadingDue && result.tag == m_generation)
        m_firstReadingDue = false;
    // The names were replaced since this reading began (a card was created or deleted): they may be
    // newer than what it found.
    if (result.tag != m_generation) {
        m_watch->readNow();
        return;
    }
    if (!result.read.failure.isEmpty()) {
        tellUnreadable(result.read.failure);
        return;
    }
    m_unreadableTold = false;
    if (!result.unchanged)
        replaceKeeping(std::move(result.read.names), result.wanted, result.wantedAt);
    else
        emit namesReadAgain();
}

void FileListBox::replaceKeeping(CardNames names, const QStringList& wanted, const QList<qsizetype>& wantedAt)
{
    // Where a name stands in the new names: found by the worker, unless it changed since.
    auto placeOf = [&](const QString& name, int k) -> qsizetype {
        if (name.isEmpty())
            return -1;
        if (k < wanted.size() && k < wantedAt.size() && wanted.at(k) == name)
            return wantedAt.at(k);
        return names.indexOf(name);
    };
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    const QModelIndex top = QListView::indexAt(QPoint(0, 0));
    const qsizetype newSelected = selected.isEmpty() ? -1 : placeOf(text(selected.first().row()), 0);
    const qsizetype newTop = top.isValid() ? placeOf(text(top.row()), 1) : -1;
    const int scrolled = verticalScrollBar()->value();

    ++m_generation;
    m_model->reset(std::move(names));
    if (newSelected >= 0)
        selectionModel()->setCurrentIndex(m_model->index(int(newSelected), 0), QItemSelectionModel::ClearAndSelect);
    if (newTop >= 0)
        scrollTo(m_model->index(int(newTop), 0), QAbstractItemView::PositionAtTop);
    else
        verticalScrollBar()->setValue(scrolled);
}

void FileListBox::dropName(const QString& name)
{
    fillPendingItems();
    const qsizetype row = m_model->names.indexOf(name);
    if (row >= 0) {
        // As when a reading finds the selected card gone: nothing is selected.
        const bool selected = selectedRow() == row;
        ++m_generation;
        m_model->removeAt(int(row));
        if (selected)
            setCurrentRow(-1);
    }
    if (m_watch)
        m_watch->changed();
}

void FileListBox::tellUnreadable(const QString& reason)
{
    if (m_unreadableTold)
        return;
    m_unreadableTold = true;
    // Not inside the paint or the click that asked for the names.
    QTimer::singleShot(0, this, [this, reason] {
        guarded([this, &reason] {
            dialogs().message(QStringLiteral("Chyba: složku \"") + m_folder + QStringLiteral("\" nelze přečíst. ") +
                              reason);
        });
    });
}

bool FileListBox::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        fillPendingItems();
        break;
    case QEvent::WindowActivate:
        // Back from elsewhere, where the folder may have changed unreported (a network folder).
        if (m_watch)
            m_watch->changed();
        break;
    default:
        break;
    }
    return QListView::event(event);
}

// Every click asks which row lies under it, here and in the main window's own handling of the list.
QModelIndex FileListBox::indexAt(const QPoint& point) const
{
    fillPendingItems();
    return QListView::indexAt(point);
}

bool FileListBox::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        fillPendingItems();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}
