#pragma once
// The application's configuration: the strings and values set once at
// start-up (by the system-version probe, Configure() and the support
// folder's preparation) and only read after that. What changes while the
// program runs lives with its owner: the donation flag and the reopening mark
// with the application object (gui/AppHost.h), the installed daemon's version
// answer in its cache (core/EngineVersionCache.h). The configuration is
// reached through Config() by the code that needs no window; the program's
// application object is built on it.
#include <QString>

namespace orv {

class AppConfig {
public:
    // The application's configuration is the one Config() returns; a local
    // one only holds the configured names and values (read before the
    // application object exists, say) and is never Config().
    enum class Scope { Application, Local };
    explicit AppConfig(Scope scope = Scope::Application);
    virtual ~AppConfig();
    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;

    // ---- configuration (set once by the Open event's start-up steps) ----
    QString AppVersion;
    QString EngineVersionCheckURL;
    QString EngineVersionDownloadFileName;
    QString EngineVersionCheckFileName;
    QString EngineVersionDownloadURL;
    QString AppName;
    QString AppVersionCheckURL;
    QString DaemonBinaryName;
    // The daemon's name unless the system-version probe wants another build.
    static constexpr const char* kDefaultDaemonBinaryName = "korveld";
    // The support folder's absolute path (no trailing separator); empty when
    // the user's data folder could not be found.
    QString WorkingMacDir;
    QString BinaryDistributionArchiveName;
    QString DonationURL;
    QString ModulesVersionCheckCommand;
    QString ModulesFetchDataCommand;
    QString ModulesFetchCommand;
    QString AppPreferencesFileName;

    // The support folder's absolute path followed by "/", empty without a
    // support folder. Engine programs are run from argument lists, so the path
    // is kept as it is, never escaped.
    QString WorkingUNIXDir() const { return WorkingMacDir.isEmpty() ? QString() : WorkingMacDir + QLatin1Char('/'); }
    // The daemon file: WorkingUNIXDir() followed by DaemonBinaryName.
    QString daemonPath() const { return WorkingUNIXDir() + DaemonBinaryName; }
    // ---- start-up steps ----
    // Fills every configuration string.
    void Configure();

    // The path of a file in the support folder.
    QString supportPath(const QString& relative) const;
};

// The application's configuration. Created (as part of the application
// object, or on its own by a test) before any use; its constructor makes it
// the one Config() returns and its destructor ends that.
AppConfig& Config();
// True while the application's configuration exists.
bool AppExists();

// The payment page address of the donation window, for a recipient and host.
QString buildDonationURL(const QString& host, const QString& recipient, bool italian);

} // namespace orv
