#pragma once
// The application's configuration: the strings set once at start-up and the
// few flags that change later. The application object is one, reached through
// Config() by the code that needs no window; the program's application object
// is built on it.
#include <QString>

#include <optional>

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

    // ---- configuration (strings set once by the Open event) ----
    QString AppVersion;
    bool ReopenWindow = false;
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
    bool DisableDonationWindow = false;
    bool UseDonationTimer = false;
    QString DonationURL;
    QString ModulesVersionCheckCommand;
    QString ModulesFetchDataCommand;
    QString ModulesFetchCommand;
    QString AppPreferencesFileName;

    // The installed daemon's answer to "-V" and the daemon file it came from
    // (its size, times and identity), as kept by engineVersionOutput().
    struct EngineVersionAnswer {
        QString file;
        qint64 size = -1;
        qint64 modified = 0; // nanoseconds
        qint64 changed = 0;  // the status change time, nanoseconds
        quint64 inode = 0;
        quint64 device = 0;
        QString output;
        // How the asking went. A daemon that ran past its time limit or
        // could not be started gave no answer of the file's. One that ran
        // past its time limit is kept (asking it again would hold the
        // program as long again); one that could not start is asked again.
        bool timedOut = false;
        bool started = true;
        bool answered() const { return started && !timedOut; }
        // The same file as it was: a rewrite or a replacement changes at
        // least its change time or its inode, even where its size and
        // modification time were kept.
        bool sameFile(const EngineVersionAnswer& o) const
        {
            return file == o.file && size == o.size && modified == o.modified && changed == o.changed
                   && inode == o.inode && device == o.device;
        }
    };
    std::optional<EngineVersionAnswer> engineVersionAnswer;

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
