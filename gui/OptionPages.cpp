// The pages of the options view that hold options, their controls made from
// the options' table: found by name for their rules, writing the live
// options on each edit and set from a value, locked while the daemon runs,
// and the rules that make a box enable the controls of the options under it.
#include "gui/OptionPages.h"

#include "core/OptionsModel.h"
#include "gui/AccessibleRoles.h"
#include "gui/AppHost.h"
#include "gui/StandardControls.h"
#include "platform/Dialogs.h"
#include "platform/Fonts.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/Text.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QStylePainter>

#include <utility>

namespace orv {

namespace {

// A text of the table in the edition built: the Italian one where there is
// one, the application's name in place of "%1".
QString tableText(const char* english, const char* italian, const QString& applicationName)
{
    QString text = Bi(english, italian ? italian : english);
    if (text.contains(QLatin1String("%1")))
        text = text.arg(applicationName);
    return text;
}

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
QAbstractButton* boxAbove(const QWidget& page, const OptionControls& c)
{
    if (const OptionRow* under = c.row->under ? optionRow(QLatin1String(c.row->under)) : nullptr)
        return page.findChild<QAbstractButton*>(QString::fromLatin1(under->control));
    return nullptr;
}

// The control in front of an option's field or menu, which names it for
// assistive tools: its own box, its label, or the box of the option it
// depends on (the proxy address is "Use the proxy:"). None for a check box,
// which has a text of its own.
QWidget* controlInFront(const QWidget& page, const OptionControls& c)
{
    if (qobject_cast<QAbstractButton*>(c.control))
        return nullptr;
    if (c.box)
        return c.box;
    if (c.label && c.row->heard == OptionHeard::InFront)
        return c.label;
    return boxAbove(page, c);
}

// The name assistive tools hear for an option's field or menu: the text of
// the control in front of it, with the label after it where the label tells
// which of the box's values the field holds. Empty for a check box.
QString captionInFront(const QWidget& page, const OptionControls& c)
{
    QWidget* front = controlInFront(page, c);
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

// The widgets of an option's controls, in the order they stand on its line.
QList<QWidget*> widgetsOf(const OptionControls& c)
{
    QList<QWidget*> widgets;
    for (QWidget* w : {static_cast<QWidget*>(c.label), static_cast<QWidget*>(c.box), c.control,
                       static_cast<QWidget*>(c.companion)}) {
        if (w)
            widgets << w;
    }
    return widgets;
}

} // namespace

// ---- the controls, made from the table ----------------------------------------------

OptionsPage::OptionsPage(OptionSection section, OptionsModel& options, const QString& applicationName,
                         const QString& name)
    : m_options(options), m_section(section)
{
    setObjectName(name);
    makeControls(section, applicationName);
    setUpControls();
    bindWrites();
    m_followed = m_options.value();
    m_followConnection = connect(&m_options, &OptionsModel::changed, this, &OptionsPage::follow);
}

void OptionsPage::makeControls(OptionSection section, const QString& applicationName)
{
    for (const OptionRow& row : optionTable()) {
        if (row.section != section)
            continue;
        OptionControls c;
        c.row = &row;
        // The controls of an option under another one, or with a box of its
        // own, start disabled: the box's rule enables them.
        const bool free = !row.under;
        auto checkBox = [&](const char* name, bool lockable) {
            RuleCheckBox* box = lockable ? new DeactivableCheckBox(QString::fromLatin1(name), this)
                                         : new RuleCheckBox(QString::fromLatin1(name), this);
            box->setText(tableText(row.caption, row.captionItalian, applicationName));
            if (row.toolTip)
                setToolTipText(box, QString::fromUtf8(row.toolTip));
            return box;
        };
        if (row.box)
            c.box = static_cast<DeactivableCheckBox*>(checkBox(row.box, true));
        if (row.kind == OptionKind::Flag || row.kind == OptionKind::InvertedFlag) {
            c.control = checkBox(row.control, row.lockedWhileRunning);
        } else if (!row.choices.empty()) {
            auto* menu = new DeactivablePopupMenu(QString::fromLatin1(row.control), this);
            menu->setFont(pixelFont(11));
            // The menu's Open gives it its rows, the first one selected.
            menu->openRule = [menu, &row] {
                for (const OptionChoice& choice : row.choices)
                    menu->AddRow(tableText(choice.text, choice.textItalian, QString()),
                                 QString::fromLatin1(choice.tag));
                menu->setListIndex(0);
            };
            c.control = menu;
        } else {
            auto* field = new DeactivableEditField(QString::fromLatin1(row.control), this);
            if (row.secret)
                field->setEchoMode(QLineEdit::Password);
            c.control = field;
        }
        if (row.width > 0)
            c.control->setFixedWidth(row.width);
        c.control->setEnabled(free && !c.box);
        if (!row.readyValues.empty()) {
            // Only the menu's arrow shows, beside the field; its list opens
            // wide enough for its rows.
            c.companion = new DeactivablePopupMenu(QString::fromLatin1(row.companion), this);
            c.companion->setFont(pixelFont(12));
            c.companion->setFixedWidth(22);
            const QFontMetrics metrics(c.companion->font());
            int widest = 0;
            for (const char* value : row.readyValues) {
                c.companion->AddRow(QString::fromUtf8(value));
                widest = qMax(widest, metrics.horizontalAdvance(QString::fromUtf8(value)));
            }
            c.companion->setCurrentIndex(0);
            c.companion->setEnabled(false);
            c.companion->installEventFilter(this);
            c.companion->view()->setMinimumWidth(widest + 32);
        }
        if (row.label) {
            c.label =
                staticText(QString::fromLatin1(row.label), tableText(row.labelText, nullptr, applicationName), this);
            if (row.labelToolTip)
                setToolTipText(c.label, QString::fromUtf8(row.labelToolTip));
            c.label->setEnabled(free);
        }
        m_controls << c;
    }
}

void OptionsPage::setUpControls()
{
    for (const OptionControls& c : std::as_const(m_controls)) {
        const OptionRow& row = *c.row;
        if (row.kind == OptionKind::TextWithDefault)
            static_cast<QLineEdit*>(c.control)->setText(QString::fromLatin1(row.defaultText));
        // The fields and menus of the options are as high as one another.
        for (QWidget* w : {c.control, static_cast<QWidget*>(c.companion)}) {
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
                w->setFixedHeight(kFieldHeight);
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
        if (c.label && row.heard == OptionHeard::InFront)
            c.label->setBuddy(c.control);
        // A box that other options depend on, or whose option replaces the
        // others, has the table's rule: the controls of the options under it
        // follow it; a menu of ready values fills its field.
        const char* key = row.key;
        RuleCheckBox* box = c.box;
        if (!box && (row.replacesOthers || !optionsUnder(row).isEmpty()))
            box = static_cast<RuleCheckBox*>(c.control);
        if (box) {
            Q_ASSERT_X(!box->rule, "OptionsPage", key);
            box->rule = [this, key] { followOptionBox(key); };
        }
        if (c.companion)
            c.companion->rule = [this, key] { companionChosen(key); };
    }
}

void OptionsPage::bindWrites()
{
    for (const OptionControls& c : std::as_const(m_controls)) {
        auto write = [this, c] {
            Options value = m_options.value();
            readOption(c, value);
            m_options.set(value);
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

QWidget* OptionsPage::controlNamed(const char* name) const
{
    auto* w = findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    Q_ASSERT_X(w, "OptionsPage", name);
    return w;
}

const OptionControls& OptionsPage::controlsOf(const char* key) const
{
    for (const OptionControls& c : m_controls) {
        if (qstrcmp(c.row->key, key) == 0)
            return c;
    }
    qFatal("no option %s on this page", key);
}

void OptionsPage::setRule(const char* key, std::function<void()> rule)
{
    auto* box = qobject_cast<RuleCheckBox*>(controlsOf(key).control);
    Q_ASSERT_X(box && !box->rule, "OptionsPage", key);
    box->rule = std::move(rule);
}

QList<QList<QWidget*>> OptionsPage::linesOfOtherOptions(const QList<QWidget*>& placed) const
{
    QList<QList<QWidget*>> lines;
    for (const OptionControls& c : m_controls) {
        if (!placed.contains(c.control))
            lines << widgetsOf(c);
    }
    return lines;
}

void OptionsPage::openControls()
{
    for (const OptionControls& c : std::as_const(m_controls)) {
        for (QWidget* w : {static_cast<QWidget*>(c.box), c.control, static_cast<QWidget*>(c.companion)})
            asDeactivable(w, [](auto& control) { control.Open(); });
    }
}

void OptionsPage::putDefaultsInMenus()
{
    for (const OptionControls& c : std::as_const(m_controls)) {
        if (c.companion)
            c.companion->InsertRow(0, QString::fromLatin1(c.row->defaultText));
    }
}

QLineEdit* OptionsPage::passwordField() const
{
    for (const OptionControls& c : m_controls) {
        if (c.row->secret)
            return static_cast<QLineEdit*>(c.control);
    }
    return nullptr;
}

bool OptionsPage::eventFilter(QObject* watched, QEvent* event)
{
    auto* menu = qobject_cast<DeactivablePopupMenu*>(watched);
    if (menu && event->type() == QEvent::Paint) {
        // A menu of ready values draws its frame and arrow only: it is too
        // narrow for its text.
        QStylePainter painter(menu);
        QStyleOptionComboBox option;
        option.initFrom(menu);
        option.editable = false;
        option.frame = true;
        option.subControls = QStyle::SC_All;
        if (menu->view() && menu->view()->isVisible())
            option.state |= QStyle::State_On;
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- locked while the daemon runs ------------------------------------------------------

QList<QWidget*> OptionsPage::lockableControls() const
{
    QList<QWidget*> controls;
    for (const OptionControls& c : m_controls) {
        if (!c.row->lockedWhileRunning)
            continue;
        for (QWidget* w : {static_cast<QWidget*>(c.box), c.control, static_cast<QWidget*>(c.companion)}) {
            if (w)
                controls << w;
        }
    }
    return controls;
}

void OptionsPage::lockControls()
{
    for (QWidget* w : lockableControls())
        asDeactivable(w, [](auto& control) { control.DeActivate(); });
}

void OptionsPage::unlockControls()
{
    for (QWidget* w : lockableControls())
        asDeactivable(w, [](auto& control) { control.ReActivate(); });
}

// ---- the options as a value -------------------------------------------------------

void OptionsPage::readOption(const OptionControls& c, Options& o)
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

void OptionsPage::readOptions(Options& options) const
{
    for (const OptionControls& c : m_controls)
        readOption(c, options);
}

namespace {

// Selects the row of a menu whose tag is `tag`, its last row for any other.
void selectTag(RulePopupMenu* menu, const QString& tag)
{
    int selected = menu->ListCount() - 1;
    for (int i = 0; i < menu->ListCount(); ++i) {
        if (menu->RowTag(i) == tag)
            selected = i;
    }
    menu->setListIndex(selected);
}

} // namespace

void OptionsPage::applyOptions(const Options& p, const std::function<void()>& secretSet)
{
    for (const OptionControls& c : std::as_const(m_controls)) {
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
            if (auto* menu = qobject_cast<RulePopupMenu*>(c.control))
                selectTag(menu, p.*row.text);
            else
                static_cast<QLineEdit*>(c.control)->setText(p.*row.text);
            break;
        }
        if (row.secret && secretSet)
            secretSet();
    }
}

void OptionsPage::follow()
{
    // The options changed: each option whose value changed and differs from
    // what its controls hold is set on them, through their rules, as a user
    // would. The page's own edits are what its controls hold already.
    const Options before = std::exchange(m_followed, m_options.value());
    if (m_following)
        return;
    m_following = true;
    const Options now = m_followed;
    for (const OptionControls& c : std::as_const(m_controls)) {
        const OptionRow& row = *c.row;
        Options shown;
        readOption(c, shown);
        const bool flagDue = row.flag && now.*row.flag != before.*row.flag && shown.*row.flag != now.*row.flag;
        const bool textDue = row.text && now.*row.text != before.*row.text && shown.*row.text != now.*row.text;
        if (textDue) {
            if (auto* menu = qobject_cast<RulePopupMenu*>(c.control))
                selectTag(menu, now.*row.text);
            else
                static_cast<QLineEdit*>(c.control)->setText(now.*row.text);
        }
        if (flagDue)
            (c.box ? c.box : static_cast<RuleCheckBox*>(c.control))->setValue(now.*row.flag);
    }
    m_following = false;
}

void OptionsPage::stopFollowing()
{
    disconnect(m_followConnection);
}

// ---- the boxes' rules ---------------------------------------------------------------

void OptionsPage::followOptionBox(const char* key)
{
    const OptionControls& c = controlsOf(key);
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
        const OptionControls& dc = controlsOf(d->key);
        enable(dc.control, on);
        enable(dc.label, on);
    }
    for (const OptionRow* d : under) {
        const OptionControls& dc = controlsOf(d->key);
        if (!on) {
            // What lies under those is off with this box.
            for (const OptionRow* deeper : optionsUnder(*d)) {
                const OptionControls& deep = controlsOf(deeper->key);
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

void OptionsPage::replaceOtherOptions(const OptionRow& row, bool on)
{
    auto others = [&row](const OptionControls& c) {
        return c.row != &row && !(c.row->under && qstrcmp(c.row->under, row.key) == 0);
    };
    if (on) {
        for (const OptionControls& c : std::as_const(m_controls)) {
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
        for (const OptionControls& c : std::as_const(m_controls)) {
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

void OptionsPage::companionChosen(const char* key)
{
    const OptionControls& c = controlsOf(key);
    const int row = c.companion->ListIndex();
    if (row >= 0)
        static_cast<QLineEdit*>(c.control)->setText(c.companion->List(row));
}

// The controls are made in the table's order, the page's lines are another.
// A screen reader walks a page's children in the order of its list of them,
// so that list is put in the order of the lines: line by line, left to
// right. Raising a widget moves it to the end of that list; the Tab order is
// a chain of its own and stays as it is.
void OptionsPage::hearInLayoutOrder(QLayout* layout)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            w->raise();
        else if (QLayout* inner = item->layout())
            hearInLayoutOrder(inner);
    }
}

// ---- the "Orvanta" page -----------------------------------------------------------------

AppPage::AppPage(OptionsModel& options, const QString& applicationName)
    : OptionsPage(OptionSection::Application, options, applicationName, QStringLiteral("PageOrvanta"))
{
    setRule(PrefKey::AutoStop, [this] { CheckArrestoAuto_Action(); });
    setRule(PrefKey::AutoCloseApp, [this] { CheckChiudiAppDopoAvvio_Action(); });
    // One option a line.
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(14, 12, 10, 10);
    v->setSpacing(9);
    for (const QList<QWidget*>& line : linesOfOtherOptions({})) {
        if (line.size() == 1) {
            v->addWidget(line.first());
            continue;
        }
        auto* h = new QHBoxLayout;
        h->setSpacing(4);
        for (QWidget* w : line)
            h->addWidget(w, 0, Qt::AlignVCenter);
        h->addStretch(1);
        v->addLayout(h);
    }
    v->addStretch(1);
    hearInLayoutOrder(v);
}

void AppPage::excludeEachOther(RuleCheckBox* a, RuleCheckBox* b)
{
    if (a->Value()) {
        b->setValue(false); // b's rule enables a again
        b->setEnabled(false);
    } else {
        b->setEnabled(true);
    }
}

void AppPage::CheckArrestoAuto_Action()
{
    excludeEachOther(static_cast<RuleCheckBox*>(controlsOf(PrefKey::AutoStop).control),
                     static_cast<RuleCheckBox*>(controlsOf(PrefKey::AutoCloseApp).control));
}

void AppPage::CheckChiudiAppDopoAvvio_Action()
{
    excludeEachOther(static_cast<RuleCheckBox*>(controlsOf(PrefKey::AutoCloseApp).control),
                     static_cast<RuleCheckBox*>(controlsOf(PrefKey::AutoStop).control));
}

// ---- the "korveld service" page ------------------------------------------------------------

ServicePage::ServicePage(OptionsModel& options, const QString& applicationName)
    : OptionsPage(OptionSection::Daemon, options, applicationName, QStringLiteral("PageService"))
{
    Separator2 = separatorLine(QStringLiteral("Separator2"), this);
    BottoneParametri = pushButton(QStringLiteral("BottoneParametri"), QStringLiteral("Parameters list..."), this);
    BottoneParametri->setFont(pixelFont(9));
    connect(BottoneParametri, &QPushButton::clicked, this, [this] { BottoneParametri_Action(); });
    StaticText1 = staticText(
        QStringLiteral("StaticText1"),
        QStringLiteral("(se il servizio non si avvia visualizza il resoconto per le info sugli eventuali errori)"),
        this);
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setWordWrap(true);
    StaticText1->setFont(pixelFont(9));
    layOut();
}

void ServicePage::layOut()
{
    BottoneParametri->setFixedHeight(kFieldHeight);
    static_cast<QLabel*>(controlNamed("LabelProxyPort"))->setAlignment(Qt::AlignCenter);

    const int indent = 18;
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(6, 7, 6, 4);
    v->setSpacing(4);
    QList<QWidget*> placed;
    // One line of controls, by name; nullptr is a stretch.
    auto line = [this, v, &placed](std::initializer_list<const char*> names, int leading = 0,
                                   bool trailingStretch = true) {
        auto* h = new QHBoxLayout;
        h->setSpacing(4);
        if (leading > 0)
            h->addSpacing(leading);
        for (const char* name : names) {
            if (!name) {
                h->addStretch(1);
                continue;
            }
            QWidget* w = controlNamed(name);
            h->addWidget(w, 0, Qt::AlignVCenter);
            placed << w;
        }
        if (trailingStretch)
            h->addStretch(1);
        v->addLayout(h);
    };
    line({"CheckPorta", "FieldPorta", nullptr, "CheckIndirizzo", "FieldIndirizzo"}, 0, false);
    {
        // The identity's field and its menu of ready values side by side.
        auto* h = new QHBoxLayout;
        h->setSpacing(4);
        h->addWidget(controlNamed("CheckIdentificazione"));
        auto* pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(controlNamed("FieldIdentificazione"));
        pair->addWidget(controlNamed("MenuIdentificazione"));
        placed << controlNamed("FieldIdentificazione");
        h->addLayout(pair);
        h->addStretch(1);
        v->addLayout(h);
    }
    line({"CheckMaxConnessioni", "FieldMaxConnessioni"});
    line({"CheckFormatoResoconto", "MenuFormatoResoconto"});
    line({"CheckProxy", "FieldProxyAddress", "LabelProxyPort", "FieldProxyPort"});
    line({"CheckProxyAuth"}, indent);
    line({"LabelProxyUsername", "FieldProxyUsername", nullptr, "LabelProxyPassword", "FieldProxyPassword"}, indent,
         false);
    // An option the lines above do not place has a line of its own.
    for (const QList<QWidget*>& other : linesOfOtherOptions(placed)) {
        auto* h = new QHBoxLayout;
        h->setSpacing(4);
        for (QWidget* w : other)
            h->addWidget(w, 0, Qt::AlignVCenter);
        h->addStretch(1);
        v->addLayout(h);
    }
    v->addSpacing(2);
    v->addWidget(Separator2);
    v->addSpacing(2);
    {
        auto* h = new QHBoxLayout;
        h->setSpacing(4);
        h->addWidget(controlNamed("CheckCustomParam"), 0, Qt::AlignVCenter);
        h->addStretch(1);
        h->addWidget(BottoneParametri, 0, Qt::AlignVCenter);
        v->addLayout(h);
        placed << controlNamed("CheckCustomParam");
    }
    line({"LabelComando", "FieldCustomParam"}, indent);
    v->addWidget(StaticText1);
    v->addStretch(1);
    hearInLayoutOrder(v);
}

void ServicePage::BottoneParametri_Action()
{
    Shell& shell = Platform::shell();
    const AppHost& app = Host();
    QString usage;
    if (!app.WorkingMacDir.isEmpty()) {
        const QString daemon = app.daemonPath();
        const ShellResult r = shell.run(daemon, {QStringLiteral("-h")}, app.WorkingMacDir, 10000);
        usage = r.output;
        // The support folder's path is not escaped here, so the daemon's plain
        // path is the path itself.
        usage.replace(daemon, QStringLiteral("./") + app.DaemonBinaryName);
    }
    // The usage text is laid out in columns: a fixed-pitch font keeps them.
    MessageBoxRequest box;
    box.icon = MessageBoxRequest::Icon::None;
    box.title = Bi("Parameters list", "Elenco dei parametri");
    box.text = usage;
    box.buttons = {QStringLiteral("OK")};
    box.fixedPitch = true;
    Platform::dialogs().ask(box);
}

void ServicePage::StaticText1_Open()
{
    StaticText1->setText(Bi("(if the service doesn't start show the log for details on the error)",
                            "(se il servizio non si avvia visualizza il resoconto per le info sugli eventuali "
                            "errori)"));
}

} // namespace orv
