#pragma once

#include "cards/CardHistory.h"

#include <QWidget>

#include <functional>

class NotesEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

// "Historie karty…": the open card's earlier versions, newest first, each shown read-only beside
// the list and restorable. Modeless; it reads the card's history again whenever it is shown or
// activated, for the card open at that moment.
class HistoryWindow final : public QWidget {
public:
    struct Desk {
        std::function<QString()> openCard;                       // the open card's file, or empty
        std::function<bool(const QString& versionPath)> restore; // false: the user stayed on the edits
        std::function<QStringList()> titles;                     // the table's two column captions
    };
    HistoryWindow(QWidget* parent, Desk desk);

    void ShowModeless();
    void Reload();
    const QList<VersionInfo>& versions() const { return m_versions; }
    // True while a selected version is being read (for tests, which wait for it to end).
    bool reading() const { return m_shownReading != m_shown; }
    // True while the list is being read.
    bool listing() const { return m_listed != m_reading; }

    // The row's text for a version: its time, another computer, what the next newer state changed.
    static QString RowText(const VersionInfo& v);

protected:
    bool event(QEvent* e) override;

private:
    void showSelected();
    void restoreSelected();

    Desk m_desk;
    QString m_cardPath;
    QList<VersionInfo> m_versions;
    quint64 m_reading = 0;
    quint64 m_listed = 0;
    quint64 m_shown = 0;
    quint64 m_shownReading = 0;
    QLabel* m_heading = nullptr;
    QListWidget* m_list = nullptr;
    QTableWidget* m_table = nullptr;
    NotesEdit* m_notes = nullptr;
    QLabel* m_picture = nullptr;
    QPushButton* m_restore = nullptr;
};
