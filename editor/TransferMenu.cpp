// The main window's side of the import and export windows: their menu items. The windows are made
// when first asked for and stay, so that an import under way keeps its window.
#include "editor/Unit1.h"

#include "app/ConnectGuarded.h"
#include "cards/ExportWindow.h"
#include "cards/ImportWindow.h"

#include <QAction>

void TForm1::connectTransfer()
{
    connectGuarded(Export1, &QAction::triggered, this, [this] {
        auto* window = findChild<ExportWindow*>(QString(), Qt::FindDirectChildrenOnly);
        if (!window)
            window = new ExportWindow(this, *this);
        window->ShowModeless();
    });
    connectGuarded(Import1, &QAction::triggered, this, [this] {
        auto* window = findChild<ImportWindow*>(QString(), Qt::FindDirectChildrenOnly);
        if (!window)
            window = new ImportWindow(this, *this);
        window->ShowModeless();
    });
}
