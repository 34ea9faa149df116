#pragma once

#include "cards/CardList.h"

#include <QListView>
#include <QStringList>

#include <functional>

class FileNameModel;

// The card list's control: a list of file names with at most one selected. The names sit in one
// block behind a light model, so that a folder of many thousand cards is shown at once, without an
// item object per name.
class FileListBox final : public QListView {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);

    // The items, in order; replacing them leaves nothing selected.
    QStringList items() const;
    void setItems(CardNames names);
    void setItems(const QStringList& names) { setItems(CardNames(names)); }
    void clear();

    int count() const;
    QString text(int row) const;
    // The first row whose text is the name, or -1.
    int findItem(const QString& name, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

    // The selected row, or -1 when nothing is selected.
    int selectedRow() const;
    int currentRow() const;
    // Makes the row current and selects it; -1 leaves no current row and nothing selected. Raises
    // no click or double-click.
    void setCurrentRow(int row);

    // Takes its items from the reader at the first moment they are needed: just after the list has
    // first been painted, or as soon as anything asks for them or the user reaches for the list
    // before that. The window then shows without waiting for a card folder of many thousand names.
    void setItemsWhenNeeded(std::function<CardNames()> reader);
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fillPendingItems() const;

    FileNameModel* m_model;
    mutable std::function<CardNames()> m_pending;
};
