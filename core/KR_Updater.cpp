#include "core/KR_Updater.h"

#include "platform/Platform.h"
#include "platform/Text.h"
#include "core/AppConfig.h"
#include "core/SafeArchive.h"
#include "core/SupportFolder.h"
#include "core/Versions.h"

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
    static const QRegularExpression number(QStringLiteral("^\\s*(-?[0-9]+(\\.[0-9]+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

// The text without the blanks and line ends at its end.
QString withoutTrailingSpace(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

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
    const qsizetype arrow = text.indexOf(QLatin1String("->"));
    if (arrow < 0)
        return false;
    static const QRegularExpression versionForm(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    const QString head = text.left(arrow).trimmed();
    if (!versionForm.match(head).hasMatch())
        return false;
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
    static const QRegularExpression versionForm(QStringLiteral("^-?[0-9]+\\.[0-9]+\\.[0-9]+(-[0-9]+)?$"));
    const QString v = withoutTrailingSpace(text);
    if (!versionForm.match(v).hasMatch())
        return false;
    *version = v;
    return true;
}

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

KR_Updater::KR_Updater(QObject* parent) : QObject(parent)
{
    m_clock.setPeriod(1000);
    m_clock.setMode(0);
    m_clock.onAction = [this] { Event_Action(); };
}

KR_Updater::~KR_Updater()
{
    if (UpdaterShell)
        UpdaterShell->disconnect(this);
}

// ---- stage clock ---------------------------------------------------------------

void KR_Updater::Event_Action()
{
    UpdateProgressText += QLatin1Char('.');
    ElapsedTime += m_clock.period();
    if (ElapsedTime > TimeOutPeriod) {
        Error(UpdateStage, QStringLiteral("Operation timeout (") + QString::number(TimeOutPeriod / 1000.0)
                               + QStringLiteral(" sec)"));
        StopUpdateProcess();
    } else {
        m_clock.setMode(1);
    }
}

void KR_Updater::ReStartTimeout()
{
    ElapsedTime = 0;
    m_clock.setMode(1);
}

void KR_Updater::StopTimeOut()
{
    ElapsedTime = 0;
    m_clock.setMode(0);
}

void KR_Updater::Error(Stage stage, const QString& message)
{
    emit UpdateProcessError(stage, message);
}

// ---- starting, stopping, resetting ------------------------------------------

void KR_Updater::makeShell()
{
    // The shell of an earlier run goes, and with it whatever it still runs;
    // its completion can no longer reach the engine.
    if (UpdaterShell) {
        UpdaterShell->disconnect(this);
        UpdaterShell->close();
        UpdaterShell.release()->deleteLater();
    }
    std::unique_ptr<AsyncShell> shell = Platform::newAsyncShell();
    AsyncShell* raw = shell.get();
    connect(raw, &AsyncShell::completed, this, [this, raw](int exitCode, const QString& output) {
        if (raw != UpdaterShell.get() || m_shellClosed)
            return;
        ShellCommandCompleted(exitCode, output);
    });
    connect(raw, &AsyncShell::dataAvailable, this, [this, raw](const QString& chunk) {
        if (raw == UpdaterShell.get() && !m_shellClosed)
            ShellDataAvailable(chunk);
    });
    UpdaterShell = std::move(shell);
    m_shellClosed = false;
    ++m_commandSerial;
}

void KR_Updater::StartUpdateCheck()
{
    makeShell();
    SomeUpdatesAvailables = false;
    StoppingUpdateProcess = false;
    UpdateProgressText.clear();
    CheckUpdate_Application();
}

void KR_Updater::StopUpdateProcess()
{
    StopTimeOut();
    StoppingUpdateProcess = true;
    ++m_commandSerial;
    if (UpdaterShell) {
        KillUpdateShellCommand();
        m_shellClosed = true;
    }
    emit UpdateProcessStopped();
    UpdateStage = Stage::Idle;
}

void KR_Updater::KillUpdateShellCommand()
{
    // Closing the shell ends the command it runs with its whole process
    // group: the updater script this engine started, and nothing else.
    if (UpdaterShell)
        UpdaterShell->close();
}

void KR_Updater::ResetUpdateProcess()
{
    StopUpdateProcess();
    SomeUpdatesAvailables = false;
    UpdateProgressText.clear();
    ModulesArray_module_name.clear();
}

void KR_Updater::ShellDataAvailable(const QString& chunk)
{
    Q_UNUSED(chunk);
}

// ---- running commands ------------------------------------------------------------

void KR_Updater::runInShell(const ShellCommand& command)
{
    if (command.program.isEmpty()) {
        completeLater(127);
        return;
    }
    if (!UpdaterShell) {
        // An owner that starts a check without StartUpdateCheck: the shell is
        // made here.
        makeShell();
    }
    if (m_shellClosed) {
        // A shell that a stop closed runs nothing more in this run.
        if (StoppingUpdateProcess)
            return;
        m_shellClosed = false;
    }
    ++m_commandSerial;
    UpdaterShell->execute(command);
}

void KR_Updater::completeLater(int exitCode)
{
    const quint64 serial = ++m_commandSerial;
    QTimer::singleShot(0, this, [this, serial, exitCode] {
        if (serial == m_commandSerial)
            ShellCommandCompleted(exitCode, QString());
    });
}

ProxySettings KR_Updater::currentProxy() const
{
    if (proxySource)
        return proxySource();
    return ProxySettings();
}

QString KR_Updater::installedEngineVersion() const
{
    if (engineVersionSource)
        return engineVersionSource();
    return engineVersionText();
}

QByteArray KR_Updater::curlProxyUserConfig(const QString& username, const QString& password)
{
    return (QStringLiteral("proxy-user = ") + curlQuoted(username + QLatin1Char(':') + password) + QLatin1Char('\n'))
        .toUtf8();
}

namespace {

ShellCommand curlCommand(const ProxySettings& proxy, int timeOutPeriod, const QString& url)
{
    ShellCommand c;
    c.program = QStringLiteral("curl");
    const int seconds = qMax(0, timeOutPeriod / 1000) + kCurlMarginSeconds;
    c.arguments << QStringLiteral("-f") << QStringLiteral("-s") << QStringLiteral("--max-time")
                << QString::number(seconds) << QStringLiteral("--max-filesize") << QString::number(kVersionFileLimit);
    if (proxy.useProxy) {
        c.arguments << QStringLiteral("-x") << proxy.address + QLatin1Char(':') + proxy.port;
        if (proxy.useAuth) {
            // The credentials go on curl's standard input, never on its command line.
            c.arguments << QStringLiteral("-K") << QStringLiteral("-");
            c.standardInput = KR_Updater::curlProxyUserConfig(proxy.username, proxy.password);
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
    return curlCommand(currentProxy(), TimeOutPeriod, Config().AppVersionCheckURL);
}

ShellCommand KR_Updater::engineCheckCommand() const
{
    const AppConfig& app = Config();
    return curlCommand(currentProxy(), TimeOutPeriod, app.EngineVersionCheckURL + app.EngineVersionCheckFileName);
}

QStringList KR_Updater::updaterArguments() const
{
    QStringList args;
    const ProxySettings proxy = currentProxy();
    if (proxy.useProxy) {
        args << QStringLiteral("-P") << proxy.address + QLatin1Char(':') + proxy.port;
        if (proxy.useAuth)
            args << QStringLiteral("-A") << proxy.username + QLatin1Char(':') + proxy.password;
    }
    args << Config().ModulesVersionCheckCommand.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return args;
}

namespace {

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

ShellCommand KR_Updater::metadataCommand() const
{
    return updaterCommand(updaterArguments() << Config().ModulesFetchDataCommand);
}

ShellCommand KR_Updater::fetchCommand(const QString& name) const
{
    return updaterCommand(updaterArguments() << Config().ModulesFetchCommand << name);
}

// ---- the completion dispatcher ------------------------------------------------

void KR_Updater::ShellCommandCompleted(int exitCode, const QString& output)
{
    StopTimeOut();
    if (UpdateStage == Stage::ApplicationRunning)
        applicationVersionCompleted(exitCode, output);
    else if (UpdateStage == Stage::EngineRunning)
        engineVersionCompleted(exitCode, output);
    else if (UpdateStage == Stage::ModulesFetchingMetadata)
        metadataCompleted(exitCode, output);
    else if (UpdateStage == Stage::ModulesRunning)
        moduleCheckCompleted();
    else if (UpdateStage == Stage::DownloadRunning)
        moduleFetchCompleted(exitCode, output);
    else
        UpdateStage = Stage::Idle;
}

// ---- application and engine version checks ----------------------------------

void KR_Updater::CheckUpdate_Application()
{
    ReStartTimeout();
    UpdateStage = Stage::ApplicationStarting;
    emit stageStarted(Stage::ApplicationStarting, UpdateProgressText);
    const ShellCommand command = applicationCheckCommand();
    if (StoppingUpdateProcess) {
        StopUpdateProcess();
        return;
    }
    UpdateStage = Stage::ApplicationRunning;
    emit stageStarted(Stage::ApplicationRunning, UpdateProgressText);
    runInShell(command);
}

void KR_Updater::CheckUpdate_Engine()
{
    ReStartTimeout();
    UpdateStage = Stage::EngineStarting;
    emit stageStarted(Stage::EngineStarting, UpdateProgressText);
    const ShellCommand command = engineCheckCommand();
    if (StoppingUpdateProcess) {
        StopUpdateProcess();
        return;
    }
    UpdateStage = Stage::EngineRunning;
    emit stageStarted(Stage::EngineRunning, UpdateProgressText);
    runInShell(command);
}

void KR_Updater::applicationVersionCompleted(int exitCode, const QString& output)
{
    NewVersionData = Pending::Nothing;
    if (exitCode != 0) {
        Error(UpdateStage, QStringLiteral("Error while downloading application version data (code ")
                               + QString::number(exitCode) + QLatin1Char(')'));
        return;
    }
    double version = 0;
    if (!parseApplicationVersionFile(output, &version)) {
        Error(UpdateStage, QStringLiteral("Error while downloading application version data (unexpected format)"));
        return;
    }
    if (version < 0) {
        NewVersionData = Pending::ServiceOff;
    } else if (leadingDecimal(Config().AppVersion) < version) {
        NewVersionData = output;
        SomeUpdatesAvailables = true;
    }
    UpdateStage = Stage::ApplicationDone;
    emit stageDone(Stage::ApplicationDone, NewVersionData, UpdateProgressText);
}

void KR_Updater::engineVersionCompleted(int exitCode, const QString& output)
{
    NewVersionData = Pending::Nothing;
    if (exitCode != 0) {
        Error(UpdateStage, QStringLiteral("Error while downloading engine version data (code ")
                               + QString::number(exitCode) + QLatin1Char(')'));
        return;
    }
    QString version;
    if (!parseEngineVersionFile(output, &version)) {
        Error(UpdateStage, QStringLiteral("Error while downloading engine version data (unexpected format)"));
        return;
    }
    if (leadingDecimal(version) < 0) {
        NewVersionData = Pending::ServiceOff;
    } else {
        const QString installed = versionWord(installedEngineVersion());
        if (CheckNewVersion_4Level(installed, version)) {
            NewVersionData = output;
            SomeUpdatesAvailables = true;
        }
    }
    UpdateStage = Stage::EngineDone;
    emit stageDone(Stage::EngineDone, NewVersionData, UpdateProgressText);
}

// ---- module check ------------------------------------------------------------------

void KR_Updater::CheckUpdate_Modules()
{
    UpdateStage = Stage::ModulesStarting;
    emit stageStarted(Stage::ModulesStarting, UpdateProgressText);
    if (StoppingUpdateProcess)
        StopUpdateProcess();
    else
        CheckUpdate_Modules_GetModulesMetadata();
}

void KR_Updater::CheckUpdate_Modules_GetModulesMetadata()
{
    const ShellCommand command = metadataCommand();
    if (StoppingUpdateProcess)
        return;
    ReStartTimeout();
    UpdateProgressText = QStringLiteral("Downloading modules metadata...");
    UpdateStage = Stage::ModulesFetchingMetadata;
    emit stageStarted(Stage::ModulesFetchingMetadata, UpdateProgressText);
    runInShell(command);
}

void KR_Updater::metadataCompleted(int exitCode, const QString& output)
{
    if (exitCode != 0) {
        Error(UpdateStage,
              QStringLiteral("Error while fetching metadata (code ") + QString::number(exitCode) + QLatin1Char(')'));
        return;
    }
    const QString nameKey = QStringLiteral("module_name:");
    if (!output.contains(nameKey)) {
        Error(UpdateStage, QStringLiteral("Error while fetching metadata (error: ") + output + QLatin1Char(')'));
        return;
    }

    ModulesArray_module_name.clear();
    const QStringList blocks = output.split(QString(CR) + CR);
    const qsizetype blockCount = output.count(nameKey);
    for (qsizetype i = 0; i < blockCount; ++i) {
        const QString block = i < blocks.size() ? blocks.at(i) : QString();
        const QString name = GetModuleMetaDataValue(block, QStringLiteral("module_name"));
        // A name the engine could not pass on safely is no module of ours.
        if (!isAcceptableModuleName(name))
            continue;
        ModulesArray_module_name << name;
        auto value = [&](const char* key) { return GetModuleMetaDataValue(block, QString::fromLatin1(key)); };
        bool complete = true;
        for (const char* text :
             {"local_version", "local_path_old", "version", "require_version", "can_update", "should_update"}) {
            if (!block.contains(QLatin1String(text))) {
                complete = false;
                break;
            }
        }
        Module& record = Modules[name];
        record.local_version = value("local_version");
        record.local_path_old = value("local_path_old");
        record.available_version = value("version");
        record.require_korvel_version = value("require_version");
        if (complete) {
            record.can_update = value("can_update");
            record.should_update = value("should_update");
            record.why_cannont_update = value("why_cannot_update");
        } else {
            record.can_update = QStringLiteral("false");
            record.should_update = QStringLiteral("true");
            record.why_cannont_update = QStringLiteral("Error while parsing module metadada");
        }
    }
    if (ModulesArray_module_name.isEmpty()) {
        Error(UpdateStage, QStringLiteral("Error while fetching metadata (error: ") + output + QLatin1Char(')'));
        return;
    }
    CurrentModuleNumber = 1;
    CheckUpdate_Modules_ProcessModule(ModulesArray_module_name.first());
}

void KR_Updater::CheckUpdate_Modules_ProcessModule(const QString& name)
{
    if (StoppingUpdateProcess) {
        StopUpdateProcess();
        return;
    }
    ReStartTimeout();
    UpdateStage = Stage::ModulesRunning;
    UpdateProgressText = name;
    emit moduleStarted(Stage::ModulesRunning, name, CurrentModuleNumber, int(ModulesArray_module_name.size()),
                       UpdateProgressText);
    // All the data came with the metadata: the step needs no command.
    if (FastCheckMode)
        ShellCommandCompleted(0, QString());
    else
        completeLater(0);
}

void KR_Updater::moduleCheckCompleted()
{
    if (CurrentModuleNumber >= 1 && CurrentModuleNumber <= ModulesArray_module_name.size()) {
        const QString name = ModulesArray_module_name.at(CurrentModuleNumber - 1);
        if (module(name).should_update == QLatin1String("true")) {
            SomeUpdatesAvailables = true;
            emit module_check_done(name);
        }
    }
    if (CurrentModuleNumber < ModulesArray_module_name.size()) {
        ++CurrentModuleNumber;
        CheckUpdate_Modules_ProcessModule(ModulesArray_module_name.at(CurrentModuleNumber - 1));
        return;
    }
    NewVersionData = modulesToUpdate();
    UpdateStage = Stage::ModulesDone;
    emit stageDone(Stage::ModulesDone, NewVersionData, UpdateProgressText);
    UpdateStage = Stage::Idle;
}

QString KR_Updater::modulesToUpdate() const
{
    QString result;
    for (const QString& name : ModulesArray_module_name) {
        if (module(name).should_update == QLatin1String("true"))
            result += name + CR;
    }
    return result.isEmpty() ? Pending::Nothing : result;
}

// ---- module download and installation ---------------------------------------

void KR_Updater::DownloadUpdate_Modules(const QString& downloadList)
{
    ReStartTimeout();
    UpdateProgressText.clear();
    ModulesArray_module_name = downloadList.split(CR);
    ModulesArray_module_name.removeLast(); // a name after the last CR is not taken
    UpdateStage = Stage::DownloadStarting;
    emit stageStarted(Stage::DownloadStarting, UpdateProgressText);
    if (!ModulesArray_module_name.isEmpty()) {
        NewVersionData.clear();
        CurrentModuleNumber = 1;
        DownloadUpdate_Modules_ModuleName(ModulesArray_module_name.first());
    } else {
        StopTimeOut();
        UpdateStage = Stage::Idle;
    }
}

void KR_Updater::DownloadUpdate_Modules_ModuleName(const QString& name)
{
    const ShellCommand command = fetchCommand(name);
    if (StoppingUpdateProcess) {
        StopUpdateProcess();
        return;
    }
    ReStartTimeout();
    UpdateStage = Stage::DownloadRunning;
    UpdateProgressText = name;
    emit moduleStarted(Stage::DownloadRunning, name, CurrentModuleNumber, int(ModulesArray_module_name.size()),
                       UpdateProgressText);
    if (isAcceptableModuleName(name))
        runInShell(command);
    else
        completeLater(127); // never given to the updater script
}

void KR_Updater::moduleFetchCompleted(int exitCode, const QString& output)
{
    const int count = int(ModulesArray_module_name.size());
    const QString name = CurrentModuleNumber >= 1 && CurrentModuleNumber <= count
                             ? ModulesArray_module_name.at(CurrentModuleNumber - 1)
                             : QString();
    if (exitCode == 0) {
        UpdateProgressText += QStringLiteral(" downloading...");
        emit moduleDone(ModuleStep::Download, true, name, CurrentModuleNumber, count, UpdateProgressText);
        if (output.contains(QLatin1String("MODULE_VERSION")) || output.contains(QLatin1String("PLUGIN_VERSION"))) {
            Module& record = Modules[name];
            record.source_code = output;
            if (record.local_version == QLatin1String("0.0.0"))
                record.local_path_old = newModulePath(name, output);
            const bool installed = isAcceptableModuleName(name)
                                   && InstallUpdate_ModuleName(name, record.source_code, record.local_path_old);
            UpdateProgressText += QStringLiteral(" installing...");
            emit moduleDone(ModuleStep::Install, installed, name, CurrentModuleNumber, count, UpdateProgressText);
        } else {
            emit moduleDone(ModuleStep::Install, false, name, CurrentModuleNumber, count, UpdateProgressText);
        }
    } else {
        emit moduleDone(ModuleStep::Download, false, name, CurrentModuleNumber, count, UpdateProgressText);
    }

    if (CurrentModuleNumber < ModulesArray_module_name.size()) {
        ++CurrentModuleNumber;
        DownloadUpdate_Modules_ModuleName(ModulesArray_module_name.at(CurrentModuleNumber - 1));
        return;
    }
    NewVersionData = modulesToUpdate();
    UpdateStage = Stage::DownloadDone;
    emit stageDone(Stage::DownloadDone, NewVersionData, UpdateProgressText);
    UpdateStage = Stage::Idle;
}

namespace {

// The engine's daemon must never be written over by a module: not by its
// name, nor through a link or a folder that leads to it.
bool isDaemonFile(const QString& root, const QString& relative, const QString& target)
{
    const QString daemonName = Config().DaemonBinaryName;
    if (daemonName.isEmpty())
        return false;
    if (relative == daemonName)
        return true;
    const QString daemon = QFileInfo(QDir(root).absoluteFilePath(daemonName)).canonicalFilePath();
    if (daemon.isEmpty())
        return false;
    const QFileInfo info(target);
    const QString resolved =
        info.exists() ? info.canonicalFilePath()
                      : QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') + info.fileName();
    return resolved == daemon;
}

} // namespace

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
    text.replace(CR, QChar(10));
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
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('-'))
           && !hasControlCharacter(name);
}

QString KR_Updater::cleanModulePath(const QString& path)
{
    if (path.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return QString();
    QString p = path;
    p.remove(QLatin1String("./"));
    while (p.contains(QLatin1String("//")))
        p.replace(QLatin1String("//"), QLatin1String("/"));
    if (p.isEmpty() || p.startsWith(QLatin1Char('/')) || hasControlCharacter(p))
        return QString();
    const QStringList parts = p.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
    }
    return p;
}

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
    const QString framed = CR + text + CR;
    const int at = framed.indexOf(CR + key + QLatin1Char(':'));
    if (at < 0)
        return QString();
    const int colon = framed.indexOf(QLatin1Char(':'), at + 1);
    const int end = framed.indexOf(CR, colon + 1);
    return framed.mid(colon + 1, end - colon - 1).trimmed();
}

} // namespace orv
