#pragma once

#include <QCache>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>

class QFont;
class QStyleOptionViewItem;

// The height of a result row in this font: a line of text with room for the marks above Czech
// capitals (Č, Ř, Š, Ž, Á, É), which reach above the font's ascent, at any scale.
int ResultRowHeight(const QFont& font);

// Where a line of the given height starts in a cell, so that its text sits level with the text
// the style draws centred in the other cells of the row.
int CentredLineTop(const QRect& cell, int lineHeight);

// The palette role the view's style writes a cell's text in, in the state the option gives: a style
// may write a selected row otherwise than in the highlighted text's colour (the Windows one writes
// it in the plain text's colour, on a light highlight). Read from a cell the style draws.
QPalette::ColorRole CellTextRole(const QStyleOptionViewItem& option);

// Copies of the cells of a list that are neither selected, current nor under the mouse, each
// drawn once: while a word is typed, the same names, places and often excerpts are painted again
// at every key, and laying out their text is most of what a paint costs.
class CellCopies {
public:
    using Draw = std::function<void(QPainter* painter, const QStyleOptionViewItem& option)>;
    // Draws the cell, of this content, from its copy, made first by `draw` at (0, 0) where there is
    // none. False, with nothing drawn, where the cell is not one to copy.
    bool paint(QPainter* painter, const QStyleOptionViewItem& option, const QString& content, const Draw& draw);

private:
    // By everything the drawing depends on; the cost is in bytes, at least 4 MB.
    QCache<QString, QPixmap> m_cells{4 << 20};
};

// Keeps every result row as high as ResultRowHeight; its plain cells are drawn from copies.
class ResultRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    mutable CellCopies m_copies;
};
