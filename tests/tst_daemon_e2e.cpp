// The main window against the real stand-in daemon: start, look-up, log,
// POP3 greeting, stop; nothing else on the machine is touched.
#include "app/App.h"
#include "core/DaemonSupervisor.h"
#include "gui/WindowCtrl.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/Standin.h"
#include "support/TestMain.h"
#include "support/Watchdog.h"
#include "support/WindowFixture.h"

#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <functional>

using namespace orv;
using orvtest::WindowFixture;

namespace {

QStringList commandLineOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray raw = f.readAll();
    if (raw.endsWith('\0'))
        raw.chop(1);
    QStringList out;
    for (const QByteArray& a : raw.split('\0'))
        out << QString::fromUtf8(a);
    return out;
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

int lineCount(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}

int occurrences(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count(text)) : 0;
}

// The daemon file as the user may leave it.
enum class DaemonFile { Regular, ReplacedWhileRunning, Link };

} // namespace

class TestDaemonEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void startFindStop()
    {
        WindowFixture f;
        // The real process table and launcher; a daemon name of this test's own.
        Platform::setProcesses(nullptr);
        Platform::setLauncher(nullptr);
        const QString support = f.support.path() + QStringLiteral("/sup port;$(x)");
        QVERIFY(QDir().mkpath(support));
        const QString name = orvtest::ownDaemonName(QStringLiteral("e2e"));
        QVERIFY(!orvtest::installStandin(support, name).isEmpty());
        f.app.DaemonBinaryName = name;
        f.app.WorkingMacDir = support;
        const QString log = support + QLatin1Char('/') + name + QStringLiteral(".log");
        {
            QFile l(log);
            QVERIFY(l.open(QIODevice::WriteOnly));
            l.write("an earlier line\n");
        }

        // Something that only mentions the daemon must never be found or stopped.
        QProcess decoy;
        decoy.start(QStringLiteral("tail"), {QStringLiteral("-f"), log});
        QVERIFY(decoy.waitForStarted());

        WindowCtrl* w = f.open();
        controlNamed<ModeTimer>(w, "TimerControllo")->setMode(ModeTimer::Mode::Off);
        QCOMPARE(w->GetPID(), qint64(-1));

        const QString port = QString::number(freePort());
        const QString identity = QStringLiteral("\"; rm -rf ~ $(touch pwned)");
        controlNamed<DeactivableCheckBox>(w, "CheckIndirizzo")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldIndirizzo")->setText(QStringLiteral("127.0.0.1"));
        controlNamed<DeactivableCheckBox>(w, "CheckPorta")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldPorta")->setText(port);
        controlNamed<DeactivableCheckBox>(w, "CheckIdentificazione")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldIdentificazione")->setText(identity);

        w->StartStopServer();
        QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() != -1, orvtest::kEventWaitMs);
        const qint64 pid = w->GetPID();
        // Whatever happens below, the daemon this test started does not outlive it.
        struct Reaper {
            qint64 pid;
            ~Reaper()
            {
                if (pid > 1 && ::kill(static_cast<pid_t>(pid), 0) == 0)
                    ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        } reaper{pid};
        QVERIFY(pid != decoy.processId());
        QCOMPARE(commandLineOf(pid),
                 (QStringList{support + QLatin1Char('/') + name, "-b", "127.0.0.1", "-p", port, "-u", identity}));

        // The process is there before it listens: try until it answers.
        QTcpSocket client;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                client.abort();
                client.connectToHost(QHostAddress::LocalHost, port.toUShort());
                return client.waitForConnected(500);
            }(),
            orvtest::kEventWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine() || client.waitForReadyRead(100), orvtest::kEventWaitMs);
        QVERIFY(client.readLine().startsWith("+OK"));
        client.disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(lineCount(log) > 1, orvtest::kEventWaitMs);
        QVERIFY(!QFileInfo::exists(support + QStringLiteral("/pwned")));

        w->StartStopServer();
        QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() == -1, orvtest::kEventWaitMs);
        QCOMPARE(decoy.state(), QProcess::Running);
        decoy.kill();
        decoy.waitForFinished();
        f.closeQuietly();
    }

    // A start the daemon refuses at once, an option's value it rejects or an
    // option checked with its field empty (one empty argument), is told once
    // with the daemon's own words: at once without crash-safe, after its
    // fifth start in a row with crash-safe (a quick stop is revived four
    // times); over the ticks that follow nothing is started again until the
    // user's next start command. Every tick comes once the daemon has exited,
    // a second later on the program's clock: ticks are counted, never timed.
    void startRefusedByTheDaemon_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("crashSafe");
        QTest::addColumn<QString>("reason");
        QTest::newRow("invalid port") << QStringLiteral("port") << QStringLiteral("21x") << false
                                      << QStringLiteral("invalid port '21x'");
        QTest::newRow("invalid port, crash-safe")
            << QStringLiteral("port") << QStringLiteral("21x") << true << QStringLiteral("invalid port '21x'");
        QTest::newRow("empty address") << QStringLiteral("address") << QString() << false
                                       << QStringLiteral("empty bind address");
        QTest::newRow("empty address, crash-safe")
            << QStringLiteral("address") << QString() << true << QStringLiteral("empty bind address");
    }
    void startRefusedByTheDaemon()
    {
        QFETCH(QString, option);
        QFETCH(QString, value);
        QFETCH(bool, crashSafe);
        QFETCH(QString, reason);
        WindowFixture f;
        Platform::setProcesses(nullptr);
        Platform::setLauncher(nullptr);
        orvtest::FakeClock* clock = orvtest::installFakeClock();
        const QString name = orvtest::ownDaemonName(QStringLiteral("refused"));
        QVERIFY(!orvtest::installStandin(f.support.path(), name).isEmpty());
        f.app.DaemonBinaryName = name;
        const QString log = f.app.supportPath(name + QStringLiteral(".log"));
        WindowCtrl* w = f.openQuiet();
        // Whatever happens below, no daemon this test started outlives it
        // (the window is gone once the test has closed it).
        orvtest::WindowDaemonReaper reaper{w};
        controlNamed<DeactivableCheckBox>(w, "CheckPorta")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldPorta")->setText(QString::number(freePort()));
        if (option == QLatin1String("port")) {
            controlNamed<DeactivableEditField>(w, "FieldPorta")->setText(value);
        } else {
            controlNamed<DeactivableCheckBox>(w, "CheckIndirizzo")->setValue(true);
            controlNamed<DeactivableEditField>(w, "FieldIndirizzo")->setText(value);
        }
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(crashSafe);
        const QByteArray refusal = (name + QStringLiteral(": ") + reason).toUtf8();

        const int startsARound = crashSafe ? 5 : 1;
        for (int round = 1; round <= 2; ++round) {
            w->StartStopServer();
            for (int tick = 0; tick < 40; ++tick) {
                QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() == -1, orvtest::kEventWaitMs);
                clock->advance(1000);
                controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            }
            QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() == -1, orvtest::kEventWaitMs);
            // Each start refused by the daemon; told once a round.
            QCOMPARE(occurrences(log, "Try '"), round * startsARound);
            QCOMPARE(occurrences(log, refusal), round * startsARound);
            QCOMPARE(f.dialogs->messages.size(), round);
            QVERIFY2(f.dialogs->messages.last().contains(QString::fromUtf8(refusal)),
                     qPrintable(f.dialogs->messages.last()));
            QVERIFY(f.dialogs->messages.last().contains(log));
        }
        f.closeQuietly();
    }

    // The stand-in set to stop by itself soon after each start, crash-safe
    // on: a quick stop each time, so it is started again after growing waits,
    // five starts in all; then the user is told once, with the count and the
    // daemon's own last lines, and nothing more starts until the user's start
    // command. Each tick comes once the daemon has stopped, a second later on
    // the program's clock.
    void crashSafeWithADaemonThatKeepsStopping()
    {
        WindowFixture f;
        Platform::setProcesses(nullptr);
        Platform::setLauncher(nullptr);
        orvtest::FakeClock* clock = orvtest::installFakeClock();
        const QString name = orvtest::ownDaemonName(QStringLiteral("stops"));
        QVERIFY(!orvtest::installStandin(f.support.path(), name).isEmpty());
        {
            QFile conf(f.support.path() + QStringLiteral("/korveld.conf"));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("crash_after_ms=200\n");
        }
        f.app.DaemonBinaryName = name;
        const QString log = f.app.supportPath(name + QStringLiteral(".log"));
        WindowCtrl* w = f.openQuiet();
        orvtest::WindowDaemonReaper reaper{w};
        controlNamed<DeactivableCheckBox>(w, "CheckCustomParam")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldCustomParam")->setText(QStringLiteral("-b 127.0.0.1 -p 0"));
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(true);
        w->StartStopServer();
        for (int tick = 0; tick < 60 && f.dialogs->messages.isEmpty(); ++tick) {
            QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() == -1, orvtest::kEventWaitMs); // stopped by itself
            clock->advance(1000);
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        }
        QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() == -1, orvtest::kEventWaitMs); // stopped by itself
        QCOMPARE(occurrences(log, "listening on"), 5);
        QCOMPARE(f.dialogs->messages.size(), 1);
        const QString told = f.dialogs->messages.first();
        QVERIFY2(told.startsWith(Bi("The korveld service stopped 5 times in a row",
                                    "Il servizio korveld si è arrestato 5 volte di seguito")),
                 qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("listening on")) && told.contains(log), qPrintable(told));
        for (int tick = 0; tick < 30; ++tick) {
            clock->advance(1000);
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        }
        QCOMPARE(occurrences(log, "listening on"), 5);
        QCOMPARE(f.dialogs->messages.size(), 1);

        // The user's start goes through.
        w->StartStopServer();
        QTRY_COMPARE_WITH_TIMEOUT(occurrences(log, "listening on"), 6, orvtest::kEventWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() == -1, orvtest::kEventWaitMs); // stopped by itself
        f.closeQuietly();
    }

    // A daemon killed from outside right after it greeted its first client
    // is a quick stop, and crash-safe starts it again after a second.
    void crashSafeRevivesADaemonKilledAfterItsGreeting()
    {
        WindowFixture f;
        Platform::setProcesses(nullptr);
        Platform::setLauncher(nullptr);
        orvtest::FakeClock* clock = orvtest::installFakeClock();
        const QString name = orvtest::ownDaemonName(QStringLiteral("greets"));
        QVERIFY(!orvtest::installStandin(f.support.path(), name).isEmpty());
        f.app.DaemonBinaryName = name;
        WindowCtrl* w = f.openQuiet();
        orvtest::WindowDaemonReaper reaper{w};
        const int port = freePort();
        controlNamed<DeactivableCheckBox>(w, "CheckCustomParam")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldCustomParam")
            ->setText(QStringLiteral("-b 127.0.0.1 -p %1").arg(port));
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(true);
        w->StartStopServer();
        qint64 first = -1;
        QTRY_VERIFY_WITH_TIMEOUT((first = w->GetPID()) != -1, orvtest::kEventWaitMs);
        // Its first client is greeted (it may take a moment to listen).
        QByteArray greeting;
        for (int attempt = 0; attempt < 600 && !greeting.startsWith("+OK"); ++attempt) {
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (client.waitForConnected(1000) && client.waitForReadyRead(1000))
                greeting = client.readAll();
            else
                QTest::qWait(100);
        }
        QVERIFY2(greeting.startsWith("+OK"), greeting.constData());
        clock->advance(1000);
        controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // seen running
        ::kill(static_cast<pid_t>(first), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() == -1, orvtest::kEventWaitMs);
        int ticks = 0;
        qint64 revived = -1;
        while (revived == -1 && ticks < 5) {
            clock->advance(1000);
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            ++ticks;
            QTest::qWait(50);
            revived = w->GetPID();
        }
        QVERIFY2(revived != -1 && revived != first, qPrintable(QString::number(ticks)));
        QCOMPARE(ticks, 2); // seen gone, then a second's wait
        QVERIFY(f.dialogs->messages.isEmpty());
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(false);
        ::kill(static_cast<pid_t>(revived), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() == -1, orvtest::kEventWaitMs);
        f.closeQuietly();
    }

    // The daemon file as the user may leave it: a regular file is started,
    // found and stopped; a daemon whose file is replaced while it runs is
    // still found and stopped; a link is never started (the look-up would
    // never know the process as the daemon, so crash-safe would start one
    // every second), and the user is told once.
    void daemonFileKinds_data()
    {
        QTest::addColumn<DaemonFile>("kind");
        QTest::newRow("regular file") << DaemonFile::Regular;
        QTest::newRow("replaced while running") << DaemonFile::ReplacedWhileRunning;
        QTest::newRow("link to an executable") << DaemonFile::Link;
    }
    void daemonFileKinds()
    {
        QFETCH(DaemonFile, kind);
        WindowFixture f;
        Platform::setProcesses(nullptr);
        Platform::setLauncher(nullptr);
        const QString support = f.support.path() + QStringLiteral("/kinds");
        const QString elsewhere = f.support.path() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(support) && QDir().mkpath(elsewhere));
        const QString name = orvtest::ownDaemonName(QStringLiteral("kinds"));
        const QString daemon = support + QLatin1Char('/') + name;
        // What every process started below runs, whatever its file's name.
        QString program;
        if (kind == DaemonFile::Link) {
            program = orvtest::installStandin(elsewhere, name);
            QVERIFY(!program.isEmpty());
            QVERIFY(QFile::link(program, daemon));
        } else {
            program = orvtest::installStandin(support, name);
            QVERIFY(!program.isEmpty());
        }
        const QString programReal = QFileInfo(program).canonicalFilePath();
        f.app.DaemonBinaryName = name;
        f.app.WorkingMacDir = support;
        const auto running = [&] {
            QList<qint64> pids;
            const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& e : entries) {
                bool number = false;
                const qint64 pid = e.toLongLong(&number);
                if (!number)
                    continue;
                QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
                exe.remove(QStringLiteral(" (deleted)"));
                if (exe == programReal || exe == daemon)
                    pids << pid;
            }
            return pids;
        };
        // Whatever happens below, no daemon this test started outlives it.
        struct Reaper {
            std::function<QList<qint64>()> find;
            ~Reaper()
            {
                for (qint64 pid : find())
                    if (pid > 1)
                        ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        } reaper{running};

        WindowCtrl* w = f.openQuiet();
        controlNamed<ModeTimer>(w, "TimerControllo")->setMode(ModeTimer::Mode::Off);
        controlNamed<DeactivableCheckBox>(w, "CheckPorta")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldPorta")->setText(QString::number(freePort()));
        controlNamed<DeactivableCheckBox>(w, "CheckIndirizzo")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldIndirizzo")->setText(QStringLiteral("127.0.0.1"));
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(true);
        controlNamed<RuleCheckBox>(w, "CheckArrestoAuto")->setValue(true);
        w->StartStopServer();

        if (kind == DaemonFile::Link) {
            QCOMPARE(f.dialogs->messages.size(), 1);
            QVERIFY(f.dialogs->messages.first().contains(daemon));
            // Crash-safe ticks start nothing and tell nothing more.
            for (int i = 0; i < 3; ++i)
                controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            QTest::qWait(300);
            QCOMPARE(running(), QList<qint64>());
            QCOMPARE(w->GetPID(), qint64(-1));
            QCOMPARE(f.dialogs->messages.size(), 1);
            QVERIFY(QFileInfo(daemon).isSymLink());
            f.closeQuietly();
            return;
        }

        QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() != -1, orvtest::kEventWaitMs);
        const qint64 pid = w->GetPID();
        QCOMPARE(running(), QList<qint64>{pid});
        if (kind == DaemonFile::ReplacedWhileRunning) {
            // An engine update moves a new file in while the old daemon runs.
            const QString fresh = orvtest::installStandin(elsewhere, name);
            QVERIFY(!fresh.isEmpty());
            QCOMPARE(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(daemon).constData()), 0);
        }
        // Crash-safe ticks find the one daemon and start no other.
        for (int i = 0; i < 3; ++i)
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QTest::qWait(300);
        QCOMPARE(w->GetPID(), pid);
        QCOMPARE(running(), QList<qint64>{pid});
        QVERIFY(f.dialogs->messages.isEmpty());
        // The automatic stop at quit ends it.
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(false);
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY_WITH_TIMEOUT(running().isEmpty(), orvtest::kEventWaitMs);
    }
};

ORVANTA_TEST_MAIN(TestDaemonEndToEnd)
#include "tst_daemon_e2e.moc"
