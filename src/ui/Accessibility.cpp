/*
 * Gives chosen widgets accessibility interfaces of their own, with a role, child list or set of
 * actions that differs from Qt's. The setters at the end store what a widget is in dynamic
 * properties; remake then has Qt ask makeInterface, which picks the interface class from them. The
 * interfaces read the properties and the widget when asked, so a new check state or shortcut shows
 * without a new interface. Properties have to be set before remake, because the query in it may
 * already build the interface.
 */
#include "ui/Accessibility.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGroupBox>
#include <QLabel>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace Accessibility {
namespace {

// What a widget is to assistive technology lives in properties of the widget, so
// that the interface Qt makes for it, whenever that happens, can read them.
constexpr char KindProperty[] = "quillfen_accessibleKind";
constexpr char CheckedProperty[] = "quillfen_accessibleChecked";
constexpr char ShortcutProperty[] = "quillfen_accessibleShortcut";
constexpr char StepsPerSecondProperty[] = "quillfen_accessibleStepsPerSecond";
// On a group: its members. On a member: its group.
constexpr char MembersProperty[] = "quillfen_accessibleMembers";
constexpr char GroupProperty[] = "quillfen_accessibleGroup";

bool isKind(const QWidget *widget, Kind kind)
{
    // Kind::Window is 0, which toInt() also gives for a missing property, so validity is tested
    // first; otherwise a plain widget would pass for a window.
    const QVariant value = widget->property(KindProperty);
    return value.isValid() && value.toInt() == int(kind);
}

// The base of every interface made here, to tell them from Qt's own.
class Interface : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;
};

// Keeps the order given to SetGroup, on which the child indexes of GroupInterface rest. A widget
// without the property gives an empty list.
QList<QWidget *> members(const QWidget *group)
{
    QList<QWidget *> found;
    for (QObject *member : group->property(MembersProperty).value<QObjectList>()) {
        if (auto *widget = qobject_cast<QWidget *>(member))
            found << widget;
    }
    return found;
}

class WindowInterface : public Interface
{
public:
    explicit WindowInterface(QWidget *window)
        : Interface(window, QAccessible::Window)
    {
    }

    int childCount() const override { return int(children().size()); }
    QAccessibleInterface *child(int index) const override
    {
        // The list is built anew for each call, so an index holds only until a child is moved,
        // added or removed.
        const QList<QWidget *> all = children();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index])
                                                : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // An interface whose object is no widget casts to null, which the list never holds, so the
        // answer is -1.
        return child ? int(children().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

private:
    // In reading order: the window's child list follows the stacking of its
    // controls instead, which puts every label first.
    QList<QWidget *> children() const
    {
        QList<QWidget *> shown;
        for (QObject *object : widget()->children()) {
            // Windows owned by this one are left out because they are top-level themselves, and
            // group members because their group reports them as its own children; listing them
            // here too would give them two parents.
            auto *child = qobject_cast<QWidget *>(object);
            if (!child || child->isWindow() || isKind(child, Kind::OffBus)
                || child->property(GroupProperty).isValid())
                continue;
            shown << child;
        }
        // Rows go by the exact y: controls at (50,10), (10,10) and (0,40) come out as (10,10),
        // (50,10), (0,40), but one at (90,9) would precede them all. Controls at the same position
        // keep their child-list order.
        std::stable_sort(shown.begin(), shown.end(), [](const QWidget *a, const QWidget *b) {
            const QPoint pa = a->geometry().topLeft();
            const QPoint pb = b->geometry().topLeft();
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return shown;
    }
};

class OffBusInterface : public Interface
{
public:
    using Interface::Interface;

    // Qt hands no event of an invalid interface on to assistive technology.
    bool isValid() const override { return false; }
};

// A label or picture box that acts on clicked(): pressing it emits that signal.
class PressableInterface : public Interface
{
public:
    PressableInterface(QWidget *widget, Kind kind)
        : Interface(widget, role(kind))
        , m_kind(kind)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget wins; only without one does a label's own text serve, read at
        // the time of asking so that it follows changes.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto *label = qobject_cast<const QLabel *>(widget()))
                return label->text();
        }
        return Interface::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = Interface::state();
        // The state comes from the property that SetChecked writes; until its first call the
        // property is missing and the choice reads as unchecked.
        if (m_kind == Kind::Choice) {
            state.checkable = true;
            state.checked = widget()->property(CheckedProperty).toBool();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList { pressAction() } + Interface::actionNames();
    }

    // The signal is invoked by name, since the widget is known here only as a QWidget. With a
    // direct connection, slots connected directly have run by the time this returns.
    void doAction(const QString &name) override
    {
        if (name != pressAction()) {
            Interface::doAction(name);
            return;
        }
        // A disabled control takes no click either.
        if (widget()->isEnabled())
            QMetaObject::invokeMethod(widget(), "clicked", Qt::DirectConnection);
    }

    QStringList keyBindingsForAction(const QString &name) const override
    {
        const QString keys = widget()->property(ShortcutProperty).toString();
        // The stored keys belong to the press action alone; other actions, and a press without
        // stored keys, get Qt's answer.
        if (name == pressAction() && !keys.isEmpty())
            return { keys };
        return Interface::keyBindingsForAction(name);
    }

private:
    // Runs before m_kind is set, as an argument to the base constructor, so it is static and takes
    // the kind as a parameter.
    static QAccessible::Role role(Kind kind)
    {
        switch (kind) {
        case Kind::Link:
            return QAccessible::Link;
        case Kind::Choice:
            return QAccessible::RadioButton;
        default:
            return QAccessible::Button;
        }
    }

    Kind m_kind;
};

// Its children come from the stored member list and not from the widget tree, so a button need not
// be a child widget of the group box.
class GroupInterface : public Interface
{
public:
    explicit GroupInterface(QWidget *group)
        : Interface(group, QAccessible::Grouping)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto *box = qobject_cast<const QGroupBox *>(widget()))
                return box->title();
        }
        return Interface::text(t);
    }

    int childCount() const override { return int(members(widget()).size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> all = members(widget());
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index])
                                                : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(members(widget()).indexOf(qobject_cast<QWidget *>(child->object())))
                     : -1;
    }
};

// A radio button of a group. Its press and its toggle are both a click: Qt's own
// toggle would check the button without anything that a click sets off.
class MemberInterface : public Interface
{
public:
    explicit MemberInterface(QWidget *button)
        : Interface(button, QAccessible::RadioButton)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text();
        return Interface::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = Interface::state();
        state.checkable = true;
        // Read from the button itself, unlike a Choice, so no call to SetChecked is needed for it.
        state.checked = button()->isChecked();
        return state;
    }

    // Answers with the group whatever the parent widget is, so that walking up from a button
    // agrees with walking down through GroupInterface::child.
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(
            widget()->property(GroupProperty).value<QObject *>());
    }

    QStringList actionNames() const override
    {
        return QStringList { pressAction(), toggleAction() } + Interface::actionNames();
    }

    void doAction(const QString &name) override
    {
        // click() does nothing on a disabled button, so no check is needed here as it is in
        // PressableInterface.
        if (name == pressAction() || name == toggleAction())
            button()->click();
        else
            Interface::doAction(name);
    }

private:
    // The cast holds because makeInterface builds this class only for a QAbstractButton.
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

// A slider whose steps are fractions of a second, told in seconds.
class SecondsSliderInterface : public Interface, public QAccessibleValueInterface
{
public:
    explicit SecondsSliderInterface(QWidget *slider)
        : Interface(slider, QAccessible::Slider)
    {
    }

    // Qt finds the value methods only through this cast; without it the slider would have a role
    // but no value to read or set.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return Interface::interface_cast(type);
    }

    QVariant currentValue() const override { return seconds(slider()->value()); }
    // At 10 steps a second, 2.34 seconds becomes 23.4, is rounded to step 23 and reads back as
    // 2.3. The slider keeps the position within its range.
    void setCurrentValue(const QVariant &value) override
    {
        // Through the slider's own action, as a drag would: the player seeks.
        slider()->setSliderPosition(qRound(value.toDouble() * stepsPerSecond()));
    }
    QVariant maximumValue() const override { return seconds(slider()->maximum()); }
    QVariant minimumValue() const override { return seconds(slider()->minimum()); }
    QVariant minimumStepSize() const override { return seconds(slider()->singleStep()); }

    QStringList actionNames() const override
    {
        return Interface::actionNames() + QStringList { increaseAction(), decreaseAction() };
    }
    void doAction(const QString &name) override
    {
        // Each action moves by one singleStep, the amount that minimumStepSize tells in seconds.
        if (name == increaseAction())
            slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else if (name == decreaseAction())
            slider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else
            Interface::doAction(name);
    }

private:
    QAbstractSlider *slider() const { return static_cast<QAbstractSlider *>(widget()); }
    int stepsPerSecond() const
    {
        // A stored rate of zero or less counts as 1, which keeps the division in seconds()
        // defined.
        return qMax(1, widget()->property(StepsPerSecondProperty).toInt());
    }
    // Dividing as double keeps the fraction: 25 steps at 10 a second are 2.5 seconds, not 2.
    double seconds(int steps) const { return double(steps) / stepsPerSecond(); }
};

// The order of the tests decides when a widget has several properties: a button in a group becomes
// a member even if it also has a kind. Null leaves the object to Qt's other factories and its own
// interfaces. The class name Qt passes is ignored, since the properties alone mark a widget.
QAccessibleInterface *makeInterface(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (widget->property(GroupProperty).isValid() && qobject_cast<QAbstractButton *>(widget))
        return new MemberInterface(widget);
    if (widget->property(MembersProperty).isValid())
        return new GroupInterface(widget);
    if (widget->property(StepsPerSecondProperty).isValid()
        && qobject_cast<QAbstractSlider *>(widget))
        return new SecondsSliderInterface(widget);
    const QVariant kind = widget->property(KindProperty);
    if (!kind.isValid())
        return nullptr;
    switch (Kind(kind.toInt())) {
    case Kind::Window:
        return new WindowInterface(widget);
    case Kind::OffBus:
        return new OffBusInterface(widget);
    case Kind::Button:
    case Kind::Choice:
    case Kind::Link:
        return new PressableInterface(widget, Kind(kind.toInt()));
    }
    return nullptr;
}

// Qt keeps the first interface made for an object: one made before the widget
// got its kind (by an event of its construction) gives way to ours.
void remake(QWidget &widget)
{
    // The static local installs the factory once, at the first remake, and ahead of the query
    // below, which depends on it.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(&widget);
    // Only an interface of Qt's own is dropped, and the next query then builds ours. One made here
    // stays, with the class chosen when it was made, even if the properties change later.
    if (made && !dynamic_cast<Interface *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

void SetKind(QWidget &widget, Kind kind)
{
    widget.setProperty(KindProperty, int(kind));
    remake(widget);
}

void SetGroup(QWidget &group, const QList<QWidget *> &members)
{
    QObjectList objects;
    for (QWidget *member : members) {
        // Stored as QObject * because parent() reads it back as that type. The properties are
        // plain pointers and own nothing, so group and members must both exist while either may be
        // asked.
        member->setProperty(GroupProperty, QVariant::fromValue<QObject *>(&group));
        objects << member;
    }
    group.setProperty(MembersProperty, QVariant::fromValue(objects));
    // Starts only after all the properties are in place, so an interface built now already finds
    // its group or its members.
    remake(group);
    for (QWidget *member : members)
        remake(*member);
}

void SetSecondsSlider(QWidget &slider, int stepsPerSecond)
{
    slider.setProperty(StepsPerSecondProperty, stepsPerSecond);
    remake(slider);
}

void SetChecked(QWidget &widget, bool checked)
{
    const QVariant was = widget.property(CheckedProperty);
    // The first call always goes on, even with false, because the property does not exist yet;
    // after that, repeating the same value announces nothing.
    if (was.isValid() && was.toBool() == checked)
        return;
    // Stored before the event goes out, so that a reader asking for the state in response gets the
    // new value.
    widget.setProperty(CheckedProperty, checked);
    QAccessible::State changed;
    // Marks which state changed, not its new value, so it is true for unchecking as well.
    changed.checked = true;
    QAccessibleStateChangeEvent event(&widget, changed);
    QAccessible::updateAccessibility(&event);
}

void SetShortcut(QWidget &widget, const QString &keys)
{
    widget.setProperty(ShortcutProperty, keys);
}

} // namespace Accessibility
