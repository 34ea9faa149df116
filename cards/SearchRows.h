#pragma once

#include <QStyledItemDelegate>

class QFont;

// The height of a result row in this font: a line of text with room for the marks above Czech
// capitals (Č, Ř, Š, Ž, Á, É), which reach above the font's ascent, at any scale.
int ResultRowHeight(const QFont& font);

// Where a line of the given height starts in a cell, so that its text sits level with the text
// the style draws centred in the other cells of the row.
int CentredLineTop(const QRect& cell, int lineHeight);

// Keeps every result row as high as ResultRowHeight.
class ResultRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
