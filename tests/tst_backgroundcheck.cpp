// The main window's background update check: the run from check to check,
// the update-status button and busy symbol, the error routing by stage.
#include "app/App.h"
#include "core/KR_Updater.h"
#include "gui/BusySymbol.h"
#include "gui/Pictures.h"
#include "gui/WindowCtrl.h"
#include "platform/Text.h"
#include "support/Control.h"
#include "support/TestMain.h"
#include "support/UpdaterEvents.h"
#include "support/UpdaterInternals.h"
#include "support/WindowFixture.h"

#include <QPushButton>

using namespace orv;
using orvtest::FakeAsyncShell;
using orvtest::WindowFixture;

namespace {

// Qt tests that open the main window against fakes and drive the background update run by
// finishing, one at a time, the command the fake shell is running. The run goes through an
// application check (curl against the version-check URL), an engine check and a module metadata
// fetch through korveld. After each step the tests check the updater stage, the commands the shell
// received, the events recorded by UpdaterEvents, and the state of the button and the busy symbol.
// Each test builds its own Window, so no state carries over between tests.
const QString kChecking = Bi("Checking for updates...", "Verifico aggiornamenti...");
const QString kAvailable = Bi("Updates availables...", "Aggiornamenti disponibili...");

// Builds one module record as "key: value" lines, with should_update set from the flag; the tests
// join records with a blank line. For example, block("beta", true) yields module_name: beta …
// should_update: true.
QByteArray block(const char* name, bool update)
{
    return QByteArray("module_name: ") + name + "\nlocal_version: 1.0.0\nlocal_path_old: modules/include/" + name
           + ".lua\nversion: 1.0.1\nrequire_version: 0.2.0\ncan_update: true\nshould_update: "
           + (update ? "true" : "false") + "\nwhy_cannot_update:\n";
}

// A main window opened against fakes; without a preferences file its Open
// switches the update notification on, which starts the background check.
struct Window {
    // f is declared before w and engine, so it is constructed first and f.open() can use it;
    // reordering the fields would break this.
    Window() : w(f.open()), engine(&App().services().updater) {}

    // The cast relies on the updater's shell being the fixture's FakeAsyncShell.
    FakeAsyncShell* shell() const { return static_cast<FakeAsyncShell*>(engine->UpdaterShell()); }
    void complete(int exitCode, const QByteArray& output)
    {
        // Finishes the command that is running with this exit code, after converting the output's
        // line ends to CR.
        shell()->complete(exitCode, normaliseLineEndsToCR(QString::fromUtf8(output)));
    }
    QPushButton* button() const { return controlNamed<QPushButton>(w, "BottoneStatoAggiornamento"); }
    // isVisibleTo(w) checks visibility relative to the window, so it works whether or not the
    // window itself is on screen.
    bool buttonShown() const { return button()->isVisibleTo(w); }
    bool busyShown() const
    {
        return controlNamed<BusySymbol>(w, "SimboloVerificaAggiornamentoInCorso")->isVisibleTo(w);
    }
    bool iconIs(const QPixmap& picture) const
    {
        // A null icon never matches. Otherwise the icon is rendered at the picture's size, and the
        // picture is converted to that image's format, so a difference in pixel format alone does
        // not cause a mismatch.
        return !button()->icon().isNull()
               && button()->icon().pixmap(picture.size()).toImage()
                      == picture.toImage().convertToFormat(button()->icon().pixmap(picture.size()).toImage().format());
    }

    WindowFixture f;
    WindowCtrl* w;
    KR_Updater* engine;
};

// What the background run does after an error.
enum class AfterError { EngineCheck, ModuleCheck, Stop, Nothing };

} // namespace

// Each private slot is a test; a slot ending in _data supplies the rows that the slot of the same
// name reads with QFETCH.
class TestBackgroundCheck : public QObject {
    Q_OBJECT
private slots:
    void checkingStateAtOpening()
    {
        Window t;
        QVERIFY(t.buttonShown());
        QCOMPARE(t.button()->text(), kChecking);
        QVERIFY(!t.button()->isEnabled());
        QVERIFY(t.iconIs(iconasitoweb()));
        QVERIFY(t.busyShown());
        // Right after opening, only the application check has been issued, so there is exactly one
        // curl command and its last argument is the version URL.
        QVERIFY(t.engine->FastCheckMode());
        QCOMPARE(t.shell()->commands.size(), 1);
        QCOMPARE(t.shell()->commands.first().program, QStringLiteral("curl"));
        QCOMPARE(t.shell()->commands.first().arguments.last(), t.f.app.AppVersionCheckURL);
    }

    void newerApplicationEndsTheRun_data()
    {
        QTest::addColumn<bool>("daemonRuns");
        QTest::newRow("daemon stopped: enabled") << false;
        QTest::newRow("daemon running: left disabled") << true;
    }
    // A newer application version stops the run after the first check. The button is enabled only
    // when no daemon process is running.
    void newerApplicationEndsTheRun()
    {
        QFETCH(bool, daemonRuns);
        Window t;
        if (daemonRuns)
            t.f.processes->addDaemon();
        orvtest::UpdaterEvents events(t.engine);
        // Output has the form version->download link. Here 2.6 is newer than the 2.5 that the
        // equal-versions row treats as current.
        t.complete(0, "2.6->http://example.test/download\n");
        QCOMPARE(events.count("UpdateProcessStopped"), 1);
        QCOMPARE(t.shell()->commands.size(), 1); // no engine or module check
        QCOMPARE(t.engine->UpdateStage(), KR_Updater::Stage::Idle);
        QVERIFY(t.buttonShown());
        QCOMPARE(t.button()->text(), kAvailable);
        QVERIFY(t.iconIs(alert()));
        QCOMPARE(t.button()->isEnabled(), !daemonRuns);
        QVERIFY(!t.busyShown());
        QVERIFY(t.f.dialogs->messages.isEmpty());
    }

    void nothingNewerAnywhere_data()
    {
        QTest::addColumn<QByteArray>("application");
        QTest::addColumn<QByteArray>("engine");
        QTest::newRow("equal versions") << QByteArray("2.5->http://example.test/\n") << QByteArray("0.2.9\n");
        // Both rows have to move the run on to the next check in the same way; -1 stands for the
        // service being off.
        QTest::newRow("service switched off goes on as nothing newer")
            << QByteArray("-1->\n") << QByteArray("-1.0.0\n");
    }
    void nothingNewerAnywhere()
    {
        QFETCH(QByteArray, application);
        QFETCH(QByteArray, engine);
        Window t;
        t.complete(0, application);
        // The application check is done and the engine check has started.
        QCOMPARE(t.engine->UpdateStage(), KR_Updater::Stage::EngineRunning);
        t.complete(0, engine);
        QCOMPARE(t.engine->UpdateStage(), KR_Updater::Stage::ModulesFetchingMetadata);
        const orv::ShellCommand meta = t.shell()->commands.last();
        // The metadata fetch runs korveld from the fixture's support directory with the updater
        // script's fetch_modules_metadata command.
        QCOMPARE(meta.program, t.f.support.path() + QStringLiteral("/korveld"));
        QCOMPARE(meta.arguments, (QStringList{"-e", "updater.lua", "php", "fetch_modules_metadata"}));
        // Neither module wants an update, so the run ends idle. The button is hidden, reset to the
        // "no update" caption, with no icon and disabled.
        t.complete(0, block("http", false) + "\n" + block("mime", false));

        QCOMPARE(t.engine->UpdateStage(), KR_Updater::Stage::Idle);
        QVERIFY(!t.buttonShown());
        QCOMPARE(t.button()->text(), QStringLiteral("no update"));
        QVERIFY(t.button()->icon().isNull());
        QVERIFY(!t.button()->isEnabled());
        QVERIFY(!t.busyShown());
    }

    // The caption counts the modules; the first one with an update ends the run.
    void modulesCountedUntilTheFirstUpdate()
    {
        Window t;
        QStringList captions;
        orvtest::UpdaterEvents events(t.engine);
        // Captures the caption each time a module step starts, which gives the n/total progress
        // text.
        events.then = [&](const orvtest::UpdaterEvent& e) {
            if (e.eventName() == QLatin1String("modules_check_running"))
                captions << t.button()->text();
        };
        t.complete(0, "2.5->http://example.test/\n");
        t.complete(0, "0.2.9\n");
        // Three modules, with the second one wanting an update: captions are recorded only for
        // steps 1 and 2, and the run never reports modules_check_done.
        t.complete(0, block("alpha", false) + "\n" + block("beta", true) + "\n" + block("gamma", false));
        const QString prefix = Bi("Checking for updates... (", "Verifico aggiornamenti... (");
        QCOMPARE(captions, (QStringList{prefix + "1/3)", prefix + "2/3)"}));
        // The third module's step found the stop and stopped once more.
        QCOMPARE(events.count("UpdateProcessStopped"), 2);
        QCOMPARE(events.count("modules_check_done"), 0);
        QCOMPARE(t.button()->text(), kAvailable);
        QVERIFY(t.button()->isEnabled());
        QVERIFY(!t.busyShown());
        QCOMPARE(t.engine->UpdateStage(), KR_Updater::Stage::Idle);
    }

    // A failing check is passed over; a failing metadata fetch ends the run.
    void failuresGoOnToTheNextCheck()
    {
        Window t;
        // A non-zero curl exit does not end the run; the stage moves on to the engine check.
        t.complete(6, QByteArray());
        QCOMPARE(t.engine->UpdateStage(), KR_Updater::Stage::EngineRunning);
        // Output that is not a version is also passed over, and the metadata fetch starts.
        t.complete(0, "<html>oops</html>\n");
        QCOMPARE(t.engine->UpdateStage(), KR_Updater::Stage::ModulesFetchingMetadata);
        // The recorder is attached here, so only the stop caused by the failed fetch is counted.
        orvtest::UpdaterEvents events(t.engine);
        t.complete(1, QByteArray());
        QCOMPARE(events.count("UpdateProcessStopped"), 1);
        QCOMPARE(t.engine->UpdateStage(), KR_Updater::Stage::Idle);
        QVERIFY(!t.buttonShown());
        QCOMPARE(t.button()->text(), QStringLiteral("no update"));
        QVERIFY(t.f.dialogs->messages.isEmpty()); // errors are never shown
    }

    void errorRouting_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<AfterError>("action");
        for (const char* s : {"application_check_starting", "application_check_running", "application_check_done"})
            QTest::newRow(s) << s << AfterError::EngineCheck;
        for (const char* s : {"engine_check_starting", "engine_check_running", "engine_check_done"})
            QTest::newRow(s) << s << AfterError::ModuleCheck;
        for (const char* s : {"modules_check_starting", "modules_check_fetching_metadata", "modules_check_done"})
            QTest::newRow(s) << s << AfterError::Stop;
        for (const char* s : {"modules_check_running", "idle", "modules_download_running"})
            QTest::newRow(s) << s << AfterError::Nothing;
    }
    void errorRouting()
    {
        QFETCH(QString, stage);
        QFETCH(AfterError, action);
        Window t;
        // The stage is set before the recorder attaches, so only the reaction to the error is
        // counted.
        internals(t.engine).UpdateStage = orvtest::stageNamed(stage);
        orvtest::UpdaterEvents events(t.engine);
        emit t.engine->UpdateProcessError(orvtest::stageNamed(stage), QStringLiteral("Operation timeout (60 sec)"));
        const int engineCheck = events.count("engine_check_starting");
        const int moduleCheck = events.count("modules_check_starting");
        const int stopped = events.count("UpdateProcessStopped");
        // Classifies the reaction by which event was seen, checking the engine check first, then
        // the module check, then a stop.
        const AfterError done = engineCheck   ? AfterError::EngineCheck
                                : moduleCheck ? AfterError::ModuleCheck
                                : stopped     ? AfterError::Stop
                                              : AfterError::Nothing;
        QCOMPARE(done, action);
        // Exactly one reaction is allowed, and none for the Nothing rows.
        QCOMPARE(engineCheck + moduleCheck + stopped, action == AfterError::Nothing ? 0 : 1);
        QVERIFY(t.f.dialogs->messages.isEmpty());
    }

    // A time-out in the application check ends the run, although the error
    // handler started the engine check.
    void timeOutEndsTheRun()
    {
        Window t;
        // 61 ticks of the stage clock pass the time-out. The error handler issues the engine check
        // as the second command, yet the run ends: nothing is running and the stage is idle.
        for (int i = 0; i < 61; ++i)
            t.engine->stageClock().fire();
        QCOMPARE(t.shell()->commands.size(), 2);
        QVERIFY(!t.shell()->isRunning());
        QCOMPARE(t.engine->UpdateStage(), KR_Updater::Stage::Idle);
        QVERIFY(!t.buttonShown());
        QVERIFY(!t.busyShown());
    }

    void optionOffDuringARun()
    {
        Window t;
        t.complete(0, "2.5->http://example.test/\n");
        // The engine check started by the first completion is still running.
        QVERIFY(t.shell()->isRunning());
        // Switching the notification option off mid-run stops the running command and hides the
        // button and the busy symbol.
        controlNamed<RuleCheckBox>(t.w, "CheckDisabilitaSegnalazioneAggiornamenti")->click();
        QVERIFY(!t.shell()->isRunning());
        QCOMPARE(t.engine->UpdateStage(), KR_Updater::Stage::Idle);
        QVERIFY(!t.buttonShown());
        QVERIFY(!t.busyShown());
    }

    // The button opens the update process; afterwards the option is applied
    // again and a new run starts.
    void clickOpensTheUpdateProcess()
    {
        Window t;
        t.complete(0, "2.6->http://example.test/download\n");
        QVERIFY(t.button()->isEnabled());
        orvtest::UpdaterEvents events(t.engine);
        // The click opens the update window as a modal dialog. When that returns, a fresh run is
        // back in the application stage with the checking caption showing.
        t.button()->click();
        QCOMPARE(t.f.dialogs->modalWindows, QStringList{"WindowUpdate"});
        QCOMPARE(events.count("application_check_starting"), 1);
        QCOMPARE(t.button()->text(), kChecking);
        QVERIFY(t.buttonShown());
        QVERIFY(t.busyShown());
        QCOMPARE(t.shell()->commands.size(), 1);
        QCOMPARE(t.engine->UpdateStage(), KR_Updater::Stage::ApplicationRunning);
    }

    // Without a source of its own the engine reads the window's proxy controls.
    void proxyFromTheWindowControls()
    {
        Window t;
        controlNamed<DeactivableCheckBox>(t.w, "CheckProxy")->setValue(true);
        controlNamed<DeactivableEditField>(t.w, "FieldProxyAddress")->setText(QStringLiteral("127.0.0.1"));
        controlNamed<DeactivableEditField>(t.w, "FieldProxyPort")->setText(QStringLiteral("3128"));
        controlNamed<DeactivableCheckBox>(t.w, "CheckProxyAuth")->setValue(true);
        controlNamed<DeactivableEditField>(t.w, "FieldProxyUsername")->setText(QStringLiteral("me"));
        controlNamed<DeactivableEditField>(t.w, "FieldProxyPassword")->setText(QStringLiteral("hush\"hush"));
        // Setting this option starts a new run, so the last command is the curl that uses the
        // proxy.
        controlNamed<RuleCheckBox>(t.w, "CheckDisabilitaSegnalazioneAggiornamenti")->setValue(true); // a new run

        const orv::ShellCommand curl = t.shell()->commands.last();
        // The arguments from index 6 on hold the proxy: -x host:port, plus -K - so curl reads the
        // credentials from standard input rather than from its command line.
        QCOMPARE(curl.arguments.mid(6), (QStringList{"-x", "127.0.0.1:3128", "-K", "-", t.f.app.AppVersionCheckURL}));
        // In the curl config, the quote inside the password is escaped with a backslash.
        QCOMPARE(curl.standardInput, QByteArray("proxy-user = \"me:hush\\\"hush\"\n"));
        t.complete(0, "2.5->http://example.test/\n");
        t.complete(0, "0.2.9\n");
        // The metadata fetch instead gets the proxy with -P and the raw user:password with -A,
        // with no escaping.
        QCOMPARE(t.shell()->commands.last().arguments, (QStringList{"-P", "127.0.0.1:3128", "-A", "me:hush\"hush", "-e",
                                                                    "updater.lua", "php", "fetch_modules_metadata"}));
    }
};

// Because the Q_OBJECT test class is defined in this .cpp, its generated moc file has to be
// included after it.
ORVANTA_TEST_MAIN(TestBackgroundCheck)
#include "tst_backgroundcheck.moc"
