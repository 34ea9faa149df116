#pragma once

#include "cards/CardHistory.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

// "Smazané karty…": the cards deleted into the history, to put back or to remove for good. Modeless;
// it reads the history again whenever it is shown or activated.
class DeletedCardsWindow final : public QWidget {
public:
    // restored(path) is told the card file a restore wrote.
    DeletedCardsWindow(QWidget* parent, QString programDir, std::function<void(const QString&)> restored);

    void ShowModeless();
    void Reload();
    // The listed cards, as the list shows them (for tests and screen readers alike).
    const QList<DeletedCard>& cards() const { return m_cards; }

protected:
    bool event(QEvent* e) override;

private:
    void restoreSelected();
    void removeSelected();
    void updateButtons();
    const DeletedCard* selected() const;

    QString m_history;
    QString m_cardFolder;
    std::function<void(const QString&)> m_restored;
    QList<DeletedCard> m_cards;
    quint64 m_reading = 0; // the newest reading asked for; older answers are dropped
    QListWidget* m_list = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_remove = nullptr;
};
