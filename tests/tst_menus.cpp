// The menu bar: its items and the main window's bar built from them, the
// enabling (menus and shortcuts), dispatching commands by item name and the
// front window, and "Show/Hide Window".
#include "gui/WindowCtrl.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "app/App.h"
#include "gui/MenuBar.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowLog.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

using namespace orv;
using orvtest::WindowFixture;

namespace {

bool activate(QWidget* w)
{
    w->show();
    w->raise();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

QAction* item(const char* name)
{
    return App().menuBar1()->item(QLatin1String(name));
}

QMenu* menuOf(QWidget* window, const char* menuName)
{
    QMenuBar* bar = window->findChild<QMenuBar*>(QStringLiteral("MenuBar1"));
    return bar ? bar->findChild<QMenu*>(QLatin1String(menuName)) : nullptr;
}

// Opens a window's menu as the user would, so its enabling is worked out.
void openMenu(QWidget* window, const char* menuName)
{
    QMenu* menu = menuOf(window, menuName);
    QVERIFY(menu);
    emit menu->aboutToShow();
}

// The names of the enabled items, in menu order.
QStringList enabledItems()
{
    QStringList names;
    for (QAction* a : App().menuBar1()->items()) {
        if (!a->isSeparator() && a->isEnabled())
            names << a->objectName();
    }
    return names;
}

// A menu text as the user reads it: the mnemonic markers taken out.
QString plainText(QString text)
{
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The key that a menu text's mnemonic names, 0 without one.
QChar mnemonicOf(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&'))
            return text.at(i + 1).toLower();
        ++i;
    }
    return QChar();
}

// A second window with the application's menu bar and no enabling of its own.
struct OtherWindow {
    QMainWindow window;
    OtherWindow() { window.setMenuBar(App().menuBar1()->buildFor(&window)); }
};

} // namespace

class TestMenus : public QObject {
    Q_OBJECT
private slots:
    void mainWindowShowsTheSharedItems_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("autoEnabled");
        const struct {
            const char *menu, *name, *text, *shortcut;
            bool autoEnabled;
        } rows[] = {
            {"FileMenu", "MenuAvviaArrestaServer", "Start/Stop korveld service", "Ctrl+S", true},
            {"FileMenu", "MenuAggiornaServer", "Check For Updates...", "Ctrl+U", false},
            {"FileMenu", "MenuResettaOrvanta", "Reset/Uninstall Orvanta...", "", false},
            {"FileMenu", "FileQuit", "Quit", "Ctrl+Q", true},
            {"EditMenu", "EditUndo", "Undo", "Ctrl+Z", false},
            {"EditMenu", "UntitledMenu1", "", "", false},
            {"EditMenu", "EditCut", "Cut", "Ctrl+X", false},
            {"EditMenu", "EditCopy", "Copy", "Ctrl+C", false},
            {"EditMenu", "EditPaste", "Paste", "Ctrl+V", false},
            {"EditMenu", "EditClear", "Clear", "", false},
            {"ViewMenu", "MenuOpzioni", "Show/Hide Extra Options", "Ctrl+T", true},
            {"ViewMenu", "MenuFinestra", "Show/Hide Window", "Ctrl+E", true},
            {"ViewMenu", "MenuResoconto", "Show Log...", "Ctrl+L", true},
            {"ViewMenu", "MenuCartellaPlugins", "Show Plug-ins Folder...", "Ctrl+P", true},
            {"ViewMenu", "UntitledMenu0", "", "", true},
            {"ViewMenu", "MenuMakeDonation", "Make donation...", "Ctrl+D", true},
            {"ViewMenu", "AppleAboutBox", "About Orvanta...", "", false},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << r.menu << r.name << r.text << r.shortcut << r.autoEnabled;
    }

    void mainWindowShowsTheSharedItems()
    {
        QFETCH(QString, menu);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, shortcut);
        QFETCH(bool, autoEnabled);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        QAction* shared = App().menuBar1()->item(name);
        QVERIFY(shared);
        QVERIFY(menuOf(w, menu.toLatin1().constData())->actions().contains(shared));
        QCOMPARE(shared->isSeparator(), text.isEmpty());
        QCOMPARE(plainText(shared->text()), text);
        QCOMPARE(shared->shortcut(), QKeySequence(shortcut));
        QCOMPARE(App().menuBar1()->isAutoEnabled(name), autoEnabled);
    }

    void menusHoldTheItemsInOrder()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        QMenuBar* bar = w->findChild<QMenuBar*>(QStringLiteral("MenuBar1"));
        QCOMPARE(w->menuBar(), bar);
        QStringList titles, names;
        for (QAction* m : bar->actions()) {
            titles << plainText(m->text());
            for (QAction* a : m->menu()->actions())
                names << a->objectName();
        }
        QCOMPARE(titles, (QStringList{"File", "Edit", "View"}));
        QStringList all;
        for (QAction* a : App().menuBar1()->items())
            all << a->objectName();
        QCOMPARE(names, all);
        // The accessors other windows use give the same items.
        QCOMPARE(AppleAboutBox(), item("AppleAboutBox"));
        QCOMPARE(MenuMakeDonation(), item("MenuMakeDonation"));
        QCOMPARE(MenuCartellaPlugins(), item("MenuCartellaPlugins"));
        QCOMPARE(MenuResoconto(), item("MenuResoconto"));
        QCOMPARE(MenuFinestra(), item("MenuFinestra"));
        QCOMPARE(MenuAvviaArrestaServer(), item("MenuAvviaArrestaServer"));
    }

    // Every menu and every item but the separators has its own key within its
    // menu, so the whole bar is reachable from the keyboard.
    void everyMenuAndItemHasItsOwnMnemonic()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        QMenuBar* bar = w->findChild<QMenuBar*>(QStringLiteral("MenuBar1"));
        QString titleKeys;
        for (QAction* m : bar->actions()) {
            const QChar key = mnemonicOf(m->text());
            QVERIFY2(!key.isNull(), qPrintable(m->text()));
            QVERIFY2(!titleKeys.contains(key), qPrintable(m->text()));
            titleKeys += key;
            QString itemKeys;
            for (QAction* a : m->menu()->actions()) {
                if (a->isSeparator())
                    continue;
                const QChar itemKey = mnemonicOf(a->text());
                QVERIFY2(!itemKey.isNull(), qPrintable(a->text()));
                QVERIFY2(!itemKeys.contains(itemKey), qPrintable(a->text()));
                itemKeys += itemKey;
            }
        }
        QCOMPARE(titleKeys, QStringLiteral("fev"));
    }

    // Alt and a title's key open its menu; the item's key then runs it.
    void keyboardReachesTheCommands_data()
    {
        QTest::addColumn<int>("titleKey");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("itemKey");
        QTest::addColumn<QString>("shown");
        QTest::newRow("File: Reset/Uninstall") << int(Qt::Key_F) << "FileMenu" << int(Qt::Key_R) << "reset";
        QTest::newRow("View: About") << int(Qt::Key_V) << "ViewMenu" << int(Qt::Key_A) << "WindowAboutBox";
        QTest::newRow("View: Make donation") << int(Qt::Key_V) << "ViewMenu" << int(Qt::Key_D) << "WindowDonate";
        QTest::newRow("Edit opens") << int(Qt::Key_E) << "EditMenu" << 0 << "";
    }
    void keyboardReachesTheCommands()
    {
        QFETCH(int, titleKey);
        QFETCH(QString, menu);
        QFETCH(int, itemKey);
        QFETCH(QString, shown);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        QVERIFY(activate(w));
        QTest::keyClick(w, Qt::Key(titleKey), Qt::AltModifier);
        QMenu* opened = menuOf(w, menu.toLatin1().constData());
        QTRY_VERIFY(opened->isVisible());
        if (!itemKey) {
            QTest::keyClick(opened, Qt::Key_Escape);
            return;
        }
        QTest::keyClick(opened, Qt::Key(itemKey));
        if (shown == QLatin1String("reset")) {
            QTRY_COMPARE(f.dialogs->asked.size(), 1);
            QCOMPARE(f.dialogs->asked.first().title, Bi("Confirm operation...", "Conferma operazione..."));
        } else {
            QTRY_COMPARE(f.dialogs->modalWindows, QStringList{shown});
        }
    }

    void enabling_data()
    {
        QTest::addColumn<QString>("front");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("enabled");
        const QStringList always{"MenuAvviaArrestaServer", "FileQuit", "MenuOpzioni", "MenuFinestra",
                                 "MenuResoconto", "MenuCartellaPlugins", "MenuMakeDonation"};
        const QStringList stopped{"MenuAvviaArrestaServer", "MenuAggiornaServer", "MenuResettaOrvanta",
                                  "FileQuit", "MenuOpzioni", "MenuFinestra", "MenuResoconto",
                                  "MenuCartellaPlugins", "MenuMakeDonation", "AppleAboutBox"};
        QTest::newRow("main window, daemon stopped") << "main" << false << stopped;
        QTest::newRow("main window, daemon running") << "main" << true << (always + QStringList{"AppleAboutBox"});
        QTest::newRow("another window, daemon stopped") << "other" << false << always;
        QTest::newRow("another window, daemon running") << "other" << true << always;
    }

    void enabling()
    {
        QFETCH(QString, front);
        QFETCH(bool, running);
        QFETCH(QStringList, enabled);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        OtherWindow other;
        QWidget* window = front == QLatin1String("main") ? static_cast<QWidget*>(w) : &other.window;
        // Start from the opposite state, so every item has to be set.
        for (QAction* a : App().menuBar1()->items())
            a->setEnabled(!enabled.contains(a->objectName()));
        if (running)
            f.processes->addDaemon();
        for (const char* menu : {"FileMenu", "EditMenu", "ViewMenu"}) {
            openMenu(window, menu);
            QStringList got = enabledItems();
            std::sort(got.begin(), got.end());
            QStringList want = enabled;
            std::sort(want.begin(), want.end());
            QCOMPARE(got, want);
        }
    }

    // A shortcut works the enabling out again before it runs its command: what
    // the menus last showed does not count.
    void shortcutRunsOnlyAnEnabledCommand()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        QVERIFY(activate(w));
        openMenu(w, "FileMenu");
        QVERIFY(item("MenuAggiornaServer")->isEnabled());

        f.processes->addDaemon();
        QTest::keyClick(w, Qt::Key_U, Qt::ControlModifier);
        QVERIFY(f.dialogs->modalWindows.isEmpty());
        QVERIFY(!item("MenuAggiornaServer")->isEnabled());

        // Stopped since, no menu opened: the key works.
        f.processes->removeAll();
        QTest::keyClick(w, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(f.dialogs->modalWindows, QStringList{"WindowUpdate"});
        QCOMPARE(w->TimerControllo->mode(), 1);

        // An auto-enabled item's key works whatever the daemon does.
        f.processes->addDaemon();
        const bool options = w->TriangoloOpzioni->Value();
        QTest::keyClick(w, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(w->TriangoloOpzioni->Value(), !options);
    }

    // Commands go by item name to the front window's handler, else the
    // application's.
    void commandsDispatchByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("front");
        QTest::newRow("options view") << "MenuOpzioni" << "main";
        QTest::newRow("options view, other window in front") << "MenuOpzioni" << "other";
        QTest::newRow("update") << "MenuAggiornaServer" << "main";
        QTest::newRow("about box") << "AppleAboutBox" << "main";
        QTest::newRow("donation") << "MenuMakeDonation" << "main";
        QTest::newRow("log") << "MenuResoconto" << "other";
        QTest::newRow("plug-ins folder") << "MenuCartellaPlugins" << "main";
        QTest::newRow("start, main window hidden") << "MenuAvviaArrestaServer" << "other";
        QTest::newRow("quit") << "FileQuit" << "main";
    }

    void commandsDispatchByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, front);
        WindowFixture f;
        QPointer<WindowCtrl> w = f.openQuiet();
        QDir().mkpath(f.support.path() + QStringLiteral("/src/lua"));
        OtherWindow other;
        if (front == QLatin1String("other")) {
            f.tray->shown = true;
            w->hideWindow();
        }
        f.app.UseDonationTimer = true;
        const bool options = w->TriangoloOpzioni->Value();

        MenuBar1* bar = App().menuBar1();
        bar->updateEnabling(front == QLatin1String("main") ? static_cast<QWidget*>(w.data()) : &other.window);
        bar->item(name)->trigger();

        const QString row = QString::fromLatin1(QTest::currentDataTag());
        if (name == QLatin1String("MenuOpzioni")) {
            // The main window's own handler runs only while it is in front.
            QCOMPARE(w->TriangoloOpzioni->Value(), front == QLatin1String("main") ? !options : options);
        } else if (name == QLatin1String("MenuAggiornaServer")) {
            QCOMPARE(f.dialogs->modalWindows, QStringList{"WindowUpdate"});
        } else if (name == QLatin1String("AppleAboutBox")) {
            QCOMPARE(f.dialogs->modalWindows, QStringList{"WindowAboutBox"});
        } else if (name == QLatin1String("MenuMakeDonation")) {
            QCOMPARE(f.dialogs->modalWindows, QStringList{"WindowDonate"});
            QVERIFY(!f.app.UseDonationTimer); // no countdown from the menu
        } else if (name == QLatin1String("MenuResoconto")) {
            QPointer<WindowLog> log = WindowLog::existing();
            QVERIFY(log && log->isVisible());
            QCOMPARE(log->windowTitle(), QStringLiteral("Resoconto"));
            bar->item(name)->trigger();
            QCOMPARE(WindowLog::existing(), log.data()); // one instance
            log->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!log);
        } else if (name == QLatin1String("MenuCartellaPlugins")) {
            QCOMPARE(f.revealer->folders, QStringList{f.support.path() + QStringLiteral("/src/lua")});
        } else if (name == QLatin1String("MenuAvviaArrestaServer")) {
            QCOMPARE(f.launcher->starts.size(), 1);
            QVERIFY(!w->isVisible()); // the window stays hidden
        } else if (name == QLatin1String("FileQuit")) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!WindowCtrl::existing());
            QVERIFY(!f.readPreferences().isEmpty()); // through the close path
        } else {
            QFAIL(qPrintable(row));
        }
        if (name != QLatin1String("MenuOpzioni"))
            QCOMPARE(w ? w->TriangoloOpzioni->Value() : options, options);
    }

    void showHideWindow_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("panelBefore"); // none, shown, hidden
        QTest::addColumn<bool>("shownAfter");
        QTest::addColumn<bool>("panelAfter");
        QTest::newRow("visible, stopped") << true << false << "none" << false << false;
        QTest::newRow("visible, running") << true << true << "shown" << false << false;
        QTest::newRow("hidden, stopped") << false << false << "none" << true << false;
        QTest::newRow("hidden, stopped, panel left over") << false << false << "hidden" << true << false;
        QTest::newRow("hidden, running") << false << true << "hidden" << true << true;
        QTest::newRow("hidden, running, no panel yet") << false << true << "none" << true << true;
    }

    void showHideWindow()
    {
        QFETCH(bool, visible);
        QFETCH(bool, running);
        QFETCH(QString, panelBefore);
        QFETCH(bool, shownAfter);
        QFETCH(bool, panelAfter);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        w->CheckVisualizzaMenu->setValue(true); // the status-bar menu is on: hiding really hides
        QVERIFY(f.tray->shown);
        if (panelBefore != QLatin1String("none")) {
            f.processes->addDaemon();
            w->TimerControllo->fire(); // the running display attaches the panel
            QVERIFY(WindowClientSetting::existing());
            if (panelBefore == QLatin1String("hidden"))
                WindowClientSetting::existing()->Hide();
        }
        if (!running)
            f.processes->removeAll();
        else if (f.processes->table.isEmpty())
            f.processes->addDaemon();
        if (!visible)
            w->hideWindow();
        QCOMPARE(w->isShownToUser(), visible);
        const bool panelFlag = f.app.WinClientConfigVisible;

        QVERIFY(f.app._MenuFinestra_Action());

        QCOMPARE(w->isShownToUser(), shownAfter);
        WindowClientSetting* panel = WindowClientSetting::existing();
        QCOMPARE(panel && !panel->isHidden(), panelAfter);
        if (panelAfter) {
            QCOMPARE(panel->edge(), 1); // a drawer of the main window, never a window of its own
            QCOMPARE(panel->parentWidget()->window(), w);
        }
        QCOMPARE(f.app.WinClientConfigVisible, panelFlag);
        // The status-bar menu was rebuilt: its window item names the new state.
        QVERIFY(f.tray->menu);
        const QString windowItem = shownAfter ? Bi("Hide Orvanta Window", "Nascondi Finestra Orvanta")
                                              : Bi("Show Orvanta Window", "Mostra Finestra Orvanta");
        bool found = false;
        for (QAction* a : f.tray->menu->actions())
            found = found || a->text() == windowItem;
        QVERIFY2(found, qPrintable(windowItem));
    }

    // Without a tray a hidden window is a minimised one; when the user
    // restores it, the mail-client panel comes back with it while the daemon
    // runs, as it does through Show/Hide.
    void restoredWindowShowsPanelAgain_data()
    {
        QTest::addColumn<QString>("hiddenBy");
        QTest::addColumn<bool>("running");
        QTest::newRow("hide option, daemon running") << "option" << true;
        QTest::newRow("Show/Hide, daemon running") << "command" << true;
        QTest::newRow("Show/Hide, daemon stopped meanwhile") << "command" << false;
    }
    void restoredWindowShowsPanelAgain()
    {
        QFETCH(QString, hiddenBy);
        QFETCH(bool, running);
        WindowFixture f;
        f.tray->available = false;
        WindowCtrl* w = f.openQuiet();
        w->show();
        QVERIFY(w->isShownToUser());
        f.processes->addDaemon();
        if (hiddenBy == QLatin1String("option")) {
            w->CheckNascondiFinestra->setValue(true);
            w->TimerControllo->fire(); // panel attached, then hidden with the window
        } else {
            w->TimerControllo->fire(); // the running display attaches the panel
            f.app._MenuFinestra_Action();
        }
        QVERIFY(w->isMinimized());
        QPointer<WindowClientSetting> panel = WindowClientSetting::existing();
        QVERIFY(panel);
        QVERIFY(panel->isHidden());
        if (!running)
            f.processes->removeAll();

        w->setWindowState(w->windowState() & ~Qt::WindowMinimized); // the window manager restores it
        QVERIFY(w->isShownToUser());
        QCOMPARE(panel && !panel->isHidden(), running);
        if (running)
            QCOMPARE(panel->parentWidget()->window(), w);
    }

    void showHideWindowWithoutATrayMinimises()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        f.tray->available = false;
        f.app._MenuFinestra_Action();
        QVERIFY(w->isMinimized());
        QVERIFY(!w->isShownToUser());
        f.app._MenuFinestra_Action();
        QVERIFY(w->isShownToUser());
    }
};

ORVANTA_TEST_MAIN(TestMenus)
#include "tst_menus.moc"
