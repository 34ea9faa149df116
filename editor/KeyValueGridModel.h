#pragma once

#include <QAbstractTableModel>
#include <QStringList>

// The lines of the card's table behind KeyValueGrid, shown as key and value: the key is what
// stands before the first "=", the value what follows it; a line without "=" is all value. An
// empty table shows one row that holds no line.
class KeyValueGridModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The key (column 0) or the value (column 1) of a row; empty for a row that holds no line.
    QString cellText(int row, int column) const;

    const QStringList& lines() const { return *m_lines; }
    qsizetype lineCount() const { return m_lines->size(); }
    const QString& line(int row) const { return m_lines->at(row); }
    bool hasLine(int row) const { return row >= 0 && row < m_lines->size(); }

    // Shows and edits the lines held elsewhere (the open card's), or its own again for none; the
    // storage must outlive the model's use of it.
    void useStorage(QStringList* storage);

    void setLines(const QStringList& lines);
    void setLine(int row, const QString& line);
    // The first line of an empty table takes the row that was shown for it.
    void insertLine(int row, const QString& line);
    // The last line leaves its row behind, shown empty.
    void removeLine(int row);

    void setTitles(const QStringList& titles);
    const QStringList& titles() const { return m_titles; }

private:
    void rowChanged(int row);

    QStringList m_own;
    QStringList* m_lines = &m_own;
    QStringList m_titles;
};
