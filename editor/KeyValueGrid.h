#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QTableView>

class KeyValueGridModel;
class KeyValueGridEditor;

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
    // Shows and edits lines held elsewhere (the open card's), or its own again for none; the
    // storage must outlive the grid's use of it.
    void useLineStorage(QStringList* storage);
    // Appends one line at the end (the cursor does not move).
    void appendLine(const QString& line);
    // Deletes the line at a row; a row that holds no line is left alone.
    void deleteLine(int row);
    int lineCount() const;

    // The row of the cell cursor (0 when the table shows its one empty row).
    int currentLine() const;
    // Moves the cursor to a row (the column is kept). A move made here never removes the empty
    // row it leaves: only the user's moves do.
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

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class KeyValueGridEditor;

    // A row's line as it stood: whether the row held a line at all (the one empty row of an
    // empty table does not), and its text.
    struct RowState {
        bool exists = false;
        QString line;
        bool operator==(const RowState&) const = default;
    };

    bool handleGridKey(QKeyEvent* event);
    void editorTextEdited(KeyValueGridEditor* editor, const QString& text);
    void moveToCell(int row, int column);
    void escape();
    // An empty row ("=") above the current one (offset 0) or below it (1), when its key is not empty.
    void insertEmptyRow(int offset);

    template <typename Change> void changeLines(Change&& change, bool userEdit = false);
    void fixCursorAndEditor(bool focus);
    bool parkFocus();
    void ensureEditor(bool focus);
    void dropEditor();
    void syncEditor();
    void takeSnapshot();
    RowState rowState(int row) const;
    void revealCurrentCell();
    void checkTopLeft();

    KeyValueGridModel* m_model;
    QPointer<KeyValueGridEditor> m_editor;
    QPersistentModelIndex m_editorIndex;
    // The current cell's row as it was when the cursor entered the cell: what Esc restores.
    QPersistentModelIndex m_snapshotCell;
    RowState m_snapshot;
    int m_internal = 0; // inside a change of our own: cursor moves are not the user's
    int m_parking = 0;  // focus held by the grid itself while its editor is replaced
    bool m_forwarding = false;
    int m_topRow = 0;
    int m_left = 0;
};
