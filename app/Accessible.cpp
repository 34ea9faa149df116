#include "app/Accessible.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

namespace {

constexpr char RoleProperty[] = "kt_accessibleRole";

// A widget announced under the role it was given. A label's text is its name, as for any label.
class RoleAccessible final : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text t) const override
    {
        QString own = QAccessibleWidget::text(t);
        // A status line's value is its text too: what a value change reports.
        const bool status = t == QAccessible::Value && role() == QAccessible::StatusBar;
        if ((t == QAccessible::Name || status) && own.isEmpty())
            if (const auto* label = qobject_cast<const QLabel*>(object()))
                own = label->text();
        return own;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // A separator only divides: nothing to focus, nothing to read.
        if (role() == QAccessible::Separator)
            s.focusable = false;
        return s;
    }
};

QAccessibleInterface* roleFactory(const QString& /*className*/, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(RoleProperty);
    if (!role.isValid())
        return nullptr;
    return new RoleAccessible(widget, QAccessible::Role(role.toInt()));
}

} // namespace

void SetAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(RoleProperty, int(role));
    // An interface Qt made already (for an event about the widget) is made anew with the role.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget); made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

namespace {
std::function<void(QWidget*, const QString&)> g_announceHook;
}

void SetAnnounceHook(std::function<void(QWidget* label, const QString& text)> hook)
{
    g_announceHook = std::move(hook);
}

void AnnounceStatusText(QWidget* label)
{
    const auto* shown = qobject_cast<const QLabel*>(label);
    const QString text = shown ? shown->text() : QString();
    if (g_announceHook)
        g_announceHook(label, text);
    // Both ways a changed text reaches screen readers: which of them a platform passes on for a
    // control without the focus differs.
    QAccessibleEvent renamed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
    QAccessibleValueChangeEvent changed(label, text);
    QAccessible::updateAccessibility(&changed);
}
