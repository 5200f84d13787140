// The daemon's supervision without a window: each state and event, the
// display due after it and what the user is told, against a fake process
// table and launcher. Ticks are fired by hand and counted; nothing waits but
// an engine installation for its end.
#include "core/AppConfig.h"
#include "core/DaemonSupervisor.h"
#include "core/EngineDownload.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "support/Fakes.h"
#include "support/TestArchive.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace orv;
using orvtest::FakeClock;
using orvtest::FakeLauncher;
using orvtest::FakeProcessTable;

namespace {

const QString kRestarting = Bi("Restarting korveld service...", "Riavvio del servizio korveld...");
const QString kCrashSafeRefusal = Bi("Warning: unable to stop the service while crash-safe option is enabled",
                                     "Attenzione: impossibile arrestare il servizio mentre l'opzione crash-safe è "
                                     "attiva");
const QString kKeyringFailed =
    Bi("The proxy password could not be read from the system keyring: until you type it again in the options of "
       "the korveld service, the proxy is used without it.",
       "Impossibile leggere la password del proxy dal portachiavi di sistema: finché non la digiti di nuovo nelle "
       "opzioni del servizio korveld, il proxy viene usato senza password.");

QString kindName(MessageBoxRequest::Icon kind)
{
    switch (kind) {
    case MessageBoxRequest::Icon::Warning: return QStringLiteral("warning");
    case MessageBoxRequest::Icon::Critical: return QStringLiteral("critical");
    default: return QStringLiteral("other");
    }
}

// A supervisor with the options, the update run and the quit flag a window
// would give it; every signal it emits is written down in `events`, in
// order: "told <kind>: <text>", "status: <text>", "seen running|stopped",
// "running display (changed)", "running display", "stopped display".
// The options with the background update check off, as the tables start.
Options withoutUpdateCheck()
{
    Options o;
    o.updateNotification = false;
    return o;
}

struct Supervision {
    QTemporaryDir support;
    AppConfig config;
    FakeProcessTable* processes = nullptr;
    FakeLauncher* launcher = nullptr;
    FakeClock* clock = nullptr;
    Options options = withoutUpdateCheck();
    bool updateRunIdle = true;
    bool updatesFound = false;
    bool quitAsked = false;
    int updateChecks = 0;
    QStringList events;
    QStringList told; // the texts alone
    // Runs while a message is "shown", as a modal box lets other events in.
    std::function<void()> whileTold;
    std::unique_ptr<ProxyPasswordGate> gate;
    std::unique_ptr<DaemonSupervisor> supervisor;

    Supervision()
    {
        config.AppName = QStringLiteral("Orvanta");
        config.DaemonBinaryName = QStringLiteral("korveld");
        config.WorkingMacDir = support.path();
        auto table = std::make_unique<FakeProcessTable>();
        processes = table.get();
        Platform::setProcesses(std::move(table));
        auto starter = std::make_unique<FakeLauncher>();
        launcher = starter.get();
        launcher->table = processes;
        Platform::setLauncher(std::move(starter));
        clock = orvtest::installFakeClock();

        gate = std::make_unique<ProxyPasswordGate>([this] { return options; }, [this] { return quitAsked; });
        gate->setRelease(ProxyPasswordGate::Waiter::UpdateCheck, [this] { ++updateChecks; });
        DaemonSupervisor::Window window;
        window.options = [this] { return options; };
        window.updateRunIdle = [this] { return updateRunIdle; };
        window.updatesFound = [this] { return updatesFound; };
        supervisor = std::make_unique<DaemonSupervisor>(std::move(window), *gate);
        DaemonSupervisor* s = supervisor.get();
        auto tell = [this](const QString& text, MessageBoxRequest::Icon kind) {
            events << QStringLiteral("told %1: %2").arg(kindName(kind), text);
            told << text;
            if (whileTold)
                whileTold();
        };
        QObject::connect(s, &DaemonSupervisor::tell, s, tell);
        QObject::connect(gate.get(), &ProxyPasswordGate::tell, s, tell);
        QObject::connect(s, &DaemonSupervisor::statusText, s,
                         [this](const QString& text) { events << QStringLiteral("status: ") + text; });
        QObject::connect(s, &DaemonSupervisor::daemonSeen, s, [this](bool running) {
            events << (running ? QStringLiteral("seen running") : QStringLiteral("seen stopped"));
        });
        QObject::connect(s, &DaemonSupervisor::runningDisplayDue, s, [this](bool changed) {
            events << (changed ? QStringLiteral("running display (changed)") : QStringLiteral("running display"));
        });
        QObject::connect(s, &DaemonSupervisor::stoppedDisplayDue, s,
                         [this] { events << QStringLiteral("stopped display"); });
    }
    ~Supervision()
    {
        supervisor.reset();
        gate.reset();
        Platform::reset();
    }

    // The window closes: the supervision and the proxy password's gate hear it.
    void windowClosing()
    {
        supervisor->windowClosing();
        gate->windowClosing();
    }

    DaemonSupervisor& operator*() { return *supervisor; }
    DaemonSupervisor* operator->() { return supervisor.get(); }
    QString daemonFile() const { return support.path() + QStringLiteral("/korveld"); }
    QString logFile() const { return support.path() + QStringLiteral("/korveld.log"); }
    // The proxy with authentication, its password still to come from the keyring.
    void awaitPassword()
    {
        options.useProxy = true;
        options.proxyAddress = QStringLiteral("proxy.example");
        options.proxyPort = QStringLiteral("3128");
        options.proxyAuth = true;
        options.proxyUsername = QStringLiteral("me");
        gate->setPasswordToCome(true);
    }
};

// What a refused start is refused for, and what stands in a file's place.
enum class Refused { Installation, DaemonFile, LogFile };
enum class Spoilt { Nothing, Folder, Link };
// Where crash-safe's revival is when the user's start command comes.
enum class Revival { Waits, Up };

} // namespace

class TestSupervisor : public QObject {
    Q_OBJECT
private slots:
    // One tick from each display state: the daemon found or gone, the
    // display shown last, a redraw asked for, crash-safe on or off.
    void tick_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("last");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("crashSafe");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("starts");
        const QStringList seenRunning{QStringLiteral("seen running")};
        const QStringList seenStopped{QStringLiteral("seen stopped")};
        QTest::newRow("found, shown stopped")
            << true << false << false << false << (seenRunning + QStringList{"running display (changed)"}) << 0;
        QTest::newRow("found, shown stopped, forced")
            << true << false << true << false << (seenRunning + QStringList{"running display (changed)"}) << 0;
        QTest::newRow("found, shown running") << true << true << false << false << seenRunning << 0;
        QTest::newRow("found, shown running, forced")
            << true << true << true << false << (seenRunning + QStringList{"running display"}) << 0;
        QTest::newRow("found with crash-safe: left alone") << true << true << false << true << seenRunning << 0;
        QTest::newRow("gone, shown running")
            << false << true << false << false << (seenStopped + QStringList{"stopped display"}) << 0;
        QTest::newRow("gone, shown stopped") << false << false << false << false << seenStopped << 0;
        QTest::newRow("gone, shown stopped, forced")
            << false << false << true << false << (seenStopped + QStringList{"stopped display"}) << 0;
        // The start is not seen at once: the stopped display replaces "Restarting...".
        QTest::newRow("gone with crash-safe, shown running")
            << false << true << false << true
            << (seenStopped + QStringList{"status: " + kRestarting, "stopped display"}) << 1;
        QTest::newRow("gone with crash-safe, shown stopped")
            << false << false << false << true
            << (seenStopped + QStringList{"status: " + kRestarting, "stopped display"}) << 1;
    }
    void tick()
    {
        QFETCH(bool, running);
        QFETCH(bool, last);
        QFETCH(bool, force);
        QFETCH(bool, crashSafe);
        QFETCH(QStringList, events);
        QFETCH(int, starts);
        Supervision s;
        s.launcher->table = nullptr; // a start does not show up before the next tick
        if (running)
            s.processes->addDaemon();
        s.options.crashSafe = crashSafe;
        s->setLastDaemonStatus(last);
        s->setForceStatusUpdate(force);

        QCOMPARE(s->tick(), DaemonSupervisor::Tick::Done);

        QCOMPARE(s.events, events);
        QCOMPARE(s.launcher->starts.size(), starts);
        const bool drawn =
            events.last().endsWith(QLatin1String("display")) || events.last().endsWith(QLatin1String("(changed)"));
        QCOMPARE(s->lastDaemonStatus(), drawn ? running : last);
        QCOMPARE(s->forceStatusUpdate(), drawn ? false : force);
        QVERIFY(s.told.isEmpty());
    }

    // Crash-safe's answer to a daemon that keeps stopping, tick by tick a
    // second apart: the user starts the first daemon, and each daemon
    // started stops the given time after its start (the last one runs on).
    // A daemon that ran a minute or more is revived at the tick that finds it
    // gone and clears the count; one that stopped sooner is a quick stop,
    // revived after 1, 2, 4 and 8 s; the fifth quick stop in a row is told
    // once and revived no more. Without crash-safe nothing is revived, and a
    // quick stop is told.
    void restartPolicy_data()
    {
        QTest::addColumn<bool>("crashSafe");
        QTest::addColumn<QList<int>>("ages");  // ms from each start to its daemon's stop
        QTest::addColumn<int>("starts");       // in the first 400 s
        QTest::addColumn<QList<int>>("waits"); // ms from each stop seen to the revival
        QTest::addColumn<QStringList>("told"); // what each message begins with
        QTest::addColumn<int>("tickMs");       // the time between ticks
        const QList<int> everyFive{5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000};
        const QList<int> atOnce{0, 0, 0, 0, 0, 0, 0, 0};
        const QString fiveTimes = Bi("The korveld service stopped 5 times in a row, each time less than a minute "
                                     "after it started, the last time %1 after it started.",
                                     "Il servizio korveld si è arrestato 5 volte di seguito, ogni volta meno di un "
                                     "minuto dopo l'avvio, l'ultima volta %1 dopo l'avvio.");
        QTest::newRow("runs 70 s each time: revived at once, never told")
            << true << QList<int>{70000, 70000, 70000} << 4 << QList<int>{0, 0, 0} << QStringList() << 1000;
        QTest::newRow("runs exactly a minute: a long run")
            << true << QList<int>{60000, 60000} << 3 << QList<int>{0, 0} << QStringList() << 1000;
        QTest::newRow("stops 5 s after each start: waits grow, the fifth stop is told")
            << true << everyFive << 5 << QList<int>{1000, 2000, 4000, 8000}
            << QStringList{fiveTimes.arg(Bi("5 seconds", "5 secondi"))} << 1000;
        QTest::newRow("stops 59 s after each start: quick stops")
            << true << QList<int>{59000, 59000, 59000, 59000, 59000, 59000} << 5 << QList<int>{1000, 2000, 4000, 8000}
            << QStringList{fiveTimes.arg(Bi("59 seconds", "59 secondi"))} << 1000;
        QTest::newRow("fails at once each time, the first revival included")
            << true << atOnce << 5 << QList<int>{1000, 2000, 4000, 8000}
            << QStringList{fiveTimes.arg(Bi("1 second", "1 secondo"))} << 1000;
        QTest::newRow("killed a second after its start, then runs: revived")
            << true << QList<int>{1000} << 2 << QList<int>{1000} << QStringList() << 1000;
        QTest::newRow("four quick stops, a long run, five quick stops: the long run clears the count")
            << true << QList<int>{5000, 5000, 5000, 5000, 70000, 5000, 5000, 5000, 5000, 5000} << 10
            << QList<int>{1000, 2000, 4000, 8000, 0, 1000, 2000, 4000, 8000}
            << QStringList{fiveTimes.arg(Bi("5 seconds", "5 secondi"))} << 1000;
        QTest::newRow("without crash-safe: a quick stop is told, nothing restarts")
            << false << QList<int>{5000} << 1 << QList<int>()
            << QStringList{Bi("The korveld service stopped 5 seconds after it started",
                              "Il servizio korveld si è arrestato 5 secondi dopo l'avvio")}
            << 1000;
        QTest::newRow("without crash-safe: a long run is not told")
            << false << QList<int>{70000} << 1 << QList<int>() << QStringList() << 1000;
        QTest::newRow("ticks a millisecond early: each revival at the tick nearest its time")
            << true << everyFive << 5 << QList<int>{999, 1998, 3996, 7992}
            << QStringList{fiveTimes.arg(Bi("5 seconds", "5 secondi"))} << 999;
    }

    void restartPolicy()
    {
        QFETCH(bool, crashSafe);
        QFETCH(QList<int>, ages);
        QFETCH(int, starts);
        QFETCH(QList<int>, waits);
        QFETCH(QStringList, told);
        QFETCH(int, tickMs);
        Supervision s;
        s.options.crashSafe = crashSafe;
        QList<qint64> startedAt;
        QList<qint64> seenGoneAt;
        QCOMPARE(s->startStop(), DaemonSupervisor::Command::Start);
        startedAt << s.clock->now;
        for (int tick = 0; tick < 400; ++tick) {
            s.clock->advance(tickMs);
            const qsizetype current = startedAt.size() - 1;
            if (!s.processes->table.isEmpty() && current < ages.size()
                && s.clock->now - startedAt.last() >= ages.at(current)) {
                s.processes->removeAll();
                seenGoneAt << s.clock->now;
            }
            const qsizetype before = s.launcher->starts.size();
            s->tick();
            if (s.launcher->starts.size() > before)
                startedAt << s.clock->now;
        }
        QCOMPARE(s.launcher->starts.size(), starts);
        QList<int> waited;
        for (qsizetype i = 1; i < startedAt.size(); ++i)
            waited << int(startedAt.at(i) - seenGoneAt.at(i - 1));
        QCOMPARE(waited, waits);
        QCOMPARE(s.told.size(), told.size());
        for (qsizetype i = 0; i < told.size(); ++i)
            QVERIFY2(s.told.at(i).startsWith(told.at(i)), qPrintable(s.told.at(i)));
        // Told, crash-safe waits for the user: the stopped display, nothing restarting.
        QCOMPARE(s->gaveUp(), crashSafe && !told.isEmpty());
        if (!told.isEmpty()) {
            QVERIFY(!s->restarting());
            QVERIFY(!s->lastDaemonStatus());
            QVERIFY(
                !s.events.mid(s.events.indexOf("told critical: " + s.told.last())).contains("status: " + kRestarting));
        }
    }

    // After crash-safe has given up, the user's start is never refused and
    // the count begins again; ticking crash-safe on again, as ticking it while
    // the service is stopped always does, revives it at the next tick.
    void afterGivingUp_data()
    {
        QTest::addColumn<bool>("byTheUser"); // the start command, else crash-safe ticked off and on
        QTest::newRow("the user's start") << true;
        QTest::newRow("crash-safe ticked again") << false;
    }
    void afterGivingUp()
    {
        QFETCH(bool, byTheUser);
        Supervision s;
        s.options.crashSafe = true;
        s.launcher->table = nullptr; // no start ever comes up
        s->startStop();
        for (int tick = 0; tick < 60 && !s->gaveUp(); ++tick) {
            s.clock->advance(1000);
            s->tick();
        }
        QVERIFY(s->gaveUp());
        QCOMPARE(s.launcher->starts.size(), 5);
        QCOMPARE(s.told.size(), 1);
        for (int tick = 0; tick < 30; ++tick) {
            s.clock->advance(1000);
            s->tick();
        }
        QCOMPARE(s.launcher->starts.size(), 5);

        if (byTheUser) {
            QCOMPARE(s->startStop(), DaemonSupervisor::Command::Start);
        } else {
            s.options.crashSafe = false;
            s.clock->advance(1000);
            s->tick();
            QCOMPARE(s.launcher->starts.size(), 5);
            s.options.crashSafe = true;
            s.clock->advance(1000);
            s->tick();
        }
        QCOMPARE(s.launcher->starts.size(), 6);
        QVERIFY(!s->gaveUp());
        // The count begins again: the next stop is the first quick stop, revived after a second.
        s.clock->advance(1000);
        s->tick();
        QCOMPARE(s.launcher->starts.size(), 6);
        s.clock->advance(1000);
        s->tick();
        QCOMPARE(s.launcher->starts.size(), 7);
        QCOMPARE(s.told.size(), 1);
    }

    // While a revival waits, the service is shown as being restarted; giving
    // up or switching crash-safe off shows it stopped again at once.
    void restartingWhileARevivalWaits_data()
    {
        QTest::addColumn<bool>("switchedOff"); // crash-safe is switched off during the second wait
        QTest::newRow("until it is given up") << false;
        QTest::newRow("crash-safe switched off") << true;
    }
    void restartingWhileARevivalWaits()
    {
        QFETCH(bool, switchedOff);
        Supervision s;
        s.options.crashSafe = true;
        s.launcher->table = nullptr;
        s->startStop();
        s.processes->addDaemon();
        s.clock->advance(1000);
        s->tick();
        QVERIFY(s->lastDaemonStatus());
        QVERIFY(!s->restarting());
        s.processes->removeAll();
        s.events.clear();
        s.clock->advance(1000);
        s->tick(); // the first quick stop: a revival in a second
        QVERIFY(s->restarting());
        QCOMPARE(s.events, (QStringList{"seen stopped", "stopped display"}));
        s.events.clear();
        s.clock->advance(1000);
        s->tick(); // revived; it never comes up
        QVERIFY(s->restarting());
        QCOMPARE(s.events, (QStringList{"seen stopped", "status: " + kRestarting, "stopped display"}));
        s.events.clear();
        s.clock->advance(1000);
        s->tick(); // the second quick stop: a revival in two seconds, nothing to draw meanwhile
        QVERIFY(s->restarting());
        QCOMPARE(s.events, QStringList{"seen stopped"});
        s.events.clear();
        if (switchedOff) {
            s.options.crashSafe = false;
            s.clock->advance(1000);
            s->tick();
            QVERIFY(!s->restarting());
            QCOMPARE(s.events, (QStringList{"seen stopped", "stopped display"}));
            for (int tick = 0; tick < 20; ++tick) {
                s.clock->advance(1000);
                s->tick();
            }
            QCOMPARE(s.launcher->starts.size(), 2);
            QVERIFY(s.told.isEmpty());
            return;
        }
        for (int tick = 0; tick < 60 && !s->gaveUp(); ++tick) {
            s.clock->advance(1000);
            s->tick();
            QCOMPARE(s->restarting(), !s->gaveUp());
        }
        QVERIFY(s->gaveUp());
        // The window shows the service stopped, then the user is told.
        QCOMPARE(s.events.mid(s.events.size() - 3),
                 (QStringList{"seen stopped", "stopped display", "told critical: " + s.told.last()}));
    }

    // A stop the poll sees only after a box kept it waiting is judged by the
    // daemon's age when the watch between ticks saw it gone, not by the
    // minute the box stayed open. The watch looks only while the poll is late.
    void stopSeenAfterABox_data()
    {
        QTest::addColumn<bool>("crashSafe"); // the box: the refused stop; else a box of something else
        QTest::addColumn<int>("starts");
        QTest::addColumn<QString>("told");
        QTest::newRow("crash-safe, the refused stop's box: revived at once") << true << 2 << kCrashSafeRefusal;
        QTest::newRow("without crash-safe: told with its age")
            << false << 1
            << Bi("The korveld service stopped 5 seconds after it started",
                  "Il servizio korveld si è arrestato 5 secondi dopo l'avvio");
    }
    void stopSeenAfterABox()
    {
        QFETCH(bool, crashSafe);
        QFETCH(int, starts);
        QFETCH(QString, told);
        Supervision s;
        s.options.crashSafe = crashSafe;
        s->startStop();
        s.clock->advance(1000);
        s->tick(); // seen running once
        // The poll on time: the watch reads nothing.
        const int reads = s.processes->singleReads + s.processes->lookups;
        s->watch();
        QCOMPARE(s.processes->singleReads + s.processes->lookups, reads);
        // A box stays open a minute; the daemon stops 5 s after its start.
        const auto boxOpen = [&] {
            for (int second = 0; second < 60; ++second) {
                s.clock->advance(1000);
                if (second == 3)
                    s.processes->removeAll();
                s->watch();
            }
        };
        if (crashSafe) {
            s.whileTold = boxOpen;
            QCOMPARE(s->startStop(), DaemonSupervisor::Command::StopRefused);
            s.whileTold = nullptr;
        } else {
            boxOpen();
        }
        s.clock->advance(1000);
        s->tick();
        QCOMPARE(s.launcher->starts.size(), starts);
        QVERIFY(!s->gaveUp());
        QCOMPARE(s.told.size(), 1);
        QVERIFY2(s.told.first().startsWith(told), qPrintable(s.told.first()));
    }

    // A start the user stops soon after did not stop by itself.
    void stoppedByTheUserSoonAfter()
    {
        Supervision s;
        QCOMPARE(s->startStop(), DaemonSupervisor::Command::Start);
        s.clock->advance(1000);
        s->tick();
        QCOMPARE(s->startStop(), DaemonSupervisor::Command::Stop);
        s.processes->removeAll(); // the fake process table does not end it
        for (int tick = 0; tick < 10; ++tick) {
            s.clock->advance(1000);
            s->tick();
        }
        QVERIFY(s.told.isEmpty());
    }

    // What a failed start tells of the log: the last lines the daemon wrote
    // since its start, a few and bounded in bytes, never what was there
    // before, nothing when the log is another file by then.
    void startFailureOutput_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("change"); // what happened to the log meanwhile
        QTest::addColumn<QString>("output"); // the last of what is shown; empty: the text without output
        QTest::addColumn<QString>("absent");
        QTest::addColumn<bool>("whole"); // all the daemon wrote is shown
        QTest::newRow("two lines after earlier ones")
            << QByteArray("EARLIER 1\nEARLIER 2\n") << QByteArray("korveld: empty bind address\nTry 'korveld -h'.\n")
            << QString() << QStringLiteral("korveld: empty bind address\nTry 'korveld -h'.")
            << QStringLiteral("EARLIER") << true;
        QTest::newRow("no log before the start") << QByteArray() << QByteArray("korveld: cannot listen\n") << QString()
                                                 << QStringLiteral("korveld: cannot listen") << QString() << true;
        QTest::newRow("last line without a line end")
            << QByteArray("EARLIER\n") << QByteArray("first\nkorveld: cut") << QString()
            << QStringLiteral("first\nkorveld: cut") << QStringLiteral("EARLIER") << true;
        QTest::newRow("CR LF line ends") << QByteArray("EARLIER\r\n") << QByteArray("korveld: a\r\nkorveld: b\r\n")
                                         << QString() << QStringLiteral("korveld: a\nkorveld: b")
                                         << QStringLiteral("EARLIER") << true;
        QTest::newRow("many lines: the last ones")
            << QByteArray("EARLIER\n")
            << QByteArray("noise line 01\nnoise line 02\nnoise line 03\nnoise line 04\nnoise line 05\n"
                          "noise line 06\nnoise line 07\nnoise line 08\nkorveld: the reason\n")
            << QString() << QStringLiteral("korveld: the reason") << QStringLiteral("noise line 01") << false;
        QTest::newRow("nothing written") << QByteArray("EARLIER\n") << QByteArray() << QString() << QString()
                                         << QStringLiteral("EARLIER") << true;
        QTest::newRow("only blank lines") << QByteArray("EARLIER\n") << QByteArray("\n \n") << QString() << QString()
                                          << QStringLiteral("EARLIER") << true;
        QTest::newRow("log emptied meanwhile")
            << QByteArray("a long EARLIER line\n") << QByteArray("x\n") << QStringLiteral("emptied") << QString()
            << QStringLiteral("EARLIER") << true;
        QTest::newRow("log replaced meanwhile")
            << QByteArray("EARLIER\n") << QByteArray("someone else's line\n") << QStringLiteral("replaced") << QString()
            << QStringLiteral("someone") << true;
    }
    void startFailureOutput()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, written);
        QFETCH(QString, change);
        QFETCH(QString, output);
        QFETCH(QString, absent);
        QFETCH(bool, whole);
        Supervision s;
        if (!before.isEmpty()) {
            QFile log(s.logFile());
            QVERIFY(log.open(QIODevice::WriteOnly));
            log.write(before);
        }
        s.launcher->table = nullptr; // the daemon never shows up
        s->start();
        const QString path =
            change == QLatin1String("replaced") ? s.support.path() + QStringLiteral("/other.log") : s.logFile();
        QFile log(path);
        QVERIFY(log.open(change == QLatin1String("emptied") ? QIODevice::WriteOnly | QIODevice::Truncate
                                                            : QIODevice::Append));
        log.write(written);
        log.close();
        if (change == QLatin1String("replaced")) // a file of its own moved in: never the same inode
            QVERIFY(::rename(QFile::encodeName(path).constData(), QFile::encodeName(s.logFile()).constData()) == 0);
        s->tick();

        QCOMPARE(s.told.size(), 1);
        const QString told = s.told.first();
        if (!absent.isEmpty())
            QVERIFY2(!told.contains(absent), qPrintable(told));
        if (output.isEmpty()) {
            QCOMPARE(told, Bi("The korveld service stopped less than a second after it started, without writing "
                              "why in its log file %1.\r\rCheck its options and start it again.",
                              "Il servizio korveld si è arrestato meno di un secondo dopo l'avvio, senza scriverne il "
                              "motivo nel suo file di resoconto %1.\r\rControllane le opzioni e avvialo di nuovo.")
                               .arg(s.logFile()));
            return;
        }
        // The daemon's words as the text shows them.
        const QString shown =
            Bi("It wrote in its log file %1:\r\r", "Nel suo file di resoconto %1 ha scritto:\r\r").arg(s.logFile());
        const QString words = told.mid(told.indexOf(shown) + shown.size()).section(QStringLiteral("\r\r"), 0, 0);
        QVERIFY2(words.endsWith(output), qPrintable(told));
        if (whole)
            QCOMPARE(words, output);
        QCOMPARE(told, Bi("The korveld service stopped less than a second after it started. It wrote in its log "
                          "file %1:\r\r%2\r\rCheck its options and start it again.",
                          "Il servizio korveld si è arrestato meno di un secondo dopo l'avvio. Nel suo file di "
                          "resoconto %1 ha scritto:\r\r%2\r\rControllane le opzioni e avvialo di nuovo.")
                           .arg(s.logFile(), words));
    }

    // A log of one endless line: what is told stays a few hundred bytes.
    void startFailureOutputBounded()
    {
        Supervision s;
        s.launcher->table = nullptr;
        s->start();
        QFile log(s.logFile());
        QVERIFY(log.open(QIODevice::Append));
        log.write(QByteArray(4 * 1024 * 1024, 'x'));
        log.close();
        s->tick();
        QCOMPARE(s.told.size(), 1);
        QVERIFY(s.told.first().contains(QStringLiteral("xxxx")));
        QVERIFY2(s.told.first().size() < 2048, qPrintable(QString::number(s.told.first().size())));
    }

    // The user's command: a start when no daemon runs (the display is
    // redrawn at the next tick), a stop when one does, refused and told
    // while crash-safe is on.
    void startStop_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("crashSafe");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("terminated");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("stopped: started")
            << false << false << int(DaemonSupervisor::Command::Start) << 1 << 0 << QStringList();
        QTest::newRow("stopped, crash-safe: started")
            << false << true << int(DaemonSupervisor::Command::Start) << 1 << 0 << QStringList();
        QTest::newRow("running: stopped")
            << true << false << int(DaemonSupervisor::Command::Stop) << 0 << 1 << QStringList();
        QTest::newRow("running, crash-safe: refused") << true << true << int(DaemonSupervisor::Command::StopRefused)
                                                      << 0 << 0 << QStringList{"told warning: " + kCrashSafeRefusal};
    }
    void startStop()
    {
        QFETCH(bool, running);
        QFETCH(bool, crashSafe);
        QFETCH(int, outcome);
        QFETCH(int, starts);
        QFETCH(int, terminated);
        QFETCH(QStringList, events);
        Supervision s;
        s.options.usePort = true;
        s.options.port = QStringLiteral("2110");
        if (running)
            s.processes->addDaemon();
        s.options.crashSafe = crashSafe;
        s->setLastDaemonStatus(running);

        QCOMPARE(int(s->startStop()), outcome);

        QCOMPARE(s.events, events);
        QCOMPARE(s.launcher->starts.size(), starts);
        QCOMPARE(s.processes->terminated.size(), terminated);
        // A start or a stop is shown at the next tick; a refusal changes nothing.
        QCOMPARE(s->forceStatusUpdate(), outcome != int(DaemonSupervisor::Command::StopRefused));
        if (starts) {
            const DetachedStart& start = s.launcher->starts.first();
            QCOMPARE(start.program, s.daemonFile());
            QCOMPARE(start.arguments, (QStringList{"-p", "2110"}));
            QCOMPARE(start.workingDirectory, s.support.path());
            QCOMPARE(start.outputFile, s.logFile());
            QCOMPARE(s->pid(), s.processes->table.first().pid);
        }
        s->tick();
        const bool runsNow = running != (outcome != int(DaemonSupervisor::Command::StopRefused));
        QCOMPARE(s->lastDaemonStatus(), runsNow);
    }

    // The user's start command while crash-safe starts the service again
    // (the window shows "Restarting korveld service..." and the Start
    // button) is a start, whether the revival still waits or its daemon is
    // already up but not yet seen by a tick: never a stop to refuse. The
    // running display follows at the next tick, and crash-safe's count of
    // quick stops begins again.
    void startWhileRestarting_data()
    {
        QTest::addColumn<Revival>("revival");
        QTest::addColumn<int>("startsByTheCommand");
        QTest::newRow("the revival waits: started now") << Revival::Waits << 1;
        QTest::newRow("the revived daemon is up: nothing more to start") << Revival::Up << 0;
    }
    void startWhileRestarting()
    {
        QFETCH(Revival, revival);
        QFETCH(int, startsByTheCommand);
        Supervision s;
        s.options.crashSafe = true;
        s.launcher->table = nullptr; // a daemon shows up only when the test adds it
        const auto tick = [&] {
            s.clock->advance(1000);
            s->tick();
        };
        s->startStop();
        s.processes->addDaemon();
        tick();
        s.processes->removeAll();
        tick(); // the first quick stop: a revival in a second
        if (revival == Revival::Up) {
            tick(); // revived
            QCOMPARE(s.launcher->starts.size(), 2);
            s.processes->addDaemon();
        }
        QVERIFY(s->restarting());
        QVERIFY(!s->lastDaemonStatus());
        const qsizetype starts = s.launcher->starts.size();
        s.events.clear();

        QCOMPARE(s->startStop(), DaemonSupervisor::Command::Start);
        QCOMPARE(s.told, QStringList());
        QVERIFY(s.processes->terminated.isEmpty());
        QCOMPARE(s.launcher->starts.size(), starts + startsByTheCommand);
        QVERIFY(s->forceStatusUpdate());
        if (s.processes->table.isEmpty())
            s.processes->addDaemon();
        tick();
        QVERIFY(!s->restarting());
        QCOMPARE(s.events, (QStringList{"seen running", "running display (changed)"}));

        // Killed: the first quick stop of a new count, revived after a second.
        s.processes->removeAll();
        tick();
        QCOMPARE(s.launcher->starts.size(), starts + startsByTheCommand);
        tick();
        QCOMPARE(s.launcher->starts.size(), starts + startsByTheCommand + 1);
        QCOMPARE(s.told, QStringList());
    }

    // A start refused while an engine is installed, or for a daemon file or
    // a log that is not a plain file, is told once: the crash-safe restarts
    // that follow stay quiet, the user's next command tells again, and so
    // does a refusal after a start that went through.
    void refusalToldOnce_data()
    {
        QTest::addColumn<Refused>("what");
        QTest::addColumn<Spoilt>("kind");
        QTest::newRow("engine being installed") << Refused::Installation << Spoilt::Nothing;
        QTest::newRow("daemon file a folder") << Refused::DaemonFile << Spoilt::Folder;
        QTest::newRow("daemon file a link") << Refused::DaemonFile << Spoilt::Link;
        QTest::newRow("log a folder") << Refused::LogFile << Spoilt::Folder;
        QTest::newRow("log a link") << Refused::LogFile << Spoilt::Link;
    }
    void refusalToldOnce()
    {
        QFETCH(Refused, what);
        QFETCH(Spoilt, kind);
        Supervision s;
        QTemporaryDir outside;
        const QString path = what == Refused::DaemonFile ? s.daemonFile() : s.logFile();
        const bool installing = what == Refused::Installation;
        const QString refusal =
            installing
                ? Bi("The korveld service was not started: a new Korvel engine is being installed. Start the service "
                     "once the installation has ended.",
                     "Il servizio korveld non è stato avviato: è in corso l'installazione di un nuovo Korvel engine. "
                     "Avvia il servizio quando l'installazione sarà terminata.")
            : what == Refused::DaemonFile
                ? Bi("The korveld service was not started: its program file %1 is not a plain file (it is a link, "
                     "a pipe, a device or a folder).\rRemove it and start %2 again: the engine that comes with %2 "
                     "is installed in its place.",
                     "Il servizio korveld non è stato avviato: il suo file eseguibile %1 non è un semplice file (è "
                     "un collegamento, una pipe, un dispositivo o una cartella).\rEliminalo e avvia di nuovo %2: al "
                     "suo posto verrà installato il motore fornito con %2.")
                      .arg(path, QStringLiteral("Orvanta"))
                : Bi("The korveld service was not started: its log file %1 is not a plain file of its own (it is "
                     "a link, a pipe, a device or a folder) or can't be written.\rRemove it and start the service "
                     "again.",
                     "Il servizio korveld non è stato avviato: il suo file di resoconto %1 non è un semplice file "
                     "(è un collegamento, una pipe, un dispositivo o una cartella) oppure non è scrivibile."
                     "\rEliminalo e avvia di nuovo il servizio.")
                      .arg(path);
        // An installation stays under way until its end is delivered from the
        // event loop, which no step here runs, or until it is dropped.
        std::unique_ptr<EngineInstallation> installation;
        auto spoil = [&] {
            if (installing) {
                installation = std::make_unique<EngineInstallation>();
                installation->start(outside.path() + QStringLiteral("/none.tar.gz"), outside.path(),
                                    QStringLiteral("korveld"));
                QVERIFY(EngineInstallation::anyUnderWay());
                return;
            }
            QFile::remove(path); // the log a start has made
            if (kind == Spoilt::Folder)
                QVERIFY(QDir().mkdir(path));
            else
                QVERIFY(QFile::link(outside.path() + QStringLiteral("/elsewhere"), path));
        };
        auto mend = [&] {
            if (installing) {
                installation.reset();
                QVERIFY(!EngineInstallation::anyUnderWay());
                return;
            }
            if (kind == Spoilt::Folder)
                QVERIFY(QDir().rmdir(path));
            else
                QVERIFY(QFile::remove(path));
        };
        spoil();

        s->start();
        QCOMPARE(s.events, QStringList{(installing ? "told warning: " : "told critical: ") + refusal});
        QVERIFY(s->forceStatusUpdate());
        s.options.crashSafe = true;
        for (int tick = 0; tick < 3; ++tick)
            s->tick();
        QCOMPARE(s.told.size(), 1);
        QCOMPARE(s.launcher->starts.size(), 0);
        QVERIFY(!QFileInfo::exists(outside.path() + QStringLiteral("/elsewhere")));

        s.options.crashSafe = false;
        QCOMPARE(s->startStop(), DaemonSupervisor::Command::Start);
        QCOMPARE(s.told, (QStringList{refusal, refusal}));

        mend();
        s->start();
        QCOMPARE(s.launcher->starts.size(), 1);
        s.processes->removeAll();
        spoil();
        s->start();
        QCOMPARE(s.told.size(), 3);
    }

    // An engine installation holds every start only until it has ended:
    // once its end has come from the event loop, well or not, and while the
    // installation itself is still there, the next start goes through.
    void startAfterInstallationEnded_data()
    {
        QTest::addColumn<bool>("good"); // the archive installs
        QTest::newRow("installed") << true;
        QTest::newRow("failed") << false;
    }
    void startAfterInstallationEnded()
    {
        QFETCH(bool, good);
        Supervision s;
        QTemporaryDir download;
        const QString archive = download.path() + QStringLiteral("/engine.tar.gz");
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A daemon that answers "-V" is all an engine needs to be installed.
        file.write(good ? orvtest::makeArchive({{'f', "korveld", "#!/bin/sh\necho korveld 9.9.9\n", 0755}}, {})
                        : QByteArray("not an archive"));
        file.close();

        EngineInstallation installation;
        int ended = 0;
        bool installed = false;
        QObject::connect(&installation, &EngineInstallation::finished, &installation,
                         [&](const EngineInstallResult& result) {
                             ++ended;
                             installed = result.ok;
                         });
        installation.start(archive, s.support.path(), QStringLiteral("korveld"));
        s->start();
        QCOMPARE(s.told.size(), 1); // refused while the engine is being installed
        QCOMPARE(s.launcher->starts.size(), 0);

        QVERIFY(QTest::qWaitFor([&] { return ended > 0; }, 30000)); // a watchdog: it ends in a moment
        QCOMPARE(ended, 1);
        QCOMPARE(installed, good);
        QCOMPARE(QFileInfo::exists(s.daemonFile()), good);
        QVERIFY(!EngineInstallation::anyUnderWay());
        s->start();
        QCOMPARE(s.launcher->starts.size(), 1);
        QCOMPARE(s.told.size(), 1);
    }

    // A start that needs the proxy password waits for the keyring's answer
    // (one start at most); the answer runs it unless a quit was asked, the
    // window closed (also a start asked after the close) or a daemon runs by
    // then. A failed read is told when
    // something waited for it.
    void heldStart_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QString>("meanwhile"); // what happens before the answer
        QTest::addColumn<bool>("readFailed");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("starts"); // after the answer
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("told");
        const QStringList withPassword{"-P", "proxy.example:3128", "-A", "me:secret"};
        const QStringList withoutPassword{"-P", "proxy.example:3128", "-A", "me:"};
        QTest::newRow("released by the answer") << false << QString() << false << true << 1 << withPassword << false;
        QTest::newRow("second start held as one")
            << false << QStringLiteral("start again") << false << true << 1 << withPassword << false;
        QTest::newRow("dropped by a quit")
            << false << QStringLiteral("quit") << false << true << 0 << QStringList() << false;
        QTest::newRow("dropped by the close")
            << false << QStringLiteral("close") << false << true << 0 << QStringList() << false;
        QTest::newRow("asked again after the close: dropped")
            << false << QStringLiteral("close, start again") << false << true << 0 << QStringList() << false;
        QTest::newRow("skipped: a daemon runs by then")
            << false << QStringLiteral("daemon") << false << true << 0 << QStringList() << false;
        QTest::newRow("failed read: told, started without it")
            << false << QString() << true << true << 1 << withoutPassword << true;
        QTest::newRow("failed read, quit while told")
            << false << QStringLiteral("quit while told") << true << true << 0 << QStringList() << true;
        QTest::newRow("failed read, closed while told")
            << false << QStringLiteral("close while told") << true << true << 0 << QStringList() << true;
        QTest::newRow("password typed meanwhile: nothing waits")
            << false << QStringLiteral("typed") << true << false << 1
            << QStringList{"-P", "proxy.example:3128", "-A", "me:typed"} << false;
        // The proxy is still used by what else goes through it: the failure is told.
        QTest::newRow("own parameter line: not held")
            << true << QString() << true << false << 1 << QStringList{"-p", "2000"} << true;
    }
    void heldStart()
    {
        QFETCH(bool, custom);
        QFETCH(QString, meanwhile);
        QFETCH(bool, readFailed);
        QFETCH(bool, held);
        QFETCH(int, starts);
        QFETCH(QStringList, arguments);
        QFETCH(bool, told);
        Supervision s;
        s.awaitPassword();
        s.options.useCustomParam = custom;
        s.options.customParam = QStringLiteral("-p 2000");
        if (meanwhile == QLatin1String("typed"))
            s.options.proxyPassword = QStringLiteral("typed");

        s->start();
        QCOMPARE(s.gate->holds(ProxyPasswordGate::Waiter::Start), held);
        QCOMPARE(s.launcher->starts.size(), held ? 0 : 1);
        if (meanwhile == QLatin1String("start again"))
            s->start();
        else if (meanwhile == QLatin1String("quit"))
            s.quitAsked = true;
        else if (meanwhile == QLatin1String("close"))
            s.windowClosing();
        else if (meanwhile == QLatin1String("close, start again")) {
            s.windowClosing();
            s->start();
        } else if (meanwhile == QLatin1String("daemon"))
            s.processes->addDaemon();
        else if (meanwhile == QLatin1String("quit while told"))
            s.whileTold = [&] { s.quitAsked = true; };
        else if (meanwhile == QLatin1String("close while told"))
            s.whileTold = [&] { s.windowClosing(); };
        QCOMPARE(s.launcher->starts.size(), held ? 0 : 1);

        const int before = s.launcher->starts.size();
        bool taken = false;
        s.gate->answered(readFailed, [&] {
            taken = true;
            // The field is filled before anything held runs.
            QCOMPARE(s.launcher->starts.size(), before);
            if (!readFailed && s.options.proxyPassword.isEmpty())
                s.options.proxyPassword = QStringLiteral("secret");
        });

        QVERIFY(taken);
        QCOMPARE(s.told, told ? QStringList{kKeyringFailed} : QStringList());
        QCOMPARE(s.launcher->starts.size(), starts);
        if (starts)
            QCOMPARE(s.launcher->starts.last().arguments, arguments);
        QVERIFY(!s.gate->holds(ProxyPasswordGate::Waiter::Start));
        QVERIFY(!s.gate->passwordAwaited());
        // The answer came: a later start no longer waits.
        if (meanwhile.isEmpty() && !custom) {
            s.processes->removeAll();
            s->start();
            QCOMPARE(s.launcher->starts.size(), starts + 1);
        }
    }

    // What the keyring is awaited for: the proxy with authentication and an
    // empty field, while the answer is still to come.
    void passwordAwaited_data()
    {
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<bool>("auth");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("toCome");
        QTest::addColumn<bool>("awaited");
        QTest::newRow("proxy with authentication, answer to come") << true << true << QString() << true << true;
        QTest::newRow("answer settled") << true << true << QString() << false << false;
        QTest::newRow("password typed") << true << true << QStringLiteral("x") << true << false;
        QTest::newRow("proxy without authentication") << true << false << QString() << true << false;
        QTest::newRow("no proxy") << false << true << QString() << true << false;
    }
    void passwordAwaited()
    {
        QFETCH(bool, proxy);
        QFETCH(bool, auth);
        QFETCH(QString, password);
        QFETCH(bool, toCome);
        QFETCH(bool, awaited);
        Supervision s;
        s.awaitPassword();
        s.options.useProxy = proxy;
        s.options.proxyAuth = auth;
        s.options.proxyPassword = password;
        s.gate->setPasswordToCome(toCome);
        QCOMPARE(s.gate->passwordAwaited(), awaited);
        QCOMPARE(s.gate->updateCheckMayRun(), !awaited);
        s->start();
        QCOMPARE(s.launcher->starts.size(), awaited ? 0 : 1);
    }

    // The background update check switched on while the password is awaited
    // waits for the answer; it runs then unless its option went off, it was
    // switched off, a quit was asked or the window closed.
    void heldUpdateCheck_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("checks");
        QTest::newRow("released by the answer") << QString() << 1;
        QTest::newRow("option off at the answer") << QStringLiteral("option off") << 0;
        QTest::newRow("switched off: dropped") << QStringLiteral("dropped") << 0;
        QTest::newRow("dropped by a quit") << QStringLiteral("quit") << 0;
        QTest::newRow("dropped by the close") << QStringLiteral("close") << 0;
        QTest::newRow("asked again after the close: dropped") << QStringLiteral("close, asked again") << 0;
    }
    void heldUpdateCheck()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, checks);
        Supervision s;
        s.awaitPassword();
        s.options.updateNotification = true;
        QVERIFY(!s.gate->updateCheckMayRun());
        QVERIFY(s.gate->holds(ProxyPasswordGate::Waiter::UpdateCheck));
        if (meanwhile == QLatin1String("option off"))
            s.options.updateNotification = false;
        else if (meanwhile == QLatin1String("dropped"))
            s.gate->drop(ProxyPasswordGate::Waiter::UpdateCheck);
        else if (meanwhile == QLatin1String("quit"))
            s.quitAsked = true;
        else if (meanwhile == QLatin1String("close"))
            s.windowClosing();
        else if (meanwhile == QLatin1String("close, asked again")) {
            s.windowClosing();
            QVERIFY(!s.gate->updateCheckMayRun());
        }
        s.gate->answered(false);
        QCOMPARE(s.updateChecks, checks);
        QVERIFY(!s.gate->holds(ProxyPasswordGate::Waiter::UpdateCheck));
        QCOMPARE(s.launcher->starts.size(), 0); // no start was held
        s.gate->answered(false);
        QCOMPARE(s.updateChecks, checks); // released once
    }

    // The start and the background update check wait at one gate: a single
    // answer of the keyring lets both go.
    void oneGateForStartAndUpdateCheck()
    {
        Supervision s;
        s.awaitPassword();
        s.options.updateNotification = true;
        QVERIFY(!s.gate->updateCheckMayRun());
        s->start();
        QCOMPARE(s.launcher->starts.size(), 0);
        s.gate->answered(false, [&] { s.options.proxyPassword = QStringLiteral("secret"); });
        QCOMPARE(s.updateChecks, 1);
        QCOMPARE(s.launcher->starts.size(), 1);
        QCOMPARE(s.launcher->starts.last().arguments, (QStringList{"-P", "proxy.example:3128", "-A", "me:secret"}));
    }

    // The window's opening: the daemon looked up, started when the automatic
    // start is on and none runs; the first tick draws the display; the quit
    // after start applies to a daemon this run started, not to one that ran before.
    void windowOpened_data()
    {
        QTest::addColumn<bool>("autoStart");
        QTest::addColumn<bool>("quitAfterStart");
        QTest::addColumn<bool>("alreadyRunning");
        QTest::addColumn<int>("starts");
        QTest::addColumn<bool>("runningBefore");
        QTest::addColumn<bool>("quitWaits"); // after the first tick
        QTest::newRow("auto start, none running") << true << false << false << 1 << false << false;
        QTest::newRow("auto start and quit, none running") << true << true << false << 1 << false << true;
        QTest::newRow("auto start and quit, already running") << true << true << true << 0 << true << false;
        QTest::newRow("auto start, already running") << true << false << true << 0 << false << false;
        QTest::newRow("no auto start") << false << false << false << 0 << false << false;
        QTest::newRow("no auto start, running, quit after start") << false << true << true << 0 << true << false;
    }
    void windowOpened()
    {
        QFETCH(bool, autoStart);
        QFETCH(bool, quitAfterStart);
        QFETCH(bool, alreadyRunning);
        QFETCH(int, starts);
        QFETCH(bool, runningBefore);
        QFETCH(bool, quitWaits);
        Supervision s;
        if (alreadyRunning)
            s.processes->addDaemon();
        s.options.autoStart = autoStart;
        s.options.autoCloseApp = quitAfterStart;

        s->windowOpened();

        QCOMPARE(s.launcher->starts.size(), starts);
        QCOMPARE(s->serverRunningBeforeAppOpen(), runningBefore);
        QCOMPARE(s->lastDaemonStatus(), !alreadyRunning && starts == 0);
        QCOMPARE(s->forceStatusUpdate(), starts > 0);
        s->tick();
        // The display taken as shown at the opening is the other one: the
        // first tick draws a daemon found running, or just started, as a
        // change, so the option controls are locked while it runs.
        const QString display =
            alreadyRunning || starts ? QStringLiteral("running display (changed)") : QStringLiteral("stopped display");
        QCOMPARE(s.events.last(), display);
        QCOMPARE(s->waitUpdateCheckBeforeQuit(), quitWaits);
        // The user's button makes a daemon that ran before the user's own.
        if (runningBefore) {
            s->buttonPressed();
            QVERIFY(!s->serverRunningBeforeAppOpen());
        }
    }

    // The close path's automatic stop.
    void stopAtClose_data()
    {
        QTest::addColumn<bool>("autoStop");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("terminated");
        QTest::newRow("auto stop, running") << true << true << 1;
        QTest::newRow("auto stop, none running") << true << false << 0;
        QTest::newRow("no auto stop, running") << false << true << 0;
    }
    void stopAtClose()
    {
        QFETCH(bool, autoStop);
        QFETCH(bool, running);
        QFETCH(int, terminated);
        Supervision s;
        if (running)
            s.processes->addDaemon();
        s.options.autoStop = autoStop;
        s.windowClosing();
        s->stopAtClose();
        QCOMPARE(s.processes->terminated.size(), terminated);
        QVERIFY(s.told.isEmpty());
    }

    // The quit after start waits for the background update run: while it is
    // busy the daemon is not looked up; idle without updates, the quit is
    // due; idle with updates, the user is told, the quit is cancelled and
    // the running display redrawn (once: the daemon counts as running before).
    void automaticQuit_data()
    {
        QTest::addColumn<bool>("idle");
        QTest::addColumn<bool>("updates");
        QTest::addColumn<int>("tick");
        QTest::addColumn<bool>("told");
        QTest::newRow("update run busy") << false << false << int(DaemonSupervisor::Tick::Done) << false;
        QTest::newRow("busy, updates found so far") << false << true << int(DaemonSupervisor::Tick::Done) << false;
        QTest::newRow("idle, nothing found: quits") << true << false << int(DaemonSupervisor::Tick::Quit) << false;
        QTest::newRow("idle, updates found: stays") << true << true << int(DaemonSupervisor::Tick::Done) << true;
    }
    void automaticQuit()
    {
        QFETCH(bool, idle);
        QFETCH(bool, updates);
        QFETCH(int, tick);
        QFETCH(bool, told);
        Supervision s;
        s.options.autoCloseApp = true;
        s.processes->addDaemon();
        s.updateRunIdle = false;
        s->tick(); // the running display sets the wait
        QVERIFY(s->waitUpdateCheckBeforeQuit());

        s.updateRunIdle = idle;
        s.updatesFound = updates;
        s.events.clear();
        const int lookups = s.processes->lookups + s.processes->singleReads;
        QCOMPARE(int(s->tick()), tick);

        QCOMPARE(s.processes->lookups + s.processes->singleReads, lookups);
        QCOMPARE(s.events.first(), QStringLiteral("status: ")
                                       + crToDisplay(Bi("The auto-close option of Orvanta is enabled.\rFinishing "
                                                        "updates check before quitting...",
                                                        "L'opzione di uscita automatica da Orvanta è attiva.\r"
                                                        "Concludo la verifica aggiornamenti prima di uscire...")));
        QCOMPARE(s.told.size(), told ? 1 : 0);
        if (told) {
            QVERIFY(s.events.last().startsWith(
                "told warning: "
                + Bi("The auto quit option of Orvanta is enabled but was ignored.\r\rSome udates are availables.",
                     "L'opzione di chiusura automatica di Orvanta è attivata ma è stata ignorata.\r\rSono "
                     "disponibili alcuni aggiornamenti.")));
            QVERIFY(s->forceStatusUpdate());
            QVERIFY(s->serverRunningBeforeAppOpen());
        }
        // Only the user's hearing of the updates ends the wait; the quit ends the window.
        QCOMPARE(s->waitUpdateCheckBeforeQuit(), !told);
        if (!told)
            return;
        s.events.clear();
        QCOMPARE(s->tick(), DaemonSupervisor::Tick::Done);
        QCOMPARE(s.events, (QStringList{"seen running", "running display"}));
        QVERIFY(!s->waitUpdateCheckBeforeQuit());
    }

    // A tick fired again while the tick's message is shown does nothing;
    // a command given meanwhile runs.
    void noNestedTick()
    {
        Supervision s;
        s.options.autoCloseApp = true;
        s.processes->addDaemon();
        s->tick();
        s.updatesFound = true;
        int nested = -1;
        s.whileTold = [&] {
            QCOMPARE(s->startStop(), DaemonSupervisor::Command::Stop);
            nested = int(s->tick());
        };
        QCOMPARE(s->tick(), DaemonSupervisor::Tick::Done);
        QCOMPARE(nested, int(DaemonSupervisor::Tick::Nested));
        QCOMPARE(s.processes->terminated.size(), 1);
        s.events.clear();
        s->tick();
        QCOMPARE(s.events, (QStringList{"seen stopped", "stopped display"}));
    }
};

ORVANTA_TEST_MAIN(TestSupervisor)
#include "tst_supervisor.moc"
