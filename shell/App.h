#pragma once
// The application object: one instance for the whole run, reached through App().
// It holds the configuration every part of the program reads, does the start-up
// work in its Open event and removes the status-bar item in its Close event.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace orv {

class DockMenu;
class MenuBar1;
class Shell;
class StatusMenuItem;
class TrayItem;

class OrvantaApp : public QObject {
    Q_OBJECT
public:
    OrvantaApp();
    ~OrvantaApp() override;

    // ---- configuration (strings set once by the Open event) ----
    QString AppVersion;
    bool ReopenWindow = false;
    QString EngineVersionCheckURL;
    QString EngineVersionDownloadFileName;
    QString EngineVersionCheckFileName;
    QString EngineVersionDownloadURL;
    QString AppName;
    QString AppVersionCheckURL;
    // The support folder's absolute path followed by "/". Engine programs are
    // run from argument lists, so the path is kept as it is, never escaped.
    QString WorkingUNIXDir;
    QString DaemonBinaryName;
    Shell* MyShell = nullptr;
    bool WinClientConfigVisible = false;
    // The support folder's absolute path (no trailing separator); empty when
    // the user's data folder could not be found.
    QString WorkingMacDir;
    QString BinaryDistributionArchiveName;
    DockMenu* aevents = nullptr;
    TrayItem* StatusItem = nullptr;
    bool DisableDonationWindow = false;
    bool UseDonationTimer = false;
    QString DonationURL;
    QString ModulesVersionCheckCommand;
    QString ModulesFetchDataCommand;
    QString ModulesFetchCommand;
    // The items of the status-bar menu now installed, in menu order. Each
    // rebuild puts the new menu's items here; the menu it replaces is released
    // once the event being handled has ended, so an item of it that is running
    // its command stays valid to the end.
    QList<QPointer<StatusMenuItem>> StatusItemMenuitems;
    QString AppPreferencesFileName;

    // ---- events ----
    void Event_Open();
    void Event_Close();

    // ---- start-up steps, callable on their own by tests ----
    // Sets DaemonBinaryName from the system-version probe ("sw_vers").
    void ProbeSystemVersion();
    // Fills every configuration string.
    void Configure();

    // ---- preferences file ----
    // Writes the preferences file from the main window and DisableDonationWindow.
    // Returns the message telling why the file could not be written, or an
    // empty text when it was.
    QString RegistraPreferenze();
    // Reads the preferences file into the main window's controls (each setting
    // runs its control's rule) and DisableDonationWindow.
    void LeggiPreferenze();
    // True while LeggiPreferenze sets the controls.
    bool readingPreferences() const { return m_readingPreferences; }
    // The value of one "<key=value>" entry in the file's text; empty when none.
    static QString GetParam(const QString& text, const QString& key);
    // The preferences file's path; empty when there is no Preferences folder.
    QString preferencesFilePath() const;

    // ---- menu bar ----
    // The application's menu bar: its shared items, handlers and enabling.
    MenuBar1* menuBar1() const { return m_menuBar1; }

    // ---- application-level menu handlers (dispatched by item name) ----
    bool _AppleAboutBox_Action();
    bool _MenuResoconto_Action();
    bool _MenuAvviaArrestaServer_Action();
    bool _MenuFinestra_Action();
    bool _MenuCartellaPlugins_Action();
    bool _MenuMakeDonation_Action();

    // ---- status-bar menu ----
    // Builds the status-bar item's image and menu anew (while its option is on).
    void CreaMenuStato();
    // Brings a window to the front (without taking the focus from another application).
    void SelectWindow(QWidget* window);

    // ---- files and folders ----
    void MostraCartellaPlugins();
    void MostraFilePlugin(const QString& fileName);
    void MostraFileResoconto(const QString& fileName);
    // The first double-quoted text after the key in a plug-in file's text.
    static QString GetPlugInFileValue(const QString& text, const QString& key);

    // ---- reset ----
    void ResetOrvanta();

    // ---- update check entry ----
    void CheckUpdate();

    // The path of a file in the support folder.
    QString supportPath(const QString& relative) const;

    // The installed daemon's answer to "-V" (its standard output, CR line
    // ends). The answer is kept with the daemon file's size, time and
    // identity, and the daemon is run again only when that file changed.
    // Empty without a support folder.
    QString daemonVersionOutput(Shell& shell);
    // Keeps output as the answer of the daemon file as it is now (a daemon
    // just moved in, already asked where it was unpacked).
    void rememberDaemonVersion(const QString& output);

private:
    // The daemon's version answer and the daemon file it was read from.
    struct DaemonVersion {
        QString file;
        qint64 size = -1;
        qint64 modified = 0; // nanoseconds
        quint64 inode = 0;
        QString output;
        bool sameFile(const DaemonVersion& o) const
        {
            return file == o.file && size == o.size && modified == o.modified && inode == o.inode;
        }
    };
    std::optional<DaemonVersion> m_daemonVersion;
    // The daemon file's identity now; nothing when it cannot be read.
    std::optional<DaemonVersion> daemonFileNow() const;
    // What the keyring held for the proxy password when the preferences were
    // last read: the writer changes the entry only against a content it knows.
    enum class KeyringPassword {
        NotRead, // no preferences were read
        InFile,  // the file held the password itself
        Failed,  // the keyring could not be read
        Known,   // m_knownPassword (empty: no entry)
    };
    KeyringPassword m_keyringPassword = KeyringPassword::NotRead;
    bool m_readingPreferences = false;
    QString m_knownPassword;
    // Opens the status-bar menu at the pointer (for trays that only report a click).
    void popUpStatusMenu();
    // The status-bar menu now installed; the application releases it at its end.
    QPointer<QMenu> m_statusMenu;
    // Makes the menu bar and registers the application-level handlers.
    void InstallMenuBar();
    MenuBar1* m_menuBar1 = nullptr; // a child of this object
    std::unique_ptr<DockMenu> m_dockMenu;
    std::unique_ptr<TrayItem> m_statusItem;
};

// The application object. Created by main() (or a test) before any use.
OrvantaApp& App();
bool AppExists();

// The payment page address of the donation window, for a recipient and host.
QString buildDonationURL(const QString& host, const QString& recipient, bool italian);

} // namespace orv
