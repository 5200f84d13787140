#pragma once
#include "core/Options.h"
#include "core/UpdateResults.h"
#include "platform/Shell.h"
#include "platform/Timer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace orv {

// The update server's version files, parsed strictly.
// The application version file: a decimal version, "->", the download page's
// address, on one line. On success gives the version.
bool parseApplicationVersionFile(const QString& text, double* version);
// The engine version file: a.b.c or a.b.c-d on one line (a may be negative:
// the service is switched off). On success gives the version without its line end.
bool parseEngineVersionFile(const QString& text, QString* version);

// The update engine: a chain of stages paced by its stage clock. Each stage runs
// one command asynchronously in the engine's shell; the command's completion
// continues the work. The engine names its current stage in UpdateStage and
// reports to its owner only through its signals, which are emitted
// synchronously (handlers run inside the operation that raises them and may
// call back into the engine). It holds a mode timer, the stage clock: a stage
// that runs longer than TimeOutPeriod() is reported and the engine stops.
// What comes next after a stage's end is not the engine's to decide: its owner
// follows the rules of its run (core/UpdateRun.h).
//
// The version checks fetch the update server's two version files with curl;
// the module check and download run the engine's updater script. Nothing the
// server or the script prints is trusted: texts are parsed strictly, module
// names and paths must stay inside the support folder.
//
// Constructed with no arguments it is at rest: clock off, period 1000 ms,
// stage Idle, no shell.
class KR_Updater : public QObject {
    Q_OBJECT
public:
    // The engine's stages, as UpdateStage holds them.
    enum class Stage {
        Idle,
        ApplicationStarting,
        ApplicationRunning,
        ApplicationDone,
        EngineStarting,
        EngineRunning,
        EngineDone,
        ModulesStarting,
        ModulesFetchingMetadata,
        ModulesRunning,
        ModulesDone,
        DownloadStarting,
        DownloadRunning,
        DownloadDone,
    };
    Q_ENUM(Stage)
    // The stage's name as the update window shows it ("application_check_running").
    static QString stageName(Stage stage);

    // The run of stages a stage belongs to.
    enum class Run { None, ApplicationCheck, EngineCheck, ModulesCheck, ModulesDownload };
    Q_ENUM(Run)
    static Run runOf(Stage stage);

    // What a module's record holds: its metadata from the last check, and the
    // source its last fetch brought.
    struct Module {
        QString local_version;
        QString available_version;
        bool can_update = false;
        bool should_update = false;
        QString why_cannont_update;
        QString local_path_old;
        QString require_korvel_version;
        QString source_code;
    };

    // The two ends of a module's download.
    enum class ModuleStep { Download, Install };
    Q_ENUM(ModuleStep)

    explicit KR_Updater(QObject* parent = nullptr);
    ~KR_Updater() override;

    // ---- what the owner provides (never a pointer to a window) ----
    // The proxy settings, read each time a command is built; the owner gives
    // its window's proxy options. Unset: no proxy.
    void setProxySource(std::function<Options()> source) { m_proxySource = std::move(source); }
    // The proxy settings in force: the proxy source, else none.
    Options currentProxy() const;
    // The installed engine's version text ("korveld 0.2.9"). Unset:
    // engineVersionText(), the installed daemon's own -V.
    void setEngineVersionSource(std::function<QString()> source) { m_engineVersionSource = std::move(source); }
    // The installed engine's version text in force: the engine version
    // source, else engineVersionText().
    QString installedEngineVersion() const;

    // The stage clock, whose tick is Event_Action. Its owner gives it the
    // window's design values (mode and period); tests fire it.
    ModeTimer& stageClock() { return m_clock; }
    const ModeTimer& stageClock() const { return m_clock; }

    // ---- what the owner configures ----
    // The module check steps follow one another at once instead of waiting
    // for the event loop. Set before StartUpdateCheck.
    void setFastCheckMode(bool on) { m_fastCheckMode = on; }
    bool FastCheckMode() const { return m_fastCheckMode; }
    // The longest a stage may take, in milliseconds (60000 unless set).
    void setTimeOutPeriod(int milliseconds) { m_timeOutPeriod = milliseconds; }
    int TimeOutPeriod() const { return m_timeOutPeriod; }

    // ---- what the engine holds, read only ----
    // The shell of the current run, made anew by StartUpdateCheck; closed
    // (and so the command it runs ended) by StopUpdateProcess. Null before
    // the first command.
    AsyncShell* UpdaterShell() const { return m_shell.get(); }
    Stage UpdateStage() const { return m_stage; }
    // What the last version check found (a failed check: CheckFailed).
    const VersionCheckResult& versionCheckResult() const { return m_versionResult; }
    // What the last module check found.
    const ModuleCheckResult& moduleCheckResult() const { return m_moduleResult; }
    // Progress text; every tick appends ".".
    const QString& UpdateProgressText() const { return m_progressText; }
    // The names of the current module check or download.
    const QStringList& ModulesArray_module_name() const { return m_moduleNames; }
    // 1-based position in ModulesArray_module_name of the module in progress.
    int CurrentModuleNumber() const { return m_moduleNumber; }
    // The module records, by module name: what the checks found and the
    // downloads fetched. Never emptied; a name not seen yet has an empty record.
    Module module(const QString& name) const { return m_modules.value(name); }
    // A stop was asked for; only StartUpdateCheck clears it.
    bool StoppingUpdateProcess() const { return m_stopping; }
    // The current run found something newer.
    bool SomeUpdatesAvailables() const { return m_someUpdatesAvailable; }
    // Time since the current stage started, milliseconds.
    int ElapsedTime() const { return m_elapsed; }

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
    // Every signal is emitted synchronously, with the progress text as it is
    // at that moment where it carries one.
    //
    // A stage began: the starting and running stages of the version checks,
    // the module check's starting and metadata stages, the download's
    // starting stage.
    void stageStarted(KR_Updater::Stage stage, const QString& text);
    // A version check ended with what it found (nothing newer, the service
    // switched off or a newer version); stage is ApplicationDone or EngineDone.
    void versionCheckDone(KR_Updater::Stage stage, const orv::VersionCheckResult& result, const QString& text);
    // The module check ended (ModulesDone).
    void modulesCheckDone(const orv::ModuleCheckResult& result, const QString& text);
    // The module download ended (DownloadDone).
    void downloadDone(const orv::ModuleDownloadResult& result, const QString& text);
    // A module's step began: ModulesRunning (its check) or DownloadRunning
    // (its fetch); number is 1-based, count the names of the run.
    void moduleStarted(KR_Updater::Stage stage, const QString& name, int number, int count, const QString& text);
    // A module's fetch, or the install that follows a fetch, ended.
    void moduleDone(KR_Updater::ModuleStep step, bool success, const QString& name, int number, int count,
                    const QString& text);
    // The module check found a module to update.
    void module_check_done(const QString& name);
    void UpdateProcessStopped();
    // A step failed or its stage ran out of time; stage is UpdateStage then.
    void UpdateProcessError(KR_Updater::Stage stage, const QString& message);

private:
    // The tests reach the engine's state through it (tests/support/UpdaterInternals.h).
    friend struct KR_UpdaterInternals;

    // ---- stage clock ----
    void ReStartTimeout();
    void StopTimeOut();
    void Error(Stage stage, const QString& message);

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
    // The names of the names array whose record should be updated.
    QStringList modulesToUpdate() const;

    std::function<Options()> m_proxySource;
    std::function<QString()> m_engineVersionSource;
    ModeTimer m_clock;
    std::unique_ptr<AsyncShell> m_shell;
    Stage m_stage = Stage::Idle;
    VersionCheckResult m_versionResult;
    ModuleCheckResult m_moduleResult;
    // The modules of the current download whose fetch or installation failed.
    QStringList m_failedDownloads;
    QString m_progressText;
    QStringList m_moduleNames;
    int m_moduleNumber = 0;
    QHash<QString, Module> m_modules;
    bool m_stopping = false;
    bool m_someUpdatesAvailable = false;
    int m_elapsed = 0;
    int m_timeOutPeriod = 60000;
    bool m_fastCheckMode = false;
    // The shell's completions are accepted only from the current, open shell.
    bool m_shellClosed = false;
    // Bumped by every command, close and new shell: a completion made by
    // completeLater() counts only while nothing happened since.
    quint64 m_commandSerial = 0;
};

} // namespace orv
