/*
 * Fills a drop-down with colour entries, keeping each colour value as the item's user data;
 * selecting by value and reading the selection back both go through that data, not the shown name.
 */
#include "settings/ColorBox.h"

#include "app/Colors.h"

#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace {

constexpr int ItemHeight = 16;
const QSize SwatchSize(22, 12);

QIcon swatch(int value)
{
    QPixmap pixmap(SwatchSize);
    pixmap.fill(ColorFromValue(value));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    // The outline reaches one pixel past the given size: 21 by 11 covers columns 0 to 21 and rows
    // 0 to 11, the whole 22 by 12 swatch.
    painter.drawRect(0, 0, SwatchSize.width() - 1, SwatchSize.height() - 1);
    return QIcon(pixmap);
}

// Keeps the list's entries at their fixed height whatever the style would make of them.
class FixedHeightDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), ItemHeight};
    }
};

} // namespace

ColorBox::ColorBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    setIconSize(SwatchSize);
    setItemDelegate(new FixedHeightDelegate(this));
    setMaxVisibleItems(8);
    // Screen readers would otherwise name it after the colour it shows.
    setAccessibleName(QStringLiteral("Barva pozadí"));
    for (const NamedColor& entry : ColorBoxEntries())
        addItem(swatch(entry.value), QString::fromUtf16(entry.name), entry.value);
}

void ColorBox::SelectValue(int value)
{
    setCurrentIndex(findData(value));
}

std::optional<int> ColorBox::SelectedValue() const
{
    // No selection is index -1 and has to be caught here, because ValueAt turns missing data into
    // 0, which reads like a colour value.
    if (currentIndex() < 0)
        return std::nullopt;
    return ValueAt(currentIndex());
}

int ColorBox::ValueAt(int index) const
{
    return itemData(index).toInt();
}
