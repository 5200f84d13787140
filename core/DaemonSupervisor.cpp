#include "core/DaemonSupervisor.h"

#include "core/AppConfig.h"
#include "core/EngineDownload.h"
#include "core/LogTail.h"
#include "platform/Platform.h"
#include "platform/Processes.h"
#include "platform/Text.h"

#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orv {

namespace {

// What a start that failed shows of the daemon's log: its last lines, and
// never more than these bytes of them.
constexpr int kStartOutputLines = 6;
constexpr qint64 kStartOutputBytes = 1024;

} // namespace

DaemonSupervisor::DaemonSupervisor(Window window, QObject* parent) : QObject(parent), m_window(std::move(window)) {}

Options DaemonSupervisor::options() const
{
    return m_window.options ? m_window.options() : Options();
}

// ---- the daemon ------------------------------------------------------------------

qint64 DaemonSupervisor::pid()
{
    const AppConfig& app = Config();
    m_daemonPid =
        lookUpDaemonPid(Platform::processes(), m_daemonPid,
                        daemonFileForLookUp(app.WorkingMacDir, app.DaemonBinaryName), app.ModulesVersionCheckCommand);
    return m_daemonPid;
}

void DaemonSupervisor::refuseStart(const QString& text, MessageBoxRequest::Icon kind)
{
    if (m_startRefusalShown)
        return;
    m_startRefusalShown = true;
    emit tell(text, kind);
}

void DaemonSupervisor::start()
{
    const AppConfig& app = Config();
    m_forceStatusUpdate = true;
    if (app.WorkingMacDir.isEmpty())
        return;
    const Options options = this->options();
    // The password goes on the command line: a start waits for the keyring's answer.
    if (!options.useCustomParam && passwordAwaited(options)) {
        m_startHeld = true;
        return;
    }
    if (EngineInstallation::anyUnderWay()) {
        refuseStart(Bi("The korveld service was not started: a new Korvel engine is being installed. Start the service "
                       "once the installation has ended.",
                       "Il servizio korveld non è stato avviato: è in corso l'installazione di un nuovo Korvel engine. "
                       "Avvia il servizio quando l'installazione sarà terminata."),
                    MessageBoxRequest::Icon::Warning);
        return;
    }
    if (!daemonFileStartable(app.daemonPath())) {
        refuseStart(
            Bi("The korveld service was not started: its program file %1 is not a plain file (it is a link, a "
               "pipe, a device or a folder).\rRemove it and start %2 again: the engine that comes with %2 is "
               "installed in its place.",
               "Il servizio korveld non è stato avviato: il suo file eseguibile %1 non è un semplice file (è un "
               "collegamento, una pipe, un dispositivo o una cartella).\rEliminalo e avvia di nuovo %2: al suo "
               "posto verrà installato il motore fornito con %2.")
                .arg(app.daemonPath(), app.AppName),
            MessageBoxRequest::Icon::Critical);
        return;
    }
    // The log is opened here, once: a link put in its place would send the
    // daemon's output elsewhere, a pipe would block the start.
    const QString log = app.supportPath(app.DaemonBinaryName + QStringLiteral(".log"));
    const int output = openOutputFileForAppend(log);
    if (output < 0) {
        refuseStart(
            Bi("The korveld service was not started: its log file %1 is not a plain file of its own (it is a "
               "link, a pipe, a device or a folder) or can't be written.\rRemove it and start the service again.",
               "Il servizio korveld non è stato avviato: il suo file di resoconto %1 non è un semplice file "
               "(è un collegamento, una pipe, un dispositivo o una cartella) oppure non è scrivibile.\rEliminalo "
               "e avvia di nuovo il servizio.")
                .arg(log),
            MessageBoxRequest::Icon::Critical);
        return;
    }
    m_startRefusalShown = false;
    // Where the log ends now: what the daemon writes from here on is its own.
    struct stat logInfo {};
    const bool logKnown = ::fstat(output, &logInfo) == 0;
    m_startLog = log;
    m_startLogSize = logKnown ? qint64(logInfo.st_size) : 0;
    m_startLogDevice = logKnown ? quint64(logInfo.st_dev) : 0;
    m_startLogInode = logKnown ? quint64(logInfo.st_ino) : 0;
    m_ticksSinceStart = 0;
    DetachedStart start;
    start.program = app.daemonPath();
    start.arguments = buildDaemonArguments(options);
    start.workingDirectory = app.WorkingMacDir;
    start.outputFile = log;
    start.outputDescriptor = output;
    const qint64 pid = Platform::launcher().startDetached(start);
    ::close(output);
    if (pid > 1)
        m_daemonPid = pid;
}

void DaemonSupervisor::stop()
{
    // A daemon stopped in its first ticks did not fail at its start.
    m_ticksSinceStart = -1;
    const qint64 pid = this->pid();
    if (pid != -1)
        Platform::processes().terminate(pid);
    m_forceStatusUpdate = true;
}

DaemonSupervisor::Command DaemonSupervisor::startStop()
{
    // A command of the user is always answered, a refused start included,
    // and looks the daemon up in the whole process list. After a start that
    // failed, crash-safe waits for this command.
    m_startRefusalShown = false;
    m_startFailed = false;
    m_daemonPid = -1;
    if (pid() == -1) {
        start();
        return Command::Start;
    }
    if (options().crashSafe) {
        emit tell(Bi("Warning: unable to stop the service while crash-safe option is enabled",
                     "Attenzione: impossibile arrestare il servizio mentre l'opzione crash-safe è attiva"),
                  MessageBoxRequest::Icon::Warning);
        return Command::StopRefused;
    }
    stop();
    return Command::Stop;
}

void DaemonSupervisor::buttonPressed()
{
    m_serverRunningBeforeAppOpen = false;
}

// ---- the window's opening and closing --------------------------------------------

void DaemonSupervisor::windowOpened()
{
    const qint64 pid = this->pid();
    const Options options = this->options();
    m_serverRunningBeforeAppOpen = options.autoCloseApp && pid != -1;
    const bool starting = options.autoStart && pid == -1;
    if (starting)
        start();
    // The display taken as shown is the other one than the first tick is to
    // find: a daemon found running, or just started, is drawn as a change,
    // which locks the option controls while it runs.
    m_lastDaemonStatus = pid == -1 && !starting;
}

void DaemonSupervisor::windowClosing()
{
    m_closing = true;
    m_startHeld = false;
    m_updateCheckHeld = false;
}

void DaemonSupervisor::stopAtClose()
{
    if (options().autoStop && pid() != -1)
        stop();
}

// ---- the status poll -------------------------------------------------------------

DaemonSupervisor::Tick DaemonSupervisor::tick()
{
    // A command that arrives while a tick waits in its message box may fire
    // the poll again: the tick that is already running ends first.
    if (m_inTick)
        return Tick::Nested;
    m_inTick = true;
    emit tickBegins();

    if (m_waitUpdateCheckBeforeQuit) {
        const QString appName = Config().AppName;
        emit statusText(crToDisplay(
            Bi("The auto-close option of %1 is enabled.\rFinishing updates check before quitting...",
               "L'opzione di uscita automatica da %1 è attiva.\rConcludo la verifica aggiornamenti prima di uscire...")
                .arg(appName)));
        if (m_window.updateRunIdle()) {
            if (m_window.updatesFound()) {
                emit tell(
                    Bi("The auto quit option of %1 is enabled but was ignored.\r\rSome udates are availables.\rStop "
                       "the service to download them or disable the auto update checking option.",
                       "L'opzione di chiusura automatica di %1 è attivata ma è stata ignorata.\r\rSono disponibili "
                       "alcuni aggiornamenti.\rArresta il servizio per scaricarli oppure disabilita l'opzione di "
                       "controllo automatico degli aggiornamenti.")
                        .arg(appName),
                    MessageBoxRequest::Icon::Warning);
                m_waitUpdateCheckBeforeQuit = false;
                m_forceStatusUpdate = true;
                m_serverRunningBeforeAppOpen = true;
            } else {
                m_inTick = false;
                return Tick::Quit;
            }
        }
    } else {
        const bool running = pid() != -1;
        emit daemonSeen(running);
        watchStart(running);

        if (!running && options().crashSafe && !m_startFailed) {
            emit statusText(Bi("Restarting korveld service...", "Riavvio del servizio korveld..."));
            start();
            m_lastDaemonStatus = false;
        }

        if (running && (!m_lastDaemonStatus || m_forceStatusUpdate))
            showRunning();
        else if (!running && (m_lastDaemonStatus || m_forceStatusUpdate))
            showStopped();
    }

    m_inTick = false;
    return Tick::Done;
}

void DaemonSupervisor::watchStart(bool running)
{
    if (m_ticksSinceStart < 0)
        return;
    ++m_ticksSinceStart;
    if (running) {
        // Up through its first ticks: from now on it is a daemon that ran.
        if (m_ticksSinceStart >= kStartTicks)
            m_ticksSinceStart = -1;
        return;
    }
    m_ticksSinceStart = -1;
    m_startFailed = true;
    const QString output = startOutput();
    if (output.isEmpty()) {
        emit tell(Bi("The korveld service stopped as soon as it was started, without writing why in its log file "
                     "%1.\r\rCheck its options and start it again.",
                     "Il servizio korveld si è arrestato appena avviato, senza scriverne il motivo nel suo file di "
                     "resoconto %1.\r\rControllane le opzioni e avvialo di nuovo.")
                      .arg(m_startLog),
                  MessageBoxRequest::Icon::Critical);
    } else {
        emit tell(Bi("The korveld service stopped as soon as it was started. It wrote in its log file "
                     "%1:\r\r%2\r\rCheck its options and start it again.",
                     "Il servizio korveld si è arrestato appena avviato. Nel suo file di resoconto %1 ha "
                     "scritto:\r\r%2\r\rControllane le opzioni e avvialo di nuovo.")
                      .arg(m_startLog, output),
                  MessageBoxRequest::Icon::Critical);
    }
}

QString DaemonSupervisor::startOutput() const
{
    const LogTail tail = readLogTail(m_startLog, kStartOutputLines, kStartOutputBytes);
    // Another file in the log's place, or the log emptied since: nothing
    // there is known to be this daemon's.
    if (!tail.ok || tail.device != m_startLogDevice || tail.inode != m_startLogInode || tail.size <= m_startLogSize)
        return QString();
    // The lines that end after where the log ended at the start: a line the
    // daemon went on with is shown whole.
    const qsizetype whole = tail.lineStarts.size();
    qsizetype from = -1;
    for (qsizetype i = 0; i < whole && from < 0; ++i) {
        const qint64 end = i + 1 < whole ? tail.lineStarts.at(i + 1) : tail.wholeEnd;
        if (end > m_startLogSize)
            from = i == 0 ? 0 : tail.lineEnds.at(i - 1);
    }
    if (from < 0)
        from = whole == 0 ? 0 : tail.lineEnds.last(); // only the last line, without its line end, is new
    return tail.text.mid(from).trimmed();
}

void DaemonSupervisor::showRunning()
{
    const bool changed = !m_lastDaemonStatus;
    m_forceStatusUpdate = false;
    m_lastDaemonStatus = true;
    emit runningDisplayDue(changed);
    if (options().autoCloseApp && !m_serverRunningBeforeAppOpen)
        m_waitUpdateCheckBeforeQuit = true;
}

void DaemonSupervisor::showStopped()
{
    m_forceStatusUpdate = false;
    m_lastDaemonStatus = false;
    emit stoppedDisplayDue();
}

// ---- the proxy password from the keyring -----------------------------------------

bool DaemonSupervisor::passwordAwaited(const Options& options) const
{
    return options.useProxy && options.proxyAuth && m_passwordToCome && options.proxyPassword.isEmpty();
}

bool DaemonSupervisor::passwordAwaited() const
{
    return m_passwordToCome && passwordAwaited(options());
}

bool DaemonSupervisor::updateCheckMayRun()
{
    // The check goes through the proxy with its password: it waits for the
    // keyring's answer.
    m_updateCheckHeld = passwordAwaited();
    return !m_updateCheckHeld;
}

void DaemonSupervisor::passwordAnswered(bool readFailed, const std::function<void()>& takeAnswer)
{
    // A start or an update check waits for this answer: without it they use
    // the proxy without its password, which the user must hear.
    const bool awaited = passwordAwaited();
    m_passwordToCome = false;
    if (takeAnswer)
        takeAnswer();
    if (awaited && readFailed) {
        QPointer<DaemonSupervisor> alive(this);
        emit tell(Bi("The proxy password could not be read from the system keyring: until you type it again in the "
                     "options of the korveld service, the proxy is used without it.",
                     "Impossibile leggere la password del proxy dal portachiavi di sistema: finché non la digiti di "
                     "nuovo nelle opzioni del servizio korveld, il proxy viene usato senza password."),
                  MessageBoxRequest::Icon::Warning);
        // A quit asked while the message was shown has closed the window.
        if (!alive || m_closing)
            return;
    }
    const bool start = std::exchange(m_startHeld, false);
    const bool updateCheck = std::exchange(m_updateCheckHeld, false);
    // Nothing starts once a quit has been asked or while the window closes.
    if (m_closing || (m_window.quitAsked && m_window.quitAsked()))
        return;
    if (updateCheck && options().updateNotification && m_window.startUpdateCheck)
        m_window.startUpdateCheck();
    // A daemon started meanwhile (by the user, with a password typed, or from
    // outside) is not started a second time.
    if (start && pid() == -1)
        this->start();
}

} // namespace orv
