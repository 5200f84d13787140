// What assistive tools hear: every window walked through its accessibility
// tree in each state the fixtures reach, no control known by its control
// name, no field or button without a name; the option fields named by the
// control in front of them, the picture buttons by what they do, the status
// picture by the status it shows and the donation countdown by what it counts.
#include "app/App.h"
#include "core/DaemonSupervisor.h"
#include "gui/BusySymbol.h"
#include "gui/RuleControls.h"
#include "gui/WindowAboutBox.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowDonate.h"
#include "gui/WindowLog.h"
#include "gui/WindowPlugInInfo.h"
#include "gui/WindowUpdate.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/Fakes.h"
#include "support/TestMain.h"
#include "support/Watchdog.h"
#include "support/WindowFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStyleOption>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <optional>

#include <memory>

using namespace orv;
using orvtest::FakeAsyncShell;
using orvtest::WindowFixture;

namespace {

// Every object name below a window, its own included: the names of the code.
QSet<QString> objectNames(const QObject* window)
{
    QSet<QString> names{window->objectName()};
    for (const QObject* child : window->findChildren<QObject*>()) {
        if (!child->objectName().isEmpty())
            names.insert(child->objectName());
    }
    names.remove(QString());
    return names;
}

// A control's name as the code makes them: its kind, then words run together.
bool looksLikeControlName(const QString& name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(Field|EditField|Check|Menu|PopupMenu|Label|StaticText|Bottone|Button|BevelButton|Timer|"
                       "Simbolo|ListBox|Canvas|Separator|Immagine|Triangolo|Progress\\w*Bar|GroupBox|TabPanel)"
                       "([A-Z]\\w*)?\\d*$"));
    return pattern.match(name).hasMatch();
}

// The words the code keeps for the pictures of the update list: its status
// keywords and the heading of their hidden column.
bool isInternalWord(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^icona[_a-z]*$"));
    return pattern.match(name).hasMatch();
}

bool isButton(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid: return true;
    default: return false;
    }
}

struct Walk {
    QSet<QString> codeNames;
    QStringList faults;
    int visited = 0;
};

QString describe(QAccessibleInterface* node)
{
    const QObject* object = node->object();
    return QStringLiteral("role %1 \"%2\" (%3)")
        .arg(int(node->role()))
        .arg(node->text(QAccessible::Name),
             object ? QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + object->objectName()
                    : QStringLiteral("an item"));
}

// The faults of one node and of everything below it. The walk is bounded:
// a tree that never ends stops it, it does not hang.
void walk(QAccessibleInterface* node, Walk& w, int depth = 0)
{
    if (!node || !node->isValid() || depth > 40 || ++w.visited > 20000)
        return;
    const QString name = node->text(QAccessible::Name);
    if (!name.isEmpty() && (w.codeNames.contains(name) || looksLikeControlName(name)))
        w.faults << QStringLiteral("a control name is heard: ") + describe(node);
    if (isInternalWord(name))
        w.faults << QStringLiteral("an internal word is heard: ") + describe(node);
    // A column's heading is heard by words, shown or not: never by a symbol
    // or by nothing.
    if (node->role() == QAccessible::ColumnHeader && !name.contains(QRegularExpression(QStringLiteral("\\p{L}"))))
        w.faults << QStringLiteral("a heading without words: ") + describe(node);
    // What is not shown is not heard either; a name the code gave it still counts above.
    if (!node->state().invisible) {
        if (node->role() == QAccessible::EditableText && name.isEmpty())
            w.faults << QStringLiteral("a field without a name: ") + describe(node);
        if (isButton(node->role()) && name.isEmpty())
            w.faults << QStringLiteral("a button without a name: ") + describe(node);
        // Decoration (a line between groups) is not heard as a nameless frame.
        if (node->role() == QAccessible::Border && name.isEmpty())
            w.faults << QStringLiteral("decoration heard as an empty frame: ") + describe(node);
    }
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), w, depth + 1);
}

QStringList accessibilityFaults(QWidget* window)
{
    Walk w;
    w.codeNames = objectNames(window);
    // A window is heard as a window, by the title it shows.
    if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(window)) {
        if (node->role() != QAccessible::Window && node->role() != QAccessible::Dialog)
            w.faults << QStringLiteral("a window not heard as a window: ") + describe(node);
        if (window->windowTitle().isEmpty() || node->text(QAccessible::Name) != window->windowTitle())
            w.faults << QStringLiteral("a window not heard by its title \"%1\": ").arg(window->windowTitle())
                            + describe(node);
    }
    walk(QAccessible::queryAccessibleInterface(window), w);
    if (w.visited < 2)
        w.faults << QStringLiteral("the window's tree is empty");
    return w.faults;
}

QString heardName(QObject* control)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
    return node ? node->text(QAccessible::Name) : QString();
}

// The window and its state a row walks.
enum class Scene {
    MainWindowClosed,
    MainWindowOrvantaTab,
    MainWindowServiceTab,
    MainWindowPlugInsTab,
    MainWindowRunning,
    PlugInDetails,
    MailClientPanel,
    UpdateChecking,
    UpdateFailed,
    UpdateOffer,
    UpdateUpToDate,
    UpdateDownloading,
    LogViewer,
    AboutBox,
    DonationCountdown,
    DonationFromMenu,
    ParametersList,
};

const QByteArray kAppSame = "2.5->http://example.test/download\n";
const QByteArray kEngineSame = "0.2.9\n";

QByteArray moduleMetadata(const char* available, bool should)
{
    return QByteArray("module_name: alpha\nlocal_version: 1.0.0\nlocal_path_old: modules/include/alpha.lua\nversion: ")
           + available + "\nrequire_version: 0.2.0\ncan_update: true\nshould_update: " + (should ? "true" : "false")
           + "\nwhy_cannot_update: \n";
}

// The update window beside a main window whose own checks rest, its
// commands answered by the test.
struct UpdateRunFixture {
    explicit UpdateRunFixture(WindowFixture& f)
    {
        WindowCtrl* main = f.open();
        App().services().updater.ResetUpdateProcess();
        controlNamed<ModeTimer>(main, "TimerControllo")->setMode(ModeTimer::Mode::Off);
        w = WindowUpdate::instance();
        w->show();
    }
    ~UpdateRunFixture()
    {
        if (w)
            w->done(QDialog::Rejected);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    KR_Updater* engine() const { return controlNamed<KR_Updater>(w, "UpdaterEngine"); }
    void complete(int exitCode, const QByteArray& output)
    {
        static_cast<FakeAsyncShell*>(engine()->UpdaterShell())
            ->complete(exitCode, normaliseLineEndsToCR(QString::fromUtf8(output)));
    }
    // The module steps continue from the event loop; a watchdog of tens of
    // seconds, which only steps that never end reach.
    bool settle()
    {
        const QDeadlineTimer watchdog(30000);
        while (engine()->UpdateStage() != KR_Updater::Stage::Idle && !watchdog.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return engine()->UpdateStage() == KR_Updater::Stage::Idle;
    }
    bool toModules(const QByteArray& metadata)
    {
        complete(0, kAppSame);
        complete(0, kEngineSame);
        complete(0, metadata);
        return settle();
    }
    QPointer<WindowUpdate> w;
};

// The main window shown with its options view open at `tab`.
WindowCtrl* openOptionsView(WindowFixture& f, int tab)
{
    WindowCtrl* w = f.openQuiet();
    w->show();
    controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
    controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(tab);
    return w;
}

// Where a control of the tests below lives, shown.
enum class Place { MainWindow, MailClientPanel, LogViewer, AboutBox, DonationCountdown, DonationFromMenu };

struct PlaceShown {
    PlaceShown(WindowFixture& f, Place place)
    {
        switch (place) {
        case Place::MainWindow: window = openOptionsView(f, 1); break;
        case Place::MailClientPanel:
            window = openOptionsView(f, 1);
            controls = WindowClientSetting::instance();
            WindowClientSetting::instance()->ShowWithin(window, DrawerEdge::Bottom);
            break;
        case Place::LogViewer: {
            f.open();
            WindowLog* log = WindowLog::instance();
            controlNamed<ModeTimer>(log, "TimerResoconto")->setMode(ModeTimer::Mode::Off);
            log->show();
            window = log;
            break;
        }
        case Place::AboutBox:
            f.open();
            owned = std::make_unique<WindowAboutBox>();
            break;
        case Place::DonationCountdown:
        case Place::DonationFromMenu:
            owned = std::make_unique<WindowDonate>(place == Place::DonationCountdown ? WindowDonate::Countdown::On
                                                                                     : WindowDonate::Countdown::Off);
            break;
        }
        if (owned) {
            window = owned.get();
            window->show();
        }
        if (!controls)
            controls = window;
    }
    ~PlaceShown()
    {
        if (auto* log = qobject_cast<WindowLog*>(window))
            log->close();
        if (WindowClientSetting::existing())
            WindowClientSetting::instance()->Close();
        owned.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QPointer<QWidget> window;
    // Where its controls are: the window, or the drawer shown in it.
    QPointer<QWidget> controls;
    std::unique_ptr<QWidget> owned;
};

// The line keys a field takes for itself on the X11 desktops, which the
// offscreen platform does not bind: Ctrl+U empties the line, Ctrl+E goes to
// its end, Ctrl+D deletes forward and Ctrl+K to the end. The field claims
// them before the window's shortcuts are matched and acts on the key press,
// as it does there.
class DesktopLineKeys : public QObject {
public:
    explicit DesktopLineKeys(QLineEdit* field) : QObject(field), m_field(field) { field->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const int code = key->key();
        if (key->modifiers() != Qt::ControlModifier
            || (code != Qt::Key_U && code != Qt::Key_E && code != Qt::Key_D && code != Qt::Key_K))
            return false;
        key->accept();
        if (event->type() == QEvent::KeyPress) {
            if (code == Qt::Key_U) {
                m_field->clear();
            } else if (code == Qt::Key_E) {
                m_field->end(false);
            } else {
                if (code == Qt::Key_K)
                    m_field->end(true);
                m_field->del();
            }
        }
        return true;
    }

private:
    QLineEdit* m_field;
};

// What a key typed in a focused option field is seen to do.
enum class KeyEffect { UpdateWindow, WindowHidden, DonationWindow, FieldEdited };

// How a menu's item is chosen through the accessibility layer: its Press
// action with its menu opened by the title's ShowMenu action, the same with
// the menu closed, or a click on it in the opened menu.
enum class Choice { PressInOpenMenu, PressInClosedMenu, Click };

QAccessibleInterface* childNamed(QObject* parent, const QString& name)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(parent);
    for (int i = 0; node && i < node->childCount(); ++i) {
        if (node->child(i)->text(QAccessible::Name) == name)
            return node->child(i);
    }
    return nullptr;
}

// Chooses a menu's item in a window's bar the way the choice says.
void chooseThroughAccessibility(QWidget* window, const QString& title, const char* menuName, const QString& item,
                                Choice choice)
{
    auto* bar = window->findChild<QMenuBar*>(QStringLiteral("MenuBar1"));
    QVERIFY(bar);
    auto* menu = bar->findChild<QMenu*>(QLatin1String(menuName));
    QVERIFY(menu);
    if (choice != Choice::PressInClosedMenu) {
        QAccessibleInterface* titleNode = childNamed(bar, title);
        QVERIFY(titleNode && titleNode->actionInterface());
        titleNode->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(menu->isVisible());
    }
    QAccessibleInterface* itemNode = childNamed(menu, item);
    QVERIFY(itemNode && itemNode->actionInterface());
    if (choice == Choice::Click) {
        QAction* action = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text().remove(QLatin1Char('&')) == item)
                action = a;
        }
        QVERIFY(action);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    } else {
        itemNode->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    QTRY_VERIFY(!menu->isVisible());
}

// What a screen reader reads of the focus: the focused control or, in a
// list or table, its current cell.
QAccessibleInterface* heardFocus()
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    for (int depth = 0; node && depth < 8; ++depth) {
        QAccessibleInterface* inner = node->focusChild();
        if (!inner || inner == node)
            break;
        node = inner;
    }
    return node;
}

// The list a row of listCellsAreHeardWhenCurrent moves through.
enum class HeardList { Updates, PlugIns };
// The box of the cell heard: none, or its state.
enum class Box { None, Unticked, Ticked };

QByteArray moduleBlock(const char* name, const char* local, const char* available, bool can)
{
    return QByteArray("module_name: ") + name + "\nlocal_version: " + local + "\nlocal_path_old: modules/include/"
           + name + ".lua\nversion: " + available + "\nrequire_version: 0.2.0\ncan_update: " + (can ? "true" : "false")
           + "\nshould_update: true\nwhy_cannot_update: " + (can ? "" : "needs Korvel 0.3.0") + "\n";
}

void writePlugin(const WindowFixture& f, const QString& file, const QByteArray& name, const QByteArray& version,
                 const QByteArray& required)
{
    const QString folder = f.support.path() + QStringLiteral("/src/lua");
    QVERIFY(QDir().mkpath(folder));
    QFile out(folder + QLatin1Char('/') + file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("PLUGIN_NAME = \"" + name + "\"\nPLUGIN_VERSION = \"" + version + "\"\nPLUGIN_REQUIRE_VERSION = \""
              + required + "\"\n");
}

bool activate(QWidget* w)
{
    w->show();
    w->raise();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

} // namespace

Q_DECLARE_METATYPE(Scene)
Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(KeyEffect)
Q_DECLARE_METATYPE(Choice)
Q_DECLARE_METATYPE(HeardList)
Q_DECLARE_METATYPE(Box)

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void everyWindowIsHeardByWhatItShows_data()
    {
        QTest::addColumn<Scene>("scene");
        QTest::newRow("main window, options view closed") << Scene::MainWindowClosed;
        QTest::newRow("main window, Orvanta page") << Scene::MainWindowOrvantaTab;
        QTest::newRow("main window, service page") << Scene::MainWindowServiceTab;
        QTest::newRow("main window, plug-ins page") << Scene::MainWindowPlugInsTab;
        QTest::newRow("main window, service running") << Scene::MainWindowRunning;
        QTest::newRow("plug-in details drawer") << Scene::PlugInDetails;
        QTest::newRow("mail-client panel") << Scene::MailClientPanel;
        QTest::newRow("update window, checking") << Scene::UpdateChecking;
        QTest::newRow("update window, check failed") << Scene::UpdateFailed;
        QTest::newRow("update window, modules offered") << Scene::UpdateOffer;
        QTest::newRow("update window, up to date") << Scene::UpdateUpToDate;
        QTest::newRow("update window, downloading") << Scene::UpdateDownloading;
        QTest::newRow("log viewer") << Scene::LogViewer;
        QTest::newRow("about box") << Scene::AboutBox;
        QTest::newRow("donation window, countdown") << Scene::DonationCountdown;
        QTest::newRow("donation window, from the menu") << Scene::DonationFromMenu;
        QTest::newRow("parameters list") << Scene::ParametersList;
    }

    void everyWindowIsHeardByWhatItShows()
    {
        QFETCH(Scene, scene);
        WindowFixture f;
        QStringList faults;
        switch (scene) {
        case Scene::MainWindowClosed: {
            WindowCtrl* w = f.openQuiet();
            w->show();
            faults = accessibilityFaults(w);
            break;
        }
        case Scene::MainWindowOrvantaTab:
        case Scene::MainWindowServiceTab:
        case Scene::MainWindowPlugInsTab:
            faults = accessibilityFaults(openOptionsView(f, int(scene) - int(Scene::MainWindowOrvantaTab)));
            break;
        case Scene::MainWindowRunning: {
            WindowCtrl* w = openOptionsView(f, 1);
            f.processes->addDaemon();
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            QVERIFY(f.app.services().supervisor.lastDaemonStatus());
            faults = accessibilityFaults(w);
            break;
        }
        case Scene::PlugInDetails: {
            WindowCtrl* w = openOptionsView(f, 2);
            WindowPlugInInfo* panel = WindowPlugInInfo::instance();
            panel->ShowWithin(w, DrawerEdge::Right);
            panel->setPluginFile(QStringLiteral("aurora_mail.lua"), QByteArray());
            panel->AddInfo("Name: ", "Aurora\n", 12, 12);
            faults = accessibilityFaults(w);
            break;
        }
        case Scene::MailClientPanel: {
            WindowCtrl* w = openOptionsView(f, 1);
            WindowClientSetting::instance()->ShowWithin(w, DrawerEdge::Bottom);
            faults = accessibilityFaults(w);
            WindowClientSetting::instance()->Close();
            break;
        }
        case Scene::UpdateChecking:
        case Scene::UpdateFailed:
        case Scene::UpdateOffer:
        case Scene::UpdateUpToDate:
        case Scene::UpdateDownloading: {
            UpdateRunFixture t(f);
            if (scene == Scene::UpdateFailed)
                t.complete(6, QByteArray());
            if (scene == Scene::UpdateOffer || scene == Scene::UpdateDownloading)
                QVERIFY(t.toModules(moduleMetadata("1.1.0", true)));
            if (scene == Scene::UpdateUpToDate)
                QVERIFY(t.toModules(moduleMetadata("1.0.0", false)));
            if (scene == Scene::UpdateDownloading) {
                controlNamed<QPushButton>(t.w, "BottoneOK")->click();
                QVERIFY(!controlNamed<BusySymbol>(t.w, "SimboloAttesa")->isHidden());
            }
            faults = accessibilityFaults(t.w);
            break;
        }
        case Scene::LogViewer: {
            f.open();
            WindowLog* log = WindowLog::instance();
            log->show();
            controlNamed<ModeTimer>(log, "TimerResoconto")->setMode(ModeTimer::Mode::Off);
            faults = accessibilityFaults(log);
            log->close();
            break;
        }
        case Scene::AboutBox: {
            f.open();
            WindowAboutBox box;
            box.show();
            faults = accessibilityFaults(&box);
            break;
        }
        case Scene::DonationCountdown:
        case Scene::DonationFromMenu: {
            WindowDonate d(scene == Scene::DonationCountdown ? WindowDonate::Countdown::On
                                                             : WindowDonate::Countdown::Off);
            d.show();
            faults = accessibilityFaults(&d);
            break;
        }
        case Scene::ParametersList: {
            WindowCtrl* w = openOptionsView(f, 1);
            controlNamed<QPushButton>(w, "BottoneParametri")->click();
            QCOMPARE(f.dialogs->asked.size(), 1);
            // The box as the program shows it, walked while it is open.
            QString title;
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                title = box->windowTitle();
                faults = accessibilityFaults(box);
                box->reject();
            });
            WidgetDialogs().ask(f.dialogs->asked.last());
            QCOMPARE(title, Bi("Parameters list", "Elenco dei parametri"));
            break;
        }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QString& fault : faults)
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), "the faults are listed above");
    }

    // Moving through a list with the arrow keys, the current cell is heard
    // as the row shows it: name, versions and what its picture says; after
    // Space, the box is heard by its module and its state.
    void listCellsAreHeardWhenCurrent_data()
    {
        QTest::addColumn<HeardList>("list");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("heard");
        QTest::addColumn<Box>("box");
        const QList<int> toAlpha{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down};
        const QString alpha = Bi("alpha 1.0.0 1.1.0, update available", "alpha 1.0.0 1.1.0, aggiornamento disponibile");
        const QString beta = Bi("beta (needs Korvel 0.3.0) 0.1.0 0.2.0, cannot be updated",
                                "beta (needs Korvel 0.3.0) 0.1.0 0.2.0, non aggiornabile");
        QTest::newRow("update list, down to a module") << HeardList::Updates << toAlpha << alpha << Box::None;
        QTest::newRow("update list, a module that cannot update")
            << HeardList::Updates << toAlpha + QList<int>{Qt::Key_Down} << beta << Box::None;
        QTest::newRow("update list, Space unticks")
            << HeardList::Updates << toAlpha + QList<int>{Qt::Key_Space}
            << Bi("alpha, not ticked", "alpha, non selezionato") << Box::Unticked;
        QTest::newRow("update list, Space again ticks")
            << HeardList::Updates << toAlpha + QList<int>{Qt::Key_Space, Qt::Key_Space}
            << Bi("alpha, ticked", "alpha, selezionato") << Box::Ticked;
        QTest::newRow("update list, after Space the next row")
            << HeardList::Updates << toAlpha + QList<int>{Qt::Key_Space, Qt::Key_Down} << beta << Box::None;
        QTest::newRow("update list, after Space back up")
            << HeardList::Updates << toAlpha + QList<int>{Qt::Key_Space, Qt::Key_Down, Qt::Key_Up} << alpha
            << Box::None;
        QTest::newRow("plug-in list, down to a plug-in that needs a newer engine")
            << HeardList::PlugIns << QList<int>{Qt::Key_Down}
            << Bi("Bravo bravo.lua 2.0, needs a more recent Korvel",
                  "Bravo bravo.lua 2.0, richiede un Korvel più recente")
            << Box::None;
        QTest::newRow("plug-in list, back up to a usable one")
            << HeardList::PlugIns << QList<int>{Qt::Key_Down, Qt::Key_Up}
            << Bi("Aurora aurora.lua 1.0.0, usable", "Aurora aurora.lua 1.0.0, utilizzabile") << Box::None;
    }

    void listCellsAreHeardWhenCurrent()
    {
        QFETCH(HeardList, list);
        QFETCH(QList<int>, keys);
        QFETCH(QString, heard);
        QFETCH(Box, box);
        WindowFixture f;
        std::optional<UpdateRunFixture> run;
        QWidget* view = nullptr;
        if (list == HeardList::Updates) {
            run.emplace(f);
            QVERIFY(run->toModules(moduleBlock("alpha", "1.0.0", "1.1.0", true) + "\n"
                                   + moduleBlock("beta", "0.1.0", "0.2.0", false)));
            QVERIFY(activate(run->w));
            view = controlNamed<QWidget>(run->w, "ListBoxUpdate");
        } else {
            writePlugin(f, QStringLiteral("aurora.lua"), "Aurora", "1.0.0", "0.1");
            writePlugin(f, QStringLiteral("bravo.lua"), "Bravo", "2.0", "99.0");
            WindowCtrl* w = openOptionsView(f, 2);
            QVERIFY(QTest::qWaitFor([w] { return !w->pluginListFilling(); }, 30000));
            QVERIFY(activate(w));
            view = controlNamed<QWidget>(w, "ListBoxPlugIns");
        }
        view->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), view);
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QAccessibleInterface* cell = heardFocus();
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), heard);
        QCOMPARE(cell->state().checkable, box != Box::None);
        QCOMPARE(cell->state().checked, box == Box::Ticked);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A field is heard by the control in front of it: its box, its label, or
    // the box of the option it depends on; the triangle by its caption. A
    // label on the line of that box is heard after it (the proxy's "port:").
    // `inFront` holds the names of the controls heard, one after the other.
    void optionFieldsAreNamedByTheControlInFront_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QByteArray>("inFront");
        QTest::newRow("port") << QByteArray("FieldPorta") << QByteArray("CheckPorta");
        QTest::newRow("address") << QByteArray("FieldIndirizzo") << QByteArray("CheckIndirizzo");
        QTest::newRow("identity") << QByteArray("FieldIdentificazione") << QByteArray("CheckIdentificazione");
        QTest::newRow("connections") << QByteArray("FieldMaxConnessioni") << QByteArray("CheckMaxConnessioni");
        QTest::newRow("proxy address, after its box") << QByteArray("FieldProxyAddress") << QByteArray("CheckProxy");
        QTest::newRow("proxy port") << QByteArray("FieldProxyPort") << QByteArray("CheckProxy LabelProxyPort");
        QTest::newRow("proxy user") << QByteArray("FieldProxyUsername") << QByteArray("LabelProxyUsername");
        QTest::newRow("proxy password") << QByteArray("FieldProxyPassword") << QByteArray("LabelProxyPassword");
        QTest::newRow("free parameter line") << QByteArray("FieldCustomParam") << QByteArray("CheckCustomParam");
        QTest::newRow("options triangle") << QByteArray("TriangoloOpzioni") << QByteArray("StaticText2");
    }

    void optionFieldsAreNamedByTheControlInFront()
    {
        QFETCH(QByteArray, control);
        QFETCH(QByteArray, inFront);
        WindowFixture f;
        WindowCtrl* w = openOptionsView(f, 1);
        QStringList captions;
        for (const QByteArray& name : inFront.split(' ')) {
            QWidget* front = controlNamed<QWidget>(w, name.constData());
            const auto* label = qobject_cast<QLabel*>(front);
            captions << (label ? label->text() : static_cast<QAbstractButton*>(front)->text());
            QVERIFY(!captions.last().isEmpty());
        }
        QCOMPARE(heardName(controlNamed<QWidget>(w, control.constData())), captions.join(QLatin1Char(' ')));
    }

    // A control whose name is not its label's text (a menu, heard by the
    // row it shows; a text beside its caption) is tied to the label in front
    // of it: a screen reader names it by that label.
    void labelsAreTiedToWhatTheyName_data()
    {
        QTest::addColumn<Place>("place");
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QByteArray>("label");
        QTest::newRow("identity menu") << Place::MainWindow << QByteArray("MenuIdentificazione")
                                       << QByteArray("CheckIdentificazione");
        QTest::newRow("log format menu") << Place::MainWindow << QByteArray("MenuFormatoResoconto")
                                         << QByteArray("CheckFormatoResoconto");
        QTest::newRow("log viewer's lines menu")
            << Place::LogViewer << QByteArray("PopupMenuLinee") << QByteArray("StaticText1");
        QTest::newRow("mail panel's server")
            << Place::MailClientPanel << QByteArray("FieldClientIndirizzo") << QByteArray("StaticText2");
        QTest::newRow("mail panel's e-mail address")
            << Place::MailClientPanel << QByteArray("StaticText5") << QByteArray("StaticText4");
    }

    void labelsAreTiedToWhatTheyName()
    {
        QFETCH(Place, place);
        QFETCH(QByteArray, control);
        QFETCH(QByteArray, label);
        WindowFixture f;
        PlaceShown shown(f, place);
        QAccessibleInterface* node =
            QAccessible::queryAccessibleInterface(controlNamed<QWidget>(shown.controls, control.constData()));
        QAccessibleInterface* labelNode =
            QAccessible::queryAccessibleInterface(controlNamed<QWidget>(shown.controls, label.constData()));
        QVERIFY(node && labelNode);
        QStringList labels;
        for (const auto& [other, relation] : node->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        QCOMPARE(labels, QStringList{labelNode->text(QAccessible::Name)});
    }

    // What a control is heard as: the log viewer as a window, the about
    // box's addresses as links, the lines between groups as separators.
    void controlsAreHeardAsWhatTheyAre_data()
    {
        QTest::addColumn<Place>("place");
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<bool>("named");
        QTest::newRow("log viewer") << Place::LogViewer << QByteArray("WindowLog") << QAccessible::Window << true;
        QTest::newRow("application site") << Place::AboutBox << QByteArray("StaticText3") << QAccessible::Link << true;
        QTest::newRow("engine site") << Place::AboutBox << QByteArray("StaticText5") << QAccessible::Link << true;
        QTest::newRow("line under the status")
            << Place::MainWindow << QByteArray("Separator1") << QAccessible::Separator << false;
        QTest::newRow("line above the free parameters")
            << Place::MainWindow << QByteArray("Separator2") << QAccessible::Separator << false;
    }

    void controlsAreHeardAsWhatTheyAre()
    {
        QFETCH(Place, place);
        QFETCH(QByteArray, control);
        QFETCH(QAccessible::Role, role);
        QFETCH(bool, named);
        WindowFixture f;
        PlaceShown shown(f, place);
        QWidget* widget = shown.window->objectName() == QLatin1String(control)
                              ? shown.window.data()
                              : controlNamed<QWidget>(shown.controls, control.constData());
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(node);
        QCOMPARE(node->role(), role);
        const QString name = node->text(QAccessible::Name);
        if (!named)
            QCOMPARE(name, QString());
        else if (auto* link = qobject_cast<QLabel*>(widget))
            QCOMPARE(name, link->text());
        else
            QCOMPARE(name, widget->windowTitle());
    }

    // A screen reader walking a page's controls one after the other meets
    // them as they are read on screen: line by line, and left to right on a
    // line.
    void optionPagesAreHeardInReadingOrder_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("Orvanta page") << 0;
        QTest::newRow("service page") << 1;
    }

    void optionPagesAreHeardInReadingOrder()
    {
        QFETCH(int, tab);
        WindowFixture f;
        WindowCtrl* w = openOptionsView(f, tab);
        QWidget* page = controlNamed<QTabWidget>(w, "TabPanel1")->widget(tab);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(page);
        QVERIFY(node);
        struct Heard {
            QString what;
            QRect rect;
        };
        QList<Heard> heard;
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child || child->state().invisible || child->rect().isEmpty())
                continue;
            QString what = child->object() ? child->object()->objectName() : QString();
            if (what.isEmpty())
                what = child->text(QAccessible::Name);
            heard.append({what, child->rect()});
        }
        QVERIFY(heard.size() > 5);
        // b comes before a on screen: on a line wholly above a's, or on the
        // same line and further left.
        const auto before = [](const QRect& b, const QRect& a) {
            if (b.bottom() < a.top())
                return true;
            const bool sameLine = b.top() <= a.bottom() && a.top() <= b.bottom();
            return sameLine && b.left() < a.left();
        };
        QStringList faults;
        for (qsizetype i = 0; i < heard.size(); ++i)
            for (qsizetype j = i + 1; j < heard.size(); ++j)
                if (before(heard[j].rect, heard[i].rect))
                    faults << heard[j].what + QStringLiteral(" heard after ") + heard[i].what;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // A window that opens with a control focused shows its focus frame at
    // once, on a control where a stray Space or Return changes nothing: the
    // log viewer on its text, the donation window on its message.
    void windowsOpenWithTheFocusFrameDrawn_data()
    {
        QTest::addColumn<Place>("place");
        QTest::addColumn<QByteArray>("focused");
        QTest::newRow("log viewer") << Place::LogViewer << QByteArray("FieldLog");
        QTest::newRow("donation window, countdown") << Place::DonationCountdown << QByteArray("LabelStato");
        QTest::newRow("donation window, from the menu") << Place::DonationFromMenu << QByteArray("LabelStato");
    }

    void windowsOpenWithTheFocusFrameDrawn()
    {
        QFETCH(Place, place);
        QFETCH(QByteArray, focused);
        QTRY_VERIFY_WITH_TIMEOUT(!WindowDonate::keysHeldBack(), orvtest::kEventWaitMs);
        WindowFixture f;
        PlaceShown shown(f, place);
        QWidget* window = shown.window;
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget* control = controlNamed<QWidget>(window, focused.constData());
        QCOMPARE(QApplication::focusWidget(), control);
        // What the style is told when it draws the control.
        QStyleOption option;
        option.initFrom(control);
        QVERIFY(option.state & QStyle::State_HasFocus);
        QVERIFY(option.state & QStyle::State_KeyboardFocusChange);

        const bool donationsOff = f.app.disableDonationWindow();
        auto* autoScroll = window->findChild<QCheckBox*>(QStringLiteral("AutoScroll"));
        const bool scrolls = autoScroll && autoScroll->isChecked();
        for (const int key : {int(Qt::Key_Space), int(Qt::Key_Return)})
            QTest::keyClick(control, Qt::Key(key));
        QVERIFY(window->isVisible());
        QCOMPARE(f.app.disableDonationWindow(), donationsOff);
        QCOMPARE(autoScroll && autoScroll->isChecked(), scrolls);
        QCOMPARE(QApplication::focusWidget(), control);
    }

    // A picture button says what it does, in the words of its tool tip.
    void pictureButtonsSayWhatTheyDo()
    {
        WindowFixture f;
        WindowCtrl* w = openOptionsView(f, 2);
        WindowPlugInInfo* panel = WindowPlugInInfo::instance();
        panel->ShowWithin(w, DrawerEdge::Right);
        WindowLog* log = WindowLog::instance();
        controlNamed<ModeTimer>(log, "TimerResoconto")->setMode(ModeTimer::Mode::Off);
        const std::pair<QToolButton*, QString> buttons[] = {
            {controlNamed<QToolButton>(log, "BottoneMostraLog"),
             Bi("Show the log file", "Mostra il file del resoconto")},
            {controlNamed<QToolButton>(panel, "BottoneMostra"),
             Bi("Show the plug-in file", "Mostra il file del plug-in")},
        };
        for (const auto& [button, says] : buttons) {
            QCOMPARE(heardName(button), says);
            QCOMPARE(button->toolTip(), says);
        }
        log->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The status picture is heard as the status it shows, in step with it.
    void statusPictureFollowsTheStatus()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        QLabel* picture = controlNamed<QLabel>(w, "ImmagineStato");
        const QString stopped = Bi("korveld service not running", "Servizio korveld non attivo");
        const QString running = Bi("korveld service running", "Servizio korveld attivo");
        QCOMPARE(heardName(picture), stopped);
        f.processes->addDaemon();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(heardName(picture), running);
        f.processes->removeAll();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(heardName(picture), stopped);
    }

    // The shortcuts the menus show win over a focused field, whatever keys
    // the field takes for itself, and leave its text as it was; a key that
    // is no menu's still edits the field. Real key events, typed into the
    // field: shortcut x field.
    void menuShortcutsWinInFocusedFields_data()
    {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<KeyEffect>("effect");
        QTest::addColumn<QString>("textAfter");
        const QByteArray port = "FieldPorta";
        const QByteArray portBox = "CheckPorta";
        QTest::newRow("port, Ctrl+U: Check For Updates")
            << portBox << port << int(Qt::Key_U) << KeyEffect::UpdateWindow << "2100";
        QTest::newRow("port, Ctrl+E: Show/Hide Window")
            << portBox << port << int(Qt::Key_E) << KeyEffect::WindowHidden << "2100";
        QTest::newRow("port, Ctrl+D: Make donation")
            << portBox << port << int(Qt::Key_D) << KeyEffect::DonationWindow << "2100";
        QTest::newRow("parameter line, Ctrl+U: Check For Updates")
            << QByteArray("CheckCustomParam") << QByteArray("FieldCustomParam") << int(Qt::Key_U)
            << KeyEffect::UpdateWindow << "2100";
        QTest::newRow("port, Ctrl+K: no menu's key, the field's own")
            << portBox << port << int(Qt::Key_K) << KeyEffect::FieldEdited << "21";
    }

    void menuShortcutsWinInFocusedFields()
    {
        QFETCH(QByteArray, box);
        QFETCH(QByteArray, field);
        QFETCH(int, key);
        QFETCH(KeyEffect, effect);
        QFETCH(QString, textAfter);
        WindowFixture f;
        WindowCtrl* w = openOptionsView(f, 1);
        f.tray->shown = true; // Show/Hide hides the window rather than minimising it
        w->raise();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        controlNamed<DeactivableCheckBox>(w, box.constData())->setValue(true);
        auto* edit = controlNamed<DeactivableEditField>(w, field.constData());
        new DesktopLineKeys(edit);
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("2100"));
        QTest::keyClick(edit, Qt::Key_Left);
        QTest::keyClick(edit, Qt::Key_Left); // between "21" and "00"

        QTest::keyClick(edit, Qt::Key(key), Qt::ControlModifier);

        QCOMPARE(edit->text(), textAfter);
        const QStringList modal = effect == KeyEffect::UpdateWindow     ? QStringList{"WindowUpdate"}
                                  : effect == KeyEffect::DonationWindow ? QStringList{"WindowDonate"}
                                                                        : QStringList();
        QCOMPARE(f.dialogs->modalWindows, modal);
        QCOMPARE(w->isShownToUser(), effect != KeyEffect::WindowHidden);
    }

    // Through the accessibility layer, after the Edit menu opened from the
    // keyboard over a selection and the log viewer closed with Escape, File >
    // Check For Updates... opens the update window; an item chosen there
    // closes its menu, whichever way it is chosen.
    void updateCommandAfterTheLogViewer_data()
    {
        QTest::addColumn<Choice>("choice");
        QTest::newRow("Press, menu opened") << Choice::PressInOpenMenu;
        QTest::newRow("Press, menu closed") << Choice::PressInClosedMenu;
        QTest::newRow("click in the menu") << Choice::Click;
    }

    void updateCommandAfterTheLogViewer()
    {
        QFETCH(Choice, choice);
        WindowFixture f;
        WindowCtrl* w = openOptionsView(f, 1);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        controlNamed<DeactivableCheckBox>(w, "CheckPorta")->setValue(true);
        auto* port = controlNamed<DeactivableEditField>(w, "FieldPorta");
        port->setFocus();
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("2100"));
        port->selectAll();

        QTest::keyClick(port, Qt::Key_E, Qt::AltModifier);
        auto* edit = w->findChild<QMenu*>(QStringLiteral("EditMenu"));
        QTRY_VERIFY(edit->isVisible());
        QTest::keyClick(edit, Qt::Key_Escape);
        QTRY_VERIFY(!edit->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(QApplication::focusWidget(), port);

        chooseThroughAccessibility(w, QStringLiteral("View"), "ViewMenu", QStringLiteral("Show Log..."), choice);
        QPointer<WindowLog> log = WindowLog::existing();
        QVERIFY(log && log->isVisible());
        controlNamed<ModeTimer>(log, "TimerResoconto")->setMode(ModeTimer::Mode::Off);
        QVERIFY(QTest::qWaitForWindowActive(log));
        QTest::keyClick(log, Qt::Key_Escape);
        QVERIFY(log->isClosed());
        w->activateWindow(); // as the window manager does once the viewer has gone
        QVERIFY(QTest::qWaitForWindowActive(w));

        chooseThroughAccessibility(w, QStringLiteral("File"), "FileMenu", QStringLiteral("Check For Updates..."),
                                   choice);
        QCOMPARE(f.dialogs->modalWindows, QStringList{"WindowUpdate"});
        QCOMPARE(port->text(), QStringLiteral("2100"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The countdown's digit says what it counts, and the count itself, at
    // every tick; its tool tip tells when "Later" works.
    void donationCountdownSaysWhatItCounts()
    {
        WindowFixture f;
        WindowDonate d(WindowDonate::Countdown::On);
        QLabel* digit = controlNamed<QLabel>(&d, "FieldTime");
        const auto heard = [](int seconds) {
            return Bi("Seconds until this window closes: %1", "Secondi alla chiusura della finestra: %1").arg(seconds);
        };
        QCOMPARE(digit->toolTip(), Bi("Counts down the seconds until this window closes by itself; \"Maybe later\" "
                                      "works from 5 down.",
                                      "Conta i secondi che mancano alla chiusura automatica di questa finestra; "
                                      "\"Forse più tardi\" funziona da 5 in giù."));
        QCOMPARE(heardName(digit), heard(10));
        for (int seconds = 9; seconds >= 0; --seconds) {
            controlNamed<ModeTimer>(&d, "TimerChiusura")->fire();
            QCOMPARE(digit->text(), QString::number(seconds));
            QCOMPARE(heardName(digit), heard(seconds));
        }
        // The window's texts stay as they were.
        QCOMPARE(controlNamed<QPushButton>(&d, "ButtonLater")->text(), Bi("Maybe later", "Forse più tardi"));
    }
};

ORVANTA_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
