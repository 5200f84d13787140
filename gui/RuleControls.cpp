#include "gui/RuleControls.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>

namespace orv {

RuleCheckBox::RuleCheckBox(const QString& name, QWidget* parent) : QCheckBox(parent)
{
    setObjectName(name);
    // A user's click (mouse, keyboard, or an assistive tool's Toggle action,
    // which toggles without a click) reaches the rule once through the state
    // change; setValue() blocks the signal and runs the rule itself.
    connect(this, &QCheckBox::toggled, this, [this] {
        if (valueSet)
            valueSet();
        if (rule)
            rule();
    });
}

void RuleCheckBox::setValue(bool value)
{
    {
        const QSignalBlocker block(this);
        setChecked(value);
    }
    if (valueSet)
        valueSet();
    if (rule)
        rule();
}

RulePopupMenu::RulePopupMenu(const QString& name, QWidget* parent) : QComboBox(parent)
{
    setObjectName(name);
    connect(this, &QComboBox::activated, this, [this](int) {
        if (valueSet)
            valueSet();
        if (rule)
            rule();
    });
}

void RulePopupMenu::setListIndex(int row)
{
    {
        const QSignalBlocker block(this);
        setCurrentIndex(row);
    }
    if (valueSet)
        valueSet();
    if (rule)
        rule();
}

void RulePopupMenu::AddRow(const QString& text, const QString& tag)
{
    {
        const QSignalBlocker block(this);
        addItem(text, tag);
    }
    if (valueSet)
        valueSet();
}

void RulePopupMenu::InsertRow(int row, const QString& text, const QString& tag)
{
    {
        const QSignalBlocker block(this);
        const int selected = currentIndex();
        insertItem(row, text, tag);
        // The selected row number stays as it was (so inserting in front of a
        // selected row 0 selects the new row 0), and no rule runs.
        if (selected >= 0)
            setCurrentIndex(selected);
    }
    if (valueSet)
        valueSet();
}

DisclosureTriangle::DisclosureTriangle(const QString& name, QWidget* parent) : QToolButton(parent)
{
    setObjectName(name);
    setCheckable(true);
    setAutoRaise(true);
    // Its place in the Tab order is where it stands; a click leaves the
    // focus where it was.
    setFocusPolicy(Qt::TabFocus);
    updateArrow();
    // As for the check box: every change of state by the user runs the rule once.
    connect(this, &QToolButton::toggled, this, [this] {
        updateArrow();
        if (rule)
            rule();
    });
}

void DisclosureTriangle::setValue(bool value)
{
    {
        const QSignalBlocker block(this);
        setChecked(value);
    }
    updateArrow();
    if (rule)
        rule();
}

void DisclosureTriangle::updateArrow()
{
    setArrowType(isChecked() ? Qt::DownArrow : Qt::RightArrow);
    update();
}

void DisclosureTriangle::paintEvent(QPaintEvent*)
{
    // The arrow alone: no button frame, whether open or closed.
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    option.state &= ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_MouseOver);
    const QStyle::PrimitiveElement arrow = isChecked() ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight;
    style()->drawPrimitive(arrow, &option, &painter, this);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void DisclosureTriangle::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter open and close it as Space does, rather than reach
    // the window's default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

DeactivableEditField::DeactivableEditField(const QString& name, QWidget* parent) : Deactivable<QLineEdit>(parent)
{
    setObjectName(name);
    // A text the program puts in (setText clears the modified flag; typing
    // sets it) shows from its first character, not from its end.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!isModified())
            setCursorPosition(0);
    });
}

} // namespace orv
