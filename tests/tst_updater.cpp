// The update engine: its stages and events, the stage clock, the version
// checks (fake shell, real curl against a local server, a local proxy), the
// module metadata, the module install paths, and stopping a slow updater.
#include "core/AppConfig.h"
#include "core/KR_Updater.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "support/Fakes.h"
#include "support/Standin.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/UpdaterEvents.h"
#include "support/UpdaterInternals.h"
#include "support/Watchdog.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace orv;
using orvtest::FakeAsyncShell;
using orvtest::TestHttpServer;

namespace {

// Expected results are passed through this before comparison because the recorder's texts show
// each CR as a backslash followed by r; a metadata error that echoes CR-separated output only
// matches after this rewrite.
QString shown(QString text)
{
    text.replace(CR, QLatin1String("\\r"));
    return text;
}

using Recorder = orvtest::UpdaterEvents;
using orvtest::UpdaterEvent;

// The application object with a private support folder; the engine's shells
// are fakes the test completes, and the owner's settings come from here.
struct Fixture {
    // The engine member is constructed before this body runs, so the shell factory and both
    // sources are attached afterwards, before any test calls into the engine.
    Fixture()
    {
        // The daemon name and support folder are assigned after Configure, so the test's values
        // are the ones the engine uses; commandLines expects the metadata program at the support
        // path plus the daemon name.
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        app.WorkingMacDir = support.path();
        // Each shell the engine asks for is a new fake, appended to shells in creation order, so a
        // test can still inspect the first one after the engine has moved to a new shell; the
        // unique_ptr carries ownership away and the kept pointer does not own it.
        Platform::setAsyncShellFactory([this] {
            auto s = std::make_unique<FakeAsyncShell>();
            shells << s.get();
            return s;
        });
        // Both lambdas read the fixture fields when called, not when attached, so a test may
        // change proxy or installed after construction and the next command built uses the new
        // values.
        engine.setProxySource([this] { return proxy; });
        engine.setEngineVersionSource([this] { return installed; });
    }
    // Resetting here keeps this fixture's factory, or the nullptr a test sets for real processes,
    // from reaching the next test function.
    ~Fixture() { Platform::reset(); }

    // The static_cast only holds while the fixture's own factory is in place; tests that switch to
    // real processes use UpdaterShell directly. It gives null before the engine has made any
    // shell.
    FakeAsyncShell* shell() const { return static_cast<FakeAsyncShell*>(engine.UpdaterShell()); }
    // Completes the running command as the real shell would deliver it.
    void complete(int exitCode, const QByteArray& output)
    {
        // For example, output "0.2.9\n" reaches the engine as "0.2.9" followed by CR, the form its
        // parsers are fed by the real shell.
        shell()->complete(exitCode, normaliseLineEndsToCR(QString::fromUtf8(output)));
    }

    AppConfig app;
    QTemporaryDir support;
    QList<FakeAsyncShell*> shells;
    Options proxy;
    // The engine-version source reports the daemon name and then a version; with this default a
    // served "0.2.9" compares equal and gives "nothing", which runOfAllChecks relies on to go on
    // to the modules.
    QString installed = QStringLiteral("korveld 0.2.9");
    // Declared last, so it is destroyed first, while the fixture fields its lambdas read and the
    // support folder still exist.
    KR_Updater engine;
};

// A real asynchronous shell that records what it is given.
class RecordingAsyncShell final : public AsyncShell {
public:
    // Each signal of the inner process shell is connected straight to the same signal of the
    // wrapper, so the engine sees completions and data as coming from this object while commands
    // are logged on their way in.
    explicit RecordingAsyncShell(QList<ShellCommand>* log) : m_inner(makeProcessAsyncShell()), m_log(log)
    {
        connect(m_inner.get(), &AsyncShell::completed, this, &AsyncShell::completed);
        connect(m_inner.get(), &AsyncShell::dataAvailable, this, &AsyncShell::dataAvailable);
    }
    void execute(const ShellCommand& c) override
    {
        *m_log << c;
        m_inner->execute(c);
    }
    bool isRunning() const override { return m_inner->isRunning(); }
    qint64 processId() const override { return m_inner->processId(); }
    void close() override { m_inner->close(); }

private:
    std::unique_ptr<AsyncShell> m_inner;
    // Not owned: it points at the caller's list, which must outlive every call to execute.
    QList<ShellCommand>* m_log;
};

// Three blocks separated by empty lines. beta and gamma have should_update true, so the module
// result is "beta gamma"; gamma also has can_update false with a reason. The last block has no
// trailing empty line and is still read, as runOfAllChecks shows by reaching gamma.
const QByteArray kThreeModules = "module_name: alpha\n"
                                 "local_version: 1.0.0\n"
                                 "local_path_old: modules/include/alpha.lua\n"
                                 "version: 1.0.0\n"
                                 "require_version: 0.2.0\n"
                                 "can_update: true\n"
                                 "should_update: false\n"
                                 "why_cannot_update:\n"
                                 "\n"
                                 "module_name: beta\n"
                                 "local_version: 0.0.0\n"
                                 "local_path_old: \n"
                                 "version: 0.3.1\n"
                                 "require_version: 0.2.9\n"
                                 "can_update: true\n"
                                 "should_update: true\n"
                                 "why_cannot_update:\n"
                                 "\n"
                                 "module_name: gamma\n"
                                 "local_version: 0.1.0\n"
                                 "local_path_old: src/lua/gamma.lua\n"
                                 "version: 0.2.0\n"
                                 "require_version: 0.3.0\n"
                                 "can_update: false\n"
                                 "should_update: true\n"
                                 "why_cannot_update: needs Korvel 0.3.0\n";

// Signal 0 checks only that the process exists and can be signalled. The state letter in the proc
// stat file follows ") " after the command name; the last ')' is used because the name itself may
// contain one. Example: for "1234 (sleep) S ..." the letter read is S, so the process is alive. A
// zombie, Z, has exited and counts as dead; pids 0, 1 and negatives are refused first.
bool processAlive(qint64 pid)
{
    if (pid <= 1 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    const qsizetype close = s.lastIndexOf(')');
    // With no ')' found the process is taken as alive.
    return close < 0 || s.mid(close + 2, 1) != "Z";
}

// Port 0 asks the system for a free port; its number is read and the listener closes when probe
// goes out of scope, so curl aimed at it finds nothing listening and fails with its connect code
// 7.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when probe goes
}

// What answers at the version files' address.
enum class Server { Served, NotFound, ClosedPort };

} // namespace

class TestUpdater : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // curl must reach 127.0.0.1 directly whatever the environment says.
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(v);
    }

    // ---- stages, events and the stage clock ----------------------------------

    void atRest()
    {
        // A fresh engine: idle, clock off, no shell, and all three flags false.
        KR_Updater engine;
        QCOMPARE(engine.UpdateStage(), KR_Updater::Stage::Idle);
        QCOMPARE(engine.stageClock().mode(), ModeTimer::Mode::Off);
        // A one-second tick against a 60000 ms limit is what makes the 61st tick, not the 60th,
        // the first past the limit in timeOutOnThe61stTick.
        QCOMPARE(engine.stageClock().period(), 1000);
        QCOMPARE(engine.TimeOutPeriod(), 60000);
        QVERIFY(!engine.FastCheckMode() && !engine.SomeUpdatesAvailables() && !engine.StoppingUpdateProcess());
        QVERIFY(!engine.UpdaterShell());
    }

    // A whole run as an owner drives it: each done handler starts the next
    // check from inside the completion, and the module walk (fast mode off)
    // goes through the event loop.
    void runOfAllChecks()
    {
        Fixture f;
        Recorder r(&f.engine);
        // The handler runs inside the done emission, so each next check starts from within the
        // completion of the previous one; only a "nothing" result goes on.
        r.then = [&](const UpdaterEvent& e) {
            const QString name = e.eventName();
            if (name == QLatin1String("application_check_done") && e.result == QLatin1String("nothing"))
                f.engine.CheckUpdate_Engine();
            else if (name == QLatin1String("engine_check_done") && e.result == QLatin1String("nothing"))
                f.engine.CheckUpdate_Modules();
        };
        // Starting a check arms the stage clock in one-shot mode; each fire below stands for one
        // second and adds one dot to the progress text.
        f.engine.StartUpdateCheck();
        QCOMPARE(f.engine.stageClock().mode(), ModeTimer::Mode::OneShot);
        f.engine.stageClock().fire();
        f.engine.stageClock().fire(); // two ticks during the command: ".."
        // The installed application version reads as 2.5 here ("same version" in
        // applicationVersionFile_data), so this gives "nothing" and the handler starts the engine
        // check.
        f.complete(0, "2.5->http://example.test/download\n");
        // The engine check that the handler started stands.
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::EngineRunning);
        // The engine check runs on the same fake shell as its second command; only
        // StartUpdateCheck makes a new shell, as staleCompletionsAreIgnored shows.
        QCOMPARE(f.shell()->commands.size(), 2);
        // "0.2.9" equals the fixture's installed version, so this also gives "nothing" and the
        // handler starts the module check.
        f.complete(0, "0.2.9\n");
        QCOMPARE(f.shell()->commands.size(), 3);
        QCOMPARE(f.shell()->commands.last().arguments.mid(0, 4),
                 (QStringList{"-e", "updater.lua", "php", "fetch_modules_metadata"}));
        f.complete(0, kThreeModules);
        // With fast mode off, the module walk is queued on the event loop, so right after the
        // metadata completion the stage is still ModulesRunning; QTRY then spins the loop until
        // the walk ends.
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::ModulesRunning);
        QTRY_COMPARE_WITH_TIMEOUT(f.engine.UpdateStage(), KR_Updater::Stage::Idle, orvtest::kEventWaitMs);

        // Each text is an event with its arguments, then '@' and the stage at emission; the last
        // argument is the progress text, which holds the two dots through both version stages and
        // then the current module's name. A module_check_done follows only modules with
        // should_update true, and modules_check_done lists those names joined by spaces.
        const QStringList expected = {
            "application_check_starting()@application_check_starting",
            "application_check_running()@application_check_running",
            "application_check_done(nothing,..)@application_check_done",
            "engine_check_starting(..)@engine_check_starting",
            "engine_check_running(..)@engine_check_running",
            "engine_check_done(nothing,..)@engine_check_done",
            "modules_check_starting(..)@modules_check_starting",
            "modules_check_fetching_metadata(Downloading modules metadata...)@modules_check_fetching_metadata",
            "modules_check_running(alpha,1,3,alpha)@modules_check_running",
            "modules_check_running(beta,2,3,beta)@modules_check_running",
            "module_check_done(beta)@modules_check_running",
            "modules_check_running(gamma,3,3,gamma)@modules_check_running",
            "module_check_done(gamma)@modules_check_running",
            "modules_check_done(beta gamma,gamma)@modules_check_done",
        };
        QCOMPARE(r.texts(), expected);
        QVERIFY(f.engine.SomeUpdatesAvailables());
        QCOMPARE(f.engine.moduleCheckResult().modulesToUpdate, (QStringList{"beta", "gamma"}));
        QCOMPARE(f.engine.stageClock().mode(), ModeTimer::Mode::Off);
        QCOMPARE(f.shell()->commands.size(), 3); // the module steps ran no command
    }

    void timeOutOnThe61stTick()
    {
        Fixture f;
        Recorder r(&f.engine);
        f.engine.StartUpdateCheck();
        // take clears the starting and running events, so the checks below see only what the ticks
        // cause.
        r.take();
        // Sixty ticks bring ElapsedTime to exactly the limit, which is not yet a time-out, and
        // raise no event.
        for (int i = 0; i < 60; ++i)
            f.engine.stageClock().fire();
        QVERIFY(r.texts().isEmpty());
        QCOMPARE(f.engine.ElapsedTime(), 60000);
        QCOMPARE(f.engine.stageClock().mode(), ModeTimer::Mode::OneShot);
        // The 61st tick exceeds the limit: the error names the running stage, the stop follows,
        // the shell is closed once and the stop stays pending.
        f.engine.stageClock().fire();
        QCOMPARE(
            r.take(),
            (QStringList{
                "UpdateProcessError(application_check_running,Operation timeout (60 sec))@application_check_running",
                "UpdateProcessStopped()@application_check_running"}));
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::Idle);
        QVERIFY(f.engine.StoppingUpdateProcess());
        QCOMPARE(f.engine.stageClock().mode(), ModeTimer::Mode::Off);
        QCOMPARE(f.shells.first()->closes, 1);
        QVERIFY(!f.shells.first()->isRunning());

        // Each stage has its own clock: 50 s in each of two stages is no time-out.
        f.engine.StartUpdateCheck();
        r.take();
        for (int i = 0; i < 50; ++i)
            f.engine.stageClock().fire();
        f.complete(0, "2.5->x\n");
        // Starting a new stage restarts the elapsed count, so 50 ticks here plus 50 before are 50
        // s in each stage and never reach 60000 ms.
        f.engine.CheckUpdate_Engine();
        for (int i = 0; i < 50; ++i)
            f.engine.stageClock().fire();
        QVERIFY(!r.has("UpdateProcessError"));
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::EngineRunning);
    }

    // An owner that starts the next check from its error handler during a
    // time-out has that check stopped at once.
    void timeOutWhileTheOwnerGoesOn()
    {
        Fixture f;
        Recorder r(&f.engine);
        // The handler starts the engine check inside the error emission, before the engine goes on
        // to raise its stop.
        r.then = [&](const UpdaterEvent& e) {
            if (e.kind == UpdaterEvent::Kind::Error)
                f.engine.CheckUpdate_Engine();
        };
        f.engine.StartUpdateCheck();
        r.take();
        for (int i = 0; i < 61; ++i)
            f.engine.stageClock().fire();
        // Sixty-one ticks left 61 dots in the progress text, which the engine stage carries over
        // unchanged.
        const QString dots(61, QLatin1Char('.'));
        // The order shows the error is raised before the stop is applied: the check started from
        // the handler gets its starting and running events and its command, and the stop then ends
        // that check, not the one that timed out.
        QCOMPARE(
            r.take(),
            (QStringList{
                "UpdateProcessError(application_check_running,Operation timeout (60 sec))@application_check_running",
                "engine_check_starting(" + dots + ")@engine_check_starting",
                "engine_check_running(" + dots + ")@engine_check_running",
                "UpdateProcessStopped()@engine_check_running"}));
        // The engine command was still handed to the shell before the stop closed it.
        QCOMPARE(f.shell()->commands.size(), 2);
        QVERIFY(!f.shell()->isRunning());
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::Idle);
    }

    // An owner's engine that nobody starts: 61 ticks after its window was made.
    void idleEngineTimesOut()
    {
        Fixture f;
        Recorder r(&f.engine);
        // The clock is switched on by hand without any check started; its ticks still count
        // towards the limit, and the time-out names the idle stage.
        f.engine.stageClock().setMode(ModeTimer::Mode::Repeating);
        for (int i = 0; i < 61; ++i)
            f.engine.stageClock().fire();
        QCOMPARE(r.take(), (QStringList{"UpdateProcessError(idle,Operation timeout (60 sec))@idle",
                                        "UpdateProcessStopped()@idle"}));
        QVERIFY(!f.engine.UpdaterShell()); // never started: nothing to close
    }

    void stopping()
    {
        Fixture f;
        Recorder r(&f.engine);
        // A stop while idle still emits the stop event and sets the pending flag, but makes no
        // shell.
        f.engine.StopUpdateProcess();
        QCOMPARE(r.take(), QStringList{"UpdateProcessStopped()@idle"});
        QVERIFY(f.engine.StoppingUpdateProcess());
        QVERIFY(f.shells.isEmpty());

        f.engine.StartUpdateCheck();
        r.take();
        // Each stop emits the stop event and closes the shell, even when already stopped: the
        // first names the running stage, the second the idle stage it left behind.
        f.engine.StopUpdateProcess();
        f.engine.StopUpdateProcess();
        QCOMPARE(r.take(),
                 (QStringList{"UpdateProcessStopped()@application_check_running", "UpdateProcessStopped()@idle"}));
        QCOMPARE(f.shell()->closes, 2);

        // A stage start while the stop is pending stops again and runs nothing.
        f.engine.CheckUpdate_Engine();
        QCOMPARE(r.take(), (QStringList{"engine_check_starting()@engine_check_starting",
                                        "UpdateProcessStopped()@engine_check_starting"}));
        f.engine.CheckUpdate_Modules();
        QCOMPARE(r.take(), (QStringList{"modules_check_starting()@modules_check_starting",
                                        "UpdateProcessStopped()@modules_check_starting"}));
        // Module names are passed as one string, each ended by a CR.
        f.engine.DownloadUpdate_Modules(QStringLiteral("alpha\r"));
        QCOMPARE(r.take(), (QStringList{"modules_download_starting()@modules_download_starting",
                                        "UpdateProcessStopped()@modules_download_starting"}));
        QCOMPARE(f.shell()->commands.size(), 1);
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::Idle);
        QCOMPARE(f.engine.stageClock().mode(), ModeTimer::Mode::Off);
    }

    void resetAfterAFoundUpdate()
    {
        Fixture f;
        f.engine.StartUpdateCheck();
        // 3.0 is above the installed 2.5, so an update is found and its page recorded.
        f.complete(0, "3.0->http://example.test/\n");
        QVERIFY(f.engine.SomeUpdatesAvailables());
        // internals gives write access to the engine's private module name list, so the reset can
        // be seen clearing it.
        internals(f.engine).ModulesArray_module_name = QStringList{"alpha"};
        bool seen = false;
        // The handler samples the flag while the stop event is raised, showing the stop is emitted
        // before the flags are cleared.
        connect(&f.engine, &KR_Updater::UpdateProcessStopped, this, [&] { seen = f.engine.SomeUpdatesAvailables(); });
        f.engine.ResetUpdateProcess();
        QVERIFY(seen);
        QVERIFY(!f.engine.SomeUpdatesAvailables());
        QVERIFY(f.engine.ModulesArray_module_name().isEmpty());
        QVERIFY(f.engine.UpdateProgressText().isEmpty());
        // What the check found stays.
        QCOMPARE(orvtest::describe(f.engine.versionCheckResult()), QStringLiteral("newer 3.0 http://example.test/"));
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::Idle);
    }

    // Completions of a shell that was replaced or closed never reach the engine.
    void staleCompletionsAreIgnored()
    {
        Fixture f;
        Recorder r(&f.engine);
        f.engine.StartUpdateCheck();
        FakeAsyncShell* first = f.shell();
        // Each StartUpdateCheck closes the current shell and makes a new one.
        f.engine.StartUpdateCheck();
        QVERIFY(f.shell() != first);
        QCOMPARE(first->closes, 1);
        r.take();
        // A completion from the replaced shell, even one that would report a newer version, raises
        // no event and leaves the stage as it was.
        emit first->completed(0, QStringLiteral("9.9->http://example.test/\r"));
        QVERIFY(r.texts().isEmpty());
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::ApplicationRunning);

        f.engine.StopUpdateProcess();
        r.take();
        // After a stop, a completion from the current shell is ignored too: no event, and no
        // update recorded.
        emit f.shell()->completed(0, QStringLiteral("9.9->http://example.test/\r"));
        QVERIFY(r.texts().isEmpty());
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::Idle);
        QVERIFY(!f.engine.SomeUpdatesAvailables());
    }

    // ---- the version files ----------------------------------------------------------

    void applicationVersionFile_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("body");
        // An empty result marks a row that must end in an error carrying the message in the next
        // column.
        QTest::addColumn<QString>("result"); // empty: an error
        QTest::addColumn<QString>("error");
        // Whether the engine should report an update, that is SomeUpdatesAvailables after the
        // check.
        QTest::addColumn<bool>("found");
        const QString format = QStringLiteral("Error while downloading application version data (unexpected format)");
        const QString newer = QStringLiteral("newer 2.6 http://example.test/dl");
        // LF, CRLF and no line end at all give the same parsed result.
        QTest::newRow("newer, LF") << 0 << QByteArray("2.6->http://example.test/dl\n") << newer << QString() << true;
        QTest::newRow("newer, CRLF") << 0 << QByteArray("2.6->http://example.test/dl\r\n") << newer << QString()
                                     << true;
        QTest::newRow("newer, no line end")
            << 0 << QByteArray("2.6->http://example.test/dl") << newer << QString() << true;
        // A non-web address is still reported as found, but the parsed download page stays empty,
        // as the check in applicationVersionFile requires.
        QTest::newRow("newer, a page that is no web address")
            << 0 << QByteArray("2.6->file:///etc/passwd\n") << "newer 2.6 file:///etc/passwd" << QString() << true;
        QTest::newRow("same version") << 0 << QByteArray("2.5->http://example.test/dl\n") << "nothing" << QString()
                                      << false;
        // The remote version is compared as a number, so 2.10 reads as 2.1, below the installed
        // 2.5, and gives "nothing".
        QTest::newRow("2.10 reads 2.1") << 0 << QByteArray("2.10->http://example.test/dl\n") << "nothing" << QString()
                                        << false;
        // A remote version of -1 with an empty page means the online update is switched off, which
        // is not an update.
        QTest::newRow("switched off") << 0 << QByteArray("-1->\n") << "off" << QString() << false;
        QTest::newRow("no arrow") << 0 << QByteArray("2.6\n") << QString() << format << false;
        // An arrow inside other text is not enough: the whole body must be a single
        // version-arrow-page line.
        QTest::newRow("error page with an arrow")
            << 0 << QByteArray("<html>oops -> try later</html>\n") << QString() << format << false;
        QTest::newRow("two lines") << 0 << QByteArray("2.6->http://example.test/dl\n<script>\n") << QString() << format
                                   << false;
        QTest::newRow("empty") << 0 << QByteArray() << QString() << format << false;
        // A nonzero curl exit reports its code and ignores the body; 6 is curl's code for an
        // unresolved host and 22 the code the -f option gives for an HTTP error status.
        QTest::newRow("host not found") << 6 << QByteArray() << QString()
                                        << "Error while downloading application version data (code 6)" << false;
        QTest::newRow("HTTP error") << 22 << QByteArray() << QString()
                                    << "Error while downloading application version data (code 22)" << false;
    }
    void applicationVersionFile()
    {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        QFETCH(QString, error);
        QFETCH(bool, found);
        Fixture f;
        Recorder r(&f.engine);
        f.engine.StartUpdateCheck();
        r.take();
        f.complete(exitCode, body);
        // Rows with no result expect the error event, with the stage left in ApplicationRunning
        // rather than returned to idle.
        if (result.isEmpty()) {
            QCOMPARE(r.take(), QStringList{"UpdateProcessError(application_check_running," + error
                                           + ")@application_check_running"});
            QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::ApplicationRunning);
            QCOMPARE(f.engine.versionCheckResult().outcome, VersionCheckResult::Outcome::CheckFailed);
        } else {
            // No ticks were fired, so the progress text after the comma is empty.
            QCOMPARE(r.take(), QStringList{"application_check_done(" + shown(result) + ",)@application_check_done"});
            QCOMPARE(orvtest::describe(f.engine.versionCheckResult()), result);
            // The download page comes parsed: only a web address with a host.
            const QUrl page = f.engine.versionCheckResult().downloadPage;
            // Only an http address with a host gives a download page; every other row, found or
            // not, leaves it empty.
            QCOMPARE(page,
                     found && result.contains(QLatin1String("http://")) ? QUrl("http://example.test/dl") : QUrl());
        }
        QCOMPARE(f.engine.SomeUpdatesAvailables(), found);
        // The clock stops whether the check succeeded or failed.
        QCOMPARE(f.engine.stageClock().mode(), ModeTimer::Mode::Off);
    }

    void engineVersionFile_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("result"); // empty: an error
        QTest::addColumn<QString>("error");
        const QString format = QStringLiteral("Error while downloading engine version data (unexpected format)");
        // The installed string holds the daemon name before the version; only the version part is
        // compared.
        QTest::newRow("newer, LF") << 0 << QByteArray("0.2.9\n") << "korveld 0.2.8"
                                   << "newer 0.2.9" << QString();
        QTest::newRow("newer, CRLF") << 0 << QByteArray("0.2.9\r\n") << "korveld 0.2.8"
                                     << "newer 0.2.9" << QString();
        // Build numbers after a dash are compared too; a served version with no build is not newer
        // than the same version with build 1.
        QTest::newRow("newer build") << 0 << QByteArray("0.2.9-2\n") << "korveld 0.2.9-1"
                                     << "newer 0.2.9-2" << QString();
        QTest::newRow("older build") << 0 << QByteArray("0.2.9\n") << "korveld 0.2.9-1"
                                     << "nothing" << QString();
        QTest::newRow("same") << 0 << QByteArray("0.2.9\n") << "korveld 0.2.9"
                              << "nothing" << QString();
        // A leading -1 in a three-part version means switched off.
        QTest::newRow("switched off") << 0 << QByteArray("-1.0.0\n") << "korveld 0.2.9"
                                      << "off" << QString();
        // A version that reads as zero is a version like any other, not a switched-off service.
        QTest::newRow("0.0.x newer") << 0 << QByteArray("0.0.3\n") << "korveld 0.0.2"
                                     << "newer 0.0.3" << QString();
        QTest::newRow("0.0.x older") << 0 << QByteArray("0.0.3\n") << "korveld 0.2.9"
                                     << "nothing" << QString();
        // Switched off needs all three parts; "-1" alone, two parts, surrounding markup or a
        // second line are all format errors.
        QTest::newRow("one field") << 0 << QByteArray("-1\n") << "korveld 0.2.9" << QString() << format;
        QTest::newRow("two fields") << 0 << QByteArray("0.3\n") << "korveld 0.2.9" << QString() << format;
        QTest::newRow("words around it") << 0 << QByteArray("<p>1.2.3</p>\n") << "korveld 0.2.9" << QString() << format;
        QTest::newRow("two lines") << 0 << QByteArray("0.3.0\n0.3.1\n") << "korveld 0.2.9" << QString() << format;
        // Curl's exit code 7, failed to connect, is reported with the engine's wording.
        QTest::newRow("connection refused") << 7 << QByteArray() << "korveld 0.2.9" << QString()
                                            << "Error while downloading engine version data (code 7)";
    }
    void engineVersionFile()
    {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, body);
        QFETCH(QString, installed);
        QFETCH(QString, result);
        QFETCH(QString, error);
        Fixture f;
        f.installed = installed;
        Recorder r(&f.engine);
        f.engine.StartUpdateCheck();
        // The application check must first end with "nothing" before the engine check is started
        // by hand.
        f.complete(0, "2.5->x\n");
        f.engine.CheckUpdate_Engine();
        r.take();
        f.complete(exitCode, body);
        if (result.isEmpty()) {
            QCOMPARE(r.take(),
                     QStringList{"UpdateProcessError(engine_check_running," + error + ")@engine_check_running"});
            QCOMPARE(f.engine.versionCheckResult().outcome, VersionCheckResult::Outcome::CheckFailed);
        } else {
            QCOMPARE(r.take(), QStringList{"engine_check_done(" + shown(result) + ",)@engine_check_done"});
            QCOMPARE(orvtest::describe(f.engine.versionCheckResult()), result);
        }
        // Only a newer result sets the update flag; off and nothing leave it false.
        QCOMPARE(f.engine.SomeUpdatesAvailables(), result.startsWith(QLatin1String("newer")));
    }

    // ---- command lines ------------------------------------------------------------------

    void commandLines_data()
    {
        QTest::addColumn<bool>("useProxy");
        QTest::addColumn<bool>("useAuth");
        QTest::addColumn<QStringList>("curlProxy");
        QTest::addColumn<QByteArray>("curlInput");
        QTest::addColumn<QStringList>("updaterProxy");
        // The password holds a double quote, a backslash, a space and a colon, to test both
        // quoting and where it is placed.
        const QString pw = QStringLiteral("p\"a\\ss w:rd");
        // Credentials are used only with a proxy; without one, neither command gets proxy
        // arguments.
        QTest::newRow("no proxy (authentication ignored)")
            << false << true << QStringList() << QByteArray() << QStringList();
        QTest::newRow("proxy") << true << false << QStringList{"-x", "proxy.test:3128"} << QByteArray()
                               << QStringList{"-P", "proxy.test:3128"};
        // With credentials, curl gets "-K -" and reads a config line from standard input; inside
        // the quoted value each quote and backslash gets a backslash, so p"a\ss becomes p\"a\\ss.
        // The updater script instead gets the proxy and the user:password pair as its -P and -A
        // arguments.
        QTest::newRow("proxy with credentials") << true << true << QStringList{"-x", "proxy.test:3128", "-K", "-"}
                                                << QByteArray("proxy-user = \"us er:p\\\"a\\\\ss w:rd\"\n")
                                                << QStringList{"-P", "proxy.test:3128", "-A", "us er:" + pw};
    }
    void commandLines()
    {
        QFETCH(bool, useProxy);
        QFETCH(bool, useAuth);
        QFETCH(QStringList, curlProxy);
        QFETCH(QByteArray, curlInput);
        QFETCH(QStringList, updaterProxy);
        Fixture f;
        f.proxy.useProxy = useProxy;
        f.proxy.proxyAddress = QStringLiteral("proxy.test");
        f.proxy.proxyPort = QStringLiteral("3128");
        f.proxy.proxyAuth = useAuth;
        f.proxy.proxyUsername = QStringLiteral("us er");
        f.proxy.proxyPassword = QStringLiteral("p\"a\\ss w:rd");
        // -f makes an HTTP error status a nonzero exit, -s silences progress output, and curl's
        // own limits are 65 s and 65536 bytes; 65 s is above the default 60 s stage time-out, so
        // the stage's time-out ends a silent request first.
        const QStringList curlOptions{"-f", "-s", "--max-time", "65", "--max-filesize", "65536"};

        const ShellCommand app = f.engine.applicationCheckCommand();
        QCOMPARE(app.program, QStringLiteral("curl"));
        // The proxy options sit between the fixed options and the address, which always comes
        // last.
        QCOMPARE(app.arguments, curlOptions + curlProxy + QStringList{f.app.AppVersionCheckURL});
        QCOMPARE(app.standardInput, curlInput);
        const ShellCommand engine = f.engine.engineCheckCommand();
        // The engine address is the configured folder with a fixed file name appended.
        QCOMPARE(engine.arguments.last(),
                 f.app.EngineVersionCheckURL + QStringLiteral("korvel_engine_osx_version.txt"));
        QCOMPARE(engine.standardInput, curlInput);
        for (const QString& a : app.arguments + engine.arguments)
            QVERIFY2(!a.contains(QLatin1String("ss w:rd")),
                     qPrintable(a)); // the password stays off curl's command line

        // The updater runs from the support folder as that folder's daemon binary; proxy arguments
        // come before the script arguments.
        const ShellCommand meta = f.engine.metadataCommand();
        QCOMPARE(meta.program, f.support.path() + QStringLiteral("/korveld"));
        QCOMPARE(meta.workingDirectory, f.support.path());
        QCOMPARE(meta.arguments, (updaterProxy + QStringList{"-e", "updater.lua", "php", "fetch_modules_metadata"}));
        // The module name is the last argument of a fetch.
        QCOMPARE(f.engine.fetchCommand(QStringLiteral("support.html")).arguments,
                 (updaterProxy + QStringList{"-e", "updater.lua", "php", "fetch_module", "support.html"}));
    }

    // ---- real curl ----------------------------------------------------------------------

    void realCurl_data()
    {
        QTest::addColumn<Server>("setup");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("served") << Server::Served
                                << QStringList{"application_check_done(newer 2.6 http://example.test/dl,)",
                                               "engine_check_done(newer 0.3.0,)"};
        QTest::newRow("not found") << Server::NotFound
                                   << QStringList{
                                          "UpdateProcessError(application_check_running,Error while downloading "
                                          "application version data (code 22))",
                                          "UpdateProcessError(engine_check_running,Error while downloading "
                                          "engine version data (code 22))"};
        QTest::newRow("closed port") << Server::ClosedPort
                                     << QStringList{
                                            "UpdateProcessError(application_check_running,Error while downloading "
                                            "application version data (code 7))",
                                            "UpdateProcessError(engine_check_running,Error while downloading "
                                            "engine version data (code 7))"};
    }
    void realCurl()
    {
        QFETCH(Server, setup);
        QFETCH(QStringList, expected);
        Fixture f;
        // With no factory the engine runs real processes, here the real curl.
        Platform::setAsyncShellFactory(nullptr);
        TestHttpServer server;
        QVERIFY(server.listen());
        const QString folder = QStringLiteral("/orvanta/online_update/version_2.1/");
        if (setup == Server::Served) {
            // The application body is served with CRLF, so the real line ends are parsed too, not
            // just the fake shell's.
            server.setResponse(folder + "Orvanta_version.txt", 200, "2.6->http://example.test/dl\r\n");
            server.setResponse(folder + "korvel_engine_osx_version.txt", 200, "0.3.0\n");
        }
        // For the closed-port row the address points at a port nothing listens on, so curl fails
        // with code 7 and the server gets no requests.
        const QString base =
            setup == Server::ClosedPort ? QStringLiteral("http://127.0.0.1:%1").arg(closedPort()) : server.baseUrl();
        f.app.AppVersionCheckURL = base + folder + "Orvanta_version.txt";
        f.app.EngineVersionCheckURL = base + folder;

        Recorder r(&f.engine);
        QStringList finals;
        // Each final event, done or error, has its dot-only progress text checked and then
        // cleared, and the stage after '@' cut off, so the recorded form does not depend on
        // machine speed.
        r.then = [&](const UpdaterEvent& event) {
            const QString name = event.eventName();
            if (name.endsWith(QLatin1String("_done")) || name == QLatin1String("UpdateProcessError")) {
                // The progress text gains a dot for every second the requests
                // take, which depends on the machine: it is checked apart.
                UpdaterEvent result = event;
                QVERIFY2(QRegularExpression(QStringLiteral("^\\.*$")).match(result.text).hasMatch(),
                         qPrintable(result.text));
                result.text.clear();
                const QString e = result.toString();
                finals << e.left(e.lastIndexOf(QLatin1Char('@')));
                // After the first final event the engine check is started whether the application
                // check succeeded or failed; an error leaves the stage where it was and the next
                // check may still run.
                if (finals.size() == 1)
                    f.engine.CheckUpdate_Engine();
            }
        };
        f.engine.StartUpdateCheck();
        QTRY_COMPARE_WITH_TIMEOUT(finals.size(), 2, orvtest::kEventWaitMs);
        QCOMPARE(finals, expected);
        if (setup != Server::ClosedPort) {
            const auto requests = server.requests();
            QCOMPARE(requests.size(), 2);
            // Without a proxy, the proxy variables having been cleared in initTestCase, curl sends
            // the path alone, not an absolute address.
            QCOMPARE(requests.at(0).requestLine,
                     QByteArray("GET " + (folder + "Orvanta_version.txt").toUtf8() + " HTTP/1.1"));
            QVERIFY(!requests.at(0).absoluteForm);
        }
    }

    // A server that never answers: the stage's time-out ends the check, with
    // its message and the stop, before curl gives up on its own.
    void silentServerTimesOutInTheStage()
    {
        Fixture f;
        Platform::setAsyncShellFactory(nullptr);
        TestHttpServer server;
        QVERIFY(server.listen());
        // The server accepts the connection but never replies, so only a time-out can end the
        // request.
        server.setNeverAnswer(true);
        f.app.AppVersionCheckURL = server.url(QStringLiteral("/orvanta/online_update/version_2.1/Orvanta_version.txt"));
        // A 2000 ms limit gives a time-out after the second real tick, and the message shows the
        // limit in whole seconds.
        f.engine.setTimeOutPeriod(2000);
        Recorder r(&f.engine);
        f.engine.StartUpdateCheck();
        QTRY_VERIFY_WITH_TIMEOUT(r.has("UpdateProcessStopped"), orvtest::kEventWaitMs);
        QCOMPARE(r.take(), (QStringList{"application_check_starting()@application_check_starting",
                                        "application_check_running()@application_check_running",
                                        "UpdateProcessError(application_check_running,Operation timeout (2 sec))"
                                        "@application_check_running",
                                        "UpdateProcessStopped()@application_check_running"}));
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::Idle);
        // The stop closed the shell, so curl is no longer running.
        QVERIFY(!f.engine.UpdaterShell()->isRunning());
    }

    // The local server as the proxy: it gets the absolute request and the
    // credentials, which never stood on a command line.
    void proxyEndToEnd()
    {
        Fixture f;
        QList<ShellCommand> log;
        // Every shell the engine makes is a real process shell that logs its commands into log.
        Platform::setAsyncShellFactory([&log] { return std::make_unique<RecordingAsyncShell>(&log); });
        TestHttpServer proxy;
        QVERIFY(proxy.listen());
        const QString user = QStringLiteral("proxy user");
        const QString password = QStringLiteral("s3cr\"et\\pa ss:x");
        // The local server answers only when it receives these credentials as a proxy.
        proxy.requireProxyCredentials(user, password);
        const QString folder = QStringLiteral("/orvanta/online_update/version_2.1/");
        proxy.setResponse(folder + "Orvanta_version.txt", 200, "9.0->http://example.test/dl\n");
        // The host is never looked up: curl sends the request to the proxy, which answers for any
        // target.
        f.app.AppVersionCheckURL = QStringLiteral("http://updates.orvanta.test") + folder + "Orvanta_version.txt";
        f.proxy.useProxy = true;
        f.proxy.proxyAddress = QStringLiteral("127.0.0.1");
        f.proxy.proxyPort = QString::number(proxy.port());
        f.proxy.proxyAuth = true;
        f.proxy.proxyUsername = user;
        f.proxy.proxyPassword = password;

        Recorder r(&f.engine);
        f.engine.StartUpdateCheck();
        QTRY_COMPARE_WITH_TIMEOUT(r.count("application_check_done") + r.count("UpdateProcessError"), 1,
                                  orvtest::kEventWaitMs);
        QCOMPARE(r.count("application_check_done"), 1);
        QCOMPARE(r.events.last().result, QStringLiteral("newer 9.0 http://example.test/dl"));

        const auto requests = proxy.requests();
        QCOMPARE(requests.size(), 1);
        // Through a proxy, curl sends the full address as the request target instead of just the
        // path.
        QVERIFY(requests.first().absoluteForm);
        QCOMPARE(requests.first().target, f.app.AppVersionCheckURL.toUtf8());
        // The header holds base64 of user:password exactly, so the quoted config line curl read
        // gave back the password with its quote, backslash, space and colon intact.
        QCOMPARE(requests.first().header("Proxy-Authorization"),
                 "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());

        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().program, QStringLiteral("curl"));
        for (const QString& a : log.first().arguments)
            QVERIFY2(!a.contains(QLatin1String("s3cr")), qPrintable(a));
        // The password appears only in the command's standard input, not among its arguments.
        QVERIFY(log.first().standardInput.contains("s3cr"));
    }

    // ---- module metadata ------------------------------------------------------------------

    void metadata_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        // Each module is given as its fields joined by '|', in the order built in metadata.
        QTest::addColumn<QStringList>("modules"); // name|local|available|require|can|should|why|path
        QTest::addColumn<QString>("result");      // empty: an error
        QTest::addColumn<QString>("error");

        QTest::newRow("three full blocks")
            << 0 << kThreeModules
            << QStringList{"alpha|1.0.0|1.0.0|0.2.0|true|false||modules/include/alpha.lua",
                           "beta|0.0.0|0.3.1|0.2.9|true|true||",
                           "gamma|0.1.0|0.2.0|0.3.0|false|true|needs Korvel 0.3.0|src/lua/gamma.lua"}
            << "beta gamma" << QString();
        // CRLF output parses the same as LF; with no module set to update, the result is "none".
        QTest::newRow("CRLF, nothing to update")
            << 0
            << QByteArray("module_name: http\r\nlocal_version: 1.0.0\r\nlocal_path_old: modules/include/http.lua\r\n"
                          "version: 1.0.0\r\nrequire_version: 0.2.0\r\ncan_update: true\r\nshould_update: false\r\n"
                          "why_cannot_update:\r\n")
            << QStringList{"http|1.0.0|1.0.0|0.2.0|true|false||modules/include/http.lua"} << "none" << QString();
        // A block missing require_version is incomplete: it is listed with can_update false,
        // should_update true and the parse-error reason, whatever its own flags said, so it still
        // counts towards the result.
        QTest::newRow("incomplete block")
            << 0
            << QByteArray("module_name: mime\nlocal_version: 1.0.0\nlocal_path_old: modules/include/mime.lua\n"
                          "version: 1.1.0\ncan_update: true\nshould_update: false\n")
            << QStringList{"mime|1.0.0|1.1.0||false|true|Error while parsing module metadada|modules/include/mime.lua"}
            << "mime" << QString();
        // Keys and values are trimmed of tabs and spaces, a value may hold a colon, and a block
        // without version still reads as complete, with an empty available version.
        QTest::newRow("only local_version, trimmed values")
            << 0
            << QByteArray("module_name:\t x \nlocal_version: 1.0.0\nlocal_path_old: src/lua/x.lua\nrequire_version: "
                          "a:b\ncan_update: true\nshould_update:  true \n")
            << QStringList{"x|1.0.0||a:b|true|true||src/lua/x.lua"} << "x" << QString();
        // Text before the first block shifts the reading by one block, so the final block, gamma,
        // is not read and only beta is to update.
        QTest::newRow("banner before the first block: the last block is not read")
            << 0 << QByteArray("korveld updater 0.2.9\n\n") + kThreeModules
            << QStringList{"alpha|1.0.0|1.0.0|0.2.0|true|false||modules/include/alpha.lua",
                           "beta|0.0.0|0.3.1|0.2.9|true|true||"}
            << "beta" << QString();
        // With no empty line between them, a second module_name does not start a new block; the
        // first value of each key wins, so a's should_update false stands and b is never listed.
        QTest::newRow("blocks without empty lines are one block")
            << 0
            << QByteArray("module_name: a\nlocal_version: 1\nlocal_path_old: p\nversion: 2\nrequire_version: 0\n"
                          "can_update: true\nshould_update: false\nmodule_name: b\nshould_update: true\n")
            << QStringList{"a|1|2|0|true|false||p"} << "none" << QString();
        // Names starting with '-', holding '/' or holding a control character are dropped, and the
        // remaining block is still read.
        QTest::newRow("hostile names are refused")
            << 0
            << QByteArray("module_name: -rf\nshould_update: true\n\nmodule_name: a/b\nshould_update: true\n\n"
                          "module_name: bad\x01name\nshould_update: true\n\nmodule_name: fine\nlocal_version: 1.0.0\n"
                          "local_path_old: src/lua/fine.lua\nversion: 1.0.0\nrequire_version: 0\ncan_update: true\n"
                          "should_update: false\n")
            << QStringList{"fine|1.0.0|1.0.0|0|true|false||src/lua/fine.lua"} << "none" << QString();
        // When every block is refused, the error is the same as when no module_name is present,
        // echoing the output with its CRs.
        QTest::newRow("only refused names")
            << 0 << QByteArray("module_name: -x\nshould_update: true\n") << QStringList() << QString()
            << "Error while fetching metadata (error: module_name: -x\rshould_update: true\r)";
        QTest::newRow("no module_name") << 0 << QByteArray("lua: cannot open updater.lua\n") << QStringList()
                                        << QString()
                                        << "Error while fetching metadata (error: lua: cannot open updater.lua\r)";
        // A nonzero exit reports only its code, even with readable output.
        QTest::newRow("exit code") << 3 << kThreeModules << QStringList() << QString()
                                   << "Error while fetching metadata (code 3)";
    }
    void metadata()
    {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QFETCH(QStringList, modules);
        QFETCH(QString, result);
        QFETCH(QString, error);
        Fixture f;
        // In fast mode the module walk runs inside the completion, so every event is in the
        // recorder when complete returns, with no QTRY needed.
        f.engine.setFastCheckMode(true);
        // An entry absent from the metadata is set up beforehand and checked at the end to show
        // that reading the metadata leaves it untouched.
        internals(f.engine).Modules[QStringLiteral("stale")].should_update = true;
        f.engine.StartUpdateCheck();
        f.complete(0, "2.5->x\n");
        f.engine.CheckUpdate_Engine();
        f.complete(0, "0.2.9\n");
        f.engine.CheckUpdate_Modules();
        // The recorder is attached only now, so it holds just the events of the metadata
        // completion.
        Recorder r(&f.engine);
        f.complete(exitCode, output);

        if (result.isEmpty()) {
            QCOMPARE(r.take(), QStringList{"UpdateProcessError(modules_check_fetching_metadata," + shown(error)
                                           + ")@modules_check_fetching_metadata"});
            // On a metadata error the stage stays in ModulesFetchingMetadata.
            QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::ModulesFetchingMetadata);
            return;
        }
        auto flag = [](bool value) { return QString::fromLatin1(value ? "true" : "false"); };
        QStringList names, described, checked, expectedChecked;
        for (const QString& m : modules) {
            const QString name = m.section(QLatin1Char('|'), 0, 0);
            names << name;
            described << QStringList{name,
                                     f.engine.module(name).local_version,
                                     f.engine.module(name).available_version,
                                     f.engine.module(name).require_korvel_version,
                                     flag(f.engine.module(name).can_update),
                                     flag(f.engine.module(name).should_update),
                                     f.engine.module(name).why_cannont_update,
                                     f.engine.module(name).local_path_old}
                             .join(QLatin1Char('|'));
            if (m.section(QLatin1Char('|'), 5, 5) == QLatin1String("true"))
                expectedChecked << "module_check_done(" + name + ")@modules_check_running";
        }
        QCOMPARE(f.engine.ModulesArray_module_name(), names);
        QCOMPARE(described, modules);
        for (const QString& e : r.texts())
            if (e.startsWith(QLatin1String("module_check_done")))
                checked << e;
        QCOMPARE(checked, expectedChecked);
        // One running event per module, one module_check_done per module to update, and the final
        // done: for kThreeModules, 3 + 2 + 1 = 6.
        QCOMPARE(r.texts().size(), names.size() + expectedChecked.size() + 1);
        // The progress text in the final event is the last module read.
        QCOMPARE(r.texts().last(), "modules_check_done(" + shown(result) + "," + names.last() + ")@modules_check_done");
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::Idle);
        QCOMPARE(f.engine.SomeUpdatesAvailables(), result != QLatin1String("none"));
        QCOMPARE(orvtest::describe(f.engine.moduleCheckResult()), result);
        QVERIFY(f.engine.module(QStringLiteral("stale")).should_update);
    }

    // ---- download and installation ------------------------------------------------------

    void install_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("localVersion");
        QTest::addColumn<QString>("pathOld");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("written"); // relative path written; empty: nothing
        // The two words are the success arguments of module_download_done and module_install_done,
        // with "-" where the event is not raised.
        QTest::addColumn<QString>("events");  // download/install successes, "-" where not raised

        // The module source uses CRLF, which the install must write back with LF only; the plug-in
        // source carries the other marker.
        const QByteArray module = "MODULE_VERSION = \"1.1\"\r\nreturn {}\r\n";
        const QByteArray plugin = "PLUGIN_VERSION = \"0.2\"\n";
        // An installed module's path is cleaned of its leading "./" and doubled slash before
        // writing.
        QTest::newRow("installed module, path cleaned, CR to LF")
            << "http"
            << "1.0.0"
            << "./modules/include//http.lua" << 0 << module << "modules/include/http.lua"
            << "true true";
        // A new module, with version 0.0.0 and no path, gets its path from its name: each dot
        // becomes a folder under modules/include.
        QTest::newRow("new module named with dots") << "support.html"
                                                    << "0.0.0"
                                                    << "" << 0 << module << "modules/include/support/html.lua"
                                                    << "true true";
        // A new source with the plug-in marker goes under src/lua instead.
        QTest::newRow("new plug-in") << "foo"
                                     << "0.0.0"
                                     << "" << 0 << plugin << "src/lua/foo.lua"
                                     << "true true";
        // With both markers, the module location is chosen.
        QTest::newRow("both markers") << "both"
                                      << "0.0.0"
                                      << "" << 0 << QByteArray("PLUGIN_VERSION MODULE_VERSION")
                                      << "modules/include/both.lua"
                                      << "true true";
        // The download succeeds, but a source with neither marker is not installed.
        QTest::newRow("no marker: nothing written")
            << "http"
            << "1.0.0"
            << "modules/include/http.lua" << 0 << QByteArray("<html>error</html>") << ""
            << "true false";
        // A failed fetch raises no install event at all.
        QTest::newRow("fetch failed") << "http"
                                      << "1.0.0"
                                      << "modules/include/http.lua" << 1 << QByteArray() << ""
                                      << "false -";
        // Each refused path below downloads but does not install, and nothing may be written or
        // made anywhere.
        QTest::newRow("absolute path") << "http"
                                       << "1.0.0"
                                       << "/tmp/orvanta-escape.lua" << 0 << module << ""
                                       << "true false";
        QTest::newRow("climbing out") << "http"
                                      << "1.0.0"
                                      << "modules/include/../../../escape.lua" << 0 << module << ""
                                      << "true false";
        QTest::newRow("dot-dot at the end") << "http"
                                            << "1.0.0"
                                            << "modules/include/.." << 0 << module << ""
                                            << "true false";
        // evil is a link from modules/include to a folder outside the support folder.
        QTest::newRow("through a link out") << "http"
                                            << "1.0.0"
                                            << "modules/include/evil/x.lua" << 0 << module << ""
                                            << "true false";
        // Refused before its folders are made: none is made outside.
        QTest::newRow("through a link out, folders to make")
            << "http"
            << "1.0.0"
            << "modules/include/evil/made/deeper/x.lua" << 0 << module << ""
            << "true false";
        // Refused before a folder is made for it.
        QTest::newRow("a \".\" part") << "http"
                                      << "1.0.0"
                                      << "modules/made/more/." << 0 << module << ""
                                      << "true false";
        // Tab here, and the C1 character U+009B in the next row, both refuse the path.
        QTest::newRow("a control character in the path")
            << "http"
            << "1.0.0" << QString("modules/include/a\tb.lua") << 0 << module << ""
            << "true false";
        QTest::newRow("a C1 control character in the path")
            << "http"
            << "1.0.0" << QString("modules/include/a") + QChar(0x9b) + "b.lua" << 0 << module << ""
            << "true false";
        // The daemon's own file is refused under either spelling and also when reached through
        // daemon.lua, a link to it.
        QTest::newRow("the daemon itself") << "http"
                                           << "1.0.0"
                                           << "korveld" << 0 << module << ""
                                           << "true false";
        QTest::newRow("the daemon as ./") << "http"
                                          << "1.0.0"
                                          << "./korveld" << 0 << module << ""
                                          << "true false";
        QTest::newRow("the daemon through a link") << "http"
                                                   << "1.0.0"
                                                   << "modules/include/daemon.lua" << 0 << module << ""
                                                   << "true false";
        // Paths that stay inside the support folder and avoid the daemon are written even outside
        // the module folders or without a .lua ending.
        QTest::newRow("a top-level file") << "updater"
                                          << "1.0.0"
                                          << "updater.lua" << 0 << module << "updater.lua"
                                          << "true true";
        QTest::newRow("a top-level file as ./") << "updater"
                                                << "1.0.0"
                                                << "./updater.lua" << 0 << module << "updater.lua"
                                                << "true true";
        QTest::newRow("outside the module folders") << "http"
                                                    << "1.0.0"
                                                    << "prefs/x.lua" << 0 << module << "prefs/x.lua"
                                                    << "true true";
        QTest::newRow("not a .lua file") << "http"
                                         << "1.0.0"
                                         << "modules/include/http.conf" << 0 << module << "modules/include/http.conf"
                                         << "true true";
        // dir.lua is made as a folder in install, so a file cannot be written there.
        QTest::newRow("a folder in the way") << "http"
                                             << "1.0.0"
                                             << "modules/include/dir.lua" << 0 << module << ""
                                             << "true false";
        // Names refused here never reach the updater script, so no download event is raised
        // either.
        QTest::newRow("name starting with -") << "-rf"
                                              << "0.0.0"
                                              << "" << 0 << module << ""
                                              << "false -";
        QTest::newRow("name with /") << "a/b"
                                     << "0.0.0"
                                     << "" << 0 << module << ""
                                     << "false -";
        QTest::newRow("name with a control character") << QString("a\nb") << "0.0.0"
                                                       << "" << 0 << module << ""
                                                       << "false -";
    }
    void install()
    {
        QFETCH(QString, name);
        QFETCH(QString, localVersion);
        QFETCH(QString, pathOld);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, source);
        QFETCH(QString, written);
        QFETCH(QString, events);
        Fixture f;
        QTemporaryDir outside;
        const QString root = f.support.path();
        // The folder that blocks "a folder in the way" is made here.
        QVERIFY(QDir().mkpath(root + "/modules/include/dir.lua"));
        QVERIFY(QFile::link(outside.path(), root + "/modules/include/evil"));
        QFile daemon(root + "/korveld");
        QVERIFY(daemon.open(QIODevice::WriteOnly));
        daemon.write("#!/bin/sh\n");
        daemon.close();
        // The relative link resolves from modules/include two levels up to the daemon file in the
        // support folder.
        QVERIFY(QFile::link("../../korveld", root + "/modules/include/daemon.lua"));
        // The snapshot lists every entry, hidden and system ones included, in both the support
        // folder and the outside folder, so any extra file, folder or link shows up as a
        // difference.
        auto snapshot = [&] { // files, folders and links, inside and outside
            QStringList entries;
            for (const QString& dir : {root, outside.path()}) {
                QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                QDirIterator::Subdirectories);
                while (it.hasNext())
                    entries << it.next();
            }
            entries.sort();
            return entries;
        };
        const QStringList before = snapshot();

        // Modules[name] creates the record when absent, so the download below has a module to work
        // on.
        KR_Updater::Module& record = internals(f.engine).Modules[name];
        record.local_version = localVersion;
        record.local_path_old = pathOld;
        record.should_update = true;
        Recorder r(&f.engine);
        // A single name ended by CR, the form the download list expects.
        f.engine.DownloadUpdate_Modules(name + CR);
        // Refused names never start a fetch; for the others, the fetch command is checked and then
        // completed with the row's exit code and source.
        if (f.shell() && f.shell()->isRunning()) {
            QCOMPARE(f.shell()->commands.last().arguments,
                     (QStringList{"-e", "updater.lua", "php", "fetch_module", name}));
            f.complete(exitCode, source);
        } else {
            QVERIFY(!f.shell() || f.shell()->commands.isEmpty()); // never given to the updater script
        }
        // The install may finish through the event loop, so the test waits for the idle stage.
        QTRY_COMPARE_WITH_TIMEOUT(f.engine.UpdateStage(), KR_Updater::Stage::Idle, orvtest::kEventWaitMs);

        QString seen;
        // It takes the first argument of the first event with that name, or "-" when the event was
        // never raised.
        auto successOf = [&](const QString& event) {
            for (const QString& e : r.texts())
                if (e.startsWith(event + "("))
                    return e.section(QLatin1Char('('), 1).section(QLatin1Char(','), 0, 0);
            return QStringLiteral("-");
        };
        QCOMPARE(successOf("module_download_done") + " " + successOf("module_install_done"), events);
        // The download's result names the module installed or failed.
        const bool installed = events == QLatin1String("true true");
        // The download's final event lists installed and failed names, with "-" standing for none.
        QVERIFY2(r.texts().last().startsWith(
                     QLatin1String("modules_download_done(")
                     + (installed ? "installed " + name + "; failed -" : "installed -; failed " + name)),
                 qPrintable(r.texts().last()));

        QStringList after = snapshot();
        // The written file and each folder made above it are taken out of the snapshot, so what
        // remains must equal the snapshot from before.
        if (!written.isEmpty()) {
            const QString target = root + QLatin1Char('/') + written;
            QVERIFY(after.removeOne(target));
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QByteArray expected = source;
            expected.replace("\r\n", "\n");
            QCOMPARE(file.readAll(), expected);
            // A new module records where it was written as its path.
            if (localVersion == QLatin1String("0.0.0"))
                QCOMPARE(f.engine.module(name).local_path_old, written);
            // The loop walks up from the file's folder to the support folder, removing each folder
            // that was not there before.
            for (QString dir = QFileInfo(target).path(); dir != root; dir = QFileInfo(dir).path())
                if (!before.contains(dir))
                    QVERIFY(after.removeOne(dir)); // a folder made for it
        }
        QCOMPARE(after, before); // nothing else was written or made anywhere
        QVERIFY(QDir(outside.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/orvanta-escape.lua")));
    }

    // A module is never written where the daemon goes, not even while the
    // daemon file is missing.
    void daemonNameRefusedWithItsFileMissing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("the daemon's name") << "korveld";
        QTest::newRow("the daemon's name as ./") << "./korveld";
    }
    void daemonNameRefusedWithItsFileMissing()
    {
        QFETCH(QString, path);
        Fixture f;
        const QString root = f.support.path();
        // The daemon file is absent, so the refusal cannot rest on a file being in the way.
        QVERIFY(!QFileInfo::exists(root + "/korveld"));
        internals(f.engine).Modules[QStringLiteral("http")].local_version = QStringLiteral("1.0.0");
        internals(f.engine).Modules[QStringLiteral("http")].local_path_old = path;
        internals(f.engine).Modules[QStringLiteral("http")].should_update = true;
        Recorder r(&f.engine);
        f.engine.DownloadUpdate_Modules(QStringLiteral("http") + CR);
        // A valid module source, so only the path can cause the refusal.
        f.complete(0, "MODULE_VERSION = \"1.1\"\n");
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::Idle);
        QVERIFY2(r.has(QStringLiteral("module_install_done(false,http,")), qPrintable(r.texts().join('\n')));
        QVERIFY(!QFileInfo::exists(root + "/korveld"));
        // Neither the file nor any folder was made in the support folder.
        QVERIFY(QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    }

    void downloadLists()
    {
        Fixture f;
        Recorder r(&f.engine);
        // An empty list only raises the starting event: no command runs, the stage stays idle and
        // the clock off.
        f.engine.DownloadUpdate_Modules(QString());
        QCOMPARE(r.take(), QStringList{"modules_download_starting()@modules_download_starting"});
        QCOMPARE(f.engine.UpdateStage(), KR_Updater::Stage::Idle);
        QCOMPARE(f.engine.stageClock().mode(), ModeTimer::Mode::Off);

        // A name after the last CR is not taken.
        f.engine.DownloadUpdate_Modules(QStringLiteral("one\rtwo"));
        QCOMPARE(f.engine.ModulesArray_module_name(), QStringList{"one"});
        // Exit code 1 makes the download of one fail; the events show success, name, position,
        // count and progress text.
        f.complete(1, QByteArray());
        QCOMPARE(r.take(), (QStringList{"modules_download_starting()@modules_download_starting",
                                        "modules_download_running(one,1,1,one)@modules_download_running",
                                        "module_download_done(false,one,1,1,one)@modules_download_running",
                                        "modules_download_done(installed -; failed one,one)@modules_download_done"}));
        QCOMPARE(f.shell()->commands.size(), 1);
    }

    // ---- real processes ----------------------------------------------------------------

    // A command that cannot start fails at once, not after the stage time-out.
    void missingUpdaterFailsAtOnce()
    {
        Fixture f;
        // Real processes, with no updater binary in the support folder.
        Platform::setAsyncShellFactory(nullptr);
        Recorder r(&f.engine);
        // A module check may be started directly, without the version checks before it.
        f.engine.CheckUpdate_Modules();
        // The start failure is reported as exit code 127 in the fetching-metadata stage, long
        // before the stage time-out.
        QTRY_COMPARE_WITH_TIMEOUT(r.count("UpdateProcessError"), 1, orvtest::kEventWaitMs);
        QCOMPARE(r.events.last().stage, KR_Updater::Stage::ModulesFetchingMetadata);
        QCOMPARE(r.events.last().message, QStringLiteral("Error while fetching metadata (code 127)"));

        // With the support folder cleared, the command still fails with 127.
        f.app.WorkingMacDir.clear(); // no support folder at all
        r.events.clear();
        f.engine.CheckUpdate_Modules();
        QTRY_COMPARE_WITH_TIMEOUT(r.count("UpdateProcessError"), 1, orvtest::kEventWaitMs);
        QCOMPARE(r.events.last().message, QStringLiteral("Error while fetching metadata (code 127)"));
    }

    // The stand-in updater, slowed down, is stopped during a fetch: exactly
    // its process ends; a decoy whose command line looks like an updater's survives.
    void stopDuringASlowFetch()
    {
        Fixture f;
        Platform::setAsyncShellFactory(nullptr);
        // The updater is installed under a name of its own, which the decoy copies and the process
        // check below matches against.
        const QString name = orvtest::ownDaemonName(QStringLiteral("tstupd"));
        const QString root = f.support.path();
        QVERIFY(!orvtest::installStandin(root, name).isEmpty());
        QFile conf(root + QStringLiteral("/korveld.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // The updater reads this setting beside it and waits 30000 ms, so the fetch is still
        // running when it is stopped.
        conf.write("delay_ms=30000\n");
        conf.close();
        f.app.DaemonBinaryName = name;

        QProcess decoy;
        // "exec -a" runs sleep with bash's $0, here the whole updater-like command line, as its
        // argv[0], so only the executable tells the decoy apart from the real fetch.
        decoy.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" sleep 30"),
                                             name + QStringLiteral(" -e updater.lua php fetch_module http")});
        QVERIFY(decoy.waitForStarted());
        // The guard kills and reaps the decoy on every way out, including a failed QVERIFY
        // returning early.
        const auto endDecoy = qScopeGuard([&decoy] {
            decoy.kill();
            decoy.waitForFinished(3000);
        });
        const qint64 decoyPid = decoy.processId();

        Recorder r(&f.engine);
        internals(f.engine).Modules[QStringLiteral("http")].local_version = QStringLiteral("1.0.0");
        internals(f.engine).Modules[QStringLiteral("http")].local_path_old = QStringLiteral("modules/include/http.lua");
        f.engine.DownloadUpdate_Modules(QStringLiteral("http\r"));
        QVERIFY(f.engine.UpdaterShell());
        // The process starts through the event loop, so the pid must be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(f.engine.UpdaterShell()->processId() > 0, orvtest::kEventWaitMs);
        const qint64 fetchPid = f.engine.UpdaterShell()->processId();
        // The wait lasts until the process's executable is the installed updater, so the liveness
        // checks below concern that process.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QStringLiteral("/proc/%1/exe").arg(fetchPid)).symLinkTarget().endsWith(name),
                                 orvtest::kEventWaitMs);
        QVERIFY(processAlive(fetchPid));

        f.engine.StopUpdateProcess();
        // A zombie counts as ended in processAlive, so this passes once the process has exited,
        // whether or not it has been reaped.
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(fetchPid), orvtest::kEventWaitMs);
        // A short pause gives any other signal time to land before the decoy is checked.
        QTest::qWait(200);
        QVERIFY(processAlive(decoyPid));
        QCOMPARE(decoy.state(), QProcess::Running);
        // A stopped fetch raises no download result and writes no file; the stop is the last
        // event.
        QCOMPARE(r.texts().filter(QStringLiteral("module_download_done")).size(), 0);
        QCOMPARE(r.texts().last(), QStringLiteral("UpdateProcessStopped()@modules_download_running"));
        QVERIFY(!QFile::exists(root + QStringLiteral("/modules/include/http.lua")));
    }

    void keyAndValueReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The text is CR-separated lines of key, colon and value; a key matches only at a line
        // start, the first match wins, the value is trimmed of the separating tab or space and may
        // contain colons, and a missing or empty key gives an empty string.
        QTest::newRow("first line") << "ProductName:\tMac OS X\rProductVersion:\t10.4.11\r"
                                    << "ProductName"
                                    << "Mac OS X";
        QTest::newRow("later line") << "ProductName:\tMac OS X\rProductVersion:\t10.4.11\r"
                                    << "ProductVersion"
                                    << "10.4.11";
        QTest::newRow("only at a line start") << "xkey: 1\rkey: 2"
                                              << "key"
                                              << "2";
        QTest::newRow("first wins") << "key: 1\rkey: 2"
                                    << "key"
                                    << "1";
        QTest::newRow("value with a colon") << "url: http://x:80/\r"
                                            << "url"
                                            << "http://x:80/";
        QTest::newRow("empty value") << "key:\rother: 1"
                                     << "key"
                                     << "";
        QTest::newRow("missing") << "other: 1"
                                 << "key"
                                 << "";
    }
    void keyAndValueReader()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        KR_Updater engine;
        // GetModuleMetaDataValue needs no prior check: a fresh engine reads the given text.
        QCOMPARE(engine.GetModuleMetaDataValue(text, key), value);
    }
};

ORVANTA_TEST_MAIN(TestUpdater)
#include "tst_updater.moc"
