/*
 * Runs an update check as a chain of stages: the application's version file and the engine's
 * version file are fetched with curl, then the module metadata and each module are fetched through
 * the daemon as the updater. Every command runs in an AsyncShell; its completion comes back to
 * ShellCommandCompleted, which picks the next step by m_stage. Each check stage ends in a signal,
 * and the next one starts only when CheckUpdate_Engine, CheckUpdate_Modules or
 * DownloadUpdate_Modules is called. The stage clock, m_stopping and m_commandSerial are shared by
 * all stages: a time-out or a stop ends the run, and a raised serial drops any completion still
 * pending. Module records in m_modules carry what the metadata gave over to the download and
 * install step.
 */
#include "core/KR_Updater.h"

#include "core/AppConfig.h"
#include "core/Options.h"
#include "core/SafeArchive.h"
#include "core/SupportFolder.h"
#include "core/Versions.h"
#include "platform/Platform.h"
#include "platform/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

namespace orv {

namespace {

using Stage = KR_Updater::Stage;

// curl's own limit comes a little after the stage clock's, so that a silent
// server ends in the stage time-out (its message and the stop); curl is still
// bounded should the clock not end it.
constexpr int kCurlMarginSeconds = 5;
// The version files are a line each; anything much larger is not one.
constexpr int kVersionFileLimit = 65536;

// The decimal number a text begins with (sign and fraction included); 0 when
// it begins with none.
double leadingDecimal(const QString& text)
{
    // Anchored at the start, with blanks allowed before the number; an exponent or a plus sign is
    // not part of it. "2.4.1" gives 2.4, "-1.0.3" gives -1.0 and "v2" gives 0.0.
    static const QRegularExpression number(QStringLiteral("^\\s*(-?[0-9]+(\\.[0-9]+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

// The text without the blanks and line ends at its end.
QString withoutTrailingSpace(const QString& text)
{
    // Only the end is stripped, so "1.2.3\r\n" becomes "1.2.3" while " 1.2.3" keeps its leading
    // blank.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

// Below 0x20 covers tab and line ends, 0x7f is DEL, and the Unicode category Other_Control also
// catches the C1 range. Used on addresses, module names and module paths.
bool hasControlCharacter(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A value for curl's configuration syntax, inside double quotes.
QString curlQuoted(const QString& value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\v': out += QLatin1String("\\v"); break;
        default: out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace

// The application version file: a decimal version, "->", the download page's
// address, on one line. On success gives the version.
bool parseApplicationVersionFile(const QString& text, double* version)
{
    // Only the first "->" splits the line. For "2.5 -> address", the head is "2.5".
    const qsizetype arrow = text.indexOf(QLatin1String("->"));
    if (arrow < 0)
        return false;
    // The head must be the whole number: "2.5" and "-1" pass; "2.5b", "+2" or "1e3" fail.
    static const QRegularExpression versionForm(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    const QString head = text.left(arrow).trimmed();
    if (!versionForm.match(head).hasMatch())
        return false;
    // The address is taken after the arrow. A blank or control character inside it fails the whole
    // file.
    const QString address = withoutTrailingSpace(text.mid(arrow + 2)).trimmed();
    if (hasControlCharacter(address) || address.contains(QLatin1Char(' ')))
        return false;
    *version = head.toDouble();
    return true;
}

// The engine version file: a.b.c or a.b.c-d on one line (a may be negative:
// the service is switched off). On success gives the version without its line end.
bool parseEngineVersionFile(const QString& text, QString* version)
{
    // "1.4.12\n" gives "1.4.12" and "1.4.12-3" passes, while "1.4" or " 1.4.12" (with a leading
    // blank) fail. A negative first part such as "-1.0.0" is accepted here and read later as the
    // service being off.
    static const QRegularExpression versionForm(QStringLiteral("^-?[0-9]+\\.[0-9]+\\.[0-9]+(-[0-9]+)?$"));
    const QString v = withoutTrailingSpace(text);
    if (!versionForm.match(v).hasMatch())
        return false;
    *version = v;
    return true;
}

// The names each stage is reported by; a value outside the enumeration gives an empty string.
QString KR_Updater::stageName(Stage stage)
{
    switch (stage) {
    case Stage::Idle: return QStringLiteral("idle");
    case Stage::ApplicationStarting: return QStringLiteral("application_check_starting");
    case Stage::ApplicationRunning: return QStringLiteral("application_check_running");
    case Stage::ApplicationDone: return QStringLiteral("application_check_done");
    case Stage::EngineStarting: return QStringLiteral("engine_check_starting");
    case Stage::EngineRunning: return QStringLiteral("engine_check_running");
    case Stage::EngineDone: return QStringLiteral("engine_check_done");
    case Stage::ModulesStarting: return QStringLiteral("modules_check_starting");
    case Stage::ModulesFetchingMetadata: return QStringLiteral("modules_check_fetching_metadata");
    case Stage::ModulesRunning: return QStringLiteral("modules_check_running");
    case Stage::ModulesDone: return QStringLiteral("modules_check_done");
    case Stage::DownloadStarting: return QStringLiteral("modules_download_starting");
    case Stage::DownloadRunning: return QStringLiteral("modules_download_running");
    case Stage::DownloadDone: return QStringLiteral("modules_download_done");
    }
    return QString();
}

// Groups the stages into the four runs they belong to; Idle, and any value outside the
// enumeration, belong to none.
KR_Updater::Run KR_Updater::runOf(Stage stage)
{
    switch (stage) {
    case Stage::Idle: return Run::None;
    case Stage::ApplicationStarting:
    case Stage::ApplicationRunning:
    case Stage::ApplicationDone: return Run::ApplicationCheck;
    case Stage::EngineStarting:
    case Stage::EngineRunning:
    case Stage::EngineDone: return Run::EngineCheck;
    case Stage::ModulesStarting:
    case Stage::ModulesFetchingMetadata:
    case Stage::ModulesRunning:
    case Stage::ModulesDone: return Run::ModulesCheck;
    case Stage::DownloadStarting:
    case Stage::DownloadRunning:
    case Stage::DownloadDone: return Run::ModulesDownload;
    }
    return Run::None;
}

// The clock ticks once a second and stays off until ReStartTimeout arms it.
KR_Updater::KR_Updater(QObject* parent) : QObject(parent)
{
    m_clock.setPeriod(1000);
    m_clock.setMode(ModeTimer::Mode::Off);
    m_clock.onAction = [this] { Event_Action(); };
}

// Disconnecting first keeps a signal the shell sends while it is destroyed, after this body, from
// reaching the updater.
KR_Updater::~KR_Updater()
{
    if (m_shell)
        m_shell->disconnect(this);
}

// ---- stage clock ---------------------------------------------------------------

void KR_Updater::Event_Action()
{
    // Each tick adds a dot to the progress text. With a time-out of 30000 and a period of 1000,
    // the thirtieth tick gives 30000, which is not past the limit; the thirty-first gives 31000
    // and ends the stage with "Operation timeout (30 sec)".
    m_progressText += QLatin1Char('.');
    m_elapsed += m_clock.period();
    if (m_elapsed > m_timeOutPeriod) {
        Error(m_stage, QStringLiteral("Operation timeout (") + QString::number(m_timeOutPeriod / 1000.0)
                           + QStringLiteral(" sec)"));
        StopUpdateProcess();
    } else {
        // The clock runs as a chain of one-shots: each tick that is not the last arms the next
        // one.
        m_clock.setMode(ModeTimer::Mode::OneShot);
    }
}

// Called at the start of each stage, so each stage gets the full time-out period again.
void KR_Updater::ReStartTimeout()
{
    m_elapsed = 0;
    m_clock.setMode(ModeTimer::Mode::OneShot);
}

// Called by every completion before it is dispatched, so the clock cannot end a stage while its
// result is being handled.
void KR_Updater::StopTimeOut()
{
    m_elapsed = 0;
    m_clock.setMode(ModeTimer::Mode::Off);
}

// Only reports the error: the stage is not changed, and the run is not stopped.
void KR_Updater::Error(Stage stage, const QString& message)
{
    emit UpdateProcessError(stage, message);
}

// ---- starting, stopping, resetting ------------------------------------------

void KR_Updater::makeShell()
{
    // The shell of an earlier run goes, and with it whatever it still runs;
    // its completion can no longer reach the engine.
    if (m_shell) {
        // Disconnecting before close() keeps the completion that close() may cause from reaching
        // this updater. The object is deleted only when control returns to the event loop, so a
        // shell that is still in one of its own signals is not destroyed under it.
        m_shell->disconnect(this);
        m_shell->close();
        m_shell.release()->deleteLater();
    }
    std::unique_ptr<AsyncShell> shell = Platform::newAsyncShell();
    AsyncShell* raw = shell.get();
    // The raw pointer is compared with the current shell, so a late completion from a replaced or
    // closed shell is dropped.
    connect(raw, &AsyncShell::completed, this, [this, raw](int exitCode, const QString& output) {
        if (raw != m_shell.get() || m_shellClosed)
            return;
        ShellCommandCompleted(exitCode, output);
    });
    connect(raw, &AsyncShell::dataAvailable, this, [this, raw](const QString& chunk) {
        if (raw == m_shell.get() && !m_shellClosed)
            ShellDataAvailable(chunk);
    });
    m_shell = std::move(shell);
    m_shellClosed = false;
    // Raising the serial drops any completeLater completion still waiting from before.
    ++m_commandSerial;
}

void KR_Updater::StartUpdateCheck()
{
    // A new shell and cleared flags come before the first stage, so nothing from an earlier run
    // can complete into this one.
    makeShell();
    m_someUpdatesAvailable = false;
    m_stopping = false;
    m_progressText.clear();
    CheckUpdate_Application();
}

void KR_Updater::StopUpdateProcess()
{
    // Reached by the owner's stop, by a stage that finds m_stopping set, and by the clock's
    // time-out. The serial is raised so that a pending completeLater does nothing, and the shell
    // is marked closed so that its late completion is ignored.
    StopTimeOut();
    m_stopping = true;
    ++m_commandSerial;
    if (m_shell) {
        KillUpdateShellCommand();
        m_shellClosed = true;
    }
    // The signal is sent while m_stage still holds the stage that was stopped; it becomes Idle
    // only afterwards.
    emit UpdateProcessStopped();
    m_stage = Stage::Idle;
}

void KR_Updater::KillUpdateShellCommand()
{
    // Closing the shell ends the command it runs with its whole process
    // group: the updater script this engine started, and nothing else.
    if (m_shell)
        m_shell->close();
}

// Only the list of names is cleared; the records kept in m_modules stay.
void KR_Updater::ResetUpdateProcess()
{
    StopUpdateProcess();
    m_someUpdatesAvailable = false;
    m_progressText.clear();
    m_moduleNames.clear();
}

// Partial output is not used: each stage reads only the whole output given at completion.
void KR_Updater::ShellDataAvailable(const QString& chunk)
{
    Q_UNUSED(chunk);
}

// ---- running commands ------------------------------------------------------------

void KR_Updater::runInShell(const ShellCommand& command)
{
    // A command without a program, as updaterCommand gives when there is no support folder,
    // completes with 127, the code a POSIX shell gives for a command not found. It completes on a
    // later turn of the event loop, as a real command would.
    if (command.program.isEmpty()) {
        completeLater(127);
        return;
    }
    if (!m_shell) {
        // An owner that starts a check without StartUpdateCheck: the shell is
        // made here.
        makeShell();
    }
    // A stop sets both m_shellClosed and m_stopping, so nothing more runs until StartUpdateCheck
    // makes a new shell and clears the flags.
    if (m_shellClosed) {
        // A shell that a stop closed runs nothing more in this run.
        if (m_stopping)
            return;
        m_shellClosed = false;
    }
    // A new command makes any completeLater completion still pending stale.
    ++m_commandSerial;
    m_shell->execute(command);
}

// The completion waits one turn of the event loop and runs only if no other command, completion or
// stop has raised the serial since. For example, serial 7 is captured; a stop makes it 8, and the
// queued call then does nothing.
void KR_Updater::completeLater(int exitCode)
{
    const quint64 serial = ++m_commandSerial;
    QTimer::singleShot(0, this, [this, serial, exitCode] {
        if (serial == m_commandSerial)
            ShellCommandCompleted(exitCode, QString());
    });
}

// Uses the proxy source function when one is set; without one, default Options are used.
Options KR_Updater::currentProxy() const
{
    if (m_proxySource)
        return m_proxySource();
    return Options();
}

// Uses the engine version source function when one is set; without one, engineVersionText() gives
// the installed version.
QString KR_Updater::installedEngineVersion() const
{
    if (m_engineVersionSource)
        return m_engineVersionSource();
    return engineVersionText();
}

// A user a with password p"w gives the line proxy-user = "a:p\"w" followed by a line end.
QByteArray KR_Updater::curlProxyUserConfig(const QString& username, const QString& password)
{
    return (QStringLiteral("proxy-user = ") + curlQuoted(username + QLatin1Char(':') + password) + QLatin1Char('\n'))
        .toUtf8();
}

namespace {

// -f makes an HTTP error status a non-zero exit, and -s keeps progress output out of the result. A
// time-out of 30000 ms gives a curl limit of 35 seconds; a negative period gives 5.
ShellCommand curlCommand(const Options& proxy, int timeOutPeriod, const QString& url)
{
    ShellCommand c;
    c.program = QStringLiteral("curl");
    const int seconds = qMax(0, timeOutPeriod / 1000) + kCurlMarginSeconds;
    c.arguments << QStringLiteral("-f") << QStringLiteral("-s") << QStringLiteral("--max-time")
                << QString::number(seconds) << QStringLiteral("--max-filesize") << QString::number(kVersionFileLimit);
    if (proxy.useProxy) {
        // The proxy is given to curl as address:port, joined from the two option fields.
        c.arguments << QStringLiteral("-x") << proxy.proxyAddress + QLatin1Char(':') + proxy.proxyPort;
        if (proxy.proxyAuth) {
            // The credentials go on curl's standard input, never on its command line.
            c.arguments << QStringLiteral("-K") << QStringLiteral("-");
            c.standardInput = KR_Updater::curlProxyUserConfig(proxy.proxyUsername, proxy.proxyPassword);
        }
    }
    c.arguments << url;
    // curl does not enforce --max-filesize on a body without a length.
    c.outputLimit = kVersionFileLimit;
    return c;
}

} // namespace

ShellCommand KR_Updater::applicationCheckCommand() const
{
    // The application's version file address comes straight from the configuration.
    return curlCommand(currentProxy(), m_timeOutPeriod, Config().AppVersionCheckURL);
}

ShellCommand KR_Updater::engineCheckCommand() const
{
    // The engine's version file address is the configured folder address followed by the
    // configured file name.
    const AppConfig& app = Config();
    return curlCommand(currentProxy(), m_timeOutPeriod, app.EngineVersionCheckURL + app.EngineVersionCheckFileName);
}

// The proxy options are given first, then the configured module check command. That command is
// split on spaces, so a word in it cannot itself hold a space: "check --all" becomes two
// arguments.
QStringList KR_Updater::updaterArguments() const
{
    QStringList args;
    // The proxy's arguments, as the daemon is given them.
    const Options proxy = currentProxy();
    for (const char* key : {PrefKey::UseProxy, PrefKey::ProxyAuth})
        args << optionRow(QString::fromLatin1(key))->arguments(proxy);
    args << Config().ModulesVersionCheckCommand.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return args;
}

namespace {

// The program is set only when the support folder is named, the UNIX working folder is absolute
// and the daemon's name is a bare file name without a slash.
ShellCommand updaterCommand(const QStringList& arguments)
{
    const AppConfig& app = Config();
    ShellCommand c;
    // Without a support folder there is no updater to run: the command then
    // has no program and fails at once.
    if (!app.WorkingMacDir.isEmpty() && QDir::isAbsolutePath(app.WorkingUNIXDir()) && !app.DaemonBinaryName.isEmpty()
        && !app.DaemonBinaryName.contains(QLatin1Char('/'))) {
        c.program = app.daemonPath();
        c.workingDirectory = app.WorkingMacDir;
    }
    c.arguments = arguments;
    return c;
}

} // namespace

// The metadata step adds the configured fetch-data command to the shared updater arguments.
ShellCommand KR_Updater::metadataCommand() const
{
    return updaterCommand(updaterArguments() << Config().ModulesFetchDataCommand);
}

// The module name is added as the last argument, after the configured fetch command.
ShellCommand KR_Updater::fetchCommand(const QString& name) const
{
    return updaterCommand(updaterArguments() << Config().ModulesFetchCommand << name);
}

// ---- the completion dispatcher ------------------------------------------------

void KR_Updater::ShellCommandCompleted(int exitCode, const QString& output)
{
    // The handler is chosen by the stage that was running. A completion that arrives in any other
    // stage only sets the stage to Idle. The module step ignores the exit code and output, since
    // its data came with the metadata.
    StopTimeOut();
    if (m_stage == Stage::ApplicationRunning)
        applicationVersionCompleted(exitCode, output);
    else if (m_stage == Stage::EngineRunning)
        engineVersionCompleted(exitCode, output);
    else if (m_stage == Stage::ModulesFetchingMetadata)
        metadataCompleted(exitCode, output);
    else if (m_stage == Stage::ModulesRunning)
        moduleCheckCompleted();
    else if (m_stage == Stage::DownloadRunning)
        moduleFetchCompleted(exitCode, output);
    else
        m_stage = Stage::Idle;
}

// ---- application and engine version checks ----------------------------------

void KR_Updater::CheckUpdate_Application()
{
    // The clock restarts before the command is built. A stop asked for by a handler of
    // stageStarted, or while the command was built, is honored before anything runs.
    ReStartTimeout();
    m_stage = Stage::ApplicationStarting;
    emit stageStarted(Stage::ApplicationStarting, m_progressText);
    const ShellCommand command = applicationCheckCommand();
    if (m_stopping) {
        StopUpdateProcess();
        return;
    }
    m_stage = Stage::ApplicationRunning;
    emit stageStarted(Stage::ApplicationRunning, m_progressText);
    runInShell(command);
}

// The same order of steps as the application check, run for the engine's version file.
void KR_Updater::CheckUpdate_Engine()
{
    ReStartTimeout();
    m_stage = Stage::EngineStarting;
    emit stageStarted(Stage::EngineStarting, m_progressText);
    const ShellCommand command = engineCheckCommand();
    if (m_stopping) {
        StopUpdateProcess();
        return;
    }
    m_stage = Stage::EngineRunning;
    emit stageStarted(Stage::EngineRunning, m_progressText);
    runInShell(command);
}

void KR_Updater::applicationVersionCompleted(int exitCode, const QString& output)
{
    // The result is set to failed first, so every error return leaves a failed result and the
    // stage as ApplicationRunning.
    m_versionResult = VersionCheckResult::checkFailed();
    if (exitCode != 0) {
        Error(m_stage, QStringLiteral("Error while downloading application version data (code ")
                           + QString::number(exitCode) + QLatin1Char(')'));
        return;
    }
    double version = 0;
    if (!parseApplicationVersionFile(output, &version)) {
        Error(m_stage, QStringLiteral("Error while downloading application version data (unexpected format)"));
        return;
    }
    // A negative version means the service is off. The installed version is read as a decimal: an
    // AppVersion of "2.4.1" gives 2.4, so a file version of 2.5 counts as newer. The whole line,
    // address included, goes with the result.
    if (version < 0) {
        m_versionResult = VersionCheckResult::serviceOff();
    } else if (leadingDecimal(Config().AppVersion) < version) {
        m_versionResult = VersionCheckResult::newerApplication(output);
        m_someUpdatesAvailable = true;
    } else {
        m_versionResult = VersionCheckResult::nothingNewer();
    }
    m_stage = Stage::ApplicationDone;
    emit versionCheckDone(Stage::ApplicationDone, m_versionResult, m_progressText);
}

void KR_Updater::engineVersionCompleted(int exitCode, const QString& output)
{
    // As for the application, an error return leaves the failed result.
    m_versionResult = VersionCheckResult::checkFailed();
    if (exitCode != 0) {
        Error(m_stage, QStringLiteral("Error while downloading engine version data (code ") + QString::number(exitCode)
                           + QLatin1Char(')'));
        return;
    }
    QString version;
    if (!parseEngineVersionFile(output, &version)) {
        Error(m_stage, QStringLiteral("Error while downloading engine version data (unexpected format)"));
        return;
    }
    m_versionResult = VersionCheckResult::nothingNewer();
    // "-1.0.0" reads as -1.0, so the service counts as off. Otherwise CheckNewVersion_4Level
    // compares the installed version's word with the file's version, and the whole output goes
    // with a newer result.
    if (leadingDecimal(version) < 0) {
        m_versionResult = VersionCheckResult::serviceOff();
    } else {
        const QString installed = versionWord(installedEngineVersion());
        if (CheckNewVersion_4Level(installed, version)) {
            m_versionResult = VersionCheckResult::newerEngine(output);
            m_someUpdatesAvailable = true;
        }
    }
    m_stage = Stage::EngineDone;
    emit versionCheckDone(Stage::EngineDone, m_versionResult, m_progressText);
}

// ---- module check ------------------------------------------------------------------

void KR_Updater::CheckUpdate_Modules()
{
    // The clock is not restarted here; the metadata step restarts it.
    m_stage = Stage::ModulesStarting;
    emit stageStarted(Stage::ModulesStarting, m_progressText);
    if (m_stopping)
        StopUpdateProcess();
    else
        CheckUpdate_Modules_GetModulesMetadata();
}

void KR_Updater::CheckUpdate_Modules_GetModulesMetadata()
{
    // The command is built before the clock restarts and the stage changes, so a stop at this
    // point leaves the stage as ModulesStarting.
    const ShellCommand command = metadataCommand();
    if (m_stopping)
        return;
    ReStartTimeout();
    // The progress text is replaced, so the dots of earlier stages do not carry over.
    m_progressText = QStringLiteral("Downloading modules metadata...");
    m_stage = Stage::ModulesFetchingMetadata;
    emit stageStarted(Stage::ModulesFetchingMetadata, m_progressText);
    runInShell(command);
}

void KR_Updater::metadataCompleted(int exitCode, const QString& output)
{
    // A zero exit without any "module_name:" in the output is still a failure, and the output goes
    // into the message.
    if (exitCode != 0) {
        Error(m_stage,
              QStringLiteral("Error while fetching metadata (code ") + QString::number(exitCode) + QLatin1Char(')'));
        return;
    }
    const QString nameKey = QStringLiteral("module_name:");
    if (!output.contains(nameKey)) {
        Error(m_stage, QStringLiteral("Error while fetching metadata (error: ") + output + QLatin1Char(')'));
        return;
    }

    m_moduleNames.clear();
    // Blocks are separated by two CRs in a row, that is, by an empty line. The loop runs once for
    // each "module_name:" found in the whole output; a count higher than the number of blocks
    // reads an empty block, whose empty name is skipped.
    const QStringList blocks = output.split(QString(CR) + CR);
    const qsizetype blockCount = output.count(nameKey);
    for (qsizetype i = 0; i < blockCount; ++i) {
        const QString block = i < blocks.size() ? blocks.at(i) : QString();
        const QString name = GetModuleMetaDataValue(block, QStringLiteral("module_name"));
        // A name the engine could not pass on safely is no module of ours.
        if (!isAcceptableModuleName(name))
            continue;
        m_moduleNames << name;
        // Each key is looked up within the module's own block only.
        auto value = [&](const char* key) { return GetModuleMetaDataValue(block, QString::fromLatin1(key)); };
        // A block missing any of these six keys still gets a record, but one marked as unable to
        // update and as needing an update, with a parsing message as the reason.
        bool complete = true;
        for (const char* text :
             {"local_version", "local_path_old", "version", "require_version", "can_update", "should_update"}) {
            if (!block.contains(QLatin1String(text))) {
                complete = false;
                break;
            }
        }
        // The record is made or overwritten. A name that comes twice gets one record, holding the
        // later block's values, but two places in m_moduleNames.
        Module& record = m_modules[name];
        record.local_version = value("local_version");
        record.local_path_old = value("local_path_old");
        record.available_version = value("version");
        record.require_korvel_version = value("require_version");
        if (complete) {
            record.can_update = value("can_update") == QLatin1String("true");
            record.should_update = value("should_update") == QLatin1String("true");
            record.why_cannont_update = value("why_cannot_update");
        } else {
            record.can_update = false;
            record.should_update = true;
            record.why_cannont_update = QStringLiteral("Error while parsing module metadada");
        }
    }
    // An output whose names were all refused counts as a failed fetch.
    if (m_moduleNames.isEmpty()) {
        Error(m_stage, QStringLiteral("Error while fetching metadata (error: ") + output + QLatin1Char(')'));
        return;
    }
    // m_moduleNumber counts from 1, so the current name is at m_moduleNumber - 1.
    m_moduleNumber = 1;
    CheckUpdate_Modules_ProcessModule(m_moduleNames.first());
}

// In fast mode, the whole list is walked in one chain of calls, one nested call per module.
// Otherwise each module waits one turn of the event loop, which lets a stop come in between.
void KR_Updater::CheckUpdate_Modules_ProcessModule(const QString& name)
{
    if (m_stopping) {
        StopUpdateProcess();
        return;
    }
    ReStartTimeout();
    m_stage = Stage::ModulesRunning;
    m_progressText = name;
    emit moduleStarted(Stage::ModulesRunning, name, m_moduleNumber, int(m_moduleNames.size()), m_progressText);
    // All the data came with the metadata: the step needs no command.
    if (m_fastCheckMode)
        ShellCommandCompleted(0, QString());
    else
        completeLater(0);
}

void KR_Updater::moduleCheckCompleted()
{
    // The bounds check keeps an out-of-range number from indexing the list; such a number only
    // ends or advances the walk.
    if (m_moduleNumber >= 1 && m_moduleNumber <= m_moduleNames.size()) {
        const QString name = m_moduleNames.at(m_moduleNumber - 1);
        if (module(name).should_update) {
            m_someUpdatesAvailable = true;
            emit module_check_done(name);
        }
    }
    // After the last module, the list to update is gathered from the records in list order.
    if (m_moduleNumber < m_moduleNames.size()) {
        ++m_moduleNumber;
        CheckUpdate_Modules_ProcessModule(m_moduleNames.at(m_moduleNumber - 1));
        return;
    }
    m_moduleResult.modulesToUpdate = modulesToUpdate();
    m_stage = Stage::ModulesDone;
    emit modulesCheckDone(m_moduleResult, m_progressText);
    // Handlers of modulesCheckDone still see ModulesDone; the stage becomes Idle only after they
    // return.
    m_stage = Stage::Idle;
}

QStringList KR_Updater::modulesToUpdate() const
{
    QStringList result;
    for (const QString& name : m_moduleNames) {
        if (module(name).should_update)
            result << name;
    }
    return result;
}

// ---- module download and installation ---------------------------------------

void KR_Updater::DownloadUpdate_Modules(const QString& downloadList)
{
    // Each name must be followed by a CR. "a\rb\r" gives a and b, "a\rb" gives only a, and an
    // empty list ends the run at once with the stage set to Idle.
    ReStartTimeout();
    m_progressText.clear();
    m_moduleNames = downloadList.split(CR);
    m_moduleNames.removeLast(); // a name after the last CR is not taken
    m_stage = Stage::DownloadStarting;
    emit stageStarted(Stage::DownloadStarting, m_progressText);
    // The failures of an earlier download are cleared before the first module.
    m_failedDownloads.clear();
    if (!m_moduleNames.isEmpty()) {
        m_moduleNumber = 1;
        DownloadUpdate_Modules_ModuleName(m_moduleNames.first());
    } else {
        StopTimeOut();
        m_stage = Stage::Idle;
    }
}

void KR_Updater::DownloadUpdate_Modules_ModuleName(const QString& name)
{
    // The command is built even for a name that is refused, but it runs only for an accepted one.
    const ShellCommand command = fetchCommand(name);
    if (m_stopping) {
        StopUpdateProcess();
        return;
    }
    ReStartTimeout();
    m_stage = Stage::DownloadRunning;
    m_progressText = name;
    emit moduleStarted(Stage::DownloadRunning, name, m_moduleNumber, int(m_moduleNames.size()), m_progressText);
    if (isAcceptableModuleName(name))
        runInShell(command);
    else
        completeLater(127); // never given to the updater script
}

void KR_Updater::moduleFetchCompleted(int exitCode, const QString& output)
{
    // A number out of range gives an empty name, which is then reported and counted as failed.
    const int count = int(m_moduleNames.size());
    const QString name =
        m_moduleNumber >= 1 && m_moduleNumber <= count ? m_moduleNames.at(m_moduleNumber - 1) : QString();
    // A zero exit reports the download as done. The output counts as module source only if it
    // holds one of the two version markers; otherwise the install is reported as failed.
    if (exitCode == 0) {
        m_progressText += QStringLiteral(" downloading...");
        emit moduleDone(ModuleStep::Download, true, name, m_moduleNumber, count, m_progressText);
        if (output.contains(QLatin1String("MODULE_VERSION")) || output.contains(QLatin1String("PLUGIN_VERSION"))) {
            Module& record = m_modules[name];
            record.source_code = output;
            // A local version of "0.0.0" means the module is new, so its path comes from its name.
            // A module with no metadata record gets an empty one here, with an empty path, and its
            // install fails.
            if (record.local_version == QLatin1String("0.0.0"))
                record.local_path_old = newModulePath(name, output);
            const bool installed = isAcceptableModuleName(name)
                                   && InstallUpdate_ModuleName(name, record.source_code, record.local_path_old);
            m_progressText += QStringLiteral(" installing...");
            if (!installed)
                m_failedDownloads << name;
            emit moduleDone(ModuleStep::Install, installed, name, m_moduleNumber, count, m_progressText);
        } else {
            m_failedDownloads << name;
            emit moduleDone(ModuleStep::Install, false, name, m_moduleNumber, count, m_progressText);
        }
    } else {
        m_failedDownloads << name;
        emit moduleDone(ModuleStep::Download, false, name, m_moduleNumber, count, m_progressText);
    }

    // Failures do not end the run; each listed module is tried in turn.
    if (m_moduleNumber < m_moduleNames.size()) {
        ++m_moduleNumber;
        DownloadUpdate_Modules_ModuleName(m_moduleNames.at(m_moduleNumber - 1));
        return;
    }
    // A name counts as installed unless it is in the failure list, so a name listed twice that
    // failed once counts only as failed.
    ModuleDownloadResult result;
    for (const QString& downloaded : std::as_const(m_moduleNames)) {
        if (!m_failedDownloads.contains(downloaded))
            result.installed << downloaded;
    }
    result.failed = m_failedDownloads;
    m_stage = Stage::DownloadDone;
    emit downloadDone(result, m_progressText);
    m_stage = Stage::Idle;
}

namespace {

// The engine's daemon must never be written over by a module: not by its
// name, nor through a link or a folder that leads to it.
bool isDaemonFile(const QString& root, const QString& relative, const QString& target)
{
    // Without a daemon name there is nothing to guard.
    const QString daemonName = Config().DaemonBinaryName;
    if (daemonName.isEmpty())
        return false;
    if (relative == daemonName)
        return true;
    // A daemon file that does not exist has no canonical path, and then only the plain name check
    // above applies.
    const QString daemon = QFileInfo(QDir(root).absoluteFilePath(daemonName)).canonicalFilePath();
    if (daemon.isEmpty())
        return false;
    const QFileInfo info(target);
    // A target that does not exist yet is resolved through its folder's canonical path, so a
    // folder link that leads to the daemon's folder is still caught. For example, bin/x, where bin
    // links to the support folder and x is the daemon's name, resolves to the daemon.
    const QString resolved =
        info.exists() ? info.canonicalFilePath()
                      : QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') + info.fileName();
    return resolved == daemon;
}

} // namespace

// The path must survive cleanModulePath and stay inside the support folder, both before and after
// its folders are made. It must not lead to the daemon, and it must not name a folder.
bool KR_Updater::InstallUpdate_ModuleName(const QString& name, const QString& source, const QString& path)
{
    Q_UNUSED(name);
    if (source.isEmpty())
        return false;
    const QString relative = cleanModulePath(path);
    const QString root = Config().WorkingMacDir;
    if (relative.isEmpty() || root.isEmpty() || !QFileInfo(root).isDir())
        return false;
    const QString target = QDir(root).absoluteFilePath(relative);
    // Checked before the folders are made and again before the file is
    // written: no part of the way may lead out of the support folder.
    if (!isInsideFolder(root, target))
        return false;
    if (isDaemonFile(root, relative, target))
        return false;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !isInsideFolder(root, target)
        || isDaemonFile(root, relative, target))
        return false;
    if (QFileInfo(target).isDir())
        return false;

    QString text = source;
    // Every CR in the source becomes a line feed (character 10) in the file written.
    text.replace(CR, QChar(10));
    // QSaveFile writes to a temporary file and replaces the target only on commit(). A short write
    // is cancelled, so the old module file is kept whole.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// ---- checks on untrusted text ----------------------------------------------

bool KR_Updater::isAcceptableModuleName(const QString& name)
{
    // A name is refused if it is empty, holds a slash, starts with '-', or holds a control
    // character. A name starting with '-' could be read as an option by the program it is passed
    // to.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('-'))
           && !hasControlCharacter(name);
}

QString KR_Updater::cleanModulePath(const QString& path)
{
    // A ".." part anywhere refuses the path before it is changed at all.
    if (path.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return QString();
    QString p = path;
    // "./modules//x.lua" becomes "modules/x.lua". A path that starts with a slash, or that is
    // empty after this, is refused.
    p.remove(QLatin1String("./"));
    while (p.contains(QLatin1String("//")))
        p.replace(QLatin1String("//"), QLatin1String("/"));
    if (p.isEmpty() || p.startsWith(QLatin1Char('/')) || hasControlCharacter(p))
        return QString();
    const QStringList parts = p.split(QLatin1Char('/'));
    // An empty part, such as the one a trailing slash leaves, or a "." or ".." part, refuses the
    // whole path.
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
    }
    return p;
}

// The dots of the name become folders. "net.http" whose source holds MODULE_VERSION becomes
// modules/include/net/http.lua; without that marker, it becomes src/lua/net/http.lua.
QString KR_Updater::newModulePath(const QString& name, const QString& source)
{
    QString file = name;
    file.replace(QLatin1Char('.'), QLatin1Char('/'));
    const QString folder = source.contains(QLatin1String("MODULE_VERSION")) ? QStringLiteral("modules/include/")
                                                                            : QStringLiteral("src/lua/");
    return folder + file + QStringLiteral(".lua");
}

// ---- key-and-value reading ---------------------------------------------------------

QString KR_Updater::GetModuleMetaDataValue(const QString& text, const QString& key) const
{
    // Framing the text with CRs lets the first key match like any other, and makes the key start a
    // line. Because of this, "version" does not match the end of "local_version".
    const QString framed = CR + text + CR;
    const int at = framed.indexOf(CR + key + QLatin1Char(':'));
    if (at < 0)
        return QString();
    // The first ':' after the match is the key's own colon. An end CR is always found because of
    // the framing. For "version: 1.2\rcan_update: true", the key "version" gives "1.2", and a
    // missing key gives an empty string.
    const int colon = framed.indexOf(QLatin1Char(':'), at + 1);
    const int end = framed.indexOf(CR, colon + 1);
    return framed.mid(colon + 1, end - colon - 1).trimmed();
}

} // namespace orv
