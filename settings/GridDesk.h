#pragma once

#include <QStringList>

// What the settings window asks of the window that shows the open card's table.
class GridDesk {
public:
    virtual ~GridDesk() = default;

    virtual void SetGridTitles(const QStringList& titles) = 0;
    // The open card's table rows, as "key=value" lines.
    virtual QStringList OpenCardRows() const = 0;
    virtual void SetGridRows(const QStringList& rows) = 0;
};
