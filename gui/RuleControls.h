#pragma once
// Controls whose rule runs whenever their value is set: by a user's click or
// pick, and by code through setValue()/setListIndex() even when the value does
// not change. The rule runs synchronously, before the setter returns, so a rule
// that sets another control runs that control's rule nested inside its own.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <functional>

namespace orv {

class RuleCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit RuleCheckBox(const QString& name, QWidget* parent = nullptr);

    // The Action rule.
    std::function<void()> rule;
    // Runs whenever the value is set, by the user or by setValue(), before
    // the rule: whoever keeps the value takes it here.
    std::function<void()> valueSet;

    bool Value() const { return isChecked(); }
    // Sets the tick and runs the rule, every time.
    void setValue(bool value);
};

class RulePopupMenu : public QComboBox {
    Q_OBJECT
public:
    explicit RulePopupMenu(const QString& name, QWidget* parent = nullptr);

    // The Change rule.
    std::function<void()> rule;
    // Runs whenever the selected row may have changed (a pick, setListIndex(),
    // a row added or inserted), before the rule: whoever keeps the value
    // takes it here.
    std::function<void()> valueSet;

    int ListIndex() const { return currentIndex(); }
    // Selects a row and runs the rule, every time.
    void setListIndex(int row);

    int ListCount() const { return count(); }
    QString List(int row) const { return itemText(row); }
    QString RowTag(int row) const { return itemData(row).toString(); }
    // Rows added or inserted by code never run the rule.
    void AddRow(const QString& text, const QString& tag = QString());
    void InsertRow(int row, const QString& text, const QString& tag = QString());
};

// The disclosure triangle: a checkable arrow whose value is its state (open).
class DisclosureTriangle : public QToolButton {
    Q_OBJECT
public:
    explicit DisclosureTriangle(const QString& name, QWidget* parent = nullptr);

    std::function<void()> rule;

    bool Value() const { return isChecked(); }
    void setValue(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateArrow();
};

// The daemon option controls: the status poll locks them while the daemon
// runs and gives each back the enabled state it had when it stops.
template <typename Base>
class Deactivable : public Base {
public:
    using Base::Base;

    bool OriginalStatus = false;
    bool DeActivateCalled = false;

    // Open: a new control is free.
    void Open() { DeActivateCalled = false; }

    void DeActivate()
    {
        if (!DeActivateCalled)
            OriginalStatus = this->isEnabled();
        this->setEnabled(false);
        DeActivateCalled = true;
    }

    void ReActivate()
    {
        if (!DeActivateCalled)
            return;
        this->setEnabled(OriginalStatus);
        DeActivateCalled = false;
    }
};

class DeactivableCheckBox : public Deactivable<RuleCheckBox> {
    Q_OBJECT
public:
    using Deactivable<RuleCheckBox>::Deactivable;
};

class DeactivableEditField : public Deactivable<QLineEdit> {
    Q_OBJECT
public:
    explicit DeactivableEditField(const QString& name, QWidget* parent = nullptr);
};

class DeactivablePopupMenu : public Deactivable<RulePopupMenu> {
    Q_OBJECT
public:
    using Deactivable<RulePopupMenu>::Deactivable;

    // The menu's own Open event, raised by Open() after the flag is cleared.
    std::function<void()> openRule;
    void Open()
    {
        Deactivable<RulePopupMenu>::Open();
        if (openRule)
            openRule();
    }
};

} // namespace orv
