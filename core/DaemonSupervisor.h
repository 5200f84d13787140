#pragma once
// The daemon's life as the main window runs it: the daemon found last, its
// start and stop, the user's start/stop command, the status poll's decisions
// and which display each tick owes the window, the automatic start when the
// window opens and stop when it closes, the crash-safe restart, the
// automatic quit's wait for the background update check. A start waits for
// the proxy password from the keyring at the gate it is given
// (core/ProxyPasswordGate.h).
//
// Crash-safe measures each daemon's life on a monotonic clock, from its start
// to the moment it is seen gone (by the status poll, or between ticks by a
// watch of its own while a tick waits in a box). A daemon that ran a minute
// or more and stopped is started again at once. One that stopped sooner is a
// quick stop: it is started again after a wait that doubles with each quick
// stop in a row (1, 2, 4, 8 s); the fifth quick stop in a row is told, with
// the last lines the daemon wrote, and nothing more is started until the
// user's next start command (or crash-safe is ticked on again). Without
// crash-safe a quick stop of a daemon this program started is told.
//
// It knows no widget. The application object makes it once for the run and
// gives it the live options and the background update run's state through
// small functions; each main window shows what it reports through its
// signals (all emitted synchronously, in the order things happen) and
// forwards the user's commands to it.
#include "core/DaemonControl.h"
#include "core/ProxyPasswordGate.h"
#include "platform/Dialogs.h"
#include "platform/Timer.h"

#include <QObject>
#include <QString>
#include <functional>

namespace orv {

class DaemonSupervisor : public QObject {
    Q_OBJECT
public:
    // What the supervisor reads of the application.
    struct Window {
        // The options as the option controls hold them now (the live options).
        std::function<Options()> options;
        // The background update run: true while it is idle; true when its
        // last check found updates.
        std::function<bool()> updateRunIdle;
        std::function<bool()> updatesFound;
    };

    // `gate`: where a start waits for the proxy password from the keyring.
    DaemonSupervisor(Window window, ProxyPasswordGate& gate, QObject* parent = nullptr);

    // A new main window: the supervision begins afresh, as for the first
    // window of the run (no daemon known, no life measured, nothing told).
    void reset();

    // ---- the daemon ----
    // The daemon's process id, -1 when it does not run. The daemon found
    // last (or started) is checked first; the process list is searched only
    // when it is no longer the daemon.
    qint64 pid();
    // Starts the daemon, its output appended to its log. Refused, and told
    // once until the user's next command, while an engine installation runs
    // or when the daemon file or the log is anything but a plain file. While
    // the proxy password the options use is still to come from the keyring,
    // the start is held (one at most) by the gate until the keyring has
    // answered, and runs then when no daemon runs by then. Every
    // start asks for a display at the next tick, and its daemon's life is
    // measured from then.
    void start();
    // Sends the daemon the termination signal; asks for a display at the next tick.
    void stop();
    // The user's start/stop command (the button, the menus, the dock): the
    // daemon is looked up in the whole process list, then stopped when it
    // runs (refused, and told, while crash-safe is on) or else started. While
    // crash-safe is starting it again (the window shows it stopped), it is a
    // start: a daemon found then is the revival's, left to run and shown at
    // the next tick. A start of the user's is never held back by crash-safe's
    // count of quick stops, which begins again.
    enum class Command { Start, Stop, StopRefused };
    Command startStop();
    // The start/stop button was pressed: a daemon that ran before the window
    // opened is the user's from now on, and the quit after start applies.
    void buttonPressed();

    // ---- the window's opening and closing ----
    // The window has opened: the daemon is looked up, started when the
    // automatic start is on and none runs, and the first tick draws a display.
    void windowOpened();
    // The window closes: the watch between ticks stops.
    void windowClosing();
    // The user took the close back: the window goes on as before.
    void closeCancelled();
    // The close path's automatic stop: a running daemon is stopped when the option is on.
    void stopAtClose();

    // ---- the status poll ----
    // One tick of the status poll: the daemon is looked up (while the quit
    // after start waits for the update check, that run is watched instead),
    // restarted when crash-safe is on and it is gone, and the display due
    // is reported. Nested: a tick was already running (its message shown),
    // nothing was done; Quit: the automatic quit is due, the window closes.
    enum class Tick { Done, Nested, Quit };
    Tick tick();

    // The watch between ticks: while no tick has looked for more than a
    // second and a half (a tick waits in a box, the poll is stopped), notes
    // when the daemon whose life is measured is gone. Its timer runs it every
    // second; tests call it directly.
    void watch();
    ModeTimer& watchTimer() { return m_watch; }
    // Crash-safe gave up after quick stops in a row, told the user, and
    // starts nothing until the user's next start command.
    bool gaveUp() const { return m_gaveUp; }
    // Crash-safe is starting the daemon again: a revival waits, or was
    // started and is not seen running yet. The window and the status-bar
    // menu say so instead of "not running".
    bool restarting() const { return m_restarting; }

    // The display the window shows and what the next ticks owe it.
    // The display shown last is the running one.
    bool lastDaemonStatus() const { return m_lastDaemonStatus; }
    void setLastDaemonStatus(bool running) { m_lastDaemonStatus = running; }
    // The next tick draws the display, changed or not.
    bool forceStatusUpdate() const { return m_forceStatusUpdate; }
    void setForceStatusUpdate(bool force) { m_forceStatusUpdate = force; }
    // The daemon ran when the window opened with the quit after start on:
    // that quit does not apply to it.
    bool serverRunningBeforeAppOpen() const { return m_serverRunningBeforeAppOpen; }
    // The quit after start waits for the background update check to end.
    bool waitUpdateCheckBeforeQuit() const { return m_waitUpdateCheckBeforeQuit; }

signals:
    // A message for the user, to be shown modally before the call returns.
    void tell(const QString& text, MessageBoxRequest::Icon kind);
    // A tick begins: a window that was not drawn yet finishes its opening
    // first (a display may hide it into the status-bar item).
    void tickBegins();
    // A text for the status label alone ("Restarting korveld service...").
    void statusText(const QString& text);
    // A tick found the daemon running or not (the mail-client panel follows it).
    void daemonSeen(bool running);
    // The running display is due; `changed`: the stopped one was shown before
    // (the option controls are locked now).
    void runningDisplayDue(bool changed);
    // The stopped display is due.
    void stoppedDisplayDue();

private:
    Options options() const;
    // Tells a refused start, once until the user's next command.
    void refuseStart(const QString& text, MessageBoxRequest::Icon kind);
    void showRunning();
    void showStopped();
    // A tick found the daemon running or gone: its life begins, or ends and
    // is judged (crash-safe's revival planned, or the user told).
    void followLife(bool running, qint64 now, const Options& options);
    void lifeEnded(qint64 goneAt, qint64 age, const Options& options);
    // Crash-safe ticked on since the last tick: a give-up and the count end.
    void followCrashSafe(const Options& options);
    // Crash-safe: the daemon is started again when it is gone and the wait
    // after the last quick stop is over.
    void revive(bool running, qint64 now, const Options& options);
    // What the daemon wrote to its log since its last start: its last
    // lines, bounded in bytes; empty when it wrote nothing or the log is no
    // longer the file it was given.
    QString startOutput() const;

    Window m_window;
    // The daemon's pid as last found or started; -1 when none is known.
    qint64 m_daemonPid = -1;
    bool m_lastDaemonStatus = false;
    bool m_forceStatusUpdate = false;
    bool m_serverRunningBeforeAppOpen = false;
    bool m_waitUpdateCheckBeforeQuit = false;
    // The last start was refused and the user was told: the crash-safe
    // restart does not tell again at every tick.
    bool m_startRefusalShown = false;
    // The life of the daemon being measured: the pid it runs as (-1 while
    // not known), when it started on the monotonic clock (-1: found running,
    // its start unknown, taken as a long run), and when the watch saw it gone
    // (-1: not yet). No life is measured while m_living is false.
    bool m_living = false;
    qint64 m_lifePid = -1;
    qint64 m_lifeStartMs = -1;
    qint64 m_lifeGoneMs = -1;
    // When the last tick began.
    qint64 m_lastTickMs = -1;
    ModeTimer m_watch;
    // The log of the last start, and where that file ended when it started.
    QString m_startLog;
    qint64 m_startLogSize = 0;
    quint64 m_startLogDevice = 0;
    quint64 m_startLogInode = 0;
    // Crash-safe: the quick stops in a row, the revival that waits (when it
    // is due; -1: at the next tick), whether it is restarting the daemon, and
    // whether it gave up. Whether crash-safe was on at the last tick: ticking
    // it on again lifts a give-up.
    int m_quickStops = 0;
    qint64 m_revivalDueMs = -1;
    bool m_restarting = false;
    bool m_gaveUp = false;
    bool m_crashSafeSeen = false;
    // A stop to tell at the end of the tick that judged it.
    QString m_stopToTell;
    bool m_inTick = false;
    ProxyPasswordGate& m_gate;
};

} // namespace orv
