#pragma once
// The application object: one instance for the whole run, reached through App().
// It holds the configuration every part of the program reads, does the start-up
// work in its Open event and removes the status-bar item in its Close event.
#include <QObject>
#include <QString>
#include <memory>

namespace orv {

class DockMenu;
class Shell;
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
    void RegistraPreferenze();
    // Reads the preferences file into the main window's controls (each setting
    // runs its control's rule) and DisableDonationWindow.
    void LeggiPreferenze();
    // The value of one "<key=value>" entry in the file's text; empty when none.
    static QString GetParam(const QString& text, const QString& key);
    // The preferences file's path; empty when there is no Preferences folder.
    QString preferencesFilePath() const;

    // ---- status-bar menu ----
    // Builds the status-bar item's image and menu anew (while its option is on).
    void CreaMenuStato();

    // The path of a file in the support folder.
    QString supportPath(const QString& relative) const;

private:
    std::unique_ptr<DockMenu> m_dockMenu;
    std::unique_ptr<TrayItem> m_statusItem;
};

// The application object. Created by main() (or a test) before any use.
OrvantaApp& App();
bool AppExists();

// The payment page address of the donation window, for a recipient and host.
QString buildDonationURL(const QString& host, const QString& recipient, bool italian);

} // namespace orv
