// The menu bar: its items and the main window's bar built from them, the
// enabling (menus and shortcuts), dispatching commands by item name and the
// front window, the commands of another window's bar, the Edit items on the
// focused text, and "Show/Hide Window".
#include "app/App.h"
#include "core/KR_Updater.h"
#include "gui/MenuBar.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowDonate.h"
#include "gui/WindowLog.h"
#include "gui/WindowUpdate.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"
#include <QTabWidget>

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

// What has the focus in an EditWindow: the field after an edit, the field,
// the password field, the read-only view, or the button (no text).
// EditedView: the read-only view after an edit made while it was editable
// (something to undo that the user may no longer undo).
enum class Focus { Edited, Field, Password, View, EditedView, None };

// How the menu bar is opened from the keyboard: Alt+E, or Alt alone and
// then the arrows.
enum class MenuOpening { AltE, AltThenArrows, F10ThenArrows };

// Why the text that had the focus when the Edit menu was opened is no
// longer one the Edit items may act on.
enum class NotTheText {
    LockedWhileTheMenuIsOpen, // the daemon started and locked the field
    InAnotherWindow,          // the menu is another window's, which holds no text
};

// Which window is in front as a menu command runs.
enum class Front { Main, Other };

// What a command chosen from another window's bar changes.
enum class Effect {
    Starts,
    UpdateWindow,
    Asks,
    Quits,
    OptionsToggled,
    WindowToggled,
    LogShown,
    PluginsFolder,
    DonationWindow,
    AboutBox
};

// The bar a command is chosen from.
enum class BarOf { UpdateWindow, OtherWindow };

// The mail-client panel before Show/Hide: none yet, shown, or hidden.
enum class Panel { None, Shown, Hidden };

// What hid the window without a tray: the hide option or Show/Hide.
enum class HiddenBy { Option, Command };

// What a menu command is seen to do.
enum class Done {
    OptionsToggled,
    UpdateWindow,
    AboutBox,
    DonationWindow,
    LogViewer,
    PluginsFolder,
    DaemonStarted,
    Quit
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
    void focus(Focus kind, bool selection)
    {
        switch (kind) {
        case Focus::Edited:
            field->setFocus();
            field->setCursorPosition(int(field->text().size()));
            field->insert(QStringLiteral(" now")); // something to undo
            if (selection)
                field->setSelection(0, 7);
            break;
        case Focus::Field:
            field->setFocus();
            if (selection)
                field->setSelection(0, 7); // "korveld"
            else
                field->setCursorPosition(int(field->text().size()));
            break;
        case Focus::Password:
            password->setFocus();
            if (selection)
                password->setSelection(0, 6); // "secret"
            else
                password->setCursorPosition(int(password->text().size()));
            break;
        case Focus::EditedView:
            view->setReadOnly(false);
            view->moveCursor(QTextCursor::End);
            view->insertPlainText(QStringLiteral(" now"));
            view->setReadOnly(true);
            [[fallthrough]];
        case Focus::View: {
            view->setFocus();
            QTextCursor cursor = view->textCursor();
            cursor.setPosition(0);
            if (selection)
                cursor.setPosition(3, QTextCursor::KeepAnchor); // "log"
            view->setTextCursor(cursor);
            break;
        }
        case Focus::None: button->setFocus(); break;
        }
    }
    // The text of the focused kind (the field's when a button has focus) and its selection.
    QString text(Focus kind) const
    {
        if (kind == Focus::View || kind == Focus::EditedView)
            return view->toPlainText();
        return kind == Focus::Password ? password->text() : field->text();
    }
    QString selected(Focus kind) const
    {
        if (kind == Focus::View || kind == Focus::EditedView)
            return view->textCursor().selectedText();
        return kind == Focus::Password ? password->selectedText() : field->selectedText();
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
        QTest::addColumn<bool>("asks"); // the reset's confirmation
        QTest::addColumn<QString>("shown");
        QTest::newRow("File: Reset/Uninstall") << int(Qt::Key_F) << "FileMenu" << int(Qt::Key_R) << true << "";
        QTest::newRow("View: About") << int(Qt::Key_V) << "ViewMenu" << int(Qt::Key_A) << false << "WindowAboutBox";
        QTest::newRow("View: Make donation")
            << int(Qt::Key_V) << "ViewMenu" << int(Qt::Key_D) << false << "WindowDonate";
        QTest::newRow("Edit opens") << int(Qt::Key_E) << "EditMenu" << 0 << false << "";
    }
    void keyboardReachesTheCommands()
    {
        QFETCH(int, titleKey);
        QFETCH(QString, menu);
        QFETCH(int, itemKey);
        QFETCH(bool, asks);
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
        if (asks) {
            QTRY_COMPARE(f.dialogs->asked.size(), 1);
            QCOMPARE(f.dialogs->asked.first().title, Bi("Confirm operation...", "Conferma operazione..."));
        } else {
            QTRY_COMPARE(f.dialogs->modalWindows, QStringList{shown});
        }
    }

    // The items follow the window in front as it comes to the front, not only
    // as a menu opens: an item chosen without opening its menu (a screen
    // reader's Press) after another window's menu was worked acts for the
    // main window.
    void enablingFollowsTheWindowBroughtToTheFront()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        OtherWindow other;
        QVERIFY(activate(&other.window));
        openMenu(&other.window, "FileMenu");
        QVERIFY(!item("MenuAggiornaServer")->isEnabled());
        QVERIFY(activate(w));
        QTRY_VERIFY(item("MenuAggiornaServer")->isEnabled());
        item("MenuAggiornaServer")->trigger();
        QCOMPARE(f.dialogs->modalWindows, QStringList{"WindowUpdate"});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void enabling_data()
    {
        QTest::addColumn<Front>("front");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("enabled");
        const QStringList always{"MenuAvviaArrestaServer", "FileQuit",      "MenuOpzioni",
                                 "MenuFinestra",           "MenuResoconto", "MenuCartellaPlugins",
                                 "MenuMakeDonation"};
        const QStringList stopped{
            "MenuAvviaArrestaServer", "MenuAggiornaServer", "MenuResettaOrvanta",  "FileQuit",         "MenuOpzioni",
            "MenuFinestra",           "MenuResoconto",      "MenuCartellaPlugins", "MenuMakeDonation", "AppleAboutBox"};
        QTest::newRow("main window, daemon stopped") << Front::Main << false << stopped;
        QTest::newRow("main window, daemon running") << Front::Main << true << (always + QStringList{"AppleAboutBox"});
        QTest::newRow("another window, daemon stopped") << Front::Other << false << always;
        QTest::newRow("another window, daemon running") << Front::Other << true << always;
    }

    void enabling()
    {
        QFETCH(Front, front);
        QFETCH(bool, running);
        QFETCH(QStringList, enabled);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        OtherWindow other;
        QWidget* window = front == Front::Main ? static_cast<QWidget*>(w) : &other.window;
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
        QCOMPARE(controlNamed<ModeTimer>(w, "TimerControllo")->mode(), ModeTimer::Mode::OneShot);

        // An auto-enabled item's key works whatever the daemon does.
        f.processes->addDaemon();
        const bool options = controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->Value();
        QTest::keyClick(w, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->Value(), !options);
    }

    // Commands go by item name to the front window's handler, else the
    // application's.
    void commandsDispatchByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Front>("front");
        QTest::addColumn<Done>("done");
        QTest::newRow("options view") << "MenuOpzioni" << Front::Main << Done::OptionsToggled;
        QTest::newRow("options view, other window in front") << "MenuOpzioni" << Front::Other << Done::OptionsToggled;
        QTest::newRow("update") << "MenuAggiornaServer" << Front::Main << Done::UpdateWindow;
        QTest::newRow("about box") << "AppleAboutBox" << Front::Main << Done::AboutBox;
        QTest::newRow("donation") << "MenuMakeDonation" << Front::Main << Done::DonationWindow;
        QTest::newRow("log") << "MenuResoconto" << Front::Other << Done::LogViewer;
        QTest::newRow("plug-ins folder") << "MenuCartellaPlugins" << Front::Main << Done::PluginsFolder;
        QTest::newRow("start, main window hidden") << "MenuAvviaArrestaServer" << Front::Other << Done::DaemonStarted;
        QTest::newRow("quit") << "FileQuit" << Front::Main << Done::Quit;
    }

    void commandsDispatchByName()
    {
        QFETCH(QString, name);
        QFETCH(Front, front);
        QFETCH(Done, done);
        WindowFixture f;
        QPointer<WindowCtrl> w = f.openQuiet();
        QDir().mkpath(f.support.path() + QStringLiteral("/src/lua"));
        OtherWindow other;
        if (front == Front::Other) {
            f.tray->shown = true;
            w->hideWindow();
        }
        bool countdown = true;
        f.dialogs->onModal = [&](QDialog& dialog) {
            if (auto* donate = qobject_cast<WindowDonate*>(&dialog))
                countdown = controlNamed<ModeTimer>(donate, "TimerChiusura")->mode() == ModeTimer::Mode::Repeating;
            return int(QDialog::Rejected);
        };
        const bool options = controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->Value();

        MenuBar1* bar = App().menuBar1();
        bar->updateEnabling(front == Front::Main ? static_cast<QWidget*>(w.data()) : &other.window);
        bar->item(name)->trigger();

        switch (done) {
        case Done::OptionsToggled:
            // The main window's command acts on it whichever window is in front.
            QCOMPARE(controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->Value(), !options);
            break;
        case Done::UpdateWindow: QCOMPARE(f.dialogs->modalWindows, QStringList{"WindowUpdate"}); break;
        case Done::AboutBox: QCOMPARE(f.dialogs->modalWindows, QStringList{"WindowAboutBox"}); break;
        case Done::DonationWindow:
            QCOMPARE(f.dialogs->modalWindows, QStringList{"WindowDonate"});
            QVERIFY(!countdown); // no countdown from the menu
            break;
        case Done::LogViewer: {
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
            break;
        }
        case Done::PluginsFolder:
            QCOMPARE(f.revealer->folders, QStringList{f.support.path() + QStringLiteral("/src/lua")});
            break;
        case Done::DaemonStarted:
            QCOMPARE(f.launcher->starts.size(), 1);
            QVERIFY(!w->isVisible()); // the window stays hidden
            break;
        case Done::Quit:
            QCOMPARE(f.app.mainWindow(), nullptr); // closed by the quit, before it is deleted
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!WindowCtrl::existing());
            QVERIFY(!f.readPreferences().isEmpty()); // through the close path
            break;
        }
        if (done != Done::OptionsToggled)
            QCOMPARE(w ? controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->Value() : options, options);
    }

    // A command chosen from another window's menu bar acts on the main window
    // as from its own, or is disabled there: the update window's bar, and a
    // window's bar without a menu enabling of its own.
    void commandsFromAnotherWindowsBar_data()
    {
        QTest::addColumn<BarOf>("window");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<Effect>("effect");
        const struct {
            const char* name;
            bool fromUpdate, fromOther;
            Effect effect;
        } rows[] = {
            {"MenuAvviaArrestaServer", false, true, Effect::Starts},
            {"MenuAggiornaServer", false, false, Effect::UpdateWindow},
            {"MenuResettaOrvanta", false, false, Effect::Asks},
            {"FileQuit", true, true, Effect::Quits},
            {"MenuOpzioni", true, true, Effect::OptionsToggled},
            {"MenuFinestra", false, true, Effect::WindowToggled},
            {"MenuResoconto", false, true, Effect::LogShown},
            {"MenuCartellaPlugins", false, true, Effect::PluginsFolder},
            {"MenuMakeDonation", false, true, Effect::DonationWindow},
            {"AppleAboutBox", true, false, Effect::AboutBox},
        };
        for (const auto& r : rows) {
            QTest::addRow("update window: %s", r.name) << BarOf::UpdateWindow << r.name << r.fromUpdate << r.effect;
            QTest::addRow("other window: %s", r.name) << BarOf::OtherWindow << r.name << r.fromOther << r.effect;
        }
    }

    void commandsFromAnotherWindowsBar()
    {
        QFETCH(BarOf, window);
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(Effect, effect);
        WindowFixture f;
        QPointer<WindowCtrl> w = f.openQuiet();
        w->show();
        f.tray->shown = true;
        QDir().mkpath(f.support.path() + QStringLiteral("/src/lua"));
        std::unique_ptr<OtherWindow> other;
        QPointer<WindowUpdate> update;
        QWidget* front = nullptr;
        if (window == BarOf::UpdateWindow) {
            App().services().updater.ResetUpdateProcess();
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
            s.options = w && controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->Value();
            s.shown = w && w->isShownToUser();
            return s;
        };
        const Seen before = seen();
        Seen want = before;
        if (enabled) {
            switch (effect) {
            case Effect::Starts: ++want.starts; break;
            case Effect::UpdateWindow: want.modal << QStringLiteral("WindowUpdate"); break;
            case Effect::Asks: ++want.asked; break;
            case Effect::Quits: want.mainWindow = want.options = want.shown = false; break;
            case Effect::OptionsToggled: want.options = !before.options; break;
            case Effect::WindowToggled: want.shown = !before.shown; break;
            case Effect::LogShown: want.log = true; break;
            case Effect::PluginsFolder: want.folders << f.support.path() + QStringLiteral("/src/lua"); break;
            case Effect::DonationWindow: want.modal << QStringLiteral("WindowDonate"); break;
            case Effect::AboutBox: want.modal << QStringLiteral("WindowAboutBox"); break;
            }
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
        if (effect == Effect::Quits)
            QVERIFY(!f.readPreferences().isEmpty()); // through the main window's close path
    }

    // The Edit items act on the focused text and are enabled when they apply:
    // Cut with a selection in a writable field, Copy with a selection (a
    // read-only view too, never a password), Paste in a writable field with
    // text on the clipboard, Select All in any text.
    void editItemsOnTheFocusedText_data()
    {
        QTest::addColumn<Focus>("kind");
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
        auto row = [&](const char* tag, Focus kind, bool selection, const QString& clip, const char* name, bool enabled,
                       const QString& text, const QString& selected, const QString& clipAfter) {
            QTest::newRow(tag) << kind << selection << clip << QString::fromLatin1(name) << enabled << text << selected
                               << clipAfter;
        };
        row("field, selection: Cut", Focus::Field, true, c, "EditCut", true, " gateway", "", "korveld");
        row("field, selection: Copy", Focus::Field, true, c, "EditCopy", true, f, "korveld", "korveld");
        row("field, selection: Paste", Focus::Field, true, c, "EditPaste", true, "pasted gateway", "", c);
        row("field, selection: Clear", Focus::Field, true, c, "EditClear", true, " gateway", "", c);
        row("field, selection: Undo", Focus::Field, true, c, "EditUndo", false, f, "korveld", c);
        row("field, selection, clipboard empty: Paste", Focus::Field, true, "", "EditPaste", false, f, "korveld", "");
        row("field: Cut", Focus::Field, false, c, "EditCut", false, f, "", c);
        row("field: Copy", Focus::Field, false, c, "EditCopy", false, f, "", c);
        row("field: Paste", Focus::Field, false, c, "EditPaste", true, "korveld gatewaypasted", "", c);
        row("field: Clear", Focus::Field, false, c, "EditClear", false, f, "", c);
        row("edited field: Undo", Focus::Edited, false, c, "EditUndo", true, f, "", c);
        row("edited field, selection: Clear", Focus::Edited, true, c, "EditClear", true, " gateway now", "", c);
        row("edited field, selection: Undo", Focus::Edited, true, c, "EditUndo", true, f, "", c);
        row("password, selection: Cut", Focus::Password, true, c, "EditCut", false, p, "secret", c);
        row("password, selection: Copy", Focus::Password, true, c, "EditCopy", false, p, "secret", c);
        row("password, selection: Paste", Focus::Password, true, c, "EditPaste", true, "pasted words", "", c);
        row("password, selection: Clear", Focus::Password, true, c, "EditClear", true, " words", "", c);
        row("read-only view, selection: Cut", Focus::View, true, c, "EditCut", false, v, "log", c);
        row("read-only view, selection: Copy", Focus::View, true, c, "EditCopy", true, v, "log", "log");
        row("read-only view, selection: Paste", Focus::View, true, c, "EditPaste", false, v, "log", c);
        row("read-only view, selection: Clear", Focus::View, true, c, "EditClear", false, v, "log", c);
        row("read-only view: Copy", Focus::View, false, c, "EditCopy", false, v, "", c);
        row("read-only view: Undo", Focus::View, false, c, "EditUndo", false, v, "", c);
        row("no text field: Cut", Focus::None, false, c, "EditCut", false, f, "", c);
        row("no text field: Copy", Focus::None, false, c, "EditCopy", false, f, "", c);
        row("no text field: Paste", Focus::None, false, c, "EditPaste", false, f, "", c);
        row("no text field: Clear", Focus::None, false, c, "EditClear", false, f, "", c);
        row("no text field: Undo", Focus::None, false, c, "EditUndo", false, f, "", c);
    }

    void editItemsOnTheFocusedText()
    {
        QFETCH(Focus, kind);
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
    // are worked; the Edit items are enabled for, and act on, the text that
    // had the focus, whose selection stays as it was. Keys x focus x item:
    // the enabled Edit items (Undo, Cut, Copy, Paste, Clear), then the text,
    // its selection and the clipboard after the item's key.
    void editItemsFromTheKeyboard_data()
    {
        QTest::addColumn<MenuOpening>("opening");
        QTest::addColumn<Focus>("kind");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<int>("key"); // the item's key in the open menu; Escape chooses none
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<QString>("clipboardAfter");
        const QString f = QStringLiteral("korveld gateway");
        const QString c = QStringLiteral("pasted");
        const MenuOpening altE = MenuOpening::AltE;
        const MenuOpening arrows = MenuOpening::AltThenArrows;
        QTest::newRow("Alt+E, field, selection: Copy")
            << altE << Focus::Field << true << int(Qt::Key_C) << "01111" << f << "korveld"
            << "korveld";
        QTest::newRow("Alt+E, field, selection: Cut") << altE << Focus::Field << true << int(Qt::Key_T) << "01111"
                                                      << " gateway"
                                                      << ""
                                                      << "korveld";
        QTest::newRow("Alt+E, field, selection: Clear") << altE << Focus::Field << true << int(Qt::Key_A) << "01111"
                                                        << " gateway"
                                                        << "" << c;
        QTest::newRow("Alt+E, field, selection: Paste") << altE << Focus::Field << true << int(Qt::Key_P) << "01111"
                                                        << "pasted gateway"
                                                        << "" << c;
        QTest::newRow("Alt+E, field, selection: none chosen")
            << altE << Focus::Field << true << int(Qt::Key_Escape) << "01111" << f << "korveld" << c;
        QTest::newRow("Alt+E, field: Paste") << altE << Focus::Field << false << int(Qt::Key_P) << "00010"
                                             << "korveld gatewaypasted"
                                             << "" << c;
        QTest::newRow("Alt+E, edited field, selection: Undo")
            << altE << Focus::Edited << true << int(Qt::Key_U) << "11111" << f << "" << c;
        QTest::newRow("Alt+E, password, selection: Clear")
            << altE << Focus::Password << true << int(Qt::Key_A) << "00011"
            << " words"
            << "" << c;
        QTest::newRow("Alt+E, read-only view, selection: Copy")
            << altE << Focus::View << true << int(Qt::Key_C) << "00100"
            << "log line one"
            << "log"
            << "log";
        QTest::newRow("Alt, arrows, field, selection: Copy")
            << arrows << Focus::Field << true << int(Qt::Key_C) << "01111" << f << "korveld"
            << "korveld";
        QTest::newRow("Alt, arrows, field, selection: Cut")
            << arrows << Focus::Field << true << int(Qt::Key_T) << "01111"
            << " gateway"
            << ""
            << "korveld";
        // A text that is read-only now offers no Undo, whatever it holds to undo.
        QTest::newRow("Alt+E, read-only view after an edit, selection: none chosen")
            << altE << Focus::EditedView << true << int(Qt::Key_Escape) << "00100"
            << "log line one now"
            << "log" << c;
        // F10 opens the first menu, as on the desktops that use it; Right
        // goes on to Edit.
        const MenuOpening f10 = MenuOpening::F10ThenArrows;
        QTest::newRow("F10, arrows, field, selection: Copy")
            << f10 << Focus::Field << true << int(Qt::Key_C) << "01111" << f << "korveld"
            << "korveld";
        QTest::newRow("F10, arrows, password, selection: Clear")
            << f10 << Focus::Password << true << int(Qt::Key_A) << "00011"
            << " words"
            << "" << c;
        QTest::newRow("F10, arrows, read-only view, selection: none chosen")
            << f10 << Focus::View << true << int(Qt::Key_Escape) << "00100"
            << "log line one"
            << "log" << c;
        QTest::newRow("Alt, arrows, read-only view, selection: none chosen")
            << arrows << Focus::View << true << int(Qt::Key_Escape) << "00100"
            << "log line one"
            << "log" << c;
    }
    void editItemsFromTheKeyboard()
    {
        QFETCH(MenuOpening, opening);
        QFETCH(Focus, kind);
        QFETCH(bool, selection);
        QFETCH(int, key);
        QFETCH(QString, enabled);
        QFETCH(QString, textAfter);
        QFETCH(QString, selectedAfter);
        QFETCH(QString, clipboardAfter);
        WindowFixture f;
        f.openQuiet();
        EditWindow e;
        QVERIFY(activate(&e.window));
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        e.focus(kind, selection);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        const QString selectedBefore = e.selected(kind);
        QCOMPARE(selectedBefore.isEmpty(), !selection);
        QMenu* edit = menuOf(&e.window, "EditMenu");
        QVERIFY(edit);
        if (opening == MenuOpening::AltE) {
            QTest::keyClick(focused, Qt::Key_E, Qt::AltModifier);
        } else if (opening == MenuOpening::F10ThenArrows) {
            QTest::keyClick(focused, Qt::Key_F10);
            QMenu* file = menuOf(&e.window, "FileMenu");
            QVERIFY(file);
            QTRY_VERIFY(file->isVisible());
            QTest::keyClick(file, Qt::Key_Right);
        } else {
            // Alt alone puts the bar in the keyboard's hands on its first
            // menu; Right goes to Edit, Down opens it.
            QTest::keyClick(focused, Qt::Key_Alt, Qt::AltModifier);
            QMenuBar* bar = e.window.findChild<QMenuBar*>(QStringLiteral("MenuBar1"));
            QTRY_COMPARE(QApplication::focusWidget(), bar);
            QTest::keyClick(bar, Qt::Key_Right);
            QTest::keyClick(bar, Qt::Key_Down);
        }
        QTRY_VERIFY(edit->isVisible());
        QString shown;
        for (const char* name : {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear"})
            shown += item(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(shown, enabled);
        QCOMPARE(e.selected(kind), selectedBefore);

        QTest::keyClick(edit, Qt::Key(key));
        QTRY_VERIFY(!edit->isVisible());
        // Escape closes the menu and leaves the bar in the keyboard's hands;
        // a second one gives the focus back.
        if (key == Qt::Key_Escape && QApplication::focusWidget() != focused)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(QApplication::focusWidget(), focused);
        QCOMPARE(e.text(kind), textAfter);
        QCOMPARE(e.selected(kind), selectedAfter);
        QCOMPARE(clipboardText(), clipboardAfter);
    }

    // The Edit items act on a text the user may change in the window whose
    // menu is open, and on no other: not on an option field the running
    // daemon has locked since the menu opened, not on the field of another
    // window that was last in focus.
    void editItemsNeverReachAnotherText_data()
    {
        QTest::addColumn<NotTheText>("why");
        QTest::newRow("an option field locked while the menu is open") << NotTheText::LockedWhileTheMenuIsOpen;
        QTest::newRow("a field of another window") << NotTheText::InAnotherWindow;
    }
    void editItemsNeverReachAnotherText()
    {
        QFETCH(NotTheText, why);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        EditWindow e;
        OtherWindow other;
        QLineEdit* field = nullptr;
        QWidget* bar = nullptr;
        if (why == NotTheText::LockedWhileTheMenuIsOpen) {
            QVERIFY(activate(w));
            controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
            controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(1);
            controlNamed<DeactivableCheckBox>(w, "CheckPorta")->setValue(true);
            field = controlNamed<DeactivableEditField>(w, "FieldPorta");
            QVERIFY(QTest::qWaitFor([field] { return field->isVisible(); }));
            bar = w;
        } else {
            QVERIFY(activate(&e.window));
            field = e.field;
            bar = &other.window;
        }
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        field->selectAll();
        const QString before = field->text();
        QVERIFY(!before.isEmpty());
        if (why == NotTheText::InAnotherWindow) {
            QVERIFY(activate(&other.window)); // nothing in it takes the focus
            QTest::keyClick(&other.window, Qt::Key_E, Qt::AltModifier);
        } else {
            QTest::keyClick(field, Qt::Key_E, Qt::AltModifier);
        }
        QMenu* edit = menuOf(bar, "EditMenu");
        QVERIFY(edit);
        QTRY_VERIFY(edit->isVisible());
        if (why == NotTheText::LockedWhileTheMenuIsOpen) {
            f.processes->addDaemon();
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            QVERIFY(!field->isEnabled());
        }
        // Cut, Clear and Paste would each change the field.
        for (const int key : {int(Qt::Key_T), int(Qt::Key_A), int(Qt::Key_P)}) {
            if (!edit->isVisible())
                QTest::keyClick(bar, Qt::Key_E, Qt::AltModifier);
            QTRY_VERIFY(edit->isVisible());
            QTest::keyClick(edit, Qt::Key(key));
            QCOMPARE(field->text(), before);
        }
        for (const char* name : {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear"})
            QVERIFY2(!item(name)->isEnabled(), name);
        if (edit->isVisible())
            QTest::keyClick(edit, Qt::Key_Escape);
        f.processes->removeAll();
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
        controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
        controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(1);
        controlNamed<DeactivableCheckBox>(w, "CheckPorta")->setValue(true);
        controlNamed<QPushButton>(w, "BottoneControllo")->setFocus();
        QTRY_COMPARE(state(), QStringLiteral("0000"));
        QVERIFY(QTest::qWaitFor([&] { return controlNamed<DeactivableEditField>(w, "FieldPorta")->isVisible(); }));
        controlNamed<DeactivableEditField>(w, "FieldPorta")->setFocus();
        QTRY_COMPARE(state(), QStringLiteral("0010")); // focus
        controlNamed<DeactivableEditField>(w, "FieldPorta")->selectAll();
        QCOMPARE(state(), QStringLiteral("1111")); // selection
        QGuiApplication::clipboard()->clear();
        QCOMPARE(state(), QStringLiteral("1101")); // clipboard
        controlNamed<DeactivableEditField>(w, "FieldPorta")->deselect();
        QCOMPARE(state(), QStringLiteral("0000"));
        QGuiApplication::clipboard()->setText(QStringLiteral("8110"));
        QCOMPARE(state(), QStringLiteral("0010"));

        EditWindow e;
        QVERIFY(activate(&e.window));
        e.focus(Focus::View, true);
        QTRY_COMPARE(state(), QStringLiteral("0100"));
    }

    void showHideWindow_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("running");
        QTest::addColumn<Panel>("panelBefore");
        QTest::addColumn<bool>("shownAfter");
        QTest::addColumn<bool>("panelAfter");
        QTest::newRow("visible, stopped") << true << false << Panel::None << false << false;
        QTest::newRow("visible, running") << true << true << Panel::Shown << false << false;
        QTest::newRow("hidden, stopped") << false << false << Panel::None << true << false;
        QTest::newRow("hidden, stopped, panel left over") << false << false << Panel::Hidden << true << false;
        QTest::newRow("hidden, running") << false << true << Panel::Hidden << true << true;
        QTest::newRow("hidden, running, no panel yet") << false << true << Panel::None << true << true;
    }

    void showHideWindow()
    {
        QFETCH(bool, visible);
        QFETCH(bool, running);
        QFETCH(Panel, panelBefore);
        QFETCH(bool, shownAfter);
        QFETCH(bool, panelAfter);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu")
            ->setValue(true); // the status-bar menu is on: hiding really hides
        QVERIFY(f.tray->shown);
        if (panelBefore != Panel::None) {
            f.processes->addDaemon();
            controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // the running display attaches the panel
            QVERIFY(WindowClientSetting::existing());
            if (panelBefore == Panel::Hidden)
                WindowClientSetting::existing()->Hide();
        }
        if (!running)
            f.processes->removeAll();
        else if (f.processes->table.isEmpty())
            f.processes->addDaemon();
        if (!visible)
            w->hideWindow();
        QCOMPARE(w->isShownToUser(), visible);
        const bool panelFlag = w->mailClientPanelShown();

        QVERIFY(f.app.MenuFinestra_Action());

        QCOMPARE(w->isShownToUser(), shownAfter);
        WindowClientSetting* panel = WindowClientSetting::existing();
        QCOMPARE(panel && !panel->isHidden(), panelAfter);
        if (panelAfter) {
            QCOMPARE(panel->edge(), DrawerEdge::Bottom); // a drawer of the main window, never a window of its own
            QCOMPARE(panel->parentWidget()->window(), w);
        }
        QCOMPARE(w->mailClientPanelShown(), panelFlag);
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
        QTest::addColumn<HiddenBy>("hiddenBy");
        QTest::addColumn<bool>("running");
        QTest::newRow("hide option, daemon running") << HiddenBy::Option << true;
        QTest::newRow("Show/Hide, daemon running") << HiddenBy::Command << true;
        QTest::newRow("Show/Hide, daemon stopped meanwhile") << HiddenBy::Command << false;
    }
    void restoredWindowShowsPanelAgain()
    {
        QFETCH(HiddenBy, hiddenBy);
        QFETCH(bool, running);
        WindowFixture f;
        f.tray->available = false;
        WindowCtrl* w = f.openQuiet();
        w->show();
        QVERIFY(w->isShownToUser());
        f.processes->addDaemon();
        if (hiddenBy == HiddenBy::Option) {
            controlNamed<RuleCheckBox>(w, "CheckNascondiFinestra")->setValue(true);
            controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // panel attached, then hidden with the window
        } else {
            controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // the running display attaches the panel
            f.app.MenuFinestra_Action();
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
        f.app.MenuFinestra_Action();
        QVERIFY(w->isMinimized());
        QVERIFY(!w->isShownToUser());
        f.app.MenuFinestra_Action();
        QVERIFY(w->isShownToUser());
    }
};

ORVANTA_TEST_MAIN(TestMenus)
#include "tst_menus.moc"
