#pragma once

#include <QStringList>
#include <QTableView>

class KeyValueGridModel;

// The card's table: a two-column key/value grid with a title row, whose data are the lines
// "key=value". A line without "=" shows as an empty key and the whole line as the value, and is
// kept as it is until one of its cells is edited.
class KeyValueGrid final : public QTableView {
    Q_OBJECT
public:
    explicit KeyValueGrid(QWidget* parent = nullptr);
    ~KeyValueGrid() override;

    // The table's lines, top to bottom. An empty table has no lines (and shows one empty row).
    QStringList lines() const;
    // Replaces all lines; raises stringsChanging before and stringsChanged after.
    void setLines(const QStringList& lines);
    void clearLines();
    // Appends one line at the end (the cursor does not move).
    void appendLine(const QString& line);
    // Deletes the line at a row.
    void deleteLine(int row);
    int lineCount() const;

    // The row of the cell cursor (0 when the table shows its one empty row).
    int currentLine() const;
    void setCurrentLine(int row);

    // The column titles: the list is cleared and the given titles are taken in order.
    void setTitles(const QStringList& titles);
    QStringList titles() const;

signals:
    // Just before and just after every change of the lines.
    void stringsChanging();
    void stringsChanged();
    // The first visible row or column changed.
    void topLeftChanged();
    // Typed or pasted characters were left out because Windows-1250 cannot hold them.
    void charactersDropped(const QString& characters);

private:
    KeyValueGridModel* m_model;
};
