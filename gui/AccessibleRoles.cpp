#include "gui/AccessibleRoles.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace orv {

namespace {

const char kRoleProperty[] = "orvanta_accessibleRole";
const char kLabelProperty[] = "orvanta_accessibleLabel";

// A widget heard in the role the program gives it. A link opens as Return
// opens it.
class RoleAccessible final : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (role() == QAccessible::Link)
            s.linked = true;
        return s;
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (role() == QAccessible::Link)
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        if (role() == QAccessible::Link && name == pressAction()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(widget(), &press);
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// A menu labelled by the control in front of it. It is heard as Qt hears a
// menu on this desktop (its name and value are the row it shows, its one
// child the list it opens), with the label tied to it.
class LabelledMenuAccessible final : public QAccessibleWidget {
public:
    explicit LabelledMenuAccessible(QComboBox* menu) : QAccessibleWidget(menu, QAccessible::ComboBox) {}

    QComboBox* menu() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Value)
            return menu()->currentText();
        return QAccessibleWidget::text(t);
    }
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto found = QAccessibleWidget::relations(match);
        if (match & QAccessible::Label) {
            auto* label = qvariant_cast<QWidget*>(menu()->property(kLabelProperty));
            if (QAccessibleInterface* node = label ? QAccessible::queryAccessibleInterface(label) : nullptr)
                found.append({node, QAccessible::Label});
        }
        return found;
    }
    int childCount() const override { return menu()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && menu()->view() ? QAccessible::queryAccessibleInterface(menu()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && menu()->view() && child->object() == menu()->view() ? 0 : -1;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = menu()->view() && menu()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            if (menu()->view() && menu()->view()->isVisible())
                menu()->hidePopup();
            else
                menu()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* accessibleByRole(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    const QVariant role = widget->property(kRoleProperty);
    if (role.isValid())
        return new RoleAccessible(widget, QAccessible::Role(role.toInt()));
    if (widget->property(kLabelProperty).isValid()) {
        if (auto* menu = qobject_cast<QComboBox*>(widget))
            return new LabelledMenuAccessible(menu);
    }
    return nullptr;
}

// Qt makes a widget's interface at its first change (a text set in its
// constructor, say) and keeps it: one made before the widget's role was
// given is dropped, so that the next asking makes the right one.
template <typename Ours>
void remake(QWidget* widget)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    if (node && !dynamic_cast<Ours*>(node))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
}

} // namespace

void hearAs(QWidget* widget, QAccessible::Role role)
{
    QAccessible::installFactory(accessibleByRole); // once: a factory installed is not added again
    widget->setProperty(kRoleProperty, int(role));
    remake<RoleAccessible>(widget);
}

void labelMenu(QComboBox* menu, QWidget* label)
{
    QAccessible::installFactory(accessibleByRole);
    menu->setProperty(kLabelProperty, QVariant::fromValue(label));
    remake<LabelledMenuAccessible>(menu);
}

} // namespace orv
