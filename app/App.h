#pragma once
// The application object: one instance for the whole run, reached through App().
// It holds the configuration every part of the program reads, does the start-up
// work in its Open event and removes the status-bar item in its Close event.
#include "core/EngineVersionCache.h"
#include "gui/AppHost.h"
#include "platform/OutsideFile.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace orv {

class DaemonSupervisor;
class DockMenu;
class EngineVersionAhead;
class KR_Updater;
class OptionsModel;
class ProxyPasswordGate;
class MenuBar1;
class Shell;
class StatusMenuItem;
class TrayItem;
class WindowCtrl;
class WindowLog;
class WindowUpdate;
struct SecretRead;
enum class SecretWrite;

class OrvantaApp : public AppHost {
    Q_OBJECT
public:
    OrvantaApp();
    ~OrvantaApp() override;

    // The shell of the start-up commands.
    Shell* MyShell = nullptr;
    DockMenu* aevents = nullptr;
    // The items of the status-bar menu now installed, in menu order. Each
    // rebuild puts the new menu's items here; the menu it replaces is released
    // once the event being handled has ended, so an item of it that is running
    // its command stays valid to the end.
    QList<QPointer<StatusMenuItem>> StatusItemMenuitems;

    // The installed daemon's version, asked while the program started; the
    // Open event takes its answer before it checks the engine.
    void setEngineVersionAhead(EngineVersionAhead* ahead) { m_versionAhead = ahead; }

    void finishOpening() override;

    // ---- what it owns for the whole run ----
    // The live options, the daemon's supervision, the background update
    // engine and the proxy password's gate, made when first asked for and
    // given to each main window when it is made.
    AppServices services() override;

    // ---- its windows ----
    // Makes the main window and runs its Open, unless there is one: the
    // window is the application's from before its Open runs. Returns the
    // main window, nullptr when its Open closed it (a quit asked meanwhile).
    WindowCtrl* openMainWindow();
    // The main window; nullptr while there is none, from its close on.
    WindowCtrl* mainWindow() const override;
    void adoptMainWindow(WindowCtrl* window) override;
    void releaseMainWindow(WindowCtrl* window) override;

    // ---- events ----
    void Event_Open();
    void Event_Close();

    // ---- preferences file ----
    // Writes the preferences file from the main window and disableDonationWindow().
    // Returns the message telling why the file could not be written or was
    // left as it is, or an empty text when it was written.
    QString RegistraPreferenze() override;
    // Reads the preferences file into the main window's controls (each setting
    // runs its control's rule) and disableDonationWindow().
    void LeggiPreferenze() override;
    // The preferences file's path; empty when there is no Preferences folder.
    QString preferencesFilePath() const;

    // ---- application-level menu handlers (dispatched by item name) ----
    bool AppleAboutBox_Action();
    bool MenuResoconto_Action() override;
    bool MenuAvviaArrestaServer_Action();
    bool MenuFinestra_Action() override;
    bool MenuCartellaPlugins_Action();
    bool MenuMakeDonation_Action();

    // ---- status-bar menu ----
    // Builds the status-bar item's image and menu anew (while its option is on).
    void CreaMenuStato() override;
    // Brings a window to the front (without taking the focus from another application).
    void SelectWindow(QWidget* window);

    // ---- files and folders ----
    void MostraCartellaPlugins() override;
    void MostraFilePlugin(const QString& fileName) override;
    void MostraFilePlugin(const QByteArray& fileName) override;
    void MostraFileResoconto(const QString& fileName) override;

    // ---- reset ----
    void ResetOrvanta() override;

    // ---- update check entry ----
    void CheckUpdate() override;

private:
    // What the keyring held for the proxy password when the preferences were
    // last read: the writer changes the entry only against a content it knows.
    enum class KeyringPassword {
        NotRead, // no preferences were read
        InFile,  // the file held the password itself
        Pending, // the keyring is to be asked, or has not answered yet
        Failed,  // the keyring could not be read
        Known,   // m_knownPassword (empty: no entry)
    };
    KeyringPassword m_keyringPassword = KeyringPassword::NotRead;
    QString m_knownPassword;
    // The keyring is still to be read into the password field (by finishOpening()).
    bool m_keyringReadPending = false;
    // Tells the answer of the last read asked from the answers of earlier ones.
    quint64 m_keyringRead = 0;
    // The user typed into the password field while the keyring's answer was awaited.
    bool m_passwordTyped = false;
    QMetaObject::Connection m_passwordTyping;
    // The password as the program last dealt with it: as read (from the file
    // or the keyring into the field), or as last given to the keyring or to
    // the file. The field holding another one is a change of the user's.
    QString m_settledPassword;
    // The keyring's write or removal under way, and its number: answers to
    // earlier ones are not taken. One at a time, so that a prompt the user
    // cancels is not followed by another for the same change.
    bool m_keyringAsked = false;
    quint64 m_keyringAsk = 0;
    QString m_askedPassword;   // what it asks the keyring to keep (empty: no entry)
    bool m_askedTyped = false; // the password asked for is one the user typed
    // The user changed the password again while the keyring was asked.
    bool m_askAgain = false;
    // The preferences writer is at work: what it would tell waits for the file.
    bool m_writingPreferences = false;
    // A password the user typed is kept in the file: the user is to be told.
    bool m_passwordToTell = false;
    // Asks the keyring for the proxy password; the answer fills the main window's field.
    void readKeyringPassword();
    // The keyring's answer to read number `read`.
    void takeKeyringAnswer(quint64 read, const SecretRead& stored);
    // Follows the user's changes to the proxy password of `window`.
    void watchProxyPassword(WindowCtrl* window);
    // The user has left the password field, or the writer looks at it: a
    // password other than the settled one goes to the keyring, or to the file.
    void proxyPasswordChanged();
    // Gives `password` to the keyring, or leaves it to the file; `typed`: the
    // user typed it (the file keeping it is told).
    void keepPassword(const QString& password, bool typed);
    // Asks the keyring to keep `password` (empty: to remove its entry).
    void askKeyring(const QString& password, bool typed);
    // The keyring's answer to ask number `ask`.
    void takeKeyringReply(quint64 ask, SecretWrite result);
    // A password the user typed stays in the file: told now, or, while the
    // writer is at work, once it has written the file.
    void passwordGoesToFile();
    // Tells the user, once a run, that the file at `path` keeps the password.
    void tellPasswordKept(const QString& path);
    // The writer's part: puts the password the window holds in the keyring
    // when there is one, and empties it then (the file's line stays empty).
    // It waits for the keyring's answer to a write under way.
    void keepProxyPassword(QString& storedPassword);
    // The file written at `path` keeps the password: a password the user
    // typed is told, once a run; one the file kept already is not.
    void tellPasswordInFile(const QString& path);
    // Makes the status-bar item; a desktop without a tray is told so.
    void makeStatusItem();
    // Makes the status-bar item the start-up asked for and puts it in place, once.
    void placeStatusItem();
    // Opens the status-bar menu at the pointer (for trays that only report a click).
    void popUpStatusMenu();
    // The status-bar menu now installed; the application releases it at its end.
    QPointer<QMenu> m_statusMenu;
    // Makes the menu bar and registers the application-level handlers.
    void InstallMenuBar();
    EngineVersionAhead* m_versionAhead = nullptr;
    // The installed daemon's answer to "-V", kept for the whole run
    // (engineVersionCache()).
    EngineVersionCache m_engineVersions;
    // The services (services()), children of this object.
    OptionsModel* m_options = nullptr;
    ProxyPasswordGate* m_passwordGate = nullptr;
    DaemonSupervisor* m_supervisor = nullptr;
    KR_Updater* m_updater = nullptr;
    void makeServices();
    // The main window, from before its Open runs to its close.
    QPointer<WindowCtrl> m_mainWindow;
    // The update window while the update command shows it.
    QPointer<WindowUpdate> m_updateWindow;
    // The log viewer the log command showed, until it closes.
    QPointer<WindowLog> m_logWindow;
    std::unique_ptr<DockMenu> m_dockMenu;
    std::unique_ptr<TrayItem> m_statusItem;
    bool m_statusItemWanted = false; // the start-up asked for the item
    bool m_statusItemPlaced = false;
    // The last reading found in the preferences file's place something it
    // does not read (a link that leads nowhere, a pipe, a folder, a file it
    // cannot read): the writer leaves it as it is.
    bool m_preferencesLeftAlone = false;
    // Where the last reading found the file (or nothing), and the links that
    // led there. The writer writes only where the same name leads the same
    // way, and where it wrote itself since.
    EntryPlace m_preferencesPlace;
    // The keyring did not keep the password (the user refused it or
    // cancelled its prompt, or it failed): it is not asked again in this
    // run, a reopened main window included, and the password goes to the file.
    bool m_keyringDeclined = false;
    // The user has been told in this run that the password is kept in the file.
    bool m_passwordInFileTold = false;
};

// The application object. Created by main() (or a test) before any use;
// its constructor makes it the one App() returns and its destructor ends that.
OrvantaApp& App();

} // namespace orv
