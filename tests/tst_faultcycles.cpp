// Faults over many cycles: a daemon killed again and again with crash-safe
// on after it ran a minute each time, many start/stop cycles, and the support folder deleted while running.
#include "app/App.h"
#include "core/DaemonSupervisor.h"
#include "core/SupportFolder.h"
#include "gui/WindowCtrl.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/Processes.h"
#include "platform/Shell.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/Standin.h"
#include "support/TestMain.h"
#include "support/Watchdog.h"
#include "support/WindowFixture.h"
#include <QTabWidget>

#include <QLabel>
#include <QPushButton>

#include <csignal>

using namespace orv;
using orvtest::WindowFixture;

namespace {

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

// A fault family run a hundred times.
enum class Family { KilledWithCrashSafe, StartAndStop };

} // namespace

class TestFaultCycles : public QObject {
    Q_OBJECT
private slots:
    // The table of fault families: each row runs one family a hundred times.
    void hundredTimes_data()
    {
        QTest::addColumn<Family>("family");
        QTest::newRow("daemon killed with crash-safe on") << Family::KilledWithCrashSafe;
        QTest::newRow("start and stop") << Family::StartAndStop;
    }
    void hundredTimes()
    {
        QFETCH(Family, family);
        WindowFixture f;
        orvtest::FakeClock* clock = orvtest::installFakeClock();
        WindowCtrl* w = f.openQuiet();
        if (family == Family::KilledWithCrashSafe) {
            controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(true);
            controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // starts it
            for (int i = 0; i < 100; ++i) {
                controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // it runs
                clock->advance(70000);                                // for more than a minute
                QCOMPARE(f.processes->table.size(), 1);
                f.processes->removeAll();                             // killed from outside
                controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // restarted
            }
            QCOMPARE(f.launcher->starts.size(), 101);
            QVERIFY(f.dialogs->messages.isEmpty());
            QCOMPARE(f.processes->table.size(), 1); // never two daemons
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            QVERIFY(
                controlNamed<QLabel>(w, "LabelStato")->text().startsWith(QLatin1String("korveld service is running.")));
        } else {
            for (int i = 0; i < 100; ++i) {
                w->StartStopServer();
                controlNamed<ModeTimer>(w, "TimerControllo")->fire();
                QVERIFY(f.app.services().supervisor.lastDaemonStatus());
                w->StartStopServer();
                controlNamed<ModeTimer>(w, "TimerControllo")->fire();
                QVERIFY(!f.app.services().supervisor.lastDaemonStatus());
            }
            QCOMPARE(f.launcher->starts.size(), 100);
            QCOMPARE(f.processes->terminated.size(), 100);
            QVERIFY(f.processes->table.isEmpty());
            // The option controls are given back every time.
            QVERIFY(controlNamed<DeactivableCheckBox>(w, "CheckPorta")->isEnabled());
            QVERIFY(!controlNamed<DeactivableCheckBox>(w, "CheckPorta")->DeActivateCalled);
        }
        QVERIFY(controlNamed<QPushButton>(w, "BottoneControllo")->isEnabled());
    }

    // The same with the real stand-in: every kill is followed by a restart,
    // no process or descriptor is left over.
    void realDaemonKilledRepeatedly()
    {
        WindowFixture f;
        Platform::setProcesses(nullptr);
        Platform::setLauncher(nullptr);
        orvtest::FakeClock* clock = orvtest::installFakeClock();
        const QString name = orvtest::ownDaemonName(QStringLiteral("kill"));
        QVERIFY(!orvtest::installStandin(f.support.path(), name).isEmpty());
        f.app.DaemonBinaryName = name;
        WindowCtrl* w = f.openQuiet();
        controlNamed<DeactivableCheckBox>(w, "CheckCustomParam")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldCustomParam")->setText(QStringLiteral("-b 127.0.0.1 -p 0"));
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(true);
        const int descriptors = openDescriptors();
        qint64 last = -1;
        for (int i = 0; i < 10; ++i) {
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            qint64 pid = -1;
            QTRY_VERIFY_WITH_TIMEOUT((pid = w->GetPID()) != -1, orvtest::kEventWaitMs);
            QVERIFY(pid != last);
            last = pid;
            controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // seen running
            clock->advance(70000);                                // for more than a minute
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() == -1, orvtest::kEventWaitMs);
        }
        QVERIFY(openDescriptors() <= descriptors + 2);
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(false);
        if (const qint64 pid = w->GetPID(); pid != -1)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // The support folder deleted while the application runs: no crash, the
    // stopped display, a start that fails quietly, and the next start-up
    // installs the engine again.
    void supportFolderDeleted()
    {
        WindowFixture f;
        Platform::setLauncher(nullptr); // the real launcher: the daemon file is gone
        WindowCtrl* w = f.openQuiet();
        QVERIFY(QDir(f.support.path()).removeRecursively());
        w->StartStopServer();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(controlNamed<QLabel>(w, "LabelStato")->text(), QStringLiteral("korveld service is not running"));
        controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(2); // the plug-in list finds no folder
        QVERIFY(f.dialogs->messages.contains(QStringLiteral("Impossibile trovare la cartella dei plug-ins")));
        f.closeQuietly();

        // The next start-up: the engine comes back.
        Platform::setShell(nullptr);
        Paths::setExecutableDirOverride(QStringLiteral(ORVANTA_BUILD_DIR));
        OrvantaApp& app = f.app;
        const SupportFolderReport r = PrepareSupportFolder(app, engineVersionCache(), Platform::shell());
        QVERIFY(r.folderFound);
        QVERIFY(QFileInfo::exists(app.supportPath(app.DaemonBinaryName)));
        QVERIFY(removeTreeInside(Paths::applicationSupportDir(), app.WorkingMacDir));
    }
};

ORVANTA_TEST_MAIN(TestFaultCycles)
#include "tst_faultcycles.moc"
