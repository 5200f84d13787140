/*
 * Small Qt controls that each run an optional `rule` callback when they change: a check box, a
 * pop-up menu, a disclosure triangle, and an edit field built on the Deactivable wrapper. A user's
 * click or choice runs the rule through the widget's own signal. The setters set the value with
 * signals blocked and then run the rule themselves, once, even when the value did not change.
 * Adding or inserting menu rows never runs it.
 */
#include "control/RuleControls.h"

#include <QSignalBlocker>

namespace orv {

RuleCheckBox::RuleCheckBox(const QString& name, QWidget* parent) : QCheckBox(parent)
{
    setObjectName(name);
    // A user's click reaches the rule once; setValue() runs it itself.
    connect(this, &QCheckBox::clicked, this, [this] {
        if (rule)
            rule();
    });
}

void RuleCheckBox::setValue(bool value)
{
    {
        // The blocker silences every signal of the box during the set, including its change
        // signals, until the inner block ends.
        const QSignalBlocker block(this);
        setChecked(value);
    }
    if (rule)
        rule();
}

RulePopupMenu::RulePopupMenu(const QString& name, QWidget* parent) : QComboBox(parent)
{
    setObjectName(name);
    // activated comes only from a user's choice, never from setCurrentIndex, so programmatic
    // selection cannot run the rule twice.
    connect(this, &QComboBox::activated, this, [this](int) {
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
    if (rule)
        rule();
}

void RulePopupMenu::AddRow(const QString& text, const QString& tag)
{
    // Adding the first row to an empty box makes it current and would emit change signals; the
    // blocker keeps those quiet.
    const QSignalBlocker block(this);
    addItem(text, tag);
}

void RulePopupMenu::InsertRow(int row, const QString& text, const QString& tag)
{
    const QSignalBlocker block(this);
    // With no selection (-1), nothing is restored, and the box keeps whatever selection insertItem
    // left.
    const int selected = currentIndex();
    insertItem(row, text, tag);
    // The selected row number stays as it was (so inserting in front of a
    // selected row 0 selects the new row 0), and no rule runs.
    if (selected >= 0)
        setCurrentIndex(selected);
}

DisclosureTriangle::DisclosureTriangle(const QString& name, QWidget* parent) : QToolButton(parent)
{
    setObjectName(name);
    setAccessibleName(name);
    setCheckable(true);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    updateArrow();
    // clicked arrives after the check state has flipped, so the arrow shown matches the state the
    // rule sees.
    connect(this, &QToolButton::clicked, this, [this] {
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
    // Checked means open: the arrow points down; closed points right.
    setArrowType(isChecked() ? Qt::DownArrow : Qt::RightArrow);
}

DeactivableEditField::DeactivableEditField(const QString& name, QWidget* parent)
    : Deactivable<QLineEdit>(parent)
{
    setObjectName(name);
}

} // namespace orv
