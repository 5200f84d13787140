// The status-bar (tray) menu and the dock menu: their rows by the daemon's
// state and the main window's visibility, the option that removes and restores
// the tray icon, the item store across rebuilds, bringing the window to the
// front, and the commands of both menus.
#include "app/App.h"
#include "app/DockMenu.h"
#include "app/StatusMenu.h"
#include "gui/Pictures.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowLog.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QMenu>
#include <functional>

using namespace orv;
using orvtest::WindowFixture;

namespace {

// Opens the window with the status-bar option on, the daemon running or not and
// the window shown or hidden (hidden into the tray, since its icon is there).
WindowCtrl* openWithTray(WindowFixture& f, bool running, bool visible)
{
    WindowCtrl* w = f.openQuiet();
    if (running)
        f.processes->addDaemon();
    controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu")->setValue(true);
    if (!visible)
        w->hideWindow();
    return w;
}

// Flushes posted events and then the deferred deletions, which processEvents alone leaves pending
// outside a running event loop; the tests use it to run commands queued by the menus and to let
// replaced menus be deleted.
void runQueued()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// False when no log viewer exists, not only when one exists but is hidden.
bool logViewerShown()
{
    WindowLog* log = WindowLog::existing();
    return log && log->isVisible();
}

// The flush afterwards carries out any deletion queued by the close, so the next check starts from
// a viewer that is gone or hidden.
void closeLogViewer()
{
    if (WindowLog* log = WindowLog::existing())
        log->close();
    runQueued();
}

// Separators come out as "-", matching the dash used in the expected rows.
QStringList texts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Returns the first StatusMenuItem with the tag, or null; plain actions are skipped, and since the
// header and the separator both carry tag 0, asking for tag 0 returns the header.
QAction* itemWithTag(const QMenu* menu, int tag)
{
    for (QAction* a : menu->actions()) {
        if (auto* item = qobject_cast<StatusMenuItem*>(a); item && item->tag == tag)
            return item;
    }
    return nullptr;
}

// An action without the property reads as 0, so only non-zero codes find a unique row here.
QAction* itemWithCode(const QMenu* menu, quint32 code)
{
    for (QAction* a : menu->actions()) {
        if (a->property(DockMenu::kCommandProperty).toUInt() == code)
            return a;
    }
    return nullptr;
}

// Builds the reference tray picture the same way for either state, masked and at 22 by 22, so it
// can be compared pixel for pixel with what the tray received.
QImage composed(bool running)
{
    return (running ? composeWithMask(statusitem_image_on(), statusitem_image_on_mask(), QSize(22, 22))
                    : composeWithMask(statusitem_image_off(), statusitem_image_off_mask(), QSize(22, 22)))
        .toImage();
}

// How a window stands: shown, hidden or minimised.
enum class WindowIs { Shown, Hidden, Minimised };

// A way through a menu to a command, given the dock menu of the row.
using MenuPath = std::function<void(DockMenu&)>;

} // namespace

// Drives the status-bar and dock menus through a WindowFixture, checking rows, icons, the item
// store, deferred release of replaced menus, the front-window rule and each command; most commands
// only take effect after runQueued.
class TestTrayMenu : public QObject {
    Q_OBJECT
private slots:
    // ---- status-bar menu ------------------------------------------------------

    void statusMenuRows_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QStringList>("rows");
        const QString dash = QStringLiteral("-");
        // The header and the third row follow the daemon's state, the fourth follows the window's
        // visibility; the last two rows never change.
        QTest::newRow("running, window shown")
            << true << true << QStringList{Bi("korveld service: running", "Servizio korveld: attivo"),
                                           dash,
                                           "Stop korveld service",
                                           Bi("Hide Orvanta Window", "Nascondi Finestra Orvanta"),
                                           "Show Log...",
                                           "Show Plug-ins Folder..."};
        QTest::newRow("running, window hidden")
            << true << false << QStringList{Bi("korveld service: running", "Servizio korveld: attivo"),
                                            dash,
                                            "Stop korveld service",
                                            Bi("Show Orvanta Window", "Mostra Finestra Orvanta"),
                                            "Show Log...",
                                            "Show Plug-ins Folder..."};
        QTest::newRow("stopped, window shown")
            << false << true
            << QStringList{Bi("korveld service: not running", "Servizio korveld: disattivo"),
                           dash,
                           "Start korveld service",
                           Bi("Hide Orvanta Window", "Nascondi Finestra Orvanta"),
                           "Show Log...",
                           "Show Plug-ins Folder..."};
        QTest::newRow("stopped, window hidden")
            << false << false
            << QStringList{Bi("korveld service: not running", "Servizio korveld: disattivo"),
                           dash,
                           "Start korveld service",
                           Bi("Show Orvanta Window", "Mostra Finestra Orvanta"),
                           "Show Log...",
                           "Show Plug-ins Folder..."};
    }
    // Builds the menu for each case and checks the rows, each item's tag, enabled state and store
    // slot, and the icon for the state.
    void statusMenuRows()
    {
        QFETCH(bool, running);
        QFETCH(bool, visible);
        QFETCH(QStringList, rows);
        WindowFixture f;
        WindowCtrl* w = openWithTray(f, running, visible);
        // An explicit rebuild on top of the one made when the option was switched on, so the
        // checks below hold after a rebuild as well.
        App().CreaMenuStato();

        QVERIFY(f.tray->shown);
        QVERIFY(f.tray->menu);
        QCOMPARE(texts(f.tray->menu), rows);
        QCOMPARE(w->isShownToUser(), visible); // the rebuild never shows a hidden window

        const QList<QAction*> actions = f.tray->menu->actions();
        // The header is a disabled label; index 1 is the separator, whose enabled entry is never
        // read; the four commands carry tags 1 to 4 in row order.
        const QList<bool> enabled{false, true, true, true, true, true};
        const QList<int> tags{0, 0, 1, 2, 3, 4};
        // The store holds the very objects shown in the menu, in the same order, six in all
        // including the header and the separator.
        QCOMPARE(f.app.StatusItemMenuitems.size(), 6);
        for (int i = 0; i < 6; ++i) {
            auto* item = qobject_cast<StatusMenuItem*>(actions.at(i));
            QVERIFY2(item, qPrintable(QString::number(i)));
            QCOMPARE(f.app.StatusItemMenuitems.at(i).data(), item);
            QCOMPARE(item->tag, tags.at(i));
            if (!item->isSeparator())
                QCOMPARE(item->isEnabled(), enabled.at(i));
            // None of the rows has a keyboard shortcut.
            QVERIFY(item->shortcut().isEmpty());
        }

        QCOMPARE(f.tray->image.size(), QSize(22, 22));
        QCOMPARE(f.tray->image.toImage(), composed(running));
        // The check against the other state makes sure the two pictures really differ, so the
        // comparison above proves the icon follows the state.
        QVERIFY(f.tray->image.toImage() != composed(!running));
        // The double-size picture for the same state is 44 by 44.
        const QPixmap large = statusItemImage2x(running);
        QCOMPARE(large.size(), QSize(44, 44));
        // The large one has the same shape: the lamp's centre and an outside corner.
        QCOMPARE(qAlpha(large.toImage().pixel(33, 31)), 255);
        QCOMPARE(qAlpha(large.toImage().pixel(0, 0)), 0);
    }

    // Reading the preferences sets the option and builds no menu: the first
    // status display builds it, once.
    void preferencesReaderBuildsNoMenu()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        f.writePreferences("<MenuBar=1>\n");
        // The look-up count taken before the reader runs shows the reader made no process query.
        const int lookups = f.processes->lookups;
        f.app.LeggiPreferenze();
        QVERIFY(controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu")->Value());
        QCOMPARE(f.processes->lookups, lookups);
        // No image set and no menu: only the option's value changed.
        QCOMPARE(f.tray->imageSets, 0);
        QVERIFY(!f.tray->menu);

        // The user's own click builds it at once.
        controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu")->click();
        // The option was already on, so the first click turned it off and this one turns it back
        // on, building the menu.
        controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu")->click();
        QVERIFY(f.tray->shown);
        QVERIFY(f.tray->menu);
    }

    // A window that hides once the daemon runs goes into the status-bar item
    // at its first status display: the item is in place by then, so the
    // window is hidden, not minimised.
    void firstRunningDisplayHidesIntoTheItem()
    {
        WindowFixture f;
        f.writePreferences("<MenuBar=1>\n<HideWin=1>\n<DisableDonationWindow=1>\n");
        f.processes->addDaemon();
        WindowCtrl* w = f.open();
        QVERIFY(w->isVisible());
        // Firing the control timer gives the first status display, which finds the daemon running.
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QVERIFY(f.tray->shown);
        QVERIFY(!w->isVisible());
        QVERIFY(!w->isMinimized());
    }

    void optionRemovesAndRestoresTheItem()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        QVERIFY(!f.tray->shown);
        App().CreaMenuStato(); // option off: a look-up and nothing else
        QVERIFY(!f.tray->shown);
        QVERIFY(!f.tray->menu);
        QCOMPARE(f.tray->imageSets, 0);

        // The click turns the option on: the item appears with its menu and the plain tooltip.
        controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu")->click();
        QVERIFY(f.tray->shown);
        QVERIFY(f.tray->menu);
        QCOMPARE(f.tray->toolTip, QStringLiteral("Orvanta"));

        controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu")->click();
        QVERIFY(!f.tray->shown);
        // Turning the option off closes the item exactly once.
        QCOMPARE(f.tray->closes, 1);
        const int lookups = f.processes->lookups;
        const int images = f.tray->imageSets;
        QMenu* const menu = f.tray->menu;
        // With the option off a rebuild does one process look-up, sets no image and keeps the old
        // menu pointer, so the menu is not rebuilt.
        App().CreaMenuStato();
        QCOMPARE(f.processes->lookups, lookups + 1);
        QCOMPARE(f.tray->imageSets, images);
        QCOMPARE(f.tray->menu, menu);
        QVERIFY(!f.tray->shown);

        // The daemon starts while the option is off; switching it on builds a new menu that
        // already reports it running and the matching icon.
        f.processes->addDaemon();
        controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu")->click();
        QVERIFY(f.tray->shown);
        QVERIFY(f.tray->menu != menu);
        QCOMPARE(f.tray->menu->actions().first()->text(), Bi("korveld service: running", "Servizio korveld: attivo"));
        QCOMPARE(f.tray->image.toImage(), composed(true));
    }

    void rebuildsReplaceTheItemsAndReleaseOldMenus()
    {
        WindowFixture f;
        openWithTray(f, false, true);
        // QPointer becomes null when its object is deleted, which is how the test sees the old
        // menu and its start/stop item released.
        QPointer<QMenu> first = f.tray->menu;
        QPointer<StatusMenuItem> firstItem = f.app.StatusItemMenuitems.at(2);
        // Fifty rebuilds leave the store at six: old items are replaced, never added to.
        for (int i = 0; i < 50; ++i) {
            App().CreaMenuStato();
            QCOMPARE(f.app.StatusItemMenuitems.size(), 6);
        }
        // The replaced menus live until the event being handled ends.
        QVERIFY(first);
        QVERIFY(firstItem);
        // Only the flush of deferred deletions frees the replaced menus and their items.
        runQueued();
        QVERIFY(!first);
        QVERIFY(!firstItem);
        QVERIFY(f.tray->menu);
        QCOMPARE(f.tray->menu->actions().size(), 6);
        // Every stored item is a child of the current menu, so none points into a released one.
        for (const QPointer<StatusMenuItem>& item : std::as_const(f.app.StatusItemMenuitems))
            QVERIFY(item && item->parent() == f.tray->menu);
    }

    void openMenuIsReleasedWhenItCloses()
    {
        WindowFixture f;
        openWithTray(f, false, true);
        QPointer<QMenu> shown = f.tray->menu;
        emit f.tray->clicked(); // a tray that only reports the click: the menu opens at the pointer
        QVERIFY(shown->isVisible());
        // A rebuild while the menu is open must not delete the menu under the user.
        App().CreaMenuStato();
        runQueued();
        QVERIFY(shown); // still open: kept until it closes
        // Closing it releases it at the next flush.
        shown->close();
        runQueued();
        QVERIFY(!shown);
        // The next click opens the new menu; it is closed so no popup is left behind.
        emit f.tray->clicked();
        QVERIFY(f.tray->menu->isVisible());
        f.tray->menu->close();
    }

    void choosingStartStop_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("stopped: starts") << false;
        QTest::newRow("running: stops") << true;
    }
    void choosingStartStop()
    {
        QFETCH(bool, running);
        WindowFixture f;
        openWithTray(f, running, true);
        // The pid is read only when a daemon was added; -1 is never compared.
        const qint64 pid = running ? f.processes->table.first().pid : -1;
        itemWithTag(f.tray->menu, StatusMenuItem::StartStopService)->trigger();
        QCOMPARE(f.launcher->starts.size(), 0); // runs once the menu's event is over
        runQueued();
        // Stopped: one launch and nothing terminated; running: no launch and only that daemon's
        // pid terminated.
        QCOMPARE(f.launcher->starts.size(), running ? 0 : 1);
        QCOMPARE(f.processes->terminated, running ? QList<qint64>{pid} : QList<qint64>{});
    }

    void choosingShowHideWindow_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("panel"); // the mail-client panel is shown afterwards
        QTest::newRow("shown: hides") << true << true << false;
        QTest::newRow("hidden, running: shows with the panel") << true << false << true;
        QTest::newRow("hidden, stopped: shows without the panel") << false << false << false;
    }
    void choosingShowHideWindow()
    {
        QFETCH(bool, running);
        QFETCH(bool, visible);
        QFETCH(bool, panel);
        WindowFixture f;
        WindowCtrl* w = openWithTray(f, running, visible);
        QPointer<QMenu> before = f.tray->menu;
        // The item is triggered from the menu that is current before the command runs.
        QPointer<QAction> chosen = itemWithTag(before, StatusMenuItem::ShowHideWindow);
        chosen->trigger();
        runQueued();
        // The window's visibility flips: a shown window hides, a hidden one shows.
        QCOMPARE(w->isShownToUser(), !visible);
        // A settings panel that was never created counts as not shown.
        WindowClientSetting* settings = WindowClientSetting::existing();
        QCOMPARE(settings && settings->isVisible(), panel);
        // The menu was rebuilt for the new state, and the chosen item's menu released.
        QVERIFY(f.tray->menu != before);
        // The chosen item's own menu is deleted once the queued work has run, and the new menu
        // offers the opposite of the old text.
        QVERIFY(!before);
        QCOMPARE(itemWithTag(f.tray->menu, StatusMenuItem::ShowHideWindow)->text(),
                 visible ? Bi("Show Orvanta Window", "Mostra Finestra Orvanta")
                         : Bi("Hide Orvanta Window", "Nascondi Finestra Orvanta"));
    }

    void choosingPluginsFolder()
    {
        WindowFixture f;
        openWithTray(f, false, true);
        // The plug-ins folder is made first; the check then accepts either the folder being opened
        // or the item being revealed, exactly one of them, with no message shown.
        QDir(f.app.WorkingMacDir).mkpath(QStringLiteral("src/lua"));
        itemWithTag(f.tray->menu, StatusMenuItem::ShowPluginsFolder)->trigger();
        runQueued();
        QCOMPARE(f.revealer->folders.size() + f.revealer->revealed.size(), 1);
        QVERIFY(f.dialogs->messages.isEmpty());
    }

    void choosingLog()
    {
        WindowFixture f;
        openWithTray(f, false, true);
        // Any viewer left from an earlier test is closed, so the check below reflects this item
        // only.
        closeLogViewer();
        itemWithTag(f.tray->menu, StatusMenuItem::ShowLog)->trigger();
        runQueued();
        QVERIFY(logViewerShown());
        // Leaves no viewer open for later tests.
        closeLogViewer();
    }

    // ---- bringing the main window to the front -----------------------------------

    void bringToFrontOnlyForAnActiveApplication_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<WindowIs>("window");
        QTest::addColumn<bool>("allowed");
        // Only an active application with a shown, non-minimised window may be brought to the
        // front.
        QTest::newRow("active, shown") << int(Qt::ApplicationActive) << WindowIs::Shown << true;
        QTest::newRow("inactive, shown") << int(Qt::ApplicationInactive) << WindowIs::Shown << false;
        QTest::newRow("hidden application") << int(Qt::ApplicationHidden) << WindowIs::Shown << false;
        QTest::newRow("suspended application") << int(Qt::ApplicationSuspended) << WindowIs::Shown << false;
        QTest::newRow("active, window hidden") << int(Qt::ApplicationActive) << WindowIs::Hidden << false;
        QTest::newRow("active, window minimised") << int(Qt::ApplicationActive) << WindowIs::Minimised << false;
    }
    void bringToFrontOnlyForAnActiveApplication()
    {
        QFETCH(int, state);
        QFETCH(WindowIs, window);
        QFETCH(bool, allowed);
        // The hidden case never shows the widget at all.
        QWidget w;
        if (window == WindowIs::Shown)
            w.show();
        else if (window == WindowIs::Minimised)
            w.showMinimized();
        QCOMPARE(mayBringToFront(&w, Qt::ApplicationState(state)), allowed);
    }

    void rebuildBringsTheShownWindowToTheFront()
    {
        WindowFixture f;
        WindowCtrl* w = openWithTray(f, false, true);
        // Another window is made active first, so the rebuild must visibly move activation back to
        // the main window; QTRY waits for the window system.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        QCOMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        App().CreaMenuStato();
        QTRY_COMPARE(QApplication::activeWindow(), w);

        // Never over a modal window, and never showing a hidden one.
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        // Re-showing the other window after setting application modality makes it a shown modal
        // window, which blocks bringing the main window forward.
        other.setWindowModality(Qt::ApplicationModal);
        other.hide();
        other.show();
        QVERIFY(!mayBringToFront(w, Qt::ApplicationActive));
        other.hide();
        // A hidden main window stays hidden through a rebuild, since the rule also refuses hidden
        // windows.
        w->hideWindow();
        App().CreaMenuStato();
        QVERIFY(!w->isVisible());
    }

    // ---- dock menu ----------------------------------------------------------------

    void fourCharCodes()
    {
        // The first character goes in the highest byte; "Log" has three characters, so its lowest
        // byte is zero.
        QCOMPARE(fourCharCode("Serv"), quint32(0x53657276));
        QCOMPARE(fourCharCode("Wind"), quint32(0x57696E64));
        QCOMPARE(fourCharCode("Plug"), quint32(0x506C7567));
        QCOMPARE(fourCharCode("Log"), quint32(0x4C6F6700));
        // Also evaluable at compile time.
        static_assert(fourCharCode("Serv") == 0x53657276, "usable at compile time");
    }

    void dockMenuRows_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("running, window shown")
            << true << true
            << QStringList{"Stop korveld service", Bi("Hide Orvanta Window", "Nascondi Finestra Orvanta"),
                           "Show Log...", "Show Plug-ins Folder..."};
        QTest::newRow("stopped, window hidden")
            << false << false
            << QStringList{"Start korveld service", Bi("Show Orvanta Window", "Mostra Finestra Orvanta"), "Show Log...",
                           "Show Plug-ins Folder..."};
    }
    void dockMenuRows()
    {
        QFETCH(bool, running);
        QFETCH(bool, visible);
        QFETCH(QStringList, rows);
        WindowFixture f;
        openWithTray(f, running, visible);
        DockMenu dock;
        // No menu exists until the first request.
        QVERIFY(!dock.dockmenu);
        QMenu* menu = dock.Event_ApplicationGetDockTileMenu();
        QVERIFY(menu);
        QCOMPARE(dock.dockmenu.data(), menu);
        QCOMPARE(menu->title(), QStringLiteral("Dockmenu"));
        QCOMPARE(texts(menu), rows);
        QList<quint32> codes;
        for (const QAction* a : menu->actions()) {
            // Unlike the status menu there is no header or separator: four enabled commands, each
            // tagged with its four-character code.
            QVERIFY(a->isEnabled());
            codes << a->property(DockMenu::kCommandProperty).toUInt();
        }
        QCOMPARE(codes, (QList<quint32>{fourCharCode("Serv"), fourCharCode("Wind"), fourCharCode("Log"),
                                        fourCharCode("Plug")}));

        // The next request builds a new menu and releases this one.
        QPointer<QMenu> old = menu;
        // Each request makes a fresh menu and queues the previous one for deletion, freed at the
        // next flush.
        QMenu* next = dock.Event_ApplicationGetDockTileMenu();
        QVERIFY(next != menu);
        QCOMPARE(dock.dockmenu.data(), next);
        runQueued();
        QVERIFY(!old);
    }

    void dockCommands_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<bool>("handled");
        QTest::newRow("Serv") << QByteArray("Serv") << true;
        QTest::newRow("Wind") << QByteArray("Wind") << true;
        QTest::newRow("Log") << QByteArray("Log") << true;
        QTest::newRow("Plug") << QByteArray("Plug") << true;
        // An unknown code is refused; "Log " differs from "Log" because its fourth byte is a
        // blank, not zero.
        QTest::newRow("unknown") << QByteArray("Quit") << false;
        QTest::newRow("Log with a trailing blank") << QByteArray("Log ") << false;
    }
    void dockCommands()
    {
        QFETCH(QByteArray, code);
        QFETCH(bool, handled);
        WindowFixture f;
        WindowCtrl* w = openWithTray(f, false, true);
        closeLogViewer();
        QDir(f.app.WorkingMacDir).mkpath(QStringLiteral("src/lua"));
        // The test data is turned into the same numeric code the dock menu stores on its rows.
        const quint32 c = fourCharCode(code.toStdString());
        // What the four commands do: a start, the window hidden, the log viewer, the folder.
        const auto effects = [&] {
            return QList<bool>{!f.launcher->starts.isEmpty(), !w->isShownToUser(), logViewerShown(),
                               !f.revealer->folders.isEmpty()};
        };
        const QList<bool> untouched{false, false, false, false};
        QCOMPARE(effects(), untouched);

        DockMenu dock;
        // Even a valid code is refused before any dock menu has been built, and nothing happens
        // after the flush.
        QVERIFY(!dock.Event_ProcessCommand(c)); // no dock menu built yet: nothing
        runQueued();
        QCOMPARE(effects(), untouched);

        dock.Event_ApplicationGetDockTileMenu();
        // Once a menu exists, the four known codes are handled and the others refused.
        QCOMPARE(dock.Event_ProcessCommand(c), handled);
        runQueued();
        QList<bool> expected = untouched;
        // The handled code's position in this list picks the flag expected to turn true.
        const QList<QByteArray> order{"Serv", "Wind", "Log", "Plug"};
        if (handled)
            expected[order.indexOf(code)] = true;
        QCOMPARE(effects(), expected);
        // Leaves no log viewer open for later tests.
        closeLogViewer();
    }

    // While no main window exists (the program is closing it, or between the
    // close and the reopening after an engine update) the status-bar menu, the
    // dock menu and the menu commands make none: a new window would run its
    // Open, with the automatic start and the donation window.
    void noWindowIsMadeByTheMenus_data()
    {
        // Each path receives the test's dock menu object, so the dock cases can build a menu and
        // send it a command on the same object.
        QTest::addColumn<MenuPath>("path");
        QTest::newRow("status menu rebuild") << MenuPath([](DockMenu&) { App().CreaMenuStato(); });
        QTest::newRow("status menu start/stop")
            << MenuPath([](DockMenu&) { StatusMenuItem::runCommand(StatusMenuItem::StartStopService); });
        QTest::newRow("status menu show/hide")
            << MenuPath([](DockMenu&) { StatusMenuItem::runCommand(StatusMenuItem::ShowHideWindow); });
        // With no window, the show/hide row offers to show it, while the first row still reports
        // the running daemon.
        QTest::newRow("dock menu") << MenuPath([](DockMenu& dock) {
            // The rows tell the daemon's state, found without a window.
            QCOMPARE(texts(dock.Event_ApplicationGetDockTileMenu()),
                     (QStringList{"Stop korveld service", Bi("Show Orvanta Window", "Mostra Finestra Orvanta"),
                                  "Show Log...", "Show Plug-ins Folder..."}));
        });
        QTest::newRow("dock start/stop") << MenuPath([](DockMenu& dock) {
            dock.Event_ApplicationGetDockTileMenu();
            QVERIFY(dock.Event_ProcessCommand(fourCharCode("Serv")));
        });
        QTest::newRow("dock show/hide") << MenuPath([](DockMenu& dock) {
            dock.Event_ApplicationGetDockTileMenu();
            QVERIFY(dock.Event_ProcessCommand(fourCharCode("Wind")));
        });
        QTest::newRow("menu start/stop") << MenuPath([](DockMenu&) { App().MenuAvviaArrestaServer_Action(); });
        QTest::newRow("menu show/hide") << MenuPath([](DockMenu&) { App().MenuFinestra_Action(); });
    }
    void noWindowIsMadeByTheMenus()
    {
        QFETCH(MenuPath, path);
        WindowFixture f;
        // A running daemon with no main window: the status must be found without a window.
        f.processes->addDaemon();
        QVERIFY(!WindowCtrl::existing());
        DockMenu dock;
        path(dock);
        // A failed check inside the path only leaves the lambda, so the failure flag is checked
        // here before going on.
        if (QTest::currentTestFailed())
            return;
        runQueued();
        QVERIFY(!WindowCtrl::existing());
        // Nothing was opened, launched or stopped, so no new window ran its Open.
        QVERIFY(f.dialogs->modalWindows.isEmpty()); // no donation window
        QVERIFY(f.launcher->starts.isEmpty());      // no automatic start
        QVERIFY(f.processes->terminated.isEmpty()); // nothing stopped
    }

    void choosingADockItemRunsItsCommand()
    {
        WindowFixture f;
        openWithTray(f, false, true);
        DockMenu dock;
        // A second request replaces the first menu, but the flush has not run yet, so the first
        // menu is still alive and its item can be triggered.
        QMenu* first = dock.Event_ApplicationGetDockTileMenu();
        dock.Event_ApplicationGetDockTileMenu();
        // Any menu's item is carried out by its code, also one of a replaced menu.
        itemWithCode(first, fourCharCode("Serv"))->trigger();
        QCOMPARE(f.launcher->starts.size(), 0); // runs once the menu's event is over
        runQueued();
        // The command ran once the queued work was flushed, even though it came from the replaced
        // menu.
        QCOMPARE(f.launcher->starts.size(), 1);
    }
};

ORVANTA_TEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
