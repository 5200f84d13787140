// The main window's option controls, as the options' table declares them:
// found by name once made, writing the live options on each edit and set
// from a value, locked while the daemon runs, and the rules that make a box
// enable the controls of the options under it.
#include "core/Options.h"
#include "core/OptionsModel.h"
#include "core/PreferencesFormat.h"
#include "gui/AccessibleRoles.h"
#include "gui/WindowCtrl.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>

namespace orv {

namespace {

// Runs `f` on the control as the deactivable control it is, if it is one.
template <typename F>
void asDeactivable(QWidget* control, F f)
{
    if (auto* box = qobject_cast<DeactivableCheckBox*>(control))
        f(*box);
    else if (auto* field = qobject_cast<DeactivableEditField*>(control))
        f(*field);
    else if (auto* menu = qobject_cast<DeactivablePopupMenu*>(control))
        f(*menu);
}

// The box of the option that `c` depends on, or nullptr.
QAbstractButton* boxAbove(const QWidget& window, const OptionControls& c)
{
    if (const OptionRow* under = c.row->under ? optionRow(QLatin1String(c.row->under)) : nullptr)
        return window.findChild<QAbstractButton*>(QString::fromLatin1(under->control));
    return nullptr;
}

// The control in front of an option's field or menu, which names it for
// assistive tools: its own box, its label, or the box of the option it
// depends on (the proxy address is "Use the proxy:"). None for a check box,
// which has a text of its own.
QWidget* controlInFront(const QWidget& window, const OptionControls& c)
{
    if (qobject_cast<QAbstractButton*>(c.control))
        return nullptr;
    if (c.box)
        return c.box;
    if (c.label && c.row->heard == OptionHeard::InFront)
        return c.label;
    return boxAbove(window, c);
}

// The name assistive tools hear for an option's field or menu: the text of
// the control in front of it, with the label after it where the label tells
// which of the box's values the field holds. Empty for a check box.
QString captionInFront(const QWidget& window, const OptionControls& c)
{
    QWidget* front = controlInFront(window, c);
    QString caption;
    if (auto* box = qobject_cast<QAbstractButton*>(front))
        caption = box->text();
    else if (auto* label = qobject_cast<QLabel*>(front))
        caption = label->text();
    if (c.label && c.row->heard == OptionHeard::ByBoxAboveThenLabel)
        caption += QLatin1Char(' ') + c.label->text();
    return caption;
}

void enable(QWidget* widget, bool on)
{
    if (widget)
        widget->setEnabled(on);
}

} // namespace

void WindowCtrl::setUpOptionControls()
{
    for (const OptionRow& row : optionTable()) {
        OptionControls c;
        c.row = &row;
        c.control = findChild<QWidget*>(QString::fromLatin1(row.control));
        if (row.box)
            c.box = findChild<DeactivableCheckBox*>(QString::fromLatin1(row.box));
        if (row.companion)
            c.companion = findChild<DeactivablePopupMenu*>(QString::fromLatin1(row.companion));
        if (row.label)
            c.label = findChild<QLabel*>(QString::fromLatin1(row.label));
        Q_ASSERT_X(c.control && (!row.box || c.box) && (!row.companion || c.companion) && (!row.label || c.label),
                   "WindowCtrl", row.key);
        if (row.kind == OptionKind::TextWithDefault)
            static_cast<QLineEdit*>(c.control)->setText(QString::fromLatin1(row.defaultText));
        // The fields and menus of the options are as high as one another.
        for (QWidget* w : {c.control, static_cast<QWidget*>(c.companion)}) {
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
                w->setFixedHeight(kOptionFieldHeight);
        }
        const QString caption = captionInFront(*this, c);
        if (!caption.isEmpty()) {
            c.control->setAccessibleName(caption);
            if (c.companion)
                c.companion->setAccessibleName(caption);
        }
        // A menu is heard by the row it shows: the control in front of it is
        // its label.
        if (QWidget* front = controlInFront(*this, c)) {
            for (QWidget* w : {c.control, static_cast<QWidget*>(c.companion)}) {
                if (auto* menu = qobject_cast<QComboBox*>(w))
                    labelMenu(menu, front);
            }
        }
        // A field's label is its buddy, where it names the field.
        if (c.label && c.row->heard == OptionHeard::InFront)
            c.label->setBuddy(c.control);
        // A daemon option's box has the table's rule: the controls of the
        // options under it follow it; its menu of ready values fills its field.
        const char* key = row.key;
        RuleCheckBox* box = c.box;
        if (!box && row.section == OptionSection::Daemon && row.kind == OptionKind::Flag)
            box = static_cast<RuleCheckBox*>(c.control);
        if (box) {
            Q_ASSERT_X(!box->rule, "WindowCtrl", key);
            box->rule = [this, key] { followOptionBox(key); };
        }
        if (c.companion)
            c.companion->rule = [this, key] { companionChosen(key); };
        m_optionControls << c;
    }
    bindOptionWrites();
}

void WindowCtrl::bindOptionWrites()
{
    for (const OptionControls& c : m_optionControls) {
        auto write = [this, c] {
            Options value = m_services.options.value();
            readOption(c, value);
            m_services.options.set(value);
        };
        for (QWidget* w : {static_cast<QWidget*>(c.box), c.control}) {
            if (auto* box = qobject_cast<RuleCheckBox*>(w))
                box->valueSet = write;
            else if (auto* menu = qobject_cast<RulePopupMenu*>(w))
                menu->valueSet = write;
            else if (auto* field = qobject_cast<QLineEdit*>(w))
                connect(field, &QLineEdit::textChanged, this, write);
        }
    }
}

const OptionControls& WindowCtrl::optionControls(const char* key) const
{
    for (const OptionControls& c : m_optionControls) {
        if (qstrcmp(c.row->key, key) == 0)
            return c;
    }
    qFatal("no option %s", key);
}

void WindowCtrl::openOptionControls()
{
    for (const OptionControls& c : m_optionControls) {
        for (QWidget* w : {static_cast<QWidget*>(c.box), c.control, static_cast<QWidget*>(c.companion)})
            asDeactivable(w, [](auto& control) { control.Open(); });
    }
}

QList<QWidget*> WindowCtrl::deactivableControls() const
{
    QList<QWidget*> controls;
    for (const OptionControls& c : m_optionControls) {
        if (!c.row->lockedWhileRunning)
            continue;
        for (QWidget* w : {static_cast<QWidget*>(c.box), c.control, static_cast<QWidget*>(c.companion)}) {
            if (w)
                controls << w;
        }
    }
    return controls;
}

void WindowCtrl::lockOptionControls()
{
    for (QWidget* w : deactivableControls())
        asDeactivable(w, [](auto& control) { control.DeActivate(); });
}

void WindowCtrl::unlockOptionControls()
{
    for (QWidget* w : deactivableControls())
        asDeactivable(w, [](auto& control) { control.ReActivate(); });
}

QLineEdit* WindowCtrl::passwordField() const
{
    for (const OptionControls& c : m_optionControls) {
        if (c.row->secret)
            return static_cast<QLineEdit*>(c.control);
    }
    qFatal("no secret option");
}

// ---- the options as a value -------------------------------------------------------

void WindowCtrl::readOption(const OptionControls& c, Options& o)
{
    const OptionRow& row = *c.row;
    switch (row.kind) {
    case OptionKind::Flag:
    case OptionKind::InvertedFlag: o.*row.flag = static_cast<RuleCheckBox*>(c.control)->Value(); break;
    case OptionKind::TextWithDefault:
        o.*row.flag = c.box->Value();
        o.*row.text = static_cast<QLineEdit*>(c.control)->text();
        break;
    case OptionKind::Text:
        if (const auto* menu = qobject_cast<RulePopupMenu*>(c.control)) {
            const int selected = menu->ListIndex();
            o.*row.text = selected >= 0 ? menu->RowTag(selected) : QString();
        } else {
            o.*row.text = static_cast<QLineEdit*>(c.control)->text();
        }
        break;
    }
}

Options WindowCtrl::optionsOfControls() const
{
    Options o;
    for (const OptionControls& c : m_optionControls)
        readOption(c, o);
    return o;
}

Options WindowCtrl::options() const
{
    return m_services.options.value();
}

Preferences WindowCtrl::settings() const
{
    Preferences p;
    static_cast<Options&>(p) = options();
    const QPoint place = userPosition();
    p.x = place.x();
    p.y = place.y();
    return p;
}

void WindowCtrl::applySettings(const Preferences& p, const std::function<void()>& passwordSet)
{
    // The position is that of the window's content; the frame around it is
    // the window manager's.
    placeAt(QPoint(p.x, p.y));
    auto apply = [&](const OptionControls& c) {
        const OptionRow& row = *c.row;
        switch (row.kind) {
        case OptionKind::Flag:
        case OptionKind::InvertedFlag: static_cast<RuleCheckBox*>(c.control)->setValue(p.*row.flag); break;
        case OptionKind::TextWithDefault: {
            // A value other than its field's default checks the option; an
            // empty one does when it was held so (the file holds the entry
            // empty), and the daemon's start then says what it makes of it.
            const QString& value = p.*row.text;
            if (value != QLatin1String(row.defaultText) && (!value.isEmpty() || p.*row.flag)) {
                static_cast<QLineEdit*>(c.control)->setText(value);
                c.box->setValue(true);
            }
            break;
        }
        case OptionKind::Text:
            if (auto* menu = qobject_cast<RulePopupMenu*>(c.control)) {
                // The row of that tag; the last row for any other.
                int selected = menu->ListCount() - 1;
                for (int i = 0; i < menu->ListCount(); ++i) {
                    if (menu->RowTag(i) == p.*row.text)
                        selected = i;
                }
                menu->setListIndex(selected);
            } else {
                static_cast<QLineEdit*>(c.control)->setText(p.*row.text);
            }
            break;
        }
        if (row.secret && passwordSet)
            passwordSet();
    };
    // In the order the preferences file is read: the daemon options, then
    // the application options.
    for (OptionSection section : {OptionSection::Daemon, OptionSection::Application}) {
        for (const OptionControls& c : m_optionControls) {
            if (c.row->section == section)
                apply(c);
        }
    }
}

// ---- the boxes' rules ---------------------------------------------------------------

void WindowCtrl::followOptionBox(const char* key)
{
    const OptionControls& c = optionControls(key);
    const OptionRow& row = *c.row;
    if (row.kind == OptionKind::TextWithDefault) {
        // The field, and its menu of ready values, follow the box; unticked,
        // the field goes back to the default (the menu's row 0 puts it back
        // through its own rule, also when row 0 was already selected).
        const bool on = c.box->Value();
        enable(c.control, on);
        enable(c.companion, on);
        if (!on) {
            if (c.companion)
                c.companion->setListIndex(0);
            else
                static_cast<QLineEdit*>(c.control)->setText(QString::fromLatin1(row.defaultText));
        }
        return;
    }
    const bool on = static_cast<RuleCheckBox*>(c.control)->Value();
    const QList<const OptionRow*> under = optionsUnder(row);
    for (const OptionRow* d : under) {
        const OptionControls& dc = optionControls(d->key);
        enable(dc.control, on);
        enable(dc.label, on);
    }
    for (const OptionRow* d : under) {
        const OptionControls& dc = optionControls(d->key);
        if (!on) {
            // What lies under those is off with this box.
            for (const OptionRow* deeper : optionsUnder(*d)) {
                const OptionControls& deep = optionControls(deeper->key);
                enable(deep.control, false);
                enable(deep.label, false);
            }
        } else if (d->kind == OptionKind::Flag) {
            // Its own value again, to let its rule settle what lies under it.
            auto* box = static_cast<RuleCheckBox*>(dc.control);
            box->setValue(box->Value());
        }
    }
    if (row.replacesOthers)
        replaceOtherOptions(row, on);
}

void WindowCtrl::replaceOtherOptions(const OptionRow& row, bool on)
{
    auto others = [&row](const OptionControls& c) {
        return c.row->section == OptionSection::Daemon && c.row != &row
               && !(c.row->under && qstrcmp(c.row->under, row.key) == 0);
    };
    if (on) {
        for (const OptionControls& c : m_optionControls) {
            if (!others(c))
                continue;
            for (QWidget* w : {static_cast<QWidget*>(c.box), c.control, static_cast<QWidget*>(c.companion),
                               static_cast<QWidget*>(c.label)})
                enable(w, false);
        }
        return;
    }
    // Each box enabled and given its own value again, so its rule settles its
    // controls; a box under another one goes first, so that the one above it
    // decides last.
    for (bool underAnother : {true, false}) {
        for (const OptionControls& c : m_optionControls) {
            if (!others(c) || (c.row->under != nullptr) != underAnother)
                continue;
            RuleCheckBox* box = c.box ? c.box : qobject_cast<RuleCheckBox*>(c.control);
            if (!box)
                continue;
            box->setEnabled(true);
            box->setValue(box->Value());
        }
    }
}

void WindowCtrl::companionChosen(const char* key)
{
    const OptionControls& c = optionControls(key);
    const int row = c.companion->ListIndex();
    if (row >= 0)
        static_cast<QLineEdit*>(c.control)->setText(c.companion->List(row));
}

} // namespace orv
