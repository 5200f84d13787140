// The main window: its design after Open, the options view, the option rules
// (checked against the tab's invariants after every step), the deactivable
// controls, the parameter list, the status-bar and update switches, hiding,
// and the close path.
#include "BuildConfig.h"
#include "app/App.h"
#include "core/KR_Updater.h"
#include "core/OptionsModel.h"
#include "gui/BusySymbol.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowPlugInInfo.h"
#include "platform/Style.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/PluginListRows.h"
#include "support/TestMain.h"
#include "support/UpdaterEvents.h"
#include "support/UpdaterInternals.h"
#include "support/WindowFixture.h"
#include <QFrame>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

#include <algorithm>

using namespace orv;
using orvtest::WindowFixture;

// Registers the row pointer type so a QTest data column can hold it and QFETCH can read it back.
Q_DECLARE_METATYPE(const orv::OptionRow*)
// A change made to the options, away from the window.
using OptionsEdit = void (*)(orv::Options&);
// Registers the edit function type so the rows of controlsFollowLiveOptions can carry one as data.
Q_DECLARE_METATYPE(OptionsEdit)

namespace {

// Object names of the controls the window's design must hold. newWindowStartsFromItsDesign finds
// each on the window, or on the application object for the update engine, and checks there are 47.
const char* const kControlNames[] = {
    "TabPanel1",
    "Separator1",
    "TriangoloOpzioni",
    "StaticText2",
    "BottoneControllo",
    "TimerControllo",
    "LabelStato",
    "ImmagineStato",
    "SimboloAttesa",
    "BottoneStatoAggiornamento",
    "UpdaterEngine",
    "SimboloVerificaAggiornamentoInCorso",
    "FieldIdentificazione",
    "FieldPorta",
    "FieldIndirizzo",
    "CheckIdentificazione",
    "CheckPorta",
    "CheckIndirizzo",
    "MenuIdentificazione",
    "CheckAvvioAuto",
    "CheckArrestoAuto",
    "CheckRiavvioAuto",
    "CheckMaxConnessioni",
    "CheckNascondiFinestra",
    "FieldMaxConnessioni",
    "CheckProxy",
    "FieldProxyAddress",
    "FieldProxyPort",
    "LabelProxyPort",
    "CheckProxyAuth",
    "LabelProxyUsername",
    "LabelProxyPassword",
    "FieldProxyUsername",
    "FieldProxyPassword",
    "Separator2",
    "CheckCustomParam",
    "FieldCustomParam",
    "LabelComando",
    "BottoneParametri",
    "StaticText1",
    "CheckDisabilitaSegnalazioneAggiornamenti",
    "CheckVisualizzaMenu",
    "MenuFormatoResoconto",
    "CheckFormatoResoconto",
    "CheckChiudiAppDopoAvvio",
    "ListBoxPlugIns",
    "BevelButton2",
};

// Returns the menu widget's preferred height, or 0 when the window has none. Window heights are
// checked as content height plus this.
int menuBarHeight(WindowCtrl* w)
{
    QWidget* bar = w->menuWidget();
    return bar ? bar->sizeHint().height() : 0;
}

// The controls Tab walks through from the start/stop button, until it is back
// there; the tab bar is named after its tab panel.
QStringList tabChain(WindowCtrl* w)
{
    // The walk starts from the start/stop button with a Tab focus reason, as a keyboard user would
    // begin there.
    controlNamed<QPushButton>(w, "BottoneControllo")->setFocus(Qt::TabFocusReason);
    QStringList names;
    // At most 64 Tab presses, so a chain that never returns to the start/stop button still ends.
    for (int i = 0; i < 64; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // Stops on losing the focus or on returning to the start, which is not listed. The result
        // therefore holds each stop once, in order.
        if (!focus || focus == controlNamed<QPushButton>(w, "BottoneControllo"))
            break;
        names << (focus == controlNamed<QTabWidget>(w, "TabPanel1")->tabBar() ? QStringLiteral("TabPanel1")
                                                                              : focus->objectName());
    }
    return names;
}

// Puts a plug-in file into the engine's plug-ins folder.
void writePlugin(const WindowFixture& f, const QString& file, const QByteArray& name)
{
    // The plug-ins folder lies under the fixture's support folder. mkpath creates any missing
    // parent folders.
    const QString folder = f.support.path() + QStringLiteral("/src/lua");
    QVERIFY(QDir().mkpath(folder));
    QFile out(folder + QLatin1Char('/') + file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // Writes three assignments: the plug-in's name, its version and the version it requires. The
    // name comes from the caller, so tests can look for the plug-in by it.
    out.write("PLUGIN_NAME = \"" + name + "\"\nPLUGIN_VERSION = \"1.0\"\nPLUGIN_REQUIRE_VERSION = \"0.1\"\n");
}

// The controls that took no focus before: the triangle, and the reveal
// button of the plug-in details drawer.
enum class TabStop { Triangle, RevealButton };

// Shows, raises and activates the window, then waits for the window system to make it active.
// Returns false if that does not happen within QTest's wait, so focus checks are not run on an
// inactive window.
bool activate(QWidget* w)
{
    w->show();
    w->raise();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// ---- the option rules, from the options' table ------------------------------------

// The options whose controls' enabling a rule of their own settles
// (gui/OptionRules.cpp), checked apart below: the automatic stop and the
// quit after the start exclude each other.
const char* const kOwnEnablingRule[] = {PrefKey::AutoStop, PrefKey::AutoCloseApp};

// The box that holds a flag: a text's own box, or the option's check box.
RuleCheckBox* flagBox(WindowCtrl* w, const OptionRow& row)
{
    // For a text with a default, the flag lives in the row's separate box. For a plain flag, the
    // option's control is itself the box.
    return controlNamed<RuleCheckBox>(w, row.box ? row.box : row.control);
}

// The enabling each option control should have by the options' table: a
// control is enabled while every box its option depends on is ticked, a
// text's field and menu of ready values only while its own box is ticked
// too, and while the box of an option that replaces the others is ticked,
// every other daemon option's controls are disabled (those depending on it
// excepted). An option the rules cannot place adds to `unmapped`.
QList<std::pair<QWidget*, bool>> enablingByTable(WindowCtrl* w, QStringList& unmapped)
{
    // The last row that replaces others and has its box ticked. A null here means no replacing
    // option is active.
    const OptionRow* replacing = nullptr;
    for (const OptionRow& row : optionTable())
        if (row.replacesOthers && flagBox(w, row)->Value())
            replacing = &row;
    QList<std::pair<QWidget*, bool>> enabling;
    for (const OptionRow& row : optionTable()) {
        // Options settled by a rule of their own are skipped, and the stop/quit pair is checked on
        // its own in invariantViolation.
        if (std::find_if(std::begin(kOwnEnablingRule), std::end(kOwnEnablingRule),
                         [&row](const char* key) { return qstrcmp(key, row.key) == 0; })
            != std::end(kOwnEnablingRule))
            continue;
        // Starts disabled when a replacing option is ticked and this row is another daemon option
        // not placed directly under it. Application options are not affected. qstrcmp treats a
        // null `under` as unequal to the key.
        bool on = !(replacing && row.section == OptionSection::Daemon && &row != replacing
                    && qstrcmp(row.under, replacing->key) != 0);
        // Walks up the chain of options this one depends on, ANDing each box's state. For example,
        // with the proxy ticked but authentication not, the user-name field comes out disabled.
        for (const OptionRow* above = &row; above->under;) {
            above = optionRow(QLatin1String(above->under));
            // A missing ancestor, or one that is not a flag, cannot be mapped to a box. It is
            // reported and the walk stops, so the result is never guessed.
            if (!above || !(above->kind == OptionKind::Flag || above->kind == OptionKind::InvertedFlag)) {
                unmapped << QString::fromLatin1(row.key) + QStringLiteral(" depends on no box");
                break;
            }
            on = on && flagBox(w, *above)->Value();
        }
        // Rows without a label, box or companion pass null names, which add nothing.
        auto expect = [&](const char* name, bool enabled) {
            if (name)
                enabling.append({controlNamed<QWidget>(w, name), enabled});
        };
        expect(row.label, on);
        switch (row.kind) {
        case OptionKind::Flag:
        case OptionKind::InvertedFlag:
        // These kinds have one control, enabled with the option. A box or companion on such a row
        // does not fit the model and is reported.
        case OptionKind::Text:
            if (row.box || row.companion)
                unmapped << QString::fromLatin1(row.key) + QStringLiteral(" has a box or menu of its own");
            expect(row.control, on);
            break;
        // A text with a default: its box follows the chain, while the field and its menu of ready
        // values also need the box itself ticked.
        case OptionKind::TextWithDefault:
            if (!row.box) {
                unmapped << QString::fromLatin1(row.key) + QStringLiteral(" has no box");
                break;
            }
            expect(row.box, on);
            expect(row.control, on && flagBox(w, row)->Value());
            expect(row.companion, on && flagBox(w, row)->Value());
            break;
        }
    }
    return enabling;
}

// Returns every broken rule joined with "; ", or an empty text when all hold. The table's unmapped
// rows are collected into the same list.
QString invariantViolation(WindowCtrl* w)
{
    QStringList bad;
    auto expect = [&bad](bool ok, const QString& what) {
        if (!ok)
            bad << what;
    };
    for (const auto& [control, enabled] : enablingByTable(w, bad))
        expect(control->isEnabled() == enabled,
               control->objectName() + (enabled ? QStringLiteral(" disabled") : QStringLiteral(" enabled")));
    // A text's box unticked, its field holds the default; a menu of ready
    // values, its row 0, which is the default. Not while the options are
    // replaced: they keep what they held.
    bool replaced = false;
    // Whether any replacing option is ticked. While one is, unticked text options keep whatever
    // they held instead of returning to their defaults.
    for (const OptionRow& row : optionTable())
        replaced = replaced || (row.replacesOthers && flagBox(w, row)->Value());
    for (const OptionRow& row : optionTable()) {
        // Only unticked texts with a default are checked, and none of them while the options are
        // replaced.
        if (replaced || row.kind != OptionKind::TextWithDefault || flagBox(w, row)->Value())
            continue;
        const QString field = controlNamed<QLineEdit>(w, row.control)->text();
        expect(field == QLatin1String(row.defaultText),
               QString::fromLatin1(row.key) + QStringLiteral(" not at default"));
        if (row.companion) {
            auto* menu = controlNamed<RulePopupMenu>(w, row.companion);
            // The menu must sit at row 0, and the field must show row 0's text.
            expect(menu->ListIndex() == 0 && field == menu->List(0),
                   QString::fromLatin1(row.key) + QStringLiteral(" not at row 0"));
        }
    }
    // The automatic stop and the quit after start exclude each other.
    RuleCheckBox* stop = controlNamed<RuleCheckBox>(w, "CheckArrestoAuto");
    RuleCheckBox* quit = controlNamed<RuleCheckBox>(w, "CheckChiudiAppDopoAvvio");
    // Stop and quit may not both be ticked. Whichever one is ticked stays enabled and locks the
    // other, and with neither ticked both are free.
    expect(!(stop->Value() && quit->Value()), "stop and quit both checked");
    if (stop->Value())
        expect(stop->isEnabled() && !quit->isEnabled(), "quit not locked by stop");
    else if (quit->Value())
        expect(quit->isEnabled() && !stop->isEnabled(), "stop not locked by quit");
    else
        expect(stop->isEnabled() && quit->isEnabled(), "pair locked with neither checked");
    return bad.join(QStringLiteral("; "));
}

// ---- the Tab chain, from the options' table and the pages ------------------------

// The controls of the pages that take the focus besides the options' own.
const char* const kPageStops[] = {"BottoneParametri", "ListBoxPlugIns", "BevelButton2"};
// The plug-in details drawer's, which Tab reaches after the page's.
const char* const kDetailsStops[] = {"EditFieldInfo", "BottoneMostra"};

// The controls in the order a reader meets them: line by line from the top,
// left to right within a line.
QStringList readingOrder(QWidget* window, QList<QWidget*> controls)
{
    // Centres are mapped into window coordinates, so controls inside different group boxes and
    // pages compare on one scale.
    auto middle = [window](QWidget* c) { return c->mapTo(window, c->rect().center()); };
    // First sorted top to bottom by centre, so each new line starts with the highest control not
    // yet placed.
    std::sort(controls.begin(), controls.end(),
              [&middle](QWidget* a, QWidget* b) { return middle(a).y() < middle(b).y(); });
    QList<QList<QWidget*>> lines;
    for (QWidget* c : controls) {
        // A control opens a new line when its centre lies more than half the line's first
        // control's height below that control's centre. A first control centred at y 100 and 20
        // high takes a control centred at 109, while one at 111 starts a new line.
        if (lines.isEmpty() || middle(c).y() - middle(lines.last().first()).y() > lines.last().first()->height() / 2)
            lines.append(QList<QWidget*>());
        lines.last().append(c);
    }
    QStringList names;
    for (QList<QWidget*>& line : lines) {
        // Within a line, controls are ordered left to right by centre.
        std::sort(line.begin(), line.end(),
                  [&middle](QWidget* a, QWidget* b) { return middle(a).x() < middle(b).x(); });
        for (QWidget* c : line)
            names << c->objectName();
    }
    return names;
}

// The chain Tab should follow with the options view open: the triangle, the
// tab bar, then the page shown in its reading order: its options' controls
// that the table's rules enable (labels take no focus) and its other
// controls; then the details drawer's when it is open.
QStringList expectedTabChain(WindowCtrl* w, bool details)
{
    // Only controls on the page now shown are expected in the chain.
    QWidget* page = controlNamed<QTabWidget>(w, "TabPanel1")->currentWidget();
    QStringList unmapped;
    QList<QWidget*> stops;
    // The enabling the table's rules give decides which option controls can take the focus. A
    // disabled control is skipped by Tab.
    const auto enabling = enablingByTable(w, unmapped);
    for (const OptionRow& row : optionTable()) {
        // Each row can name up to three focusable controls: its box, its control and its companion
        // menu. Labels are left out because they take no focus.
        for (const char* name : {row.box, row.control, row.companion}) {
            if (!name)
                continue;
            auto* c = controlNamed<QWidget>(w, name);
            const auto it = std::find_if(enabling.cbegin(), enabling.cend(),
                                         [c](const std::pair<QWidget*, bool>& e) { return e.first == c; });
            // Controls of the options with their own rule are missing from the table's enabling,
            // so their actual state is used.
            const bool enabled = it != enabling.cend() ? it->second : c->isEnabled(); // a rule of its own
            if (page->isAncestorOf(c) && enabled)
                stops << c;
        }
    }
    // The page's other focusable controls join in no matter how the options are set.
    for (const char* name : kPageStops)
        if (auto* c = controlNamed<QWidget>(w, name); page->isAncestorOf(c))
            stops << c;
    // When the table cannot be mapped, the unmapped messages are returned in place of a chain. The
    // comparison then fails and shows them.
    if (!unmapped.isEmpty())
        return unmapped;
    // The triangle and the tab bar come before the page, and the page follows in reading order.
    QStringList chain = QStringList{"TriangoloOpzioni", "TabPanel1"} + readingOrder(w, stops);
    // The details drawer's stops come after the page's, in the order they are listed.
    if (details)
        for (const char* name : kDetailsStops)
            chain << QString::fromLatin1(name);
    return chain;
}

// Which of the daemon options' boxes a test ticks.
enum class Ticked {
    None,
    // Every box but the one of the option that replaces the others.
    EveryValue,
    // The box of the option that replaces the others.
    Replacing,
};

// Ticks daemon options that have a separate box or are plain flags. The chosen setting decides
// whether the replacing option's box is ticked or all the others are.
void tick(WindowCtrl* w, Ticked ticked)
{
    for (const OptionRow& row : optionTable()) {
        if (row.section != OptionSection::Daemon || !(row.box || row.kind == OptionKind::Flag))
            continue;
        if ((ticked == Ticked::EveryValue && !row.replacesOthers)
            || (ticked == Ticked::Replacing && row.replacesOthers))
            flagBox(w, row)->setValue(true);
    }
}

// One step: "click Box", "set Box 0|1", "type Field text", "pick Menu row".
// A leading "~" skips the invariant check after the step.
void runStep(WindowCtrl* w, QString step)
{
    // A leading "~" marks a step that may leave the tab breaking the rules on purpose, so the
    // check after it is skipped.
    const bool check = !step.startsWith(QLatin1Char('~'));
    if (!check)
        step.remove(0, 1);
    // The verb is the first word and the control name the second. The argument is everything from
    // the third word to the end, so typed text with blanks such as "my agent" stays whole.
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const QString name = step.section(QLatin1Char(' '), 1, 1);
    const QString arg = step.section(QLatin1Char(' '), 2);
    QWidget* target = w->findChild<QWidget*>(name);
    QVERIFY2(target, qPrintable(QStringLiteral("no control ") + name));
    if (verb == QLatin1String("click")) {
        qobject_cast<QAbstractButton*>(target)->click();
    } else if (verb == QLatin1String("set")) {
        qobject_cast<RuleCheckBox*>(target)->setValue(arg == QLatin1String("1"));
    } else if (verb == QLatin1String("type")) {
        qobject_cast<QLineEdit*>(target)->setText(arg);
    } else if (verb == QLatin1String("pick")) {
        auto* menu = qobject_cast<RulePopupMenu*>(target);
        // setCurrentIndex alone does not emit activated, which a user's pick does. It is emitted
        // by hand so the menu's rule runs as on a real pick.
        menu->setCurrentIndex(arg.toInt());
        emit menu->activated(arg.toInt());
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
    // After each unmarked step every rule must hold. A failure names the step that broke it.
    if (check) {
        const QString violation = invariantViolation(w);
        QVERIFY2(violation.isEmpty(), qPrintable(step + QStringLiteral(": ") + violation));
    }
}

// "Control.property=value" with property checked, enabled, text or index.
void checkExpectation(WindowCtrl* w, const QString& expectation)
{
    // Only the first "=" splits the expectation, so an expected text may itself contain "=".
    const QString lhs = expectation.section(QLatin1Char('='), 0, 0);
    const QString want = expectation.section(QLatin1Char('='), 1);
    // The control name is the part before the first ".", and the property is everything after it.
    const QString name = lhs.section(QLatin1Char('.'), 0, 0);
    const QString property = lhs.section(QLatin1Char('.'), 1);
    QWidget* c = w->findChild<QWidget*>(name);
    QVERIFY2(c, qPrintable(name));
    QString got;
    if (property == QLatin1String("checked"))
        got = qobject_cast<QAbstractButton*>(c)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    else if (property == QLatin1String("enabled"))
        got = c->isEnabled() ? QStringLiteral("1") : QStringLiteral("0");
    else if (property == QLatin1String("text"))
        got = qobject_cast<QLineEdit*>(c)->text();
    else if (property == QLatin1String("index"))
        got = QString::number(qobject_cast<QComboBox*>(c)->currentIndex());
    // An unknown property leaves the result empty. The expectation then fails unless it asked for
    // an empty value.
    QVERIFY2(got == want, qPrintable(expectation + QStringLiteral(" but is ") + got));
}

// The deactivable controls' enabling and values, as one comparable text.
QString snapshot(WindowCtrl* w)
{
    QStringList parts;
    // Each deactivable control in the window's own order gives name, on or off, and its value: x
    // or - for a button, the text for a field, the row for a menu.
    for (QWidget* c : w->deactivableControls()) {
        QString value;
        if (auto* b = qobject_cast<QAbstractButton*>(c))
            value = b->isChecked() ? QStringLiteral("x") : QStringLiteral("-");
        else if (auto* f = qobject_cast<QLineEdit*>(c))
            value = f->text();
        else if (auto* m = qobject_cast<QComboBox*>(c))
            value = QString::number(m->currentIndex());
        parts << c->objectName() + (c->isEnabled() ? QStringLiteral(":on:") : QStringLiteral(":off:")) + value;
    }
    return parts.join(QLatin1Char(' '));
}

// Calls f with each control as its concrete class, so a generic lambda reaches that class's
// DeActivate, ReActivate and DeActivateCalled. A control of any other class fails the test.
template <typename F>
void forEachDeactivable(WindowCtrl* w, F f)
{
    for (QWidget* c : w->deactivableControls()) {
        if (auto* b = qobject_cast<DeactivableCheckBox*>(c))
            f(*b);
        else if (auto* e = qobject_cast<DeactivableEditField*>(c))
            f(*e);
        else if (auto* m = qobject_cast<DeactivablePopupMenu*>(c))
            f(*m);
        else
            QFAIL(qPrintable(c->objectName() + QStringLiteral(" is not deactivable")));
    }
}

// Where the main window stands on the screen.
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight, Middle };

} // namespace

// Registers the two enums used as data columns in focusChain and tabStopsActOnTheirKeys.
Q_DECLARE_METATYPE(TabStop)
Q_DECLARE_METATYPE(Ticked)

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // In the application's own style the push button with the keyboard focus
    // looks different from the same button without it, the default start/stop
    // button and the update-status button with its picture alike; it does so
    // also when the focus came without the keyboard (the window gives it).
    void focusedPushButtonIsMarked_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("other");
        QTest::newRow("start/stop button, the default one") << "BottoneControllo"
                                                            << "BottoneStatoAggiornamento";
        QTest::newRow("update-status button with its picture") << "BottoneStatoAggiornamento"
                                                               << "BottoneControllo";
    }
    void focusedPushButtonIsMarked()
    {
        QFETCH(QString, button);
        QFETCH(QString, other);
        // The desktop's style under a plain X session, with the application's frame.
        const QString before = QApplication::style()->name();
        // A base style is set first, then the application's own style on top of it, as the comment
        // above describes for that desktop.
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setStyle(newApplicationStyle());
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        // The update-status button is given a text, enabled and shown, so it can take the focus
        // and show a picture like a live button.
        controlNamed<QPushButton>(w, "BottoneStatoAggiornamento")->setText(QStringLiteral("Updates available"));
        controlNamed<QPushButton>(w, "BottoneStatoAggiornamento")->setEnabled(true);
        controlNamed<QPushButton>(w, "BottoneStatoAggiornamento")->show();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* marked = w->findChild<QPushButton*>(button);
        auto* away = w->findChild<QPushButton*>(other);
        QVERIFY(marked && away);
        QVERIFY(marked->isEnabled() && away->isEnabled());

        // The image without the focus is grabbed while the other button holds it. Both grabs come
        // from the same button, so they differ only in the focus marking.
        away->setFocus(Qt::OtherFocusReason);
        QVERIFY(!marked->hasFocus());
        const QImage without = marked->grab().toImage();
        marked->setFocus(Qt::OtherFocusReason);
        QVERIFY(marked->hasFocus());
        const QImage with = marked->grab().toImage();
        // Counts the pixels that differ between the two grabs.
        int changed = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                changed += with.pixel(x, y) != without.pixel(x, y);
        // More than a few pixels: a frame round the caption.
        QVERIFY2(changed > 2 * (with.width() + with.height()) / 2, qPrintable(QString::number(changed)));
        f.closeQuietly();
        // Restores the style saved at the start.
        QApplication::setStyle(before);
    }

    // Each option control writes the live options as the user edits it (a
    // box ticked, a field typed in, a menu's row picked), before its rule
    // runs: everyone else reads the options from there.
    void controlsWriteLiveOptions_data()
    {
        QTest::addColumn<const OptionRow*>("row");
        // One row per option, named after its key.
        for (const OptionRow& row : optionTable())
            QTest::newRow(row.key) << &row;
    }
    void controlsWriteLiveOptions()
    {
        QFETCH(const OptionRow*, row);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        w->setOptionsViewOpen(true);
        // Daemon options are on tab 1 and application options on tab 0.
        w->setOptionsTab(row->section == OptionSection::Daemon ? 1 : 0);
        // The boxes it depends on ticked, so that its controls are enabled.
        for (const OptionRow* above = row; above->under;) {
            above = optionRow(QLatin1String(above->under));
            controlNamed<RuleCheckBox>(w, above->control)->setValue(true);
        }
        const OptionsModel& live = f.app.services().options;
        // Records every change of the live options. At least one is needed at the end.
        QSignalSpy changes(&live, &OptionsModel::changed);
        const Options before = live.value();
        // Typing appends one character. The live option's text, read through the row's member
        // pointer, must equal the field's text right after the key.
        auto typeInto = [&](const char* name) {
            auto* field = controlNamed<QLineEdit>(w, name);
            QVERIFY(field->isEnabled());
            const QString shown = field->text();
            QTest::keyClicks(field, QStringLiteral("7"));
            QCOMPARE(field->text().size(), shown.size() + 1);
            QCOMPARE(live.value().*row->text, field->text());
        };
        switch (row->kind) {
        case OptionKind::Flag:
        case OptionKind::InvertedFlag: {
            // A click flips the live flag from its value before, and the live flag must match the
            // box's Value.
            auto* box = controlNamed<RuleCheckBox>(w, row->control);
            QVERIFY(box->isEnabled());
            box->click();
            QCOMPARE(live.value().*row->flag, !(before.*row->flag));
            QCOMPARE(live.value().*row->flag, box->Value());
            break;
        }
        case OptionKind::TextWithDefault:
            // Ticking the box of a text with a default sets its use flag at once, before anything
            // is typed.
            controlNamed<RuleCheckBox>(w, row->box)->click();
            QVERIFY(live.value().*row->flag);
            typeInto(row->control);
            break;
        case OptionKind::Text:
            // A text option may be a menu of ready values. One Down key picks a new row, and the
            // live text must become that row's tag, not its shown text.
            if (auto* menu = qobject_cast<RulePopupMenu*>(controlNamed<QWidget>(w, row->control))) {
                QVERIFY(menu->isEnabled());
                QTest::keyClick(menu, Qt::Key_Down);
                QVERIFY(live.value().*row->text != before.*row->text);
                QCOMPARE(live.value().*row->text, menu->RowTag(menu->ListIndex()));
            } else {
                typeInto(row->control);
            }
            break;
        }
        // Whatever the kind, the edit must have been reported by the options model.
        QVERIFY(!changes.isEmpty());
    }

    // The controls follow the live options when they change elsewhere: the
    // option changed is set on its controls through their rules, as a click
    // would set it, and the value stays as it was set.
    void controlsFollowLiveOptions_data()
    {
        // Each row holds an edit made to a copy of the live options, and the control states
        // expected once that copy is set.
        QTest::addColumn<OptionsEdit>("edit");
        QTest::addColumn<QStringList>("expected");
        // Turning the proxy on frees the address and the authentication box, but not the user
        // name, because authentication is still unticked.
        QTest::newRow("a flag frees what lies under it")
            << OptionsEdit([](Options& o) { o.useProxy = true; })
            << QStringList{"CheckProxy.checked=1", "FieldProxyAddress.enabled=1", "CheckProxyAuth.enabled=1",
                           "FieldProxyUsername.enabled=0"};
        // Setting both the use flag and the text ticks the box, shows the text and enables the
        // field.
        QTest::newRow("a text with a default ticks its box") << OptionsEdit([](Options& o) {
            o.usePort = true;
            o.port = QStringLiteral("2110");
        }) << QStringList{"CheckPorta.checked=1", "FieldPorta.text=2110", "FieldPorta.enabled=1"};
        // A tag selects the menu row that carries it. "-w" is the tag of row 1.
        QTest::newRow("a menu selects the row of its tag")
            << OptionsEdit([](Options& o) {
                   o.useLog = true;
                   o.logFormat = QStringLiteral("-w");
               })
            << QStringList{"CheckFormatoResoconto.checked=1", "MenuFormatoResoconto.index=1",
                           "MenuFormatoResoconto.enabled=1"};
        // The replacing free line, switched on from outside, locks the port box as a click would.
        QTest::newRow("the free line locks the others")
            << OptionsEdit([](Options& o) { o.useCustomParam = true; })
            << QStringList{"CheckCustomParam.checked=1", "FieldCustomParam.enabled=1", "CheckPorta.enabled=0"};
        // An application option set from outside runs its own rule, so the quit box gets locked.
        QTest::newRow("an application option runs its rule")
            << OptionsEdit([](Options& o) { o.autoStop = true; })
            << QStringList{"CheckArrestoAuto.checked=1", "CheckChiudiAppDopoAvvio.enabled=0"};
    }
    void controlsFollowLiveOptions()
    {
        QFETCH(OptionsEdit, edit);
        QFETCH(QStringList, expected);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        OptionsModel& live = f.app.services().options;
        // Edits a copy and sets it whole, as a change made away from the window would.
        Options wanted = live.value();
        edit(wanted);
        live.set(wanted);
        // A failing check returns only from checkExpectation, so the loop stops here on the first
        // failure.
        for (const QString& e : expected) {
            checkExpectation(w, e);
            if (QTest::currentTestFailed())
                return;
        }
        const QString violation = invariantViolation(w);
        QVERIFY2(violation.isEmpty(), qPrintable(violation));
        // The rules that ran on the controls must not have written back a different value.
        QCOMPARE(live.value(), wanted);
    }

    void newWindowStartsFromItsDesign()
    {
        WindowFixture f;
        bool registeredDuringOpen = false;
        // The handler only records whether the window was already registered when a shell command
        // ran during open. It supplies no result of its own.
        f.shell->setHandler([&](const ShellCommand&) -> std::optional<ShellResult> {
            registeredDuringOpen = WindowCtrl::existing() != nullptr;
            return std::nullopt;
        });
        WindowCtrl* w = f.open();
        QVERIFY(registeredDuringOpen);
        // instance() returns the window just opened rather than a new one.
        QCOMPARE(WindowCtrl::instance(), w);

        // The background update engine is the application object's, the
        // other controls the window's.
        for (const char* name : kControlNames)
            QVERIFY2(w->findChild<QObject*>(QLatin1String(name)) || f.app.findChild<QObject*>(QLatin1String(name)),
                     name);
        // Keeps the list above and the design in step: adding or removing a control means changing
        // both.
        QCOMPARE(int(std::size(kControlNames)), 47);

        QCOMPARE(w->windowTitle(), QStringLiteral("Orvanta " ORVANTA_VERSION " - korveld 0.2.9"));
        // A close box; no zoom box, no minimise box (asked of the window manager).
        const Qt::WindowFlags flags = w->windowFlags();
        // Customised decorations with only a close button, so no minimise or zoom button appears.
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint) && !flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(w->contentHeight(), 120);
        // 404 wide, with the closed view's 120 of content plus the menu bar.
        QCOMPARE(w->size(), QSize(404, 120 + menuBarHeight(w)));
        QVERIFY(!controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->Value());
        QCOMPARE(controlNamed<QTabWidget>(w, "TabPanel1")->currentIndex(), 0);
        QCOMPARE(controlNamed<QLabel>(w, "LabelStato")->text(),
                 Bi("Checking for korveld status...", "Verifico lo stato di korveld..."));
        QVERIFY(!controlNamed<QPushButton>(w, "BottoneControllo")->isEnabled());
        QCOMPARE(controlNamed<QPushButton>(w, "BottoneControllo")->text(), QStringLiteral("Start korveld service"));
        // The busy symbol shows while the first status check is still pending. Until then the
        // start/stop button stays disabled.
        QVERIFY(controlNamed<BusySymbol>(w, "SimboloAttesa")->isVisibleTo(w));
        // Without a preferences file the update notification is on: the
        // background check has started while the window opened.
        QVERIFY(controlNamed<QPushButton>(w, "BottoneStatoAggiornamento")->isVisibleTo(w));
        QVERIFY(!controlNamed<QPushButton>(w, "BottoneStatoAggiornamento")->isEnabled());
        QCOMPARE(controlNamed<QPushButton>(w, "BottoneStatoAggiornamento")->text(),
                 Bi("Checking for updates...", "Verifico aggiornamenti..."));
        QVERIFY(controlNamed<BusySymbol>(w, "SimboloVerificaAggiornamentoInCorso")->isVisibleTo(w));
        QCOMPARE(App().services().updater.UpdateStage(), KR_Updater::Stage::ApplicationRunning);
        // The status timer is a single 100 ms shot, and the update engine's clock a single 1000 ms
        // shot.
        QCOMPARE(controlNamed<ModeTimer>(w, "TimerControllo")->mode(), ModeTimer::Mode::OneShot);
        QCOMPARE(controlNamed<ModeTimer>(w, "TimerControllo")->period(), 100);
        QCOMPARE(App().services().updater.stageClock().mode(), ModeTimer::Mode::OneShot);
        QCOMPARE(App().services().updater.stageClock().period(), 1000);
        // The separator's position depends on the edition, because the labels before it differ in
        // width.
        QCOMPARE(controlNamed<QFrame>(w, "Separator1")->x(), kItalianEdition ? 137 : 105);

        // Row 0 was put in front of the four identities, and stays selected.
        QCOMPARE(controlNamed<DeactivablePopupMenu>(w, "MenuIdentificazione")->ListCount(), 5);
        QCOMPARE(controlNamed<DeactivablePopupMenu>(w, "MenuIdentificazione")->List(0),
                 QStringLiteral("(a random browser)"));
        QCOMPARE(controlNamed<DeactivablePopupMenu>(w, "MenuIdentificazione")->List(1),
                 QStringLiteral("Mozilla/4.0 (compatible; MSIE 5.23; Mac_PowerPC)"));
        QCOMPARE(controlNamed<DeactivablePopupMenu>(w, "MenuIdentificazione")->ListIndex(), 0);
        QCOMPARE(controlNamed<DeactivablePopupMenu>(w, "MenuFormatoResoconto")->ListCount(), 2);
        // The log-format menu carries tags per row. Options store a tag, and a tag selects its
        // row.
        QCOMPARE(controlNamed<DeactivablePopupMenu>(w, "MenuFormatoResoconto")->RowTag(0), QStringLiteral("-v"));
        QCOMPARE(controlNamed<DeactivablePopupMenu>(w, "MenuFormatoResoconto")->RowTag(1), QStringLiteral("-w"));
        QCOMPARE(controlNamed<DeactivablePopupMenu>(w, "MenuFormatoResoconto")->ListIndex(), 0);

        if (!kItalianEdition) {
            QCOMPARE(controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->text(),
                     QStringLiteral("Keep service alive while Orvanta is opened (crash-safe)"));
            QCOMPARE(controlNamed<QLabel>(w, "StaticText1")->text(),
                     QStringLiteral("(if the service doesn't start show the log for details on the error)"));
        }
        QCOMPARE(controlNamed<DeactivableCheckBox>(w, "CheckPorta")->toolTip(),
                 QStringLiteral("Tell korveld to listen on the specified port number.\nThe default port is 2000 "
                                "(the port must be available and greater than 1023)."));
        // Only the box carries the tooltip. The field next to it has none, and its accessible name
        // is the box's text.
        QVERIFY(controlNamed<DeactivableEditField>(w, "FieldPorta")->toolTip().isEmpty());
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldPorta")->accessibleName(),
                 controlNamed<DeactivableCheckBox>(w, "CheckPorta")->text());
        QCOMPARE(controlNamed<QLabel>(w, "LabelProxyUsername")->buddy(),
                 controlNamed<DeactivableEditField>(w, "FieldProxyUsername"));
        QCOMPARE(controlNamed<BusySymbol>(w, "SimboloAttesa")->accessibleName(), Bi("Please wait", "Attendere"));

        QCOMPARE(orvtest::headingText(orvtest::pluginList(w), 0), QString(QChar(0x2022)));
        QCOMPARE(orvtest::headingText(orvtest::pluginList(w), 1), Bi("Name", "Nome"));
        // The third column is 136 wide, the fifth is hidden, and the list starts empty.
        QCOMPARE(orvtest::pluginList(w)->columnWidth(2), 136);
        QVERIFY(orvtest::pluginList(w)->isColumnHidden(4));
        QCOMPARE(orvtest::rowCount(orvtest::pluginList(w)), 0);

        // Font sizes are pixels: the layout's points at 72 dpi.
        const std::pair<QWidget*, int> sizes[] = {
            {controlNamed<QLabel>(w, "StaticText2"), 12},
            {controlNamed<QPushButton>(w, "BottoneControllo"), 12},
            {controlNamed<QTabWidget>(w, "TabPanel1")->tabBar(), 12},
            {controlNamed<DeactivablePopupMenu>(w, "MenuIdentificazione"), 12},
            {orvtest::pluginList(w), 11},
            {controlNamed<DeactivablePopupMenu>(w, "MenuFormatoResoconto"), 11},
            {controlNamed<QPushButton>(w, "BottoneStatoAggiornamento"), 9},
            {controlNamed<QPushButton>(w, "BottoneParametri"), 9},
            {controlNamed<QLabel>(w, "StaticText1"), 9},
            {controlNamed<QLabel>(w, "LabelStato"), 10},
            {controlNamed<DeactivableCheckBox>(w, "CheckPorta"), 10},
            {controlNamed<DeactivableEditField>(w, "FieldPorta"), 10},
            {controlNamed<RuleCheckBox>(w, "CheckAvvioAuto"), 10},
        };
        // Pixel sizes are compared, not point sizes, so the check does not depend on the screen's
        // dpi.
        for (const auto& [widget, pixels] : sizes)
            QVERIFY2(widget->font().pixelSize() == pixels, qPrintable(widget->objectName()));
    }

    void optionsViewFollowsTheTriangle()
    {
        WindowFixture f;
        WindowCtrl* w = f.open();
        const int bar = menuBarHeight(w);
        // Opening the view makes the content 414 high.
        controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
        QCOMPARE(w->contentHeight(), 414);
        QCOMPARE(w->size(), QSize(404, 414 + bar));
        // Equal minimum and maximum sizes mean the user cannot resize the window in either state.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->click(); // the user closes it
        QCOMPARE(w->contentHeight(), 120);
        QCOMPARE(w->height(), 120 + bar);
        // The menu action called twice leaves the view as it was, closed.
        w->MenuOpzioni_Action();
        w->MenuOpzioni_Action();
        QCOMPARE(w->contentHeight(), 120);
        controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->click();
        QCOMPARE(w->contentHeight(), 414);

        // A new window starts closed, whatever the last one showed.
        WindowCtrl* again = f.open();
        QCOMPARE(again->contentHeight(), 120);
        QVERIFY(!controlNamed<DisclosureTriangle>(again, "TriangoloOpzioni")->Value());
    }

    void optionRules_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        // At design the proxy is off, so the authentication box is disabled.
        QTest::newRow("fresh window") << QStringList{} << QStringList{"CheckProxyAuth.enabled=0"};
        // Unticking the port box puts the default 2000 back in its field and disables it.
        QTest::newRow("unchecking the port restores 2000")
            << QStringList{"click CheckPorta", "type FieldPorta 2100", "click CheckPorta"}
            << QStringList{"FieldPorta.text=2000", "FieldPorta.enabled=0"};
        // Ticking again does not bring back the 2100 typed earlier: the field starts from the
        // default.
        QTest::newRow("checking again starts from the default")
            << QStringList{"click CheckPorta", "type FieldPorta 2100", "click CheckPorta", "click CheckPorta"}
            << QStringList{"FieldPorta.text=2000", "FieldPorta.enabled=1"};
        QTest::newRow("address and connections restore theirs")
            << QStringList{"click CheckIndirizzo",       "type FieldIndirizzo 10.0.0.1", "click CheckMaxConnessioni",
                           "type FieldMaxConnessioni 9", "click CheckIndirizzo",         "click CheckMaxConnessioni"}
            << QStringList{"FieldIndirizzo.text=0.0.0.0", "FieldMaxConnessioni.text=5"};
        // The field is typed into while its box is unticked, which breaks the default rule, so
        // that step skips the check. Setting the box to the unticked value it already holds still
        // runs the rule and restores 2000.
        QTest::newRow("setting a box to its own value runs its rule")
            << QStringList{"~type FieldPorta 2100", "set CheckPorta 0"} << QStringList{"FieldPorta.text=2000"};
        // Picking a ready row fills the field with that row's text.
        QTest::newRow("identity preset fills the field")
            << QStringList{"click CheckIdentificazione", "pick MenuIdentificazione 2"}
            << QStringList{"FieldIdentificazione.text=Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"};
        // After a pick and an edit, unticking returns the menu to row 0 and the field to row 0's
        // text, and disables the menu.
        QTest::newRow("identity preset, edited, then unchecked gives row 0")
            << QStringList{"click CheckIdentificazione", "pick MenuIdentificazione 3",
                           "type FieldIdentificazione my agent", "click CheckIdentificazione"}
            << QStringList{"MenuIdentificazione.index=0", "FieldIdentificazione.text=(a random browser)",
                           "MenuIdentificazione.enabled=0"};
        QTest::newRow("text typed over row 0 is reset when unchecked")
            << QStringList{"click CheckIdentificazione", "type FieldIdentificazione my agent",
                           "click CheckIdentificazione"}
            << QStringList{"FieldIdentificazione.text=(a random browser)"};
        // The log format's menu keeps its picked row when its box is unticked, and is only
        // disabled.
        QTest::newRow("log format keeps its row when unchecked")
            << QStringList{"click CheckFormatoResoconto", "pick MenuFormatoResoconto 1", "click CheckFormatoResoconto"}
            << QStringList{"MenuFormatoResoconto.index=1", "MenuFormatoResoconto.enabled=0"};
        // Turning the proxy off disables authentication and its fields but leaves the box ticked.
        QTest::newRow("proxy off keeps authentication checked but locked")
            << QStringList{"click CheckProxy", "click CheckProxyAuth", "click CheckProxy"}
            << QStringList{"CheckProxyAuth.checked=1", "CheckProxyAuth.enabled=0", "FieldProxyPassword.enabled=0"};
        // Turning the proxy on again brings authentication back as it was left, ticked, so the
        // credentials are freed.
        QTest::newRow("proxy on again frees the credentials")
            << QStringList{"click CheckProxy", "click CheckProxyAuth", "click CheckProxy", "click CheckProxy"}
            << QStringList{"CheckProxyAuth.enabled=1", "FieldProxyUsername.enabled=1"};
        // The free line disables the other options without resetting them: the port stays ticked
        // at 2100 and the proxy ticked.
        QTest::newRow("free line locks the options and keeps every value")
            << QStringList{"click CheckPorta", "type FieldPorta 2100", "click CheckProxy", "click CheckCustomParam"}
            << QStringList{"CheckPorta.checked=1", "FieldPorta.text=2100", "CheckProxy.checked=1",
                           "FieldProxyAddress.enabled=0"};
        // Unticking the free line gives each option back its earlier state and enabling.
        QTest::newRow("free line off gives the options back")
            << QStringList{"click CheckPorta", "type FieldPorta 2100", "click CheckCustomParam",
                           "click CheckCustomParam"}
            << QStringList{"CheckPorta.checked=1", "CheckPorta.enabled=1", "FieldPorta.text=2100",
                           "FieldPorta.enabled=1"};
        // Leaving the free line must not free authentication while the proxy it depends on is
        // still off.
        QTest::newRow("free line off with proxy off and authentication on")
            << QStringList{"set CheckProxy 1", "click CheckProxyAuth", "set CheckProxy 0", "set CheckCustomParam 1",
                           "set CheckCustomParam 0"}
            << QStringList{"CheckProxyAuth.checked=1", "CheckProxyAuth.enabled=0", "FieldProxyUsername.enabled=0"};
        QTest::newRow("free line keeps its own text when unchecked")
            << QStringList{"click CheckCustomParam", "type FieldCustomParam -p 9", "click CheckCustomParam"}
            << QStringList{"FieldCustomParam.text=-p 9", "FieldCustomParam.enabled=0"};
        // Two marked steps leave a non-default address in an unticked box while the free line
        // holds. Leaving the free line is enough to restore the default.
        QTest::newRow("free line off repairs a tab that code left inconsistent")
            << QStringList{"~type FieldIndirizzo 1.2.3.4", "~set CheckCustomParam 1", "set CheckCustomParam 0"}
            << QStringList{"FieldIndirizzo.text=0.0.0.0"};
        // Ticking stop locks quit, which stays unticked.
        QTest::newRow("stop locks quit") << QStringList{"click CheckArrestoAuto"}
                                         << QStringList{"CheckChiudiAppDopoAvvio.enabled=0",
                                                        "CheckChiudiAppDopoAvvio.checked=0"};
        // Stop set by code over a ticked quit wins: quit is unticked and locked.
        QTest::newRow("stop set over quit wins")
            << QStringList{"click CheckChiudiAppDopoAvvio", "set CheckArrestoAuto 1"}
            << QStringList{"CheckArrestoAuto.checked=1", "CheckArrestoAuto.enabled=1",
                           "CheckChiudiAppDopoAvvio.checked=0", "CheckChiudiAppDopoAvvio.enabled=0"};
        // Unticking stop frees quit, which stays unticked and does not return to its earlier tick.
        QTest::newRow("unchecking stop frees quit, unchecked")
            << QStringList{"click CheckChiudiAppDopoAvvio", "set CheckArrestoAuto 1", "click CheckArrestoAuto"}
            << QStringList{"CheckChiudiAppDopoAvvio.enabled=1", "CheckChiudiAppDopoAvvio.checked=0"};
        // A click on the locked quit box changes nothing.
        QTest::newRow("a locked box ignores clicks")
            << QStringList{"click CheckArrestoAuto", "click CheckChiudiAppDopoAvvio"}
            << QStringList{"CheckChiudiAppDopoAvvio.checked=0", "CheckArrestoAuto.checked=1"};
    }
    void optionRules()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        WindowFixture f;
        WindowCtrl* w = f.open();
        // The rules must already hold right after open, before any step.
        const QString atOpen = invariantViolation(w);
        QVERIFY2(atOpen.isEmpty(), qPrintable(atOpen));
        for (const QString& step : steps) {
            // A failed QVERIFY returns only from the helper, so the test function stops here
            // itself.
            runStep(w, step);
            if (QTest::currentTestFailed())
                return;
        }
        for (const QString& e : expected) {
            checkExpectation(w, e);
            if (QTest::currentTestFailed())
                return;
        }
    }

    void deactivation_data()
    {
        // D deactivates all nineteen, R reactivates them, S takes the snapshot
        // the end state must equal; other steps as in optionRules.
        QTest::addColumn<QStringList>("steps");
        // One reactivation undoes any number of deactivations.
        QTest::newRow("two deactivations, one reactivation")
            << QStringList{"click CheckProxy", "click CheckPorta", "type FieldPorta 2100", "S", "D", "D", "R"};
        // Reactivating controls that were never deactivated changes nothing.
        QTest::newRow("reactivation while free changes nothing") << QStringList{"click CheckIdentificazione", "S", "R"};
        // A box ticked after a reactivation keeps its field enabled through a later reactivation.
        QTest::newRow("a box checked after reactivation keeps its field on a later one")
            << QStringList{"D", "R", "click CheckPorta", "S", "R"};
        // Deactivation and reactivation keep the locks the free line set.
        QTest::newRow("locks of the free line survive") << QStringList{"click CheckCustomParam", "S", "D", "R"};
        // Authentication locked by the proxy being off stays locked after reactivation.
        QTest::newRow("authentication locked by the proxy stays locked")
            << QStringList{"set CheckProxy 1", "click CheckProxyAuth", "set CheckProxy 0", "S", "D", "R"};
    }
    void deactivation()
    {
        QFETCH(QStringList, steps);
        WindowFixture f;
        WindowCtrl* w = f.open();
        QString saved;
        for (const QString& step : steps) {
            if (step == QLatin1String("S")) {
                saved = snapshot(w);
            } else if (step == QLatin1String("D")) {
                // After D every control must be off with its value unchanged: the current snapshot
                // with each on turned to off.
                const QString values = snapshot(w).replace(QLatin1String(":on:"), QLatin1String(":off:"));
                QStringList free;
                forEachDeactivable(w, [](auto& c) { c.DeActivate(); });
                // Any control still enabled, or not marked as deactivated, is named in the
                // failure.
                forEachDeactivable(w, [&free](auto& c) {
                    if (c.isEnabled() || !c.DeActivateCalled)
                        free << c.objectName();
                });
                QVERIFY2(free.isEmpty(), qPrintable(free.join(QLatin1Char(' '))));
                QCOMPARE(snapshot(w), values); // values untouched
            } else if (step == QLatin1String("R")) {
                QStringList stillMarked;
                // After R no control may still carry the deactivated mark.
                forEachDeactivable(w, [](auto& c) { c.ReActivate(); });
                forEachDeactivable(w, [&stillMarked](auto& c) {
                    if (c.DeActivateCalled)
                        stillMarked << c.objectName();
                });
                QVERIFY2(stillMarked.isEmpty(), qPrintable(stillMarked.join(QLatin1Char(' '))));
            } else {
                // Deactivation leaves the tab against the enabling rules, so every other step
                // skips the check.
                runStep(w, QLatin1Char('~') + step);
            }
            if (QTest::currentTestFailed())
                return;
        }
        // The end state must equal the snapshot taken at S, enabling included.
        QCOMPARE(snapshot(w), saved);
    }

    // With the options view closed nothing of it takes the focus but the
    // triangle that opens it; open, Tab follows the lines of the page shown,
    // then the plug-in details drawer when one is open.
    void focusChain_data()
    {
        // 0 is the application options, 1 the daemon options and 2 the plug-ins.
        QTest::addColumn<int>("page"); // -1: the options view closed
        QTest::addColumn<Ticked>("ticked");
        QTest::addColumn<bool>("details"); // a plug-in selected, its details drawer open
        QTest::newRow("view closed") << -1 << Ticked::None << false;
        QTest::newRow("view closed, options ticked") << -1 << Ticked::EveryValue << false;
        QTest::newRow("application options") << 0 << Ticked::None << false;
        QTest::newRow("daemon options at design") << 1 << Ticked::None << false;
        QTest::newRow("daemon options, every value in use") << 1 << Ticked::EveryValue << false;
        QTest::newRow("free parameter line") << 1 << Ticked::Replacing << false;
        QTest::newRow("plug-ins") << 2 << Ticked::None << false;
        QTest::newRow("plug-in details") << 2 << Ticked::None << true;
    }
    void focusChain()
    {
        QFETCH(int, page);
        QFETCH(Ticked, ticked);
        QFETCH(bool, details);
        WindowFixture f;
        // The plug-in file has to exist before the window opens, so the list can find it.
        if (details)
            writePlugin(f, "aurora.lua", "Aurora");
        // Shown before its first status tick, as the program opens it: the
        // tick enables the button, and the focus starts there.
        WindowCtrl* w = f.open();
        QVERIFY(activate(w));
        // One status tick, then the timer stops. The tick enables the start/stop button, which
        // takes the focus.
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        controlNamed<ModeTimer>(w, "TimerControllo")->setMode(ModeTimer::Mode::Off);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(controlNamed<QPushButton>(w, "BottoneControllo")));
        // The boxes are ticked before the view opens, so the enabling is settled when the chain is
        // walked.
        tick(w, ticked);
        if (page >= 0) {
            controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
            controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(page);
        }
        if (details) {
            auto* list = orvtest::pluginList(w);
            // Waits up to 30 seconds for the list to show the one plug-in.
            QVERIFY(QTest::qWaitFor([list] { return orvtest::rowCount(list) == 1; }, 30000));
            orvtest::selectRow(list, 0);
            // Selecting the row opens the details drawer.
            QVERIFY(WindowPlugInInfo::existing());
        }
        QCOMPARE(tabChain(w), page >= 0 ? expectedTabChain(w, details) : QStringList{"TriangoloOpzioni"});
        // Closing the view takes the focus back to the start/stop button.
        if (page >= 0) {
            // One control per page, picked by the page number, to hold the focus when the view
            // closes.
            QWidget* onPage[] = {controlNamed<RuleCheckBox>(w, "CheckAvvioAuto"),
                                 controlNamed<DeactivableCheckBox>(w, "CheckCustomParam"), orvtest::pluginList(w)};
            onPage[page]->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), onPage[page]);
            // Closing the view while a page control has the focus moves the focus to the
            // start/stop button, and the triangle is again the only stop.
            controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(false);
            QCOMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(controlNamed<QPushButton>(w, "BottoneControllo")));
            QCOMPARE(tabChain(w), QStringList{"TriangoloOpzioni"});
        }
    }

    // Reached by Tab, the triangle and the drawer's reveal button act on
    // Space, Return and Enter, as a button with the focus does; Return there
    // leaves the start/stop button alone.
    void tabStopsActOnTheirKeys_data()
    {
        QTest::addColumn<TabStop>("stop");
        QTest::addColumn<int>("key");
        QTest::newRow("triangle, Space") << TabStop::Triangle << int(Qt::Key_Space);
        QTest::newRow("triangle, Return") << TabStop::Triangle << int(Qt::Key_Return);
        QTest::newRow("triangle, Enter") << TabStop::Triangle << int(Qt::Key_Enter);
        QTest::newRow("reveal button, Space") << TabStop::RevealButton << int(Qt::Key_Space);
        QTest::newRow("reveal button, Return") << TabStop::RevealButton << int(Qt::Key_Return);
    }
    void tabStopsActOnTheirKeys()
    {
        QFETCH(TabStop, stop);
        QFETCH(int, key);
        WindowFixture f;
        // The plug-in is written for every row, though only the reveal rows use it.
        writePlugin(f, "aurora.lua", "Aurora");
        WindowCtrl* w = f.openQuiet();
        QVERIFY(activate(w));
        auto* triangle = controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni");
        auto* startStop = controlNamed<QPushButton>(w, "BottoneControllo");
        if (stop == TabStop::RevealButton) {
            triangle->setValue(true);
            controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(2);
            auto* list = orvtest::pluginList(w);
            QVERIFY(QTest::qWaitFor([list] { return orvtest::rowCount(list) == 1; }, 30000));
            orvtest::selectRow(list, 0);
            QVERIFY(WindowPlugInInfo::existing());
        }
        const QString name = stop == TabStop::Triangle ? "TriangoloOpzioni" : "BottoneMostra";
        startStop->setFocus(Qt::TabFocusReason);
        // Presses Tab up to 16 times from the start/stop button until the named control has the
        // focus.
        for (int i = 0; i < 16 && QApplication::focusWidget()->objectName() != name; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), name);

        // The row's key goes to the control that has the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        if (stop == TabStop::Triangle) {
            QVERIFY(triangle->Value());
            QCOMPARE(w->contentHeight(), 414);
            // Again: the view closes, and the triangle keeps the focus.
            QTest::keyClick(triangle, Qt::Key(key));
            QVERIFY(!triangle->Value());
            QCOMPARE(w->contentHeight(), 120);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(triangle));
        } else {
            // The reveal button asked to reveal exactly one path: the plug-in file's.
            QCOMPARE(f.revealer->revealed.size(), 1);
            QVERIFY(f.revealer->revealed.first().endsWith(QStringLiteral("/src/lua/aurora.lua")));
        }
        // The key must not reach the default start/stop button: it is not held down and has
        // started nothing.
        QVERIFY(!startStop->isDown());
        QVERIFY(f.launcher->starts.isEmpty());
    }

    // A control that the running daemon locks gives the focus back to the
    // start/stop button, not to whatever follows it.
    void lockedOptionGivesTheFocusBack()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        QVERIFY(activate(w));
        controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
        controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(1);
        // The port box is ticked so its field is enabled and can take the focus.
        controlNamed<DeactivableCheckBox>(w, "CheckPorta")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldPorta")->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(),
                 static_cast<QWidget*>(controlNamed<DeactivableEditField>(w, "FieldPorta")));
        // With a daemon found on the next tick, the options get locked. The field loses its
        // enabling, and the focus goes to the start/stop button.
        f.processes->addDaemon();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QVERIFY(!controlNamed<DeactivableEditField>(w, "FieldPorta")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(controlNamed<QPushButton>(w, "BottoneControllo")));
    }

    // Texts put into the fields by the program show from their first character.
    void outsideTextsShowFromTheirStart_data()
    {
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("pickedRow"); // a row of the identity menu, -1 none
        // Appended to each preferences text after the field's own entry.
        const QByteArray tail = "\n<LogFormat=-v>\n";
        QTest::newRow("restored identity")
            << QByteArray("<UserAgent=Mozilla/5.0 (Macintosh; U; PPC Mac OS X Mach-O; en-US; rv:1.4) Gecko/20030624 "
                          "Netscape/7.1>")
                   + tail
            << "FieldIdentificazione" << -1;
        // No preferences. Row 4 of the identity menu is picked once its box is ticked.
        QTest::newRow("identity picked from the menu") << QByteArray() << "FieldIdentificazione" << 4;
        QTest::newRow("restored free line")
            << QByteArray("<UseCustomParam=1>\n<CustomParam=-b 192.168.100.200 -p 2110 -t 25 -v -P "
                          "proxy.example.org:8080 -A someone:secret>")
                   + tail
            << "FieldCustomParam" << -1;
        QTest::newRow("restored proxy address")
            << QByteArray("<UseProxy=1>\n<ProxyAddress=a-rather-long-proxy-name.internal.example.org>") + tail
            << "FieldProxyAddress" << -1;
    }
    void outsideTextsShowFromTheirStart()
    {
        QFETCH(QByteArray, preferences);
        QFETCH(QString, field);
        QFETCH(int, pickedRow);
        WindowFixture f;
        if (!preferences.isEmpty())
            f.writePreferences(preferences);
        WindowCtrl* w = f.openQuiet();
        controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
        controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(1);
        if (pickedRow >= 0) {
            controlNamed<DeactivableCheckBox>(w, "CheckIdentificazione")->setValue(true);
            controlNamed<DeactivablePopupMenu>(w, "MenuIdentificazione")->setListIndex(pickedRow);
        }
        auto* edit = w->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        // The text is wider than the field, so where it is scrolled can be seen.
        QVERIFY(edit->fontMetrics().horizontalAdvance(edit->text()) > edit->width());
        // Cursor at 0 means the field shows the text's first characters.
        QCOMPARE(edit->cursorPosition(), 0);
    }

    // The main window and its drawers stay inside the screen's free area: the
    // mail-client panel under the 404-wide column, the details panel at its right.
    void drawersAndScreenEdges_data()
    {
        QTest::addColumn<Corner>("corner");
        QTest::addColumn<bool>("viewOpen");
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<bool>("right");
        QTest::newRow("client panel alone, top left") << Corner::TopLeft << false << true << false;
        QTest::newRow("client panel alone, bottom left") << Corner::BottomLeft << false << true << false;
        QTest::newRow("details alone, top right") << Corner::TopRight << true << false << true;
        QTest::newRow("both, top left") << Corner::TopLeft << true << true << true;
        QTest::newRow("both, bottom right") << Corner::BottomRight << true << true << true;
        QTest::newRow("both, middle") << Corner::Middle << true << true << true;
        QTest::newRow("view opened at the bottom") << Corner::BottomLeft << true << false << false;
    }
    void drawersAndScreenEdges()
    {
        QFETCH(Corner, corner);
        QFETCH(bool, viewOpen);
        QFETCH(bool, bottom);
        QFETCH(bool, right);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        // The screen's free area, without the system's bars.
        const QRect free = w->screen()->availableGeometry();
        const int bar = menuBarHeight(w);
        // The frame size includes the window decorations, so placement uses the outer size.
        const QSize frame = w->frameGeometry().size();
        const bool atRight = corner == Corner::TopRight || corner == Corner::BottomRight;
        const bool atBottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
        QPoint at;
        // Middle is 20 pixels in from the free area's top left, with room to grow right and down.
        if (corner == Corner::Middle)
            at = free.topLeft() + QPoint(20, 20);
        else
            at = QPoint(atRight ? free.right() + 1 - frame.width() : free.left(),
                        atBottom ? free.bottom() + 1 - frame.height() : free.top());
        w->move(at);
        if (viewOpen)
            controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
        WindowClientSetting* client = nullptr;
        WindowPlugInInfo* details = nullptr;
        if (bottom) {
            client = WindowClientSetting::instance();
            client->ShowWithin(w, DrawerEdge::Bottom);
        }
        if (right) {
            details = WindowPlugInInfo::instance();
            details->ShowWithin(w, DrawerEdge::Right);
        }
        const int content = viewOpen ? 414 : 120;
        // The whole frame, drawers included, must stay inside the free area.
        QVERIFY2(free.contains(w->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(w->frameGeometry().x())
                                                                   .arg(w->frameGeometry().y())
                                                                   .arg(w->frameGeometry().width())
                                                                   .arg(w->frameGeometry().height())));
        // The details drawer adds its width to the right of the 404 column.
        QCOMPARE(w->width(), 404 + (right ? details->width() : 0));
        // The client panel adds its height below the content.
        QCOMPARE(w->height(), bar + content + (bottom ? client->height() : 0));
        if (client) {
            // The client panel is the width of the 404 column and starts right below the content.
            QCOMPARE(client->geometry(), QRect(0, content, 404, client->height()));
            QWidget* body = client->findChild<QWidget*>(QStringLiteral("WindowClientSettingBody"));
            // The 385-wide body is centred in the 404 column: (404 - 385) / 2 gives 9.
            QCOMPARE(body->mapTo(w, QPoint(0, 0)).x(), (404 - 385) / 2);
        }
        // The details drawer starts at the column's right edge, level with the top of the content.
        if (details)
            QCOMPARE(details->mapTo(w, QPoint(0, 0)), QPoint(404, bar));
        // A window with room where it stands is not moved; one without is
        // moved only as far as it must.
        if (corner == Corner::Middle || corner == Corner::TopLeft)
            QCOMPARE(w->pos(), at);
        // A window at the bottom is moved up only until its frame's bottom meets the free area's.
        if (atBottom)
            QCOMPARE(w->frameGeometry().bottom(), free.bottom());
        if (atRight && right)
            QCOMPARE(w->frameGeometry().right(), free.right());
        // Both drawers are closed and their deletions run, so the next row starts without any.
        if (details)
            details->Close();
        if (client)
            client->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void parametersListShowsTheDaemonsHelp_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("shown");
        // The daemon's help lines are separated by carriage returns. Each occurrence of the
        // folder's path to the daemon becomes "./" plus the daemon's name.
        QTest::newRow("plain") << "/data/Orvanta"
                               << "usage: /data/Orvanta/korveld [-p port]\r/data/Orvanta/korveld -V\r"
                               << "usage: ./korveld [-p port]\r./korveld -V\r";
        // A blank in the folder does not stop the replacement.
        QTest::newRow("folder with a blank") << "/home/a b/Orvanta"
                                             << "usage: /home/a b/Orvanta/korveld -h"
                                             << "usage: ./korveld -h";
        // Only the exact folder followed by the daemon's name is replaced. A path through another
        // folder is left as it is.
        QTest::newRow("other text left alone") << "/d"
                                               << "korveld 1.0\rsee /d/other/korveld"
                                               << "korveld 1.0\rsee /d/other/korveld";
        // No output gives a message box with empty text.
        QTest::newRow("nothing printed: an empty box") << "/d"
                                                       << ""
                                                       << "";
    }
    void parametersListShowsTheDaemonsHelp()
    {
        QFETCH(QString, folder);
        QFETCH(QString, output);
        QFETCH(QString, shown);
        WindowFixture f;
        WindowCtrl* w = f.open();
        // The working folder is set after open, so the click uses the folder of the row.
        f.app.WorkingMacDir = folder;
        // Only the help call gets an answer with the row's output.
        f.shell->setHandler([&](const ShellCommand& c) -> std::optional<ShellResult> {
            if (c.arguments != QStringList{QStringLiteral("-h")})
                return std::nullopt;
            ShellResult r;
            r.exitCode = 0;
            r.output = output;
            return r;
        });
        // Commands and messages recorded during open are cleared, so exactly the click's appear.
        f.shell->commands.clear();
        f.dialogs->messages.clear();
        controlNamed<QPushButton>(w, "BottoneParametri")->click();
        QCOMPARE(f.shell->commands.size(), 1);
        const ShellCommand& c = f.shell->commands.first();
        QCOMPARE(c.program, folder + QStringLiteral("/korveld"));
        QCOMPARE(c.arguments, QStringList{QStringLiteral("-h")});
        QCOMPARE(c.workingDirectory, folder);
        // The help call runs with a time limit.
        QVERIFY(c.timeoutMs > 0);
        QCOMPARE(f.dialogs->messages, QStringList{shown});
        // The usage text's columns line up: a fixed-pitch font, one OK button.
        QCOMPARE(f.dialogs->asked.size(), 1);
        QVERIFY(f.dialogs->asked.first().fixedPitch);
        QCOMPARE(f.dialogs->asked.first().buttons, QStringList{QStringLiteral("OK")});
    }

    void statusBarSwitch()
    {
        WindowFixture f;
        WindowCtrl* w = f.open();
        // The window is hidden first, to check that switching the status-bar item on shows it
        // again.
        w->hide();
        controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu")->setValue(true);
        QVERIFY(f.tray->shown);
        // The status-bar item gets a 22 by 22 picture.
        QCOMPARE(f.tray->image.size(), QSize(22, 22));
        QVERIFY(w->isVisible());
        w->hide();
        // Switching off hides the item, closes it once, and shows the window again.
        controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu")->click();
        QVERIFY(!f.tray->shown);
        QCOMPARE(f.tray->closes, 1);
        QVERIFY(w->isVisible());
        // Without a status-bar object switching off only shows the window.
        f.app.StatusItem = nullptr;
        controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu")->setValue(false);
        QVERIFY(w->isVisible());
    }

    void hidingMinimisesWithoutATrayIcon_data()
    {
        QTest::addColumn<bool>("hasItem");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("hidden");
        // Only with an item that is available and shown is the window hidden. In every other case
        // it is minimised and stays visible.
        QTest::newRow("tray icon shown: hidden") << true << true << true << true;
        QTest::newRow("tray icon switched off: minimised") << true << true << false << false;
        QTest::newRow("no tray on this desktop: minimised") << true << false << true << false;
        QTest::newRow("no status-bar object: minimised") << false << false << false << false;
    }
    void hidingMinimisesWithoutATrayIcon()
    {
        QFETCH(bool, hasItem);
        QFETCH(bool, available);
        QFETCH(bool, shown);
        QFETCH(bool, hidden);
        WindowFixture f;
        WindowCtrl* w = f.open();
        f.tray->available = available;
        f.tray->shown = shown;
        if (!hasItem)
            f.app.StatusItem = nullptr;
        // In both cases the window no longer counts as shown to the user, and showWindow brings it
        // back.
        w->hideWindow();
        QCOMPARE(w->isVisible(), !hidden);
        QCOMPARE(w->isMinimized(), !hidden);
        QVERIFY(!w->isShownToUser());
        w->showWindow();
        QVERIFY(w->isShownToUser());
    }

    void updateNotificationSwitch()
    {
        WindowFixture f;
        WindowCtrl* w = f.open();
        KR_Updater* engine = &App().services().updater;
        // The switch sets fast check mode and clears the updates-available flag.
        engine->setFastCheckMode(false);
        internals(engine).SomeUpdatesAvailables = true;
        controlNamed<RuleCheckBox>(w, "CheckDisabilitaSegnalazioneAggiornamenti")->setValue(true);
        QVERIFY(engine->FastCheckMode());
        QVERIFY(!engine->SomeUpdatesAvailables());

        // Off: the button and the busy symbol are hidden before the reset reports.
        controlNamed<QPushButton>(w, "BottoneStatoAggiornamento")->show();
        controlNamed<BusySymbol>(w, "SimboloVerificaAggiornamentoInCorso")->show();
        internals(engine).SomeUpdatesAvailables = true;
        QStringList seenAtStop;
        // Records the button's and busy symbol's visibility as digits, and the stage name, when
        // the engine reports it has stopped.
        connect(engine, &KR_Updater::UpdateProcessStopped, this, [&] {
            seenAtStop << QStringLiteral("%1%2%3")
                              .arg(controlNamed<QPushButton>(w, "BottoneStatoAggiornamento")->isVisibleTo(w))
                              .arg(controlNamed<BusySymbol>(w, "SimboloVerificaAggiornamentoInCorso")->isVisibleTo(w))
                              .arg(KR_Updater::stageName(engine->UpdateStage()));
        });
        controlNamed<RuleCheckBox>(w, "CheckDisabilitaSegnalazioneAggiornamenti")->click();
        // Both were hidden before the stop was reported, while the stage still read as running.
        QCOMPARE(seenAtStop, QStringList{QStringLiteral("00application_check_running")});
        // After the stop the engine is idle, the flag is cleared and its clock is off.
        QCOMPARE(engine->UpdateStage(), KR_Updater::Stage::Idle);
        QVERIFY(!engine->SomeUpdatesAvailables());
        QCOMPARE(engine->stageClock().mode(), ModeTimer::Mode::Off);
        QVERIFY(engine->FastCheckMode()); // never set back
    }

    void returnPressesTheDefaultButton()
    {
        WindowFixture f;
        WindowCtrl* w = f.open();
        QSignalSpy clicks(controlNamed<QPushButton>(w, "BottoneControllo"), &QPushButton::clicked);
        // Return in a field while the default button is disabled clicks nothing.
        QTest::keyClick(controlNamed<DeactivableEditField>(w, "FieldPorta"), Qt::Key_Return);
        // Waits briefly, so a click queued by the key would have arrived.
        QTest::qWait(50);
        QCOMPARE(clicks.size(), 0); // disabled until the first status tick
        controlNamed<QPushButton>(w, "BottoneControllo")->setEnabled(true);
        QTest::keyClick(controlNamed<DeactivableEditField>(w, "FieldPorta"), Qt::Key_Return);
        // Once enabled, the default button gets Return from the field. QTRY waits for the click.
        QTRY_COMPARE(clicks.size(), 1);
    }

    void closing_data()
    {
        QTest::addColumn<bool>("reopen");
        QTest::newRow("closed by the user: writes and restores the dock") << false;
        QTest::newRow("closed for the reopen: does nothing") << true;
    }
    void closing()
    {
        QFETCH(bool, reopen);
        WindowFixture f;
        WindowCtrl* w = f.open();
        // Watches the window, to see whether it is deleted once deferred deletions run.
        QPointer<WindowCtrl> guard(w);
        // Counts the update engine's signals during the close.
        orvtest::UpdaterEvents events(&App().services().updater);
        // The reopen flag holds only around the close. It is cleared right after so later code
        // does not see it.
        f.app.setReopenWindow(reopen);
        w->close();
        f.app.setReopenWindow(false);
        // After close, no window is registered, in either case.
        QCOMPARE(WindowCtrl::existing(), nullptr);
        // The preferences file is written, the dock restored and the update process stopped only
        // on a user's close, not for a reopen.
        QCOMPARE(QFileInfo::exists(f.preferencesPath()), !reopen);
        QCOMPARE(f.dock->restores, reopen ? 0 : 1);
        QCOMPARE(events.count("UpdateProcessStopped"), reopen ? 0 : 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The closed window is deleted after the deferred deletions run.
        QVERIFY(guard.isNull());
    }

    void busySymbolTurnsOnlyWhileShown()
    {
        // The symbol turns only while shown, and stops when hidden.
        BusySymbol symbol(QStringLiteral("SimboloAttesa"));
        QCOMPARE(symbol.objectName(), QStringLiteral("SimboloAttesa"));
        QVERIFY(!symbol.isTurning());
        symbol.show();
        QVERIFY(symbol.isTurning());
        symbol.hide();
        QVERIFY(!symbol.isTurning());
    }
};

ORVANTA_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
