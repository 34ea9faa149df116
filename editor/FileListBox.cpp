#include "editor/FileListBox.h"

#include "app/AppError.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QTimer>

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
    m_pending = nullptr;
    m_model->reset(std::move(names));
    setCurrentRow(-1);
}

void FileListBox::clear()
{
    setItems(QStringList());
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

void FileListBox::setItemsWhenNeeded(std::function<CardNames()> reader)
{
    setItems(CardNames());
    m_pending = std::move(reader);
}

void FileListBox::fillPendingItems() const
{
    if (!m_pending)
        return;
    const std::function<CardNames()> reader = std::move(m_pending);
    m_pending = nullptr;
    const_cast<FileListBox*>(this)->setItems(reader());
}

bool FileListBox::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        fillPendingItems();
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
    case QEvent::Paint:
        if (m_pending) {
            const bool painted = QListView::viewportEvent(event);
            // Right after this first picture of the window has reached the screen.
            QTimer::singleShot(0, this, [this] { guarded([this] { fillPendingItems(); }); });
            return painted;
        }
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}
