#pragma once
#include "platform/Shell.h"
#include "platform/Timer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace orv {

// The update engine's stages, as UpdateStage holds them.
namespace Stages {
inline const QString Idle = QStringLiteral("idle");
inline const QString ApplicationStarting = QStringLiteral("application_check_starting");
inline const QString ApplicationRunning = QStringLiteral("application_check_running");
inline const QString ApplicationDone = QStringLiteral("application_check_done");
inline const QString EngineStarting = QStringLiteral("engine_check_starting");
inline const QString EngineRunning = QStringLiteral("engine_check_running");
inline const QString EngineDone = QStringLiteral("engine_check_done");
inline const QString ModulesStarting = QStringLiteral("modules_check_starting");
inline const QString ModulesFetchingMetadata = QStringLiteral("modules_check_fetching_metadata");
inline const QString ModulesRunning = QStringLiteral("modules_check_running");
inline const QString ModulesDone = QStringLiteral("modules_check_done");
inline const QString DownloadStarting = QStringLiteral("modules_download_starting");
inline const QString DownloadRunning = QStringLiteral("modules_download_running");
inline const QString DownloadDone = QStringLiteral("modules_download_done");
} // namespace Stages

// What a version check leaves in NewVersionData (and the update window in its
// pending values) when it offers nothing to download.
namespace Pending {
inline const QString Nothing = QStringLiteral("0");      // nothing newer
inline const QString ServiceOff = QStringLiteral("-1");  // the update service is switched off
inline const QString CheckFailed = QStringLiteral("-2"); // the check failed; the window goes on to the next
} // namespace Pending

// The proxy settings the update commands go through, as the owner's option
// controls hold them (taken as typed, empty or not).
struct ProxySettings {
    bool useProxy = false;
    QString address;
    QString port;
    bool useAuth = false; // counts only while useProxy is set
    QString username;
    QString password;
};

// The update server's version files, parsed strictly.
// The application version file: a decimal version, "->", the download page's
// address, on one line. On success gives the version.
bool parseApplicationVersionFile(const QString& text, double* version);
// The engine version file: a.b.c or a.b.c-d on one line (a may be negative:
// the service is switched off). On success gives the version without its line end.
bool parseEngineVersionFile(const QString& text, QString* version);

// The update engine: a timer that paces a chain of stages. Each stage runs
// one command asynchronously in the engine's shell; the command's completion
// continues the work. The engine names its current stage in UpdateStage and
// reports to its owner only through its signals, which are emitted
// synchronously (handlers run inside the operation that raises them and may
// call back into the engine). Its timer is the stage clock: a stage that runs
// longer than TimeOutPeriod is reported and the engine stops.
//
// The version checks fetch the update server's two version files with curl;
// the module check and download run the engine's updater script. Nothing the
// server or the script prints is trusted: texts are parsed strictly, module
// names and paths must stay inside the support folder.
//
// Constructed with no arguments it is at rest: timer off, period 1000 ms,
// stage "idle", no shell.
class KR_Updater : public ModeTimer {
    Q_OBJECT
public:
    explicit KR_Updater(QObject* parent = nullptr);
    ~KR_Updater() override;

    // ---- what the owner provides (never a pointer to a window) ----
    // The proxy settings, read each time a command is built; the owner gives
    // its window's proxy options. Unset: no proxy.
    std::function<ProxySettings()> proxySource;
    // The proxy settings in force: proxySource, else none.
    ProxySettings currentProxy() const;
    // The installed engine's version text ("korveld 0.2.9"). Unset:
    // engineVersionText(), the installed daemon's own -V.
    std::function<QString()> engineVersionSource;
    // The installed engine's version text in force: engineVersionSource, else
    // engineVersionText().
    QString installedEngineVersion() const;

    // ---- properties ----
    // The shell of the current run, made anew by StartUpdateCheck; closed
    // (and so the command it runs ended) by StopUpdateProcess.
    std::unique_ptr<AsyncShell> UpdaterShell;
    QString UpdateStage = Stages::Idle;
    // Pending::Nothing, Pending::ServiceOff (version checks), otherwise the
    // data found.
    QString NewVersionData;
    // Progress text; every tick appends ".".
    QString UpdateProgressText;
    QStringList ModulesArray_module_name;
    // 1-based position in ModulesArray_module_name of the module in progress.
    int CurrentModuleNumber = 0;
    // Module metadata and fetched sources, by module name. Never emptied.
    QHash<QString, QString> ModulesArray_local_version;
    QHash<QString, QString> ModulesArray_available_version;
    QHash<QString, QString> ModulesArray_can_update;
    QHash<QString, QString> ModulesArray_should_update;
    QHash<QString, QString> ModulesArray_why_cannont_update;
    QHash<QString, QString> ModulesArray_local_path_old;
    QHash<QString, QString> ModulesArray_require_korvel_version;
    QHash<QString, QString> ModulesArray_source_code;
    // A stop was asked for; only StartUpdateCheck clears it.
    bool StoppingUpdateProcess = false;
    // The current run found something newer.
    bool SomeUpdatesAvailables = false;
    // Time since the current stage started, milliseconds.
    int ElapsedTime = 0;
    // The longest a stage may take, in milliseconds.
    int TimeOutPeriod = 60000;
    // The module check steps follow one another at once instead of waiting
    // for the event loop. Set before StartUpdateCheck.
    bool FastCheckMode = false;

    // ---- public operations ----
    // The tick of the stage clock.
    void Event_Action();
    // Begins a run: a new shell, nothing found yet, then the application check.
    void StartUpdateCheck();
    // Ends whatever runs (the command this engine started is ended with its
    // whole process group), tells the owner through UpdateProcessStopped, and
    // only then goes back to "idle". Every later stage start stops again
    // until the next StartUpdateCheck.
    void StopUpdateProcess();
    // Does nothing with output chunks: a command's output is read at its end.
    void ShellDataAvailable(const QString& chunk);
    // The completion dispatcher: hands the completion to the step of the stage.
    void ShellCommandCompleted(int exitCode, const QString& output);
    void CheckUpdate_Application();
    void CheckUpdate_Engine();
    void CheckUpdate_Modules();
    // Fetches and installs the listed modules (names each followed by CR).
    void DownloadUpdate_Modules(const QString& downloadList);
    // The value after "key:" on the first line that starts with the key,
    // trimmed; empty when no line does. Lines end with CR.
    QString GetModuleMetaDataValue(const QString& text, const QString& key) const;
    // StopUpdateProcess, then forgets what was found. Callable at any time.
    void ResetUpdateProcess();

    // ---- checks on untrusted text (used by the engine; public for tests) ----
    // A module name the engine accepts from the updater script or a download
    // list: not empty, no "/", no control character, not starting with "-".
    static bool isAcceptableModuleName(const QString& name);
    // The relative path a module's file is written to: "./" removed, "//"
    // made "/". Empty when the path is refused: absolute, with an empty, "."
    // or ".." part, or a control character. Any other path below the support
    // folder is taken (top-level files too); the install also refuses one
    // whose way leads out of the folder through a link, or to the daemon.
    static QString cleanModulePath(const QString& path);
    // The path a module that is not installed yet is written to.
    static QString newModulePath(const QString& name, const QString& source);
    // The curl configuration that gives the proxy credentials on curl's
    // standard input (with quotes and backslashes escaped).
    static QByteArray curlProxyUserConfig(const QString& username, const QString& password);
    // The version checks' commands, the updater script's commands.
    ShellCommand applicationCheckCommand() const;
    ShellCommand engineCheckCommand() const;
    ShellCommand metadataCommand() const;
    ShellCommand fetchCommand(const QString& name) const;

signals:
    void application_check_running(const QString& text);
    void application_check_starting(const QString& text);
    void application_check_done(const QString& result, const QString& text);
    void engine_check_running(const QString& text);
    void engine_check_starting(const QString& text);
    void engine_check_done(const QString& result, const QString& text);
    void modules_check_running(const QString& name, int number, int count, const QString& text);
    void modules_check_starting(const QString& text);
    void modules_check_done(const QString& result, const QString& text);
    void modules_download_running(const QString& name, int number, int count, const QString& text);
    void modules_download_starting(const QString& text);
    void modules_download_done(const QString& result, const QString& text);
    void module_download_done(bool success, const QString& name, int number, int count, const QString& text);
    void module_install_done(bool success, const QString& name, int number, int count, const QString& text);
    void module_check_done(const QString& name);
    void UpdateProcessStopped();
    void UpdateProcessError(const QString& stage, const QString& message);
    void modules_check_fetching_metadata(const QString& text);

private:
    // ---- stage clock ----
    void ReStartTimeout();
    void StopTimeOut();
    void Error(const QString& stage, const QString& message);

    // ---- completion steps ----
    void applicationVersionCompleted(int exitCode, const QString& output);
    void engineVersionCompleted(int exitCode, const QString& output);
    void metadataCompleted(int exitCode, const QString& output);
    void moduleCheckCompleted();
    void moduleFetchCompleted(int exitCode, const QString& output);

    // ---- module steps ----
    void CheckUpdate_Modules_GetModulesMetadata();
    void CheckUpdate_Modules_ProcessModule(const QString& name);
    void DownloadUpdate_Modules_ModuleName(const QString& name);
    // Writes the source to the path below the support folder; false when the
    // path is refused or the file could not be written.
    bool InstallUpdate_ModuleName(const QString& name, const QString& source, const QString& path);
    // Ends the updater-script process this engine started, if one runs.
    void KillUpdateShellCommand();

    // ---- commands ----
    QStringList updaterArguments() const;
    // A new shell for the engine in place of the one it holds.
    void makeShell();
    // Runs a command in the engine's shell (made when the engine has none).
    void runInShell(const ShellCommand& command);
    // Completes the current stage from the event loop, as a command that
    // ends at once would (the empty command, a command refused before it runs).
    void completeLater(int exitCode);
    // The names of the names array whose should_update is "true", each
    // followed by CR; "0" when there is none.
    QString modulesToUpdate() const;

    // The shell's completions are accepted only from the current, open shell.
    bool m_shellClosed = false;
    // Bumped by every command, close and new shell: a completion made by
    // completeLater() counts only while nothing happened since.
    quint64 m_commandSerial = 0;
};

} // namespace orv
