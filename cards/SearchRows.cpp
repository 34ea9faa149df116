#include "cards/SearchRows.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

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

QPalette::ColorRole CellTextRole(const QStyleOptionViewItem& option)
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorRole usual = selected ? QPalette::HighlightedText : QPalette::Text;
    QStyle* style = option.widget ? option.widget->style() : nullptr;
    if (!style)
        return usual;
    // A large bold letter in one of two colours no style draws with: the pixels inside its strokes
    // are near the colour of the role the style took, whatever the blending of its edges.
    const QColor plain(255, 0, 0), highlighted(0, 0, 255);
    QStyleOptionViewItem probe = option;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        probe.palette.setColor(group, QPalette::Text, plain);
        probe.palette.setColor(group, QPalette::HighlightedText, highlighted);
    }
    probe.font.setPixelSize(36);
    probe.font.setBold(true);
    probe.fontMetrics = QFontMetrics(probe.font);
    probe.text = QStringLiteral("M");
    probe.features |= QStyleOptionViewItem::HasDisplay;
    probe.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    probe.rect = QRect(0, 0, 60, 48);
    QImage image(probe.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        style->drawControl(QStyle::CE_ItemViewItem, &probe, &painter, option.widget);
    }
    int plainPixels = 0, highlightedPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            plainPixels += qRed(pixel) > 160 && qGreen(pixel) < 96 && qBlue(pixel) < 96;
            highlightedPixels += qBlue(pixel) > 160 && qRed(pixel) < 96 && qGreen(pixel) < 96;
        }
    if (plainPixels != highlightedPixels)
        return plainPixels > highlightedPixels ? QPalette::Text : QPalette::HighlightedText;
    return usual;
}

QSize ResultRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize own = QStyledItemDelegate::sizeHint(option, index);
    return {own.width(), std::max(own.height(), ResultRowHeight(option.font))};
}

bool CellCopies::paint(QPainter* painter, const QStyleOptionViewItem& opt, const QString& content, const Draw& draw)
{
    // The copy holds the cell over the view's own background, which is then known: the base colour
    // of the palette in the state the window is in. At a fractional scale a copy could land between
    // pixels, and the other states draw over what the row has under the cell: those are drawn anew.
    QStyle* style = opt.widget ? opt.widget->style() : nullptr;
    const qreal ratio = painter->device()->devicePixelRatio();
    const QBrush base = opt.palette.brush(QPalette::Base);
    constexpr QStyle::State Drawn = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;
    if (!style || (opt.state & Drawn) || (opt.features & QStyleOptionViewItem::Alternate) ||
        opt.backgroundBrush.style() != Qt::NoBrush || base.style() != Qt::SolidPattern || ratio != std::floor(ratio) ||
        opt.rect.isEmpty())
        return false;
    const QString key = content + QChar(0) +
                        QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                            .arg(opt.rect.width())
                            .arg(opt.rect.height())
                            .arg(ratio)
                            .arg(int(opt.state))
                            .arg(int(opt.features))
                            .arg(int(opt.displayAlignment))
                            .arg(int(opt.textElideMode))
                            .arg(opt.palette.cacheKey())
                            .arg(base.color().rgba()) +
                        QChar(0) + opt.font.key() + QChar(0) + QString::number(quintptr(style), 16) +
                        (opt.direction == Qt::RightToLeft ? QStringLiteral("r") : QStringLiteral("l"));
    // Room for a screenful and a half of the view, however large its window: a cache smaller than
    // the cells shown would make every copy anew.
    const auto* view = qobject_cast<const QAbstractItemView*>(opt.widget);
    const QSize area = view ? view->viewport()->size() : opt.rect.size();
    const qsizetype screenful =
        qsizetype(std::ceil(area.width() * ratio)) * qsizetype(std::ceil(area.height() * ratio)) * 4;
    m_cells.setMaxCost(std::max(m_cells.maxCost(), screenful * 3 / 2));
    const QPixmap* cell = m_cells.object(key);
    if (!cell) {
        auto* made = new QPixmap(opt.rect.size() * ratio);
        made->setDevicePixelRatio(ratio);
        made->fill(base.color());
        {
            QPainter cellPainter(made);
            QStyleOptionViewItem at = opt;
            at.rect.moveTopLeft({0, 0});
            draw(&cellPainter, at);
        }
        const qsizetype bytes = qsizetype(made->width()) * made->height() * 4;
        // One larger than the whole cache is not kept, and drawn as it is.
        if (!m_cells.insert(key, made, bytes))
            return false;
        cell = m_cells.object(key);
    }
    painter->drawPixmap(opt.rect.topLeft(), *cell);
    return true;
}

void ResultRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const auto draw = [](QPainter* p, const QStyleOptionViewItem& o) {
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
    };
    if (!m_copies.paint(painter, opt, opt.text, draw))
        QStyledItemDelegate::paint(painter, option, index);
}
