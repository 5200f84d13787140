#pragma once
// What the windows ask of the application object: its configuration, its
// menu bar and status-bar item, the services it owns for the whole run (the
// live options, the daemon's supervision, the background update engine, the
// wait for the proxy password), and the application-level commands (the
// preferences, the status-bar menu, the update check, the files shown in the
// file manager, the reset). The application object implements it; the windows
// reach it through Host() and never include the application layer.
#include "core/AppConfig.h"

#include <QObject>
#include <QString>

class QWidget;

namespace orv {

class DaemonSupervisor;
class KR_Updater;
class MenuBar1;
class OptionsModel;
class ProxyPasswordGate;
class TrayItem;
class WindowCtrl;

// What the application object makes once and owns for the whole run; each
// main window is given them when it is made, and shows and drives them.
struct AppServices {
    // The options as a live value: the main window's controls write it on
    // each edit, everyone else reads it.
    OptionsModel& options;
    // The daemon's supervision.
    DaemonSupervisor& supervisor;
    // The background update engine (the update window runs one of its own).
    KR_Updater& updater;
    // The wait for the proxy password from the keyring, on which the
    // daemon's start and the background update check both wait.
    ProxyPasswordGate& passwordGate;
};

class AppHost : public QObject, public AppConfig {
public:
    AppHost();
    ~AppHost() override;

    // The status-bar item, made by the Open event.
    TrayItem* StatusItem = nullptr;
    // The application's menu bar: its shared items, handlers and enabling.
    MenuBar1* menuBar1() const { return m_menuBar1; }
    // The services the application object owns, made when first asked for.
    virtual AppServices services() = 0;

    // Writes the preferences file from the main window and disableDonationWindow().
    // Returns the message telling why the file could not be written, or an
    // empty text when it was.
    virtual QString RegistraPreferenze() = 0;
    // Reads the preferences file into the main window's controls (each setting
    // runs its control's rule) and disableDonationWindow().
    virtual void LeggiPreferenze() = 0;
    // True while LeggiPreferenze sets the controls.
    bool readingPreferences() const { return m_readingPreferences; }
    // Builds the status-bar item's image and menu anew (while its option is on).
    virtual void CreaMenuStato() = 0;
    // The part of the opening that waits until the main window has been
    // drawn: the status-bar item the start-up asked for, put in place with its
    // menu while its option is on (once), and the proxy password asked of the
    // keyring when nothing needed it sooner. The main window calls it once it
    // has been drawn and at the latest before its first status display, which
    // may hide the window into the item.
    virtual void finishOpening() = 0;
    virtual void MostraCartellaPlugins() = 0;
    virtual void MostraFilePlugin(const QString& fileName) = 0;
    // The same for a file name given as its bytes (one that is not valid UTF-8).
    virtual void MostraFilePlugin(const QByteArray& fileName) = 0;
    virtual void MostraFileResoconto(const QString& fileName) = 0;
    virtual void ResetOrvanta() = 0;
    virtual void CheckUpdate() = 0;
    // The preferences' donation flag (DisableDonationWindow): read and
    // written with the preferences, set at once by the donation window's box
    // and cleared by an engine update. While it is off, the main window's
    // opening shows the donation window.
    bool disableDonationWindow() const { return m_disableDonationWindow; }
    void setDisableDonationWindow(bool disable) { m_disableDonationWindow = disable; }
    // The mark that the main window is to be reopened once the update window
    // has closed (ReopenWindow), which the update command (CheckUpdate())
    // takes. While it is set, the main window's close neither writes the
    // preferences nor quits.
    bool reopenWindow() const { return m_reopenWindow; }
    void setReopenWindow(bool reopen) { m_reopenWindow = reopen; }
    // After a successful engine installation only: the main window is
    // marked to be reopened, and its opening then shows the donation window.
    void markEngineUpdated();

    // The main window tells the application object when it becomes the main
    // window, before its Open runs (code called from Open, the preferences
    // reader among it, reaches it through the application object), and when
    // it closes, after its Close event: the application object holds it in
    // between, and a closed window is no longer its main window.
    virtual void adoptMainWindow(WindowCtrl* window) = 0;
    virtual void releaseMainWindow(WindowCtrl* window) = 0;
    // The main window the application object holds; nullptr while there is none.
    virtual WindowCtrl* mainWindow() const = 0;
    // The menu commands that show or hide the main window and show the log.
    virtual bool MenuFinestra_Action() = 0;
    virtual bool MenuResoconto_Action() = 0;

protected:
    MenuBar1* m_menuBar1 = nullptr; // a child of this object
    bool m_readingPreferences = false;

private:
    bool m_disableDonationWindow = false;
    bool m_reopenWindow = false;
};

// The application object as the windows see it. Created before any use;
// its constructor makes it the one Host() returns and its destructor ends that.
AppHost& Host();
// True while the application object exists.
bool HostExists();

} // namespace orv
