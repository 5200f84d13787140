#pragma once
// The main window: the daemon's control panel. Its controls are its own: they
// write the live options (core/OptionsModel.h) on each edit, and other parts
// use its named operations. The daemon's supervision, the background update
// engine and the proxy password's gate are the application object's, given
// to the window when it is made (AppServices); the window shows and drives them.
#include "core/KR_Updater.h"
#include "core/PluginScan.h"
#include "gui/AppHost.h"
#include "gui/DrawerPanel.h"
#include "gui/RuleControls.h"
#include "platform/Dialogs.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QFrame;
class QKeyEvent;

namespace orv {

class AppPage;
class AsyncShell;
class BusySymbol;
struct Options;
struct Preferences;
class ModeTimer;
class ServicePage;
class Shell;

class WindowCtrl : public QMainWindow, public DrawerHost {
    Q_OBJECT
public:
    // Makes a new main window and runs its Open. The window becomes the
    // instance and the application object's main window
    // (AppHost::adoptMainWindow()) before its Open runs, since code called
    // from Open reaches it; it is shown unless its Open closed it. Returns
    // the window, or nullptr when its Open closed it. The application object
    // makes its main window here (OrvantaApp::openMainWindow()).
    static WindowCtrl* openNew();
    // The single instance, made by openNew() when none exists.
    static WindowCtrl* instance();
    // The single instance, or nullptr when none exists; never constructs one.
    static WindowCtrl* existing();
    // True once the close path has asked the application to quit (it may do
    // so before the event loop runs, from inside a modal window of Open).
    static bool quitRequested() { return s_quitRequested; }
    // Ends the application: every event loop running now returns, and the
    // main one is not entered any more.
    static void requestQuit();
    // Forgets a quit request, for a process that runs one session after
    // another (the tests).
    static void resetQuitRequest()
    {
        s_quitRequested = false;
        s_quitWithoutAsking = false;
        s_quitCannotBeCancelled = false;
    }
    // True once a quit nobody asked for in a window (quitWithoutAsking()) has begun.
    static bool quittingWithoutAsking() { return s_quitWithoutAsking; }

    ~WindowCtrl() override;

    // ---- the options as a value (gui/OptionControls.cpp) ----
    // Every option as its control shows it (the options' table, core/Options.h);
    // the proxy password is the field's. The controls write the live options
    // on each edit: this is their value.
    Options options() const;
    // The preferences the window holds: its position (userPosition()) and
    // its options. The donation flag is not the window's and stays off.
    Preferences settings() const;
    // Sets each option of `preferences` on its control, through the control's
    // rule, in the order the preferences file is read: the position, then
    // the daemon options (a text that differs from its field's default sets
    // the field and checks its box; one equal to it leaves both as they
    // are; a menu selects the row of the value's tag, its last row for any
    // other), then the application options. `passwordSet` runs right after
    // the proxy password field has been set, before the options that follow it.
    // The donation flag is not the window's and is left alone.
    void applySettings(const Preferences& preferences, const std::function<void()>& passwordSet = {});
    // The update notification's box, and its setting (which runs its rule,
    // also when the value stays the same).
    bool updateNotification() const;
    void setUpdateNotification(bool on);
    // True while the status-bar menu's option is on.
    bool statusMenuOption() const;
    // True while the options view is open; the setting opens or closes it
    // through the triangle's rule.
    bool optionsViewOpen() const;
    void setOptionsViewOpen(bool open);
    // The options view's selected tab (0 "Orvanta", 1 the service's, 2
    // "Plug-ins"); the setting selects it as a click on its tab does.
    int optionsTab() const;
    void setOptionsTab(int tab);
    // True when `object` is the status text's label (the start-up trace
    // watches its painting).
    bool isStatusLabel(const QObject* object) const;
    // True while the start/stop button is enabled: a status is displayed.
    bool startStopEnabled() const;
    // Stops the status poll (its timer's mode 0), or starts it again with a
    // single tick that re-arms itself (mode 1).
    void stopStatusPoll();
    void startStatusPoll();
    // Stops the background update check and hides what it shows.
    void resetUpdateCheck();

    // ---- the proxy password field ----
    QString proxyPassword() const;
    void setProxyPassword(const QString& password);
    // True while the options use the proxy with authentication.
    bool proxyUsesPassword() const;
    // Runs `typed` whenever the user edits the password field (not when code
    // sets it), until the connection or `context` goes.
    QMetaObject::Connection onProxyPasswordTyped(QObject* context, std::function<void()> typed);
    // Runs `left` whenever the user leaves the password field: Return or
    // Enter in it, or the focus gone elsewhere (to another control, another
    // window); a menu opened over the field is not leaving it. For as long
    // as `context` and the window live.
    void onProxyPasswordLeft(QObject* context, std::function<void()> left);

    // ---- operations ----
    // The daemon's version text ("korveld 0.2.9"), line ends removed. The
    // daemon is run only when its file changed since the text was read.
    QString ParseVersion();
    // Opens or closes the options view after the triangle's value.
    void CommutaVistaOpzioni();

    // ---- daemon control (the supervisor's, gui/DaemonRunner.cpp) ----
    // The daemon's process id, -1 when it does not run (DaemonSupervisor::pid()).
    qint64 GetPID();
    // Crash-safe is starting the daemon again (DaemonSupervisor::restarting()).
    bool serviceRestarting() const;
    // Starts the daemon (DaemonSupervisor::start()): held while the proxy
    // password is still to come from the keyring, refused (and told why)
    // while an engine is installed or when its file or its log is not a
    // plain file.
    void StartDaemon();
    void StopDaemon();
    // The start/stop command of the button, the menus and the dock: the busy
    // display, then the supervisor's command.
    void StartStopServer();
    // The argument list the daemon is started with, from the option controls.
    QStringList daemonArguments() const;
    // True while the mail-client panel is shown because the daemon runs.
    bool mailClientPanelShown() const { return m_mailClientPanelShown; }

    // ---- status poll ----
    // One tick: the supervisor decides, the window shows the display due.
    void TimerControllo_Action();
    void BottoneControllo_Action();

    // ---- menus ----
    // Enables the menu items this window offers while it is in front.
    void Event_EnableMenuItems();

    // ---- drawers ----
    void attachDrawer(QWidget* panel, DrawerEdge edge) override;
    void detachDrawer(QWidget* panel) override;
    // Fits the window to its content and the drawers that are shown.
    void updateWindowSize() override;
    // Puts the window's content at `place` (the position the preferences
    // hold), its title bar kept within reach; the place is the user's.
    void placeAt(const QPoint& place);
    // Where the user has the window's content: where it stands, or, while it
    // stands moved to make room for a drawer or the options view, where it
    // stood before. The position the preferences keep.
    QPoint userPosition() const;

    // The option controls locked while the daemon runs, in the options'
    // table's order (each option's box, control and menu of ready values).
    QList<QWidget*> deactivableControls() const;

    // The heights of the content below the menu bar: options view closed, open.
    static constexpr int kClosedHeight = 120;
    static constexpr int kOpenHeight = 414;
    static constexpr int kWidth = 404;
    // Gives the start/stop button the focus unless a control in sight holds
    // it; the first time, whatever holds it.
    void focusStartStopButton();
    // The current height of the content below the menu bar (120 or 414).
    int contentHeight() const;

    // Every hide of the main window goes through here. Where no status-bar
    // item is shown (none, the desktop has no tray, or it was switched off)
    // the window is minimised instead, so the user can always bring it back.
    void hideWindow();
    // Shows the window (restoring it when it was minimised).
    void showWindow();
    // True while the window is shown and not minimised.
    bool isShownToUser() const;

    // The handler of the menu item MenuOpzioni: toggles the options view.
    bool MenuOpzioni_Action();
    // The handler of the menu item MenuAggiornaServer: the update command.
    bool MenuAggiornaServer_Action();
    // The handler of the menu item MenuResettaOrvanta: the reset command.
    bool MenuResettaOrvanta_Action();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit WindowCtrl(const AppServices& services);
    void applyDesign();
    void buildControls();
    void layOutPages();
    void setAccessibility();
    void registerMenuHandlers();
    void openControls();
    void Event_Open();
    // False when the user took the quit back (the settings could not be saved).
    bool Event_Close();
    // A quit that cannot save the settings: true when it goes on without
    // them (the user's answer, or told where nobody is asked).
    bool quitWithoutSaving(const QString& problem);
    void setContentHeight(int height);
    // The keyboard's order: the status area, then each page's controls as
    // its layout lists them.
    void setTabOrderFromLayout();

    // ---- the option controls, made by the pages (gui/OptionControls.cpp) ----
    // Every option as the pages' controls hold it: the live options' value
    // once the controls are made (later, each edit writes its own option).
    Options optionsOfControls() const;
    // The check box of the application's option `key`.
    RuleCheckBox* applicationBox(const char* key) const;
    // The proxy password's field (the table's secret option).
    QLineEdit* passwordField() const;
    // Locks the option controls while the daemon runs; gives each back the
    // enabled state it had once it stops.
    void lockOptionControls();
    void unlockOptionControls();

    // ---- rules (gui/OptionRules.cpp) ----
    void Separator1_Open();
    void TriangoloOpzioni_Action();
    void CheckDisabilitaSegnalazioneAggiornamenti_Action();
    void CheckVisualizzaMenu_Action();
    void ListBoxPlugIns_Open();

    // ---- plug-in list and details (gui/PluginList.cpp) ----
public:
    // Empties the list and reads the plug-ins folder beside the event loop;
    // the rows go in slice by slice, the window answering meanwhile.
    void TabPanel1_Change();
    // True from a switch to the tab until the last row of the list is in.
    bool pluginListFilling() const { return m_pluginFilling; }
    bool ListBoxPlugIns_HeaderPressed(int column);
    void ListBoxPlugIns_Change();
    void BevelButton2_Action();

    // ---- background update check display (gui/BackgroundCheck.cpp) ----
    void BottoneStatoAggiornamento_Action();
    void UpdaterEngine_stageStarted(KR_Updater::Stage stage, const QString& text);
    void UpdaterEngine_moduleStarted(KR_Updater::Stage stage, const QString& name, int number, int count,
                                     const QString& text);
    void UpdaterEngine_UpdateProcessStopped();

private:
    // The window's controls, its own: other parts use the operations above.
    // The tests reach them by their object names (tests/support/Control.h);
    // the window's pieces kept in files of their own are given them below.
    friend void connectBackgroundCheck(WindowCtrl* window);
    friend void setUpPluginList(WindowCtrl& window);

    // ---- status area ----
    QLabel* ImmagineStato = nullptr;
    QLabel* LabelStato = nullptr;
    QPushButton* BottoneControllo = nullptr;
    BusySymbol* SimboloAttesa = nullptr;
    QPushButton* BottoneStatoAggiornamento = nullptr;
    BusySymbol* SimboloVerificaAggiornamentoInCorso = nullptr;
    QLabel* StaticText2 = nullptr;
    DisclosureTriangle* TriangoloOpzioni = nullptr;
    QFrame* Separator1 = nullptr;
    ModeTimer* TimerControllo = nullptr;

    // ---- tab panel ----
    QTabWidget* TabPanel1 = nullptr;

    // the pages "Orvanta" and "korveld service", which make and own the
    // option controls (gui/OptionPages.h)
    AppPage* m_appPage = nullptr;
    ServicePage* m_servicePage = nullptr;

    // page "Plug-ins"
    QTreeWidget* ListBoxPlugIns = nullptr;
    QPushButton* BevelButton2 = nullptr;

    QWidget* m_content = nullptr;
    QWidget* m_frame = nullptr;
    QPointer<QWidget> m_bottomDrawer;
    QPointer<QWidget> m_rightDrawer;
    // While the window stands moved to make room for a drawer or the options
    // view: where the user had its content, the window's size then, and where
    // the content was moved to.
    struct MovedAside {
        QPoint userPlace;
        QSize userSize;
        QPoint movedTo;
    };
    std::optional<MovedAside> m_movedAside;
    // After a change of the window's size from `before`: a window that has
    // grown is moved, as little as it takes, so that it stays inside the
    // screen's free area; one that shrinks back to a size that stood where
    // the user had it goes back there.
    void fitToScreen(const QSize& before);
    // Lowers the window whose title bar is above the screen's free area.
    void keepTitleBarReachable();
    // The frame around the content (title bar and borders), as now known.
    QMargins decoration() const;
    // The free area of the screen the window's title bar is on.
    QRect freeArea(const QRect& frame) const;
    bool m_drawn = false;
    // The start/stop button has had the focus once (focusStartStopButton()).
    bool m_startFocusGiven = false;
    // The application object's services, given when the window is made.
    const AppServices m_services;
    // The mail-client panel is shown because the daemon runs.
    bool m_mailClientPanelShown = false;

    // The plug-in list being filled (gui/PluginList.cpp): the scan asked
    // for, its rows, and how many of them are in the list.
    static constexpr qsizetype kPluginFillSlice = 1000;
    bool m_pluginFilling = false;
    quint64 m_pluginScan = 0;
    QList<PluginRow> m_pluginRows;
    qsizetype m_pluginRowsIn = 0;
    QTimer* m_pluginFillTimer = nullptr;
    void fillPluginSlice();
    // The rows of the list emptied, taken out of it at once and deleted a
    // slice a turn of the event loop (or with the window).
    static constexpr qsizetype kPluginDropSlice = 10000;
    QList<QTreeWidgetItem*> m_pluginItemsGone;
    void dropPluginSlice();

    // Binds what the supervisor reports to the displays (gui/DaemonRunner.cpp).
    void bindSupervisor();
    // The displays the supervisor asks for.
    void showRunningDisplay(bool changed);
    void showStoppedDisplay();
    // The mail-client panel follows the daemon while the window is shown.
    void followMailClientPanel(bool running);
    // The dock's pictures of the daemon running and stopped, composed when first shown.
    QPixmap IconaOn;
    QPixmap IconaOff;
    // The dock's picture of the daemon running or stopped (IconaOn, IconaOff).
    const QPixmap& dockPicture(bool running);
    QWidget* m_pagePlugins = nullptr;

    static QPointer<WindowCtrl> s_instance;
    static bool s_quitRequested;
    static bool s_quitWithoutAsking;
    static bool s_quitCannotBeCancelled;
    friend void quitWithoutAsking();
    friend void quitThatCannotBeCancelled();
};

// Pieces of the main window kept in their own files, called once while the
// window makes its controls:
// binds the background update check (gui/BackgroundCheck.cpp): the
// application's background update engine's events to the window's handlers,
// and the update-status button's click;
void connectBackgroundCheck(WindowCtrl* window);
// the plug-in list's painting, sorting and signal connections (gui/PluginList.cpp).
void setUpPluginList(WindowCtrl& window);

// Quits the program through the main window's close path (its Close event
// writes the preferences and quits); without a main window, quits at once.
void quitThroughMainWindow();
// The same for a quit nobody asked for in a window (SIGTERM, SIGHUP, SIGINT,
// the session's end): nothing on its way waits on a box.
void quitWithoutAsking();
// The same for a quit that can no longer be taken back (the end of the event
// loop, the reset's): settings that cannot be saved are told, not asked about.
void quitThatCannotBeCancelled();
// Tells the user what became of the settings (a write that failed, where the
// proxy password is kept) in a box of the kind given; on a quit nobody asked
// for in a window, where nobody may be there to answer a box, on standard
// error instead (the writer has left its own line in the program's log).
void tellAboutSettings(const QString& text, MessageBoxRequest::Icon kind);

} // namespace orv
