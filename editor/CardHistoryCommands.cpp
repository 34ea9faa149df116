// The main window's side of the card history: its two windows, restoring a version of the open
// card and putting a deleted card back.
#include "editor/Unit1.h"

#include "app/AppState.h"
#include "cards/CardArchive.h"
#include "cards/CardDocument.h"
#include "cards/CardHistory.h"
#include "cards/CardName.h"
#include "cards/DeletedCardsWindow.h"
#include "cards/WorkingFolder.h"
#include "editor/FileListBox.h"
#include "editor/HistoryWindow.h"
#include "editor/KeyValueGrid.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

void TForm1::CardHistory1Click()
{
    if (!m_history) {
        HistoryWindow::Desk desk;
        desk.openCard = [this] { return Edit1->isEnabled() ? m_document->path() : QString(); };
        desk.restore = [this](const QString& version) { return RestoreOpenCardVersion(version); };
        desk.titles = [] { return QStringList{App().Caption1, App().Caption2}; };
        m_history = new HistoryWindow(this, std::move(desk));
    }
    m_history->ShowModeless();
}

void TForm1::DeletedCards1Click()
{
    if (!m_deleted)
        m_deleted =
            new DeletedCardsWindow(this, App().ProgramDir, [this](const QString& path) { DeletedCardRestored(path); });
    m_deleted->ShowModeless();
}

bool TForm1::RestoreOpenCardVersion(const QString& versionPath)
{
    // The version is this card's, even when the edits saved first go to a new card (a change made
    // outside, with AutoSave).
    const QString path = m_document->path();
    // Unsaved edits are saved or dropped as leaving the card does; that save keeps a version too.
    m_savedSinceOpening = false;
    if (!LeaveCard())
        return false;
    m_document->setPath(path);
    RestoreVersion(versionPath, path);
    ClearTempDir();
    OpenCardFile([&path] { UnpackCard(path, App().TempDir); });
    emit cardFilesChanged({path});
    return true;
}

void TForm1::DeletedCardRestored(const QString& path)
{
    ReadList();
    SelectCard(FileNamePart(path));
    emit cardFilesChanged({path});
}
