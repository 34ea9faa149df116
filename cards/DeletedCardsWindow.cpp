/*
 * Shows the deleted cards found in the history folder and lets the user restore one or remove its
 * history for good. Reload reads the list through Async and its callback fills m_cards and m_list
 * together, row for row, so the current row is also the index of the card that selected returns.
 * Both actions work on that card and then reload. Activating the window reloads too, so readings
 * may overlap; the counter m_reading lets only the latest one through.
 */
#include "cards/DeletedCardsWindow.h"

#include "app/AppState.h"
#include "app/AsyncTask.h"
#include "app/ConnectGuarded.h"
#include "app/Dialogs.h"
#include "cards/CardName.h"
#include "cards/ProgramFolder.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

// The parent owns the window, yet Qt::Window makes it a top-level one. restored may be empty;
// otherwise it receives the path of each card restored here.
DeletedCardsWindow::DeletedCardsWindow(QWidget* parent, QString programDir,
                                       std::function<void(const QString&)> restored)
    : QWidget(parent, Qt::Window), m_history(InProgramFolder(programDir, HistoryFolderName)),
      m_cardFolder(InProgramFolder(programDir, CardFolderName)), m_restored(std::move(restored))
{
    setObjectName(QStringLiteral("DeletedCards"));
    setWindowTitle(QStringLiteral("Smazané karty"));
    resize(520, 360);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("DeletedList"));
    m_list->setAccessibleName(QStringLiteral("Smazané karty"));
    m_restore = new QPushButton(QStringLiteral("Obnovit"), this);
    m_restore->setObjectName(QStringLiteral("RestoreButton"));
    m_remove = new QPushButton(QStringLiteral("Odstranit natrvalo"), this);
    m_remove->setObjectName(QStringLiteral("RemoveButton"));
    auto* close = new QPushButton(QStringLiteral("Zavřít"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    auto* rules = new QLabel(QString::fromUtf16(HistoryRulesLine), this);
    rules->setObjectName(QStringLiteral("RulesLabel"));
    rules->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_restore);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    layout->addWidget(rules);

    connect(m_list, &QListWidget::currentRowChanged, this, &DeletedCardsWindow::updateButtons);
    connectGuarded(m_restore, &QPushButton::clicked, this, &DeletedCardsWindow::restoreSelected);
    connectGuarded(m_remove, &QPushButton::clicked, this, &DeletedCardsWindow::removeSelected);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Esc closes it, as it closes the program's other small windows.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    // The list is still empty and has signalled no row yet, so the buttons are set to disabled by
    // hand.
    updateButtons();
}

void DeletedCardsWindow::ShowModeless()
{
    show();
    raise();
    activateWindow();
    // Asked for explicitly, because a window that is already active gets no activation event. If
    // one does come, the extra reading is harmless: only the latest is shown.
    Reload();
}

bool DeletedCardsWindow::event(QEvent* e)
{
    // Another copy of the program or computer may have deleted or restored cards meanwhile.
    if (e->type() == QEvent::WindowActivate)
        Reload();
    return QWidget::event(e);
}

void DeletedCardsWindow::Reload()
{
    // Each reading takes a number. If reading 5 comes back after reading 6 was started, 5 no
    // longer equals m_reading and its result is dropped.
    const quint64 reading = ++m_reading;
    // The reading function gets copies of both folder paths and does not touch the window.
    Async::RunThenCallback(
        this, [history = m_history, cards = m_cardFolder] { return ListDeletedCards(history, cards); },
        [this, reading](QList<DeletedCard> cards) {
            if (reading != m_reading)
                return;
            const DeletedCard* before = selected();
            // The path is copied before m_cards is replaced, since before points into the old
            // list. The selection is kept by path and not by row, as cards may have come or gone
            // in between.
            const QString keep = before ? before->version.path : QString();
            m_cards = std::move(cards);
            m_list->clear();
            int row = -1;
            for (const DeletedCard& card : std::as_const(m_cards)) {
                QString text =
                    CardNameOf(card.fileName) + QStringLiteral(" – smazána ") + VersionTimeText(card.version.when);
                if (const QString host = OtherComputerText(card.version.host); !host.isEmpty())
                    text += QStringLiteral(" na počítači ") + host;
                if (card.recreated)
                    text += QStringLiteral(" (znovu vytvořena)");
                if (card.version.damaged)
                    text += QStringLiteral(" (poškozená)");
                m_list->addItem(text);
                if (card.version.path == keep)
                    row = m_list->count() - 1;
            }
            // Falls back to the first row when the card selected before is gone, and to none when
            // the list is empty.
            m_list->setCurrentRow(row >= 0 ? row : (m_list->count() > 0 ? 0 : -1));
            // Needed besides the signal, which comes only when the row changes: the same row may
            // now hold a damaged card.
            updateButtons();
        });
}

// The pointer leads into m_cards and holds only until a reading replaces that list. Null means
// that no row is selected.
const DeletedCard* DeletedCardsWindow::selected() const
{
    const int row = m_list->currentRow();
    return row >= 0 && row < m_cards.size() ? &m_cards[row] : nullptr;
}

void DeletedCardsWindow::updateButtons()
{
    const DeletedCard* card = selected();
    // A damaged version cannot be restored, but it can still be removed.
    m_restore->setEnabled(card && !card->version.damaged);
    m_remove->setEnabled(card != nullptr);
}

void DeletedCardsWindow::restoreSelected()
{
    const DeletedCard* card = selected();
    // The same condition that enables the button, checked again on the card selected at this
    // moment.
    if (!card || card->version.damaged)
        return;
    const QString path = RestoreDeletedCard(*card, m_cardFolder);
    Reload();
    if (m_restored)
        m_restored(path);
}

void DeletedCardsWindow::removeSelected()
{
    const DeletedCard* card = selected();
    if (!card)
        return;
    const QString name = CardNameOf(card->fileName);
    if (!dialogs().question(QStringLiteral("Opravdu chcete natrvalo odstranit kartu \"") + name +
                            QStringLiteral("\" a všechny její verze?")))
        return;
    // Works on the card's file name and so on its whole history, not just the version listed. An
    // empty reason means success.
    if (const QString reason = RemoveCardHistory(m_history, card->fileName); !reason.isEmpty())
        dialogs().message(QStringLiteral("Historii karty \"") + name + QStringLiteral("\" nelze odstranit: ") + reason);
    // Done after a failure as well, so the list shows what is in the folder now.
    Reload();
}
