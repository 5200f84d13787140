// The main window's daemon control and status poll, driven by direct ticks
// against a fake process table and launcher.
#include "app/App.h"
#include "core/DaemonSupervisor.h"
#include "core/KR_Updater.h"
#include "core/Options.h"
#include "gui/BusySymbol.h"
#include "gui/MenuBar.h"
#include "gui/Pictures.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowCtrl.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/TestMain.h"
#include "support/UpdaterInternals.h"
#include "support/WindowFixture.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orv;
using orvtest::WindowFixture;

namespace {

const QString kRunning = QStringLiteral("korveld service is running.\n(to configure/update it click stop)");
const QString kStopped = QStringLiteral("korveld service is not running");
const QString kRestarting = Bi("Restarting korveld service...", "Riavvio del servizio korveld...");

// What stands in the log's place as the daemon is started.
enum class LogFile { Absent, Regular, LinkOutside, Dangling, Fifo, FifoWithReader, Folder, LinkToDevice };

} // namespace

class TestStatusPoll : public QObject {
    Q_OBJECT
private slots:
    void displayStates_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("last");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("label");    // "" when the display stays as it was
        QTest::addColumn<bool>("deactivated"); // the option controls were locked by this tick
        QTest::newRow("running, shown stopped") << true << false << false << kRunning << true;
        QTest::newRow("running, shown stopped, forced") << true << false << true << kRunning << true;
        QTest::newRow("running, shown running, forced") << true << true << true << kRunning << false;
        QTest::newRow("running, shown running") << true << true << false << QString() << false;
        QTest::newRow("stopped, shown running") << false << true << false << kStopped << false;
        QTest::newRow("stopped, shown running, forced") << false << true << true << kStopped << false;
        QTest::newRow("stopped, shown stopped, forced") << false << false << true << kStopped << false;
        QTest::newRow("stopped, shown stopped") << false << false << false << QString() << false;
    }
    void displayStates()
    {
        QFETCH(bool, running);
        QFETCH(bool, last);
        QFETCH(bool, force);
        QFETCH(QString, label);
        QFETCH(bool, deactivated);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        if (running)
            f.processes->addDaemon();
        f.app.services().supervisor.setLastDaemonStatus(last);
        f.app.services().supervisor.setForceStatusUpdate(force);
        controlNamed<QLabel>(w, "LabelStato")->setText(QStringLiteral("unchanged"));
        controlNamed<DeactivableCheckBox>(w, "CheckPorta")->setEnabled(true);

        controlNamed<ModeTimer>(w, "TimerControllo")->fire();

        QCOMPARE(controlNamed<QLabel>(w, "LabelStato")->text(), label.isEmpty() ? QStringLiteral("unchanged") : label);
        if (!label.isEmpty()) {
            QCOMPARE(f.app.services().supervisor.lastDaemonStatus(), running);
            QVERIFY(!f.app.services().supervisor.forceStatusUpdate());
            QVERIFY(controlNamed<QPushButton>(w, "BottoneControllo")->isEnabled());
            QCOMPARE(controlNamed<QPushButton>(w, "BottoneControllo")->text(),
                     running ? QStringLiteral("Stop korveld service") : QStringLiteral("Start korveld service"));
            QVERIFY(!controlNamed<BusySymbol>(w, "SimboloAttesa")->isVisibleTo(w));
            QVERIFY(!controlNamed<QLabel>(w, "ImmagineStato")->pixmap().isNull());
            // The dock shows the state's own picture, at its full size.
            const QPixmap dockPicture = running
                                            ? orv::composeWithMask(orv::DockOn(), orv::DockOnMask(), QSize(128, 128))
                                            : orv::composeWithMask(orv::DockOFF(), orv::DockOFFMask(), QSize(128, 128));
            QCOMPARE(f.dock->overlay.toImage(), dockPicture.toImage());
        } else {
            QCOMPARE(f.app.services().supervisor.lastDaemonStatus(), last);
            QCOMPARE(f.app.services().supervisor.forceStatusUpdate(), force);
        }
        QCOMPARE(controlNamed<DeactivableCheckBox>(w, "CheckPorta")->DeActivateCalled, deactivated);
        QCOMPARE(controlNamed<DeactivableCheckBox>(w, "CheckPorta")->isEnabled(), !deactivated);
        // Every tick that leaves the window open re-arms the timer for a second.
        QCOMPARE(controlNamed<ModeTimer>(w, "TimerControllo")->mode(), ModeTimer::Mode::OneShot);
        QCOMPARE(controlNamed<ModeTimer>(w, "TimerControllo")->period(), 1000);
    }

    // The option controls get back what they had before the daemon ran, also
    // when a slow stop redraws the running display once more.
    void controlsLockedAndGivenBack()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        controlNamed<DeactivableCheckBox>(w, "CheckPorta")->setValue(true);
        QVERIFY(!controlNamed<DeactivableCheckBox>(w, "CheckProxyAuth")->isEnabled());
        f.processes->addDaemon();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QVERIFY(!controlNamed<DeactivableEditField>(w, "FieldPorta")->isEnabled());
        f.app.services().supervisor.setForceStatusUpdate(true);
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        f.processes->removeAll();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QVERIFY(controlNamed<DeactivableEditField>(w, "FieldPorta")->isEnabled());
        QVERIFY(controlNamed<DeactivableCheckBox>(w, "CheckPorta")->isEnabled());
        QVERIFY(!controlNamed<DeactivableCheckBox>(w, "CheckProxyAuth")->isEnabled());
        QVERIFY(!controlNamed<DeactivableEditField>(w, "FieldProxyAddress")->isEnabled());
    }

    // Each control of an option the options' table locks while the daemon
    // runs (its box, its control, its menu of ready values) is locked while
    // the daemon runs and gets back, once it stops, the state it had before:
    // enabled or not.
    void everyOptionControlLocked_data()
    {
        QTest::addColumn<QString>("control");
        for (const OptionRow& row : optionTable()) {
            if (!row.lockedWhileRunning)
                continue;
            for (const char* name : {row.box, row.control, row.companion}) {
                if (name)
                    QTest::newRow(name) << QString::fromLatin1(name);
            }
        }
    }
    void everyOptionControlLocked()
    {
        QFETCH(QString, control);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        QWidget* c = w->findChild<QWidget*>(control);
        QVERIFY(c);
        for (const bool enabledBefore : {true, false}) {
            c->setEnabled(enabledBefore);
            f.processes->addDaemon();
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            QCOMPARE(controlNamed<QLabel>(w, "LabelStato")->text(), kRunning);
            QVERIFY2(!c->isEnabled(), "unlocked while the daemon runs");
            f.processes->removeAll();
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            QCOMPARE(controlNamed<QLabel>(w, "LabelStato")->text(), kStopped);
            QCOMPARE(c->isEnabled(), enabledBefore);
        }
    }

    // While the daemon found last still runs, a tick reads that process
    // alone; the whole table is searched again when it has gone and for
    // every command of the user.
    void tickChecksOnlyTheKnownDaemon()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        w->BottoneControllo_Action(); // starts the daemon, which the launcher tells the pid of
        const int afterStart = f.processes->lookups;
        for (int i = 0; i < 3; ++i)
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(controlNamed<QLabel>(w, "LabelStato")->text(), kRunning);
        QCOMPARE(f.processes->lookups, afterStart);
        QVERIFY(f.processes->singleReads >= 3);

        w->StartStopServer(); // the user's command searches afresh, then stops it
        QVERIFY(f.processes->lookups > afterStart);
        QCOMPARE(f.processes->terminated.size(), 1);
        const int afterStop = f.processes->lookups;
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(controlNamed<QLabel>(w, "LabelStato")->text(), kStopped);
        QVERIFY(f.processes->lookups > afterStop);

        // A daemon found by a search is remembered too.
        f.processes->addDaemon();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(controlNamed<QLabel>(w, "LabelStato")->text(), kRunning);
        const int found = f.processes->lookups;
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(f.processes->lookups, found);
    }

    // Crash-safe as the window shows it: a daemon that ran a minute is
    // revived at the tick that finds it gone; one that keeps stopping at once
    // is revived after growing waits, and the window and the status-bar menu
    // say it is being restarted meanwhile, not that it is stopped; the fifth
    // quick stop is told once, the window shows it stopped, and only the
    // user's start starts it again.
    void crashSafeRestart()
    {
        WindowFixture f;
        orvtest::FakeClock* clock = orvtest::installFakeClock();
        WindowCtrl* w = f.openQuiet();
        auto* label = controlNamed<QLabel>(w, "LabelStato");
        const auto tick = [&] {
            clock->advance(1000);
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        };
        const auto trayState = [&] { return f.tray->menu->actions().first()->text(); };
        f.launcher->table = nullptr; // a start does not show up by itself
        controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu")->setValue(true);
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(true);
        f.app.services().supervisor.setLastDaemonStatus(true);
        tick();
        QCOMPARE(f.launcher->starts.size(), 1);
        QCOMPARE(label->text(), kRestarting);
        f.processes->addDaemon();
        tick();
        QCOMPARE(label->text(), kRunning);
        QCOMPARE(trayState(), Bi("korveld service: running", "Servizio korveld: attivo"));

        // Killed from outside after it ran a minute: started again at once.
        clock->advance(70000);
        f.processes->removeAll();
        tick();
        QCOMPARE(f.launcher->starts.size(), 2);
        QVERIFY(f.dialogs->messages.isEmpty());
        QCOMPARE(label->text(), kRestarting);
        QCOMPARE(trayState(), Bi("korveld service: restarting", "Servizio korveld: in riavvio"));

        // That start never comes up, nor do the next ones: while each revival
        // waits the service is being restarted; the fifth stop is told.
        for (int second = 0; second < 60 && f.dialogs->messages.isEmpty(); ++second) {
            tick();
            if (f.dialogs->messages.isEmpty()) {
                QCOMPARE(label->text(), kRestarting);
                QCOMPARE(trayState(), Bi("korveld service: restarting", "Servizio korveld: in riavvio"));
            }
        }
        QCOMPARE(f.launcher->starts.size(), 6);
        QCOMPARE(f.dialogs->messages.size(), 1);
        QVERIFY2(f.dialogs->messages.first().startsWith(
                     Bi("The korveld service stopped 5 times in a row", "Il servizio korveld si è arrestato 5 volte")),
                 qPrintable(f.dialogs->messages.first()));
        QCOMPARE(f.dialogs->kinds.first(), MessageBoxRequest::Icon::Critical);
        QCOMPARE(label->text(), kStopped);
        QCOMPARE(trayState(), Bi("korveld service: not running", "Servizio korveld: disattivo"));
        QVERIFY(controlNamed<QPushButton>(w, "BottoneControllo")->isEnabled());
        for (int second = 0; second < 30; ++second)
            tick();
        QCOMPARE(f.launcher->starts.size(), 6);
        QCOMPARE(f.dialogs->messages.size(), 1);
        // The user's start command starts it again.
        w->StartStopServer();
        QCOMPARE(f.launcher->starts.size(), 7);
    }

    // A refused stop, crash-safe ticked off and the service stopped, then
    // crash-safe ticked on again, which starts the service at the next tick;
    // the Start button pressed before that start is seen is a start, not a
    // stop to refuse: the window shows the service running at the tick after,
    // and a daemon killed then is revived.
    void startPressedWhileCrashSafeRestarts()
    {
        WindowFixture f;
        orvtest::FakeClock* clock = orvtest::installFakeClock();
        WindowCtrl* w = f.openQuiet();
        auto* label = controlNamed<QLabel>(w, "LabelStato");
        auto* timer = controlNamed<ModeTimer>(w, "TimerControllo");
        auto* crashSafe = controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto");
        const auto tick = [&] {
            QCOMPARE(timer->mode(), ModeTimer::Mode::OneShot);
            clock->advance(1000);
            timer->fire();
        };
        crashSafe->setValue(true);
        w->BottoneControllo_Action();
        tick();
        QCOMPARE(label->text(), kRunning);
        w->BottoneControllo_Action();
        QCOMPARE(f.dialogs->messages.size(), 1); // the refused stop
        tick();
        crashSafe->click();
        tick();
        w->BottoneControllo_Action();
        tick();
        QCOMPARE(label->text(), kStopped);
        crashSafe->click();
        tick();
        QCOMPARE(label->text(), kRestarting);
        QCOMPARE(f.launcher->starts.size(), 2);

        w->BottoneControllo_Action();
        QCOMPARE(f.dialogs->messages.size(), 1);
        tick();
        QCOMPARE(label->text(), kRunning);
        QCOMPARE(f.processes->terminated.size(), 1);
        // Killed two seconds after its start: revived after a second.
        f.processes->removeAll();
        tick();
        QCOMPARE(label->text(), kRestarting);
        tick();
        QCOMPARE(f.launcher->starts.size(), 3);
        tick();
        QCOMPARE(label->text(), kRunning);
        QCOMPARE(f.dialogs->messages.size(), 1);
    }

    // The supervision is the application object's for the whole run: a main
    // window made anew drives the same supervisor, which begins afresh. The
    // daemon the closed window started and saw running is not the new
    // window's: its quick end is not told.
    void newWindowBeginsSupervisionAfresh()
    {
        WindowFixture f;
        WindowCtrl* first = f.openQuiet();
        DaemonSupervisor* supervisor = &f.app.services().supervisor;
        first->StartStopServer();
        QCOMPARE(f.launcher->starts.size(), 1);
        controlNamed<ModeTimer>(first, "TimerControllo")->fire();
        QCOMPARE(controlNamed<QLabel>(first, "LabelStato")->text(), kRunning);
        f.closeQuietly();
        f.processes->removeAll();

        WindowCtrl* second = f.openQuiet();
        QCOMPARE(&f.app.services().supervisor, supervisor);
        QCOMPARE(controlNamed<QLabel>(second, "LabelStato")->text(), kStopped);
        QCOMPARE(f.dialogs->messages, QStringList());
        QCOMPARE(f.launcher->starts.size(), 1);
    }

    void mailClientPanelFollowsTheDaemon()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        w->show();
        f.processes->addDaemon();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QVERIFY(w->mailClientPanelShown());
        QVERIFY(WindowClientSetting::existing());
        f.processes->removeAll();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QVERIFY(!w->mailClientPanelShown());
        QVERIFY(!WindowClientSetting::existing());
        // Hidden window: nothing is shown.
        w->hide();
        f.processes->addDaemon();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QVERIFY(!w->mailClientPanelShown());
    }

    void hideOnceRunning()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        w->show();
        controlNamed<RuleCheckBox>(w, "CheckNascondiFinestra")->setValue(true);
        f.tray->shown = true;
        f.processes->addDaemon();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QVERIFY(!w->isVisible());
        QCOMPARE(controlNamed<ModeTimer>(w, "TimerControllo")->mode(), ModeTimer::Mode::OneShot);
    }

    void automaticQuit_data()
    {
        QTest::addColumn<bool>("updates");
        QTest::newRow("check idle, nothing found: quits") << false;
        QTest::newRow("updates found: the quit is cancelled") << true;
    }
    void automaticQuit()
    {
        QFETCH(bool, updates);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        controlNamed<RuleCheckBox>(w, "CheckChiudiAppDopoAvvio")->setValue(true);
        f.processes->addDaemon();
        internals(&App().services().updater).UpdateStage = KR_Updater::Stage::ModulesRunning;
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QVERIFY(f.app.services().supervisor.waitUpdateCheckBeforeQuit());
        // Waiting for the check: the daemon is not looked up meanwhile.
        const int lookups = f.processes->lookups;
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(f.processes->lookups, lookups);
        QVERIFY(controlNamed<QLabel>(w, "LabelStato")
                    ->text()
                    .contains(Bi("Finishing updates check", "Concludo la verifica aggiornamenti")));

        internals(&App().services().updater).UpdateStage = KR_Updater::Stage::Idle;
        internals(&App().services().updater).SomeUpdatesAvailables = updates;
        QPointer<WindowCtrl> guard(w);
        f.app.setReopenWindow(true); // close without quitting the test program
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        f.app.setReopenWindow(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!updates) {
            QVERIFY(!WindowCtrl::existing());
            return;
        }
        QVERIFY(WindowCtrl::existing());
        QCOMPARE(f.dialogs->messages.size(), 1);
        QVERIFY(f.dialogs->messages.first().startsWith(
            Bi("The auto quit option of Orvanta is enabled but was ignored.\r\rSome udates are availables.",
               "L'opzione di chiusura automatica di Orvanta è attivata ma è stata ignorata.\r\rSono disponibili "
               "alcuni aggiornamenti.")));
        QVERIFY(!f.app.services().supervisor.waitUpdateCheckBeforeQuit());
        QVERIFY(f.app.services().supervisor.serverRunningBeforeAppOpen());
        controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // forced redraw, not armed again
        QCOMPARE(controlNamed<QLabel>(w, "LabelStato")->text(), kRunning);
        QVERIFY(!f.app.services().supervisor.waitUpdateCheckBeforeQuit());
    }

    // A start/stop command that arrives while a tick waits in its message box
    // runs, but starts no tick inside the running one.
    void noNestedTick()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        controlNamed<RuleCheckBox>(w, "CheckChiudiAppDopoAvvio")->setValue(true);
        f.processes->addDaemon();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        internals(&App().services().updater).UpdateStage = KR_Updater::Stage::Idle;
        internals(&App().services().updater).SomeUpdatesAvailables = true;
        int nested = -1;
        f.dialogs->onMessage = [&](const QString&) {
            w->StartStopServer(); // stops the daemon, arms the timer
            const int before = f.processes->lookups;
            controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // the armed timer firing now
            nested = f.processes->lookups - before;
        };
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(nested, 0);
        QVERIFY(f.processes->table.isEmpty()); // the command itself did run
        QCOMPARE(controlNamed<ModeTimer>(w, "TimerControllo")->mode(), ModeTimer::Mode::OneShot);
    }

    void openEvent_data()
    {
        QTest::addColumn<bool>("autoStart");
        QTest::addColumn<bool>("quitAfterStart");
        QTest::addColumn<bool>("alreadyRunning");
        QTest::addColumn<int>("starts");
        QTest::addColumn<bool>("runningBefore");
        QTest::newRow("auto start, none running") << true << false << false << 1 << false;
        QTest::newRow("auto start, already running") << true << true << true << 0 << true;
        QTest::newRow("running, no quit option") << true << false << true << 0 << false;
        QTest::newRow("no auto start") << false << false << false << 0 << false;
    }
    void openEvent()
    {
        QFETCH(bool, autoStart);
        QFETCH(bool, quitAfterStart);
        QFETCH(bool, alreadyRunning);
        QFETCH(int, starts);
        QFETCH(bool, runningBefore);
        WindowFixture f;
        f.writePreferences(QByteArray("<AutoStart=") + (autoStart ? "1" : "0")
                           + "><AutoCloseApp=" + (quitAfterStart ? "1" : "0") + ">");
        if (alreadyRunning)
            f.processes->addDaemon();
        WindowCtrl* w = f.open();
        QCOMPARE(f.launcher->starts.size(), starts);
        QCOMPARE(f.app.services().supervisor.serverRunningBeforeAppOpen(), runningBefore);
        QCOMPARE(f.app.services().supervisor.lastDaemonStatus(), !alreadyRunning && starts == 0);
        QCOMPARE(f.app.services().supervisor.forceStatusUpdate(), starts > 0);
        QCOMPARE(controlNamed<ModeTimer>(w, "TimerControllo")->mode(), ModeTimer::Mode::OneShot);
        QCOMPARE(controlNamed<ModeTimer>(w, "TimerControllo")->period(), 100);
        // The first tick always draws the display.
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(controlNamed<QLabel>(w, "LabelStato")->text(), (alreadyRunning || starts) ? kRunning : kStopped);
        // A daemon that runs, found or started at the opening, locks the options.
        QCOMPARE(controlNamed<DeactivableCheckBox>(w, "CheckPorta")->isEnabled(), !(alreadyRunning || starts));
        QCOMPARE(controlNamed<DeactivableCheckBox>(w, "CheckCustomParam")->isEnabled(), !(alreadyRunning || starts));
    }

    void donationWindowBeforeLookup()
    {
        WindowFixture f;
        f.app.setDisableDonationWindow(false);
        int lookupsWhileShown = -1;
        bool countdown = false;
        f.dialogs->onModal = [&](QDialog& dialog) {
            lookupsWhileShown = f.processes->lookups;
            countdown = controlNamed<ModeTimer>(&dialog, "TimerChiusura")->mode() == ModeTimer::Mode::Repeating;
            return 0;
        };
        f.open();
        QCOMPARE(f.dialogs->modalWindows, QStringList{QStringLiteral("WindowDonate")});
        QCOMPARE(lookupsWhileShown, 0);
        QVERIFY(countdown);
        QVERIFY(f.processes->lookups > 0);
    }

    void startStopCommand()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        // Not running: starts, with the options as arguments, in the support folder.
        controlNamed<DeactivableCheckBox>(w, "CheckPorta")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldPorta")->setText(QStringLiteral("2110"));
        w->BottoneControllo_Action();
        QCOMPARE(f.launcher->starts.size(), 1);
        const DetachedStart start = f.launcher->starts.first();
        QCOMPARE(start.program, f.support.path() + QStringLiteral("/korveld"));
        QCOMPARE(start.arguments, (QStringList{"-p", "2110"}));
        QCOMPARE(start.workingDirectory, f.support.path());
        QCOMPARE(start.outputFile, f.support.path() + QStringLiteral("/korveld.log"));
        QVERIFY(!controlNamed<QPushButton>(w, "BottoneControllo")->isEnabled());
        QVERIFY(f.app.services().supervisor.forceStatusUpdate());
        QCOMPARE(controlNamed<ModeTimer>(w, "TimerControllo")->mode(), ModeTimer::Mode::OneShot);

        // Running: stops it.
        const qint64 pid = f.processes->table.first().pid;
        w->StartStopServer();
        QCOMPARE(f.processes->terminated, QList<qint64>{pid});

        // Running with crash-safe: refuses, opens the options view.
        f.processes->addDaemon();
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(true);
        w->StartStopServer();
        QCOMPARE(f.processes->terminated.size(), 1);
        QCOMPARE(f.dialogs->messages.last(),
                 Bi("Warning: unable to stop the service while crash-safe option is enabled",
                    "Attenzione: impossibile arrestare il servizio mentre l'opzione crash-safe è attiva"));
        QCOMPARE(f.dialogs->kinds.last(), MessageBoxRequest::Icon::Warning);
        QVERIFY(controlNamed<QPushButton>(w, "BottoneControllo")->isEnabled());
        QVERIFY(!controlNamed<BusySymbol>(w, "SimboloAttesa")->isVisibleTo(w));
        QVERIFY(controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->Value());
        QCOMPARE(w->contentHeight(), 414);
        QCOMPARE(controlNamed<ModeTimer>(w, "TimerControllo")->mode(), ModeTimer::Mode::OneShot);
    }

    // The daemon's output goes to korveld.log only when that is a regular
    // file of the support folder or absent: anything else is refused before
    // the daemon starts, the user is told why, and nothing blocks or is
    // written outside. With crash-safe on, the refusal is not told again at
    // every tick.
    void hostileLogFile_data()
    {
        QTest::addColumn<LogFile>("kind");
        QTest::addColumn<bool>("starts");
        QTest::newRow("absent") << LogFile::Absent << true;
        QTest::newRow("regular file") << LogFile::Regular << true;
        QTest::newRow("link to a file outside") << LogFile::LinkOutside << false;
        QTest::newRow("link to nothing") << LogFile::Dangling << false;
        QTest::newRow("FIFO without a reader") << LogFile::Fifo << false;
        QTest::newRow("FIFO with a reader") << LogFile::FifoWithReader << false;
        QTest::newRow("folder") << LogFile::Folder << false;
        QTest::newRow("link to a device") << LogFile::LinkToDevice << false;
    }
    void hostileLogFile()
    {
        QFETCH(LogFile, kind);
        QFETCH(bool, starts);
        WindowFixture f;
        QTemporaryDir outside;
        const QString log = f.support.path() + QStringLiteral("/korveld.log");
        const QString victim = outside.path() + QStringLiteral("/notes.txt");
        {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write("mine\n");
        }
        int reader = -1;
        switch (kind) {
        case LogFile::Absent: break;
        case LogFile::Regular: {
            QFile l(log);
            QVERIFY(l.open(QIODevice::WriteOnly));
            l.write("earlier\n");
            break;
        }
        case LogFile::LinkOutside: QVERIFY(QFile::link(victim, log)); break;
        case LogFile::Dangling: QVERIFY(QFile::link(outside.path() + QStringLiteral("/new.txt"), log)); break;
        case LogFile::Fifo:
        case LogFile::FifoWithReader:
            QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
            if (kind == LogFile::FifoWithReader)
                reader = ::open(QFile::encodeName(log).constData(), O_RDONLY | O_NONBLOCK);
            break;
        case LogFile::Folder: QVERIFY(QDir().mkdir(log)); break;
        case LogFile::LinkToDevice: QVERIFY(QFile::link(QStringLiteral("/dev/null"), log)); break;
        }
        WindowCtrl* w = f.openQuiet();
        w->BottoneControllo_Action();
        if (reader >= 0)
            ::close(reader);

        QCOMPARE(f.launcher->starts.size(), starts ? 1 : 0);
        QVERIFY(f.app.services().supervisor.forceStatusUpdate());
        const QString refusal =
            Bi("The korveld service was not started: its log file %1 is not a plain file of its own (it is a "
               "link, a pipe, a device or a folder) or can't be written.\rRemove it and start the service again.",
               "Il servizio korveld non è stato avviato: il suo file di resoconto %1 non è un semplice file "
               "(è un collegamento, una pipe, un dispositivo o una cartella) oppure non è scrivibile.\rEliminalo "
               "e avvia di nuovo il servizio.")
                .arg(log);
        if (starts) {
            QVERIFY(f.dialogs->messages.isEmpty());
            const QFileInfo info(log);
            QVERIFY(info.isFile() && !info.isSymLink());
            if (kind == LogFile::Absent)
                QCOMPARE(info.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
                         QFileDevice::Permissions());
            return;
        }
        QCOMPARE(f.dialogs->messages, QStringList{refusal});
        QCOMPARE(f.dialogs->kinds.last(), MessageBoxRequest::Icon::Critical);
        {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::ReadOnly));
            QCOMPARE(v.readAll(), QByteArray("mine\n"));
        }
        QVERIFY(!QFileInfo::exists(outside.path() + QStringLiteral("/new.txt")));
        // The tick gives the button back; crash-safe retries without telling again.
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QVERIFY(controlNamed<QPushButton>(w, "BottoneControllo")->isEnabled());
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(true);
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(f.launcher->starts.size(), 0);
        QCOMPARE(f.dialogs->messages.size(), 1);
        // A command of the user tells again.
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(false);
        w->StartStopServer();
        QCOMPARE(f.dialogs->messages.size(), 2);
    }

    void closeStopsWhenAsked()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        controlNamed<RuleCheckBox>(w, "CheckArrestoAuto")->setValue(true);
        const qint64 pid = f.processes->addDaemon();
        w->close(); // quit path: stops, writes the preferences
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.processes->terminated, QList<qint64>{pid});
        QVERIFY(f.readPreferences().contains("<AutoStop=1>"));
        QCOMPARE(f.dock->restores > 0, true);
    }

    void menuEnabling()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        auto action = [](const char* name) { return App().menuBar1()->item(QLatin1String(name)); };
        w->Event_EnableMenuItems();
        QVERIFY(action("MenuAggiornaServer")->isEnabled());
        QVERIFY(action("MenuResettaOrvanta")->isEnabled());
        QVERIFY(action("AppleAboutBox")->isEnabled());
        f.processes->addDaemon();
        w->Event_EnableMenuItems();
        QVERIFY(!action("MenuAggiornaServer")->isEnabled());
        QVERIFY(!action("MenuResettaOrvanta")->isEnabled());
        QVERIFY(action("MenuAvviaArrestaServer")->isEnabled());
    }
};

ORVANTA_TEST_MAIN(TestStatusPoll)
#include "tst_statuspoll.moc"
