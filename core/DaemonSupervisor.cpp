#include "core/DaemonSupervisor.h"

#include "core/AppConfig.h"
#include "core/EngineDownload.h"
#include "core/LogTail.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Processes.h"
#include "platform/Text.h"

#include <QPointer>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orv {

namespace {

// What a start that failed shows of the daemon's log: its last lines, and
// never more than these bytes of them.
constexpr int kStartOutputLines = 6;
constexpr qint64 kStartOutputBytes = 1024;

// A daemon that ran this long and stopped is started again at once; one
// that stopped sooner is a quick stop.
constexpr qint64 kLongRunMs = 60000;
// The quick stops in a row after which crash-safe gives up.
constexpr int kQuickStopsToGiveUp = 5;
// How long the watch lets the status poll be late before it looks itself.
constexpr qint64 kPollLateMs = 1500;
// How early a tick may come for a revival due at its time.
constexpr qint64 kTickSlackMs = 500;

// The wait before the revival after the n-th quick stop in a row: 1, 2, 4, 8 s.
qint64 revivalWaitMs(int quickStops)
{
    return qint64(1000) << std::clamp(quickStops - 1, 0, 3);
}

qint64 now()
{
    return Platform::clock().nowMs();
}

// How long a daemon ran, as the user is told it: "less than a second",
// "1 second", "5 seconds" (whole seconds, rounded down).
QString ageText(qint64 ms)
{
    if (ms < 1000)
        return Bi("less than a second", "meno di un secondo");
    const qint64 seconds = ms / 1000;
    if (seconds == 1)
        return Bi("1 second", "1 secondo");
    return Bi("%1 seconds", "%1 secondi").arg(seconds);
}

} // namespace

DaemonSupervisor::DaemonSupervisor(Window window, ProxyPasswordGate& gate, QObject* parent)
    : QObject(parent), m_window(std::move(window)), m_gate(gate)
{
    m_watch.setPeriod(1000);
    m_watch.onAction = [this] { watch(); };
    // A start held for the keyring's answer runs then, unless a daemon runs
    // by then (started by the user with a password typed, or from outside).
    m_gate.setRelease(ProxyPasswordGate::Waiter::Start, [this] {
        if (pid() == -1)
            start();
    });
}

void DaemonSupervisor::reset()
{
    m_watch.setMode(ModeTimer::Mode::Off);
    m_daemonPid = -1;
    m_lastDaemonStatus = false;
    m_forceStatusUpdate = false;
    m_serverRunningBeforeAppOpen = false;
    m_waitUpdateCheckBeforeQuit = false;
    m_startRefusalShown = false;
    m_living = false;
    m_lifePid = -1;
    m_lifeStartMs = -1;
    m_lifeGoneMs = -1;
    m_lastTickMs = -1;
    m_startLog.clear();
    m_startLogSize = 0;
    m_startLogDevice = 0;
    m_startLogInode = 0;
    m_quickStops = 0;
    m_revivalDueMs = -1;
    m_restarting = false;
    m_gaveUp = false;
    m_crashSafeSeen = false;
    m_stopToTell.clear();
    m_inTick = false;
}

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
    if (!options.useCustomParam && m_gate.passwordAwaited(options)) {
        m_gate.hold(ProxyPasswordGate::Waiter::Start);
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
    DetachedStart start;
    start.program = app.daemonPath();
    start.arguments = buildDaemonArguments(options);
    start.workingDirectory = app.WorkingMacDir;
    start.outputFile = log;
    start.outputDescriptor = output;
    const qint64 startedAt = now();
    const qint64 pid = Platform::launcher().startDetached(start);
    ::close(output);
    if (pid > 1)
        m_daemonPid = pid;
    // Its life is measured from now, also when it could not be started: a
    // start that fails at once is a quick stop like any other.
    m_living = true;
    m_lifePid = pid > 1 ? pid : -1;
    m_lifeStartMs = startedAt;
    m_lifeGoneMs = -1;
    m_watch.setMode(ModeTimer::Mode::Repeating);
}

void DaemonSupervisor::stop()
{
    // A daemon stopped on request did not stop by itself, and is not revived.
    m_living = false;
    m_watch.setMode(ModeTimer::Mode::Off);
    m_revivalDueMs = -1;
    m_restarting = false;
    const qint64 pid = this->pid();
    if (pid != -1)
        Platform::processes().terminate(pid);
    m_forceStatusUpdate = true;
}

DaemonSupervisor::Command DaemonSupervisor::startStop()
{
    // A command of the user is always answered, a refused start included,
    // and looks the daemon up in the whole process list. After crash-safe
    // gave up, it waits for this command; its count begins again.
    m_startRefusalShown = false;
    m_daemonPid = -1;
    const bool running = pid() != -1;
    if (!running || m_restarting) {
        m_gaveUp = false;
        m_quickStops = 0;
        m_revivalDueMs = -1;
        // While crash-safe starts it again the window shows the service
        // stopped and offers to start it: a daemon found then is that
        // revival, not yet seen by a tick, and the command is a start that
        // has nothing left to do but show it.
        if (running) {
            m_forceStatusUpdate = true;
            return Command::Start;
        }
        m_restarting = false;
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
    m_watch.setMode(ModeTimer::Mode::Off);
}

void DaemonSupervisor::closeCancelled()
{
    if (m_living)
        m_watch.setMode(ModeTimer::Mode::Repeating);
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
    m_lastTickMs = now();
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
        const Options options = this->options();
        emit daemonSeen(running);
        followCrashSafe(options);
        followLife(running, m_lastTickMs, options);
        revive(running, m_lastTickMs, options);

        if (running && (!m_lastDaemonStatus || m_forceStatusUpdate))
            showRunning();
        else if (!running && (m_lastDaemonStatus || m_forceStatusUpdate))
            showStopped();
        if (!m_stopToTell.isEmpty())
            emit tell(std::exchange(m_stopToTell, QString()), MessageBoxRequest::Icon::Critical);
    }

    m_inTick = false;
    return Tick::Done;
}

void DaemonSupervisor::watch()
{
    if (!m_living || m_lifeGoneMs >= 0 || m_lifePid <= 1)
        return;
    // The status poll looks every second: nothing to add while it is on time.
    const qint64 at = now();
    if (m_lastTickMs >= 0 && at - m_lastTickMs < kPollLateMs)
        return;
    const AppConfig& app = Config();
    const qint64 found =
        lookUpDaemonPid(Platform::processes(), m_lifePid, daemonFileForLookUp(app.WorkingMacDir, app.DaemonBinaryName),
                        app.ModulesVersionCheckCommand);
    if (found != m_lifePid) {
        m_lifeGoneMs = at;
        m_watch.setMode(ModeTimer::Mode::Off);
    }
}

void DaemonSupervisor::followLife(bool running, qint64 now, const Options& options)
{
    if (running) {
        // A daemon that was not started here (it ran before, or was started
        // from outside in place of ours) has run for an unknown time.
        if (!m_living || (m_lifePid > 1 && m_lifePid != m_daemonPid)) {
            m_living = true;
            m_lifeStartMs = -1;
            m_lifeGoneMs = -1;
            m_watch.setMode(ModeTimer::Mode::Repeating);
        }
        m_lifePid = m_daemonPid;
        if (m_restarting) {
            m_restarting = false;
            m_forceStatusUpdate = true;
        }
        return;
    }
    if (!m_living)
        return;
    m_living = false;
    m_watch.setMode(ModeTimer::Mode::Off);
    // Seen gone by the watch while a tick waited, or by this tick.
    const qint64 goneAt = m_lifeGoneMs >= 0 ? m_lifeGoneMs : now;
    lifeEnded(goneAt, m_lifeStartMs < 0 ? kLongRunMs : goneAt - m_lifeStartMs, options);
}

void DaemonSupervisor::lifeEnded(qint64 goneAt, qint64 age, const Options& options)
{
    m_revivalDueMs = -1;
    if (age >= kLongRunMs) {
        m_quickStops = 0;
        return;
    }
    ++m_quickStops;
    const bool givingUp = options.crashSafe && m_quickStops >= kQuickStopsToGiveUp;
    if (options.crashSafe) {
        if (m_gaveUp)
            return; // told once already
        if (!givingUp) {
            m_revivalDueMs = goneAt + revivalWaitMs(m_quickStops);
            m_restarting = true;
            return;
        }
        m_gaveUp = true;
    }
    if (m_restarting) {
        m_restarting = false;
        m_forceStatusUpdate = true;
    }
    const QString output = startOutput();
    QString text;
    if (givingUp) {
        text = Bi("The korveld service stopped %1 times in a row, each time less than a minute after it started, "
                  "the last time %2 after it started. Crash-safe no longer restarts it until you start it "
                  "yourself.\r\r",
                  "Il servizio korveld si è arrestato %1 volte di seguito, ogni volta meno di un minuto dopo "
                  "l'avvio, l'ultima volta %2 dopo l'avvio. L'opzione crash-safe non lo riavvia più finché non lo "
                  "avvii tu.\r\r")
                   .arg(m_quickStops)
                   .arg(ageText(age));
        text += output.isEmpty() ? Bi("Since its last start it wrote nothing in its log file %1.",
                                      "Dall'ultimo avvio non ha scritto nulla nel suo file di resoconto %1.")
                                       .arg(m_startLog)
                                 : Bi("Since its last start it wrote in its log file %1:\r\r%2",
                                      "Dall'ultimo avvio ha scritto nel suo file di resoconto %1:\r\r%2")
                                       .arg(m_startLog, output);
    } else if (output.isEmpty()) {
        text = Bi("The korveld service stopped %1 after it started, without writing why in its log file %2.",
                  "Il servizio korveld si è arrestato %1 dopo l'avvio, senza scriverne il motivo nel suo file di "
                  "resoconto %2.")
                   .arg(ageText(age), m_startLog);
    } else {
        text = Bi("The korveld service stopped %1 after it started. It wrote in its log file %2:\r\r%3",
                  "Il servizio korveld si è arrestato %1 dopo l'avvio. Nel suo file di resoconto %2 ha scritto:"
                  "\r\r%3")
                   .arg(ageText(age), m_startLog, output);
    }
    text += Bi("\r\rCheck its options and start it again.", "\r\rControllane le opzioni e avvialo di nuovo.");
    // Told once the window shows the service stopped.
    m_stopToTell = text;
}

void DaemonSupervisor::followCrashSafe(const Options& options)
{
    // Ticking crash-safe on, as while the service is stopped, starts it again
    // at this tick whatever came before.
    if (options.crashSafe && !m_crashSafeSeen) {
        m_gaveUp = false;
        m_quickStops = 0;
        m_revivalDueMs = -1;
    }
    m_crashSafeSeen = options.crashSafe;
}

void DaemonSupervisor::revive(bool running, qint64 now, const Options& options)
{
    if (!options.crashSafe) {
        // Switched off while a revival waited: the service is simply stopped.
        m_revivalDueMs = -1;
        if (m_restarting) {
            m_restarting = false;
            m_forceStatusUpdate = true;
        }
        return;
    }
    // The tick nearest the revival's time starts it: ticks come a second
    // apart, give or take a few milliseconds.
    if (running || m_gaveUp || (m_revivalDueMs >= 0 && now + kTickSlackMs < m_revivalDueMs))
        return;
    m_revivalDueMs = -1;
    m_restarting = true;
    emit statusText(Bi("Restarting korveld service...", "Riavvio del servizio korveld..."));
    start();
    m_lastDaemonStatus = false;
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

} // namespace orv
