#pragma once

#include "cards/CardFolderWatch.h"
#include "cards/CardList.h"

#include <QListView>
#include <QStringList>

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

    QModelIndex indexAt(const QPoint& point) const override;

    // Shows the card files of the folder from now on. The folder is read on a worker thread at
    // once, and the list fills when its answer comes: the window shows without waiting for a card
    // folder of many thousand names. Whatever asks for the names before then (a command, a key, the
    // user reaching for the list) reads the folder itself, so that nothing acts on an empty list.
    // It is read again on a worker after every change that anything makes in it and whenever the
    // window becomes active (a network folder reports no changes). The new names come in as one step; the selected name
    // stays selected, and the first name shown stays first. A folder that cannot be read is said once, until it can be
    // read again.
    void followFolder(const QString& folder);
    // Whether the followed folder's names are in: false while its first reading is under way.
    bool namesIn() const { return !m_firstReadingDue; }
    // Takes the name out at once: its card file was found missing. The folder is read again.
    void dropName(const QString& name);
    // No reading of the followed folder under way or waiting (none is followed: true).

signals:
    // The folder was read again and held the names already shown. Their cards may still have
    // changed: a sync tool replaces a card by a rename, which the folder's watch sees.
    void namesReadAgain();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fillPendingItems() const;
    void setRead(CardFolderRead read);
    void takeReading(CardFolderWatch::Result result);
    // The new names, with the selected name and the first one shown kept where they still are.
    void replaceKeeping(CardNames names, const QStringList& wanted, const QList<qsizetype>& wantedAt);
    void tellUnreadable(const QString& reason);

    FileNameModel* m_model;
    // True from following a folder until its names are first in: the worker's answer, a reading
    // of the watch, or a reading here when something asked before either came.
    bool m_firstReadingDue = false;
    CardFolderWatch* m_watch = nullptr;
    QString m_folder;
    // Counts every replacement of the names, so that a reading begun before one is not taken.
    quint64 m_generation = 0;
    bool m_unreadableTold = false;
};
