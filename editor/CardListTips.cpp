/*
 * Filters the events of a list's viewport and answers its tool tip requests, comparing the width a
 * row's name needs with the width of that row in view.
 */
#include "editor/CardListTips.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace {

class CutNameTips final : public QObject {
public:
    explicit CutNameTips(QAbstractItemView* view) : QObject(view), m_view(view) {}

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = m_view->indexAt(help->pos());
        const QString text = index.data(Qt::DisplayRole).toString();
        QWidget* viewport = m_view->viewport();
        // The row's rectangle can run past the viewport, so only the part in view counts.
        const QRect shown = m_view->visualRect(index) & viewport->rect();
        // The room the text takes in its row: its own width and the style's margins on either side.
        const int margin = m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
        const int needed = m_view->fontMetrics().horizontalAdvance(text) + 2 * margin;
        // With a margin of 3, a name 180 wide needs 186: a tip at 185 visible, none at 186.
        if (index.isValid() && needed > shown.width())
            QToolTip::showText(help->globalPos(), text, viewport, shown);
        else
            QToolTip::hideText();
        // Handled here either way, so the view's own tool tip handling does not run.
        return true;
    }

private:
    QAbstractItemView* m_view;
};

} // namespace

void ShowCutNamesAsTips(QAbstractItemView* view)
{
    // The viewport receives the tool tip events, with positions in the coordinates indexAt
    // expects; the view owns the filter.
    view->viewport()->installEventFilter(new CutNameTips(view));
}
