#include "cards/SearchRows.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

int ResultRowHeight(const QFont& font)
{
    const QFontMetricsF metrics(font);
    // How far the marks reach above the line's own top, which the style centres in the row.
    const qreal marks = -metrics.tightBoundingRect(QStringLiteral("ČŘŠŽÁÉŮÍ")).top();
    const qreal above = std::max<qreal>(0, marks - metrics.ascent());
    // One pixel on each side as well, for rounding at fractional scales.
    return int(std::ceil(metrics.height() + 2 * above)) + 2;
}

int CentredLineTop(const QRect& cell, int lineHeight)
{
    // As QStyle::alignedRect centres the style's own text: the cell's height and the line's are
    // halved each on its own. Where the two differ in parity, halving their difference instead
    // puts the line a pixel higher.
    return cell.y() + cell.height() / 2 - lineHeight / 2;
}

QSize ResultRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize own = QStyledItemDelegate::sizeHint(option, index);
    return {own.width(), std::max(own.height(), ResultRowHeight(option.font))};
}
