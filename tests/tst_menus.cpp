// The menu bar: its items and the main window's bar built from them, the
// enabling (menus and shortcuts), dispatching commands by item name and the
// front window, the commands of another window's bar, the Edit items on the
// focused text, and "Show/Hide Window".
#include "gui/WindowCtrl.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "app/App.h"
#include "core/KR_Updater.h"
#include "gui/MenuBar.h"
#include "support/MainWindowControls.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowLog.h"
#include "gui/WindowUpdate.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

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

// A window with the application's menu bar and something to edit: a field,
// a password field, a read-only view and a button.
struct EditWindow {
    QMainWindow window;
    QLineEdit* field = nullptr;
    QLineEdit* password = nullptr;
    QPlainTextEdit* view = nullptr;
    QPushButton* button = nullptr;
    EditWindow()
    {
        window.setMenuBar(App().menuBar1()->buildFor(&window));
        auto* area = new QWidget(&window);
        auto* layout = new QVBoxLayout(area);
        field = new QLineEdit(QStringLiteral("korveld gateway"), area);
        password = new QLineEdit(QStringLiteral("secret words"), area);
        password->setEchoMode(QLineEdit::Password);
        view = new QPlainTextEdit(QStringLiteral("log line one"), area);
        view->setReadOnly(true);
        button = new QPushButton(QStringLiteral("Button"), area);
        for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(password), static_cast<QWidget*>(view),
                           static_cast<QWidget*>(button)})
            layout->addWidget(w);
        window.setCentralWidget(area);
    }
    // Focus on the kind of widget named, with or without a selection.
    void focus(const QString& kind, bool selection)
    {
        if (kind == QLatin1String("edited")) {
            field->setFocus();
            field->setCursorPosition(int(field->text().size()));
            field->insert(QStringLiteral(" now")); // something to undo
            if (selection)
                field->setSelection(0, 7);
        } else if (kind == QLatin1String("field")) {
            field->setFocus();
            if (selection)
                field->setSelection(0, 7); // "korveld"
            else
                field->setCursorPosition(int(field->text().size()));
        } else if (kind == QLatin1String("password")) {
            password->setFocus();
            if (selection)
                password->setSelection(0, 6); // "secret"
            else
                password->setCursorPosition(int(password->text().size()));
        } else if (kind == QLatin1String("view")) {
            view->setFocus();
            QTextCursor cursor = view->textCursor();
            cursor.setPosition(0);
            if (selection)
                cursor.setPosition(3, QTextCursor::KeepAnchor); // "log"
            view->setTextCursor(cursor);
        } else {
            button->setFocus();
        }
    }
    // The text of the focused kind (the field's when a button has focus) and its selection.
    QString text(const QString& kind) const
    {
        if (kind == QLatin1String("view"))
            return view->toPlainText();
        return kind == QLatin1String("password") ? password->text() : field->text();
    }
    QString selected(const QString& kind) const
    {
        if (kind == QLatin1String("view"))
            return view->textCursor().selectedText();
        return kind == QLatin1String("password") ? password->selectedText() : field->selectedText();
    }
};

QString clipboardText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText() ? data->text() : QString();
}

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
        const QStringList always{"MenuAvviaArrestaServer", "FileQuit",      "MenuOpzioni",
                                 "MenuFinestra",           "MenuResoconto", "MenuCartellaPlugins",
                                 "MenuMakeDonation"};
        const QStringList stopped{
            "MenuAvviaArrestaServer", "MenuAggiornaServer", "MenuResettaOrvanta",  "FileQuit",         "MenuOpzioni",
            "MenuFinestra",           "MenuResoconto",      "MenuCartellaPlugins", "MenuMakeDonation", "AppleAboutBox"};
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
        QCOMPARE(controls(w).TimerControllo->mode(), ModeTimer::Mode::OneShot);

        // An auto-enabled item's key works whatever the daemon does.
        f.processes->addDaemon();
        const bool options = controls(w).TriangoloOpzioni->Value();
        QTest::keyClick(w, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(controls(w).TriangoloOpzioni->Value(), !options);
    }

    // Commands go by item name to the front window's handler, else the
    // application's.
    void commandsDispatchByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("front");
        QTest::newRow("options view") << "MenuOpzioni"
                                      << "main";
        QTest::newRow("options view, other window in front") << "MenuOpzioni"
                                                             << "other";
        QTest::newRow("update") << "MenuAggiornaServer"
                                << "main";
        QTest::newRow("about box") << "AppleAboutBox"
                                   << "main";
        QTest::newRow("donation") << "MenuMakeDonation"
                                  << "main";
        QTest::newRow("log") << "MenuResoconto"
                             << "other";
        QTest::newRow("plug-ins folder") << "MenuCartellaPlugins"
                                         << "main";
        QTest::newRow("start, main window hidden") << "MenuAvviaArrestaServer"
                                                   << "other";
        QTest::newRow("quit") << "FileQuit"
                              << "main";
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
        const bool options = controls(w).TriangoloOpzioni->Value();

        MenuBar1* bar = App().menuBar1();
        bar->updateEnabling(front == QLatin1String("main") ? static_cast<QWidget*>(w.data()) : &other.window);
        bar->item(name)->trigger();

        const QString row = QString::fromLatin1(QTest::currentDataTag());
        if (name == QLatin1String("MenuOpzioni")) {
            // The main window's command acts on it whichever window is in front.
            QCOMPARE(controls(w).TriangoloOpzioni->Value(), !options);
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
            // Closed (deleted later), it is not the one the command shows again: that is a new viewer.
            bar->item(name)->trigger();
            QPointer<WindowLog> next = WindowLog::existing();
            QVERIFY(next && next.data() != log.data());
            QVERIFY(next->isVisible());
            next->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!log);
            QVERIFY(!next);
        } else if (name == QLatin1String("MenuCartellaPlugins")) {
            QCOMPARE(f.revealer->folders, QStringList{f.support.path() + QStringLiteral("/src/lua")});
        } else if (name == QLatin1String("MenuAvviaArrestaServer")) {
            QCOMPARE(f.launcher->starts.size(), 1);
            QVERIFY(!w->isVisible()); // the window stays hidden
        } else if (name == QLatin1String("FileQuit")) {
            QCOMPARE(f.app.mainWindow(), nullptr); // closed by the quit, before it is deleted
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!WindowCtrl::existing());
            QVERIFY(!f.readPreferences().isEmpty()); // through the close path
        } else {
            QFAIL(qPrintable(row));
        }
        if (name != QLatin1String("MenuOpzioni"))
            QCOMPARE(w ? controls(w).TriangoloOpzioni->Value() : options, options);
    }

    // A command chosen from another window's menu bar acts on the main window
    // as from its own, or is disabled there: the update window's bar, and a
    // window's bar without a menu enabling of its own.
    void commandsFromAnotherWindowsBar_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        const struct {
            const char* name;
            bool fromUpdate, fromOther;
        } rows[] = {
            {"MenuAvviaArrestaServer", false, true},
            {"MenuAggiornaServer", false, false},
            {"MenuResettaOrvanta", false, false},
            {"FileQuit", true, true},
            {"MenuOpzioni", true, true},
            {"MenuFinestra", false, true},
            {"MenuResoconto", false, true},
            {"MenuCartellaPlugins", false, true},
            {"MenuMakeDonation", false, true},
            {"AppleAboutBox", true, false},
        };
        for (const auto& r : rows) {
            QTest::addRow("update window: %s", r.name) << "update" << r.name << r.fromUpdate;
            QTest::addRow("other window: %s", r.name) << "other" << r.name << r.fromOther;
        }
    }

    void commandsFromAnotherWindowsBar()
    {
        QFETCH(QString, window);
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        WindowFixture f;
        QPointer<WindowCtrl> w = f.openQuiet();
        w->show();
        f.tray->shown = true;
        QDir().mkpath(f.support.path() + QStringLiteral("/src/lua"));
        std::unique_ptr<OtherWindow> other;
        QPointer<WindowUpdate> update;
        QWidget* front = nullptr;
        if (window == QLatin1String("update")) {
            controls(w).UpdaterEngine->ResetUpdateProcess();
            update = WindowUpdate::instance();
            front = update;
        } else {
            other = std::make_unique<OtherWindow>();
            front = &other->window;
        }
        const auto cleanup = qScopeGuard([&] {
            if (WindowLog* log = WindowLog::existing())
                log->close();
            if (update)
                update->done(QDialog::Rejected);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });

        // What the commands change, on the main window or through it.
        struct Seen {
            qsizetype starts = 0, asked = 0;
            QStringList modal, folders;
            bool log = false, options = false, shown = false, mainWindow = false;
            bool operator==(const Seen&) const = default;
        };
        auto seen = [&] {
            Seen s;
            s.starts = f.launcher->starts.size();
            s.asked = f.dialogs->asked.size();
            s.modal = f.dialogs->modalWindows;
            s.folders = f.revealer->folders;
            s.log = WindowLog::existing() != nullptr;
            s.mainWindow = !w.isNull();
            s.options = w && controls(w).TriangoloOpzioni->Value();
            s.shown = w && w->isShownToUser();
            return s;
        };
        const Seen before = seen();
        Seen want = before;
        if (enabled) {
            if (name == QLatin1String("MenuAvviaArrestaServer"))
                ++want.starts;
            else if (name == QLatin1String("MenuAggiornaServer"))
                want.modal << QStringLiteral("WindowUpdate");
            else if (name == QLatin1String("MenuResettaOrvanta"))
                ++want.asked;
            else if (name == QLatin1String("FileQuit"))
                want.mainWindow = want.options = want.shown = false;
            else if (name == QLatin1String("MenuOpzioni"))
                want.options = !before.options;
            else if (name == QLatin1String("MenuFinestra"))
                want.shown = !before.shown;
            else if (name == QLatin1String("MenuResoconto"))
                want.log = true;
            else if (name == QLatin1String("MenuCartellaPlugins"))
                want.folders << f.support.path() + QStringLiteral("/src/lua");
            else if (name == QLatin1String("MenuMakeDonation"))
                want.modal << QStringLiteral("WindowDonate");
            else if (name == QLatin1String("AppleAboutBox"))
                want.modal << QStringLiteral("WindowAboutBox");
        }

        QAction* action = item(name.toLatin1().constData());
        QMenu* menu = nullptr;
        for (const char* m : {"FileMenu", "ViewMenu"}) {
            if (menuOf(front, m)->actions().contains(action))
                menu = menuOf(front, m);
        }
        QVERIFY(menu);
        emit menu->aboutToShow(); // the menu opened in that window's bar
        QCOMPARE(action->isEnabled(), enabled);
        action->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const Seen after = seen();
        QCOMPARE(after.starts, want.starts);
        QCOMPARE(after.asked, want.asked);
        QCOMPARE(after.modal, want.modal);
        QCOMPARE(after.folders, want.folders);
        QCOMPARE(after.log, want.log);
        QCOMPARE(after.mainWindow, want.mainWindow);
        QCOMPARE(after.options, want.options);
        QCOMPARE(after.shown, want.shown);
        if (name == QLatin1String("FileQuit"))
            QVERIFY(!f.readPreferences().isEmpty()); // through the main window's close path
    }

    // The Edit items act on the focused text and are enabled when they apply:
    // Cut with a selection in a writable field, Copy with a selection (a
    // read-only view too, never a password), Paste in a writable field with
    // text on the clipboard, Select All in any text.
    void editItemsOnTheFocusedText_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<QString>("clipboardAfter");
        const QString f = QStringLiteral("korveld gateway");
        const QString p = QStringLiteral("secret words");
        const QString v = QStringLiteral("log line one");
        const QString c = QStringLiteral("pasted");
        auto row = [&](const char* tag, const char* kind, bool selection, const QString& clip, const char* name,
                       bool enabled, const QString& text, const QString& selected, const QString& clipAfter) {
            QTest::newRow(tag) << QString::fromLatin1(kind) << selection << clip << QString::fromLatin1(name) << enabled
                               << text << selected << clipAfter;
        };
        row("field, selection: Cut", "field", true, c, "EditCut", true, " gateway", "", "korveld");
        row("field, selection: Copy", "field", true, c, "EditCopy", true, f, "korveld", "korveld");
        row("field, selection: Paste", "field", true, c, "EditPaste", true, "pasted gateway", "", c);
        row("field, selection: Clear", "field", true, c, "EditClear", true, " gateway", "", c);
        row("field, selection: Undo", "field", true, c, "EditUndo", false, f, "korveld", c);
        row("field, selection, clipboard empty: Paste", "field", true, "", "EditPaste", false, f, "korveld", "");
        row("field: Cut", "field", false, c, "EditCut", false, f, "", c);
        row("field: Copy", "field", false, c, "EditCopy", false, f, "", c);
        row("field: Paste", "field", false, c, "EditPaste", true, "korveld gatewaypasted", "", c);
        row("field: Clear", "field", false, c, "EditClear", false, f, "", c);
        row("edited field: Undo", "edited", false, c, "EditUndo", true, f, "", c);
        row("edited field, selection: Clear", "edited", true, c, "EditClear", true, " gateway now", "", c);
        row("edited field, selection: Undo", "edited", true, c, "EditUndo", true, f, "", c);
        row("password, selection: Cut", "password", true, c, "EditCut", false, p, "secret", c);
        row("password, selection: Copy", "password", true, c, "EditCopy", false, p, "secret", c);
        row("password, selection: Paste", "password", true, c, "EditPaste", true, "pasted words", "", c);
        row("password, selection: Clear", "password", true, c, "EditClear", true, " words", "", c);
        row("read-only view, selection: Cut", "view", true, c, "EditCut", false, v, "log", c);
        row("read-only view, selection: Copy", "view", true, c, "EditCopy", true, v, "log", "log");
        row("read-only view, selection: Paste", "view", true, c, "EditPaste", false, v, "log", c);
        row("read-only view, selection: Clear", "view", true, c, "EditClear", false, v, "log", c);
        row("read-only view: Copy", "view", false, c, "EditCopy", false, v, "", c);
        row("read-only view: Undo", "view", false, c, "EditUndo", false, v, "", c);
        row("no text field: Cut", "none", false, c, "EditCut", false, f, "", c);
        row("no text field: Copy", "none", false, c, "EditCopy", false, f, "", c);
        row("no text field: Paste", "none", false, c, "EditPaste", false, f, "", c);
        row("no text field: Clear", "none", false, c, "EditClear", false, f, "", c);
        row("no text field: Undo", "none", false, c, "EditUndo", false, f, "", c);
    }

    void editItemsOnTheFocusedText()
    {
        QFETCH(QString, kind);
        QFETCH(bool, selection);
        QFETCH(QString, clipboard);
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(QString, textAfter);
        QFETCH(QString, selectedAfter);
        QFETCH(QString, clipboardAfter);
        WindowFixture f;
        f.openQuiet();
        EditWindow e;
        QVERIFY(activate(&e.window));
        if (clipboard.isEmpty())
            QGuiApplication::clipboard()->clear();
        else
            QGuiApplication::clipboard()->setText(clipboard);
        e.focus(kind, selection);
        QAction* action = item(name.toLatin1().constData());
        QVERIFY(action);
        action->setEnabled(!enabled); // what the menu shows is worked out again

        openMenu(&e.window, "EditMenu");
        QCOMPARE(action->isEnabled(), enabled);
        action->trigger();

        QCOMPARE(e.text(kind), textAfter);
        QCOMPARE(e.selected(kind), selectedAfter);
        QCOMPARE(clipboardText(), clipboardAfter);
    }

    // Opened from the keyboard, the menu bar holds the focus while its menus
    // are worked (the field drops its selection as it loses it); the Edit
    // items still act on the field that had it.
    void editItemsFromTheKeyboard()
    {
        WindowFixture f;
        f.openQuiet();
        EditWindow e;
        QVERIFY(activate(&e.window));
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        e.focus(QStringLiteral("field"), true);
        QTest::keyClick(&e.window, Qt::Key_E, Qt::AltModifier);
        QMenu* edit = menuOf(&e.window, "EditMenu");
        QTRY_VERIFY(edit->isVisible());
        QCOMPARE(item("EditCut")->isEnabled(), e.field->hasSelectedText());
        QCOMPARE(item("EditCopy")->isEnabled(), e.field->hasSelectedText());
        QVERIFY(item("EditPaste")->isEnabled());
        QTest::keyClick(edit, Qt::Key_P);
        QTRY_VERIFY(!edit->isVisible());
        QVERIFY(e.field->text().contains(QStringLiteral("pasted")));
        QCOMPARE(QApplication::focusWidget(), e.field);
    }

    // The Edit items follow the focus, the selection and the clipboard
    // without a menu being opened, in the main window as in the others.
    void editItemsFollowFocusSelectionAndClipboard()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        auto state = [] {
            QString s;
            for (const char* name : {"EditCut", "EditCopy", "EditPaste", "EditClear"}) {
                QAction* a = item(name);
                s += !a ? QLatin1Char('-') : a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
            }
            return s;
        };
        QVERIFY(activate(w));
        controls(w).TriangoloOpzioni->setValue(true);
        controls(w).TabPanel1->setCurrentIndex(1);
        controls(w).CheckPorta->setValue(true);
        controls(w).BottoneControllo->setFocus();
        QTRY_COMPARE(state(), QStringLiteral("0000"));
        QVERIFY(QTest::qWaitFor([&] { return controls(w).FieldPorta->isVisible(); }));
        controls(w).FieldPorta->setFocus();
        QTRY_COMPARE(state(), QStringLiteral("0010")); // focus
        controls(w).FieldPorta->selectAll();
        QCOMPARE(state(), QStringLiteral("1111")); // selection
        QGuiApplication::clipboard()->clear();
        QCOMPARE(state(), QStringLiteral("1101")); // clipboard
        controls(w).FieldPorta->deselect();
        QCOMPARE(state(), QStringLiteral("0000"));
        QGuiApplication::clipboard()->setText(QStringLiteral("8110"));
        QCOMPARE(state(), QStringLiteral("0010"));

        EditWindow e;
        QVERIFY(activate(&e.window));
        e.focus(QStringLiteral("view"), true);
        QTRY_COMPARE(state(), QStringLiteral("0100"));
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
        controls(w).CheckVisualizzaMenu->setValue(true); // the status-bar menu is on: hiding really hides
        QVERIFY(f.tray->shown);
        if (panelBefore != QLatin1String("none")) {
            f.processes->addDaemon();
            controls(w).TimerControllo->fire(); // the running display attaches the panel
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
            QCOMPARE(panel->edge(), DrawerEdge::Bottom); // a drawer of the main window, never a window of its own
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
            controls(w).CheckNascondiFinestra->setValue(true);
            controls(w).TimerControllo->fire(); // panel attached, then hidden with the window
        } else {
            controls(w).TimerControllo->fire(); // the running display attaches the panel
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
