#include "editor/KeyValueGrid.h"

#include <QHeaderView>
#include <QStandardItemModel>

// Placeholder model: only holds the lines.
class KeyValueGridModel final : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;
    QStringList lines;
    QStringList titles;
};

KeyValueGrid::KeyValueGrid(QWidget* parent) : QTableView(parent), m_model(new KeyValueGridModel(this))
{
    setModel(m_model);
}

KeyValueGrid::~KeyValueGrid() = default;

QStringList KeyValueGrid::lines() const { return m_model->lines; }

void KeyValueGrid::setLines(const QStringList& lines)
{
    emit stringsChanging();
    m_model->lines = lines;
    emit stringsChanged();
}

void KeyValueGrid::clearLines() { setLines({}); }

void KeyValueGrid::appendLine(const QString& line)
{
    emit stringsChanging();
    m_model->lines.append(line);
    emit stringsChanged();
}

void KeyValueGrid::deleteLine(int row)
{
    emit stringsChanging();
    m_model->lines.removeAt(row);
    emit stringsChanged();
}

int KeyValueGrid::lineCount() const { return int(m_model->lines.size()); }
int KeyValueGrid::currentLine() const { return 0; }
void KeyValueGrid::setCurrentLine(int) {}
void KeyValueGrid::setTitles(const QStringList& titles) { m_model->titles = titles; }
QStringList KeyValueGrid::titles() const { return m_model->titles; }
