#include "editor/KeyValueGridModel.h"

#include <algorithm>

namespace {

QString keyOf(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}

QString valueOf(const QString& line)
{
    // Only the first "=" splits: "a=b=c" has it at 1, giving the value "b=c".
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.mid(eq + 1);
}

} // namespace

int KeyValueGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(std::max<qsizetype>(1, m_lines->size()));
}

int KeyValueGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant KeyValueGridModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return cellText(index.row(), index.column());
}

Qt::ItemFlags KeyValueGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant KeyValueGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A section without a title gets an empty string, since value() checks the range.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_titles.value(section);
    return {};
}

QString KeyValueGridModel::cellText(int row, int column) const
{
    if (row < 0 || row >= m_lines->size())
        return {};
    return column == 0 ? keyOf(m_lines->at(row)) : valueOf(m_lines->at(row));
}

void KeyValueGridModel::setLines(const QStringList& lines)
{
    beginResetModel();
    *m_lines = lines;
    endResetModel();
}

void KeyValueGridModel::useStorage(QStringList* storage)
{
    beginResetModel();
    m_lines = storage ? storage : &m_own;
    endResetModel();
}

void KeyValueGridModel::setLine(int row, const QString& line)
{
    (*m_lines)[row] = line;
    rowChanged(row);
}

void KeyValueGridModel::insertLine(int row, const QString& line)
{
    if (m_lines->isEmpty()) {
        m_lines->append(line);
        rowChanged(0);
        return;
    }
    beginInsertRows({}, row, row);
    m_lines->insert(row, line);
    endInsertRows();
}

void KeyValueGridModel::removeLine(int row)
{
    if (m_lines->size() == 1) {
        m_lines->clear();
        rowChanged(0);
        return;
    }
    beginRemoveRows({}, row, row);
    m_lines->removeAt(row);
    endRemoveRows();
}

void KeyValueGridModel::setTitles(const QStringList& titles)
{
    m_titles = titles;
    emit headerDataChanged(Qt::Horizontal, 0, 1);
}

void KeyValueGridModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, 1));
}
