// A quit asked for (SIGTERM, as at a logout) while a modal window holds the
// main window's opening or the update command: the whole close path runs
// (automatic stop, preferences written, quit) and nothing starts afterwards.
#include "gui/RuleControls.h"
#include "gui/WindowCtrl.h"
#include "platform/QuitSignals.h"
#include "app/App.h"
#include "gui/MenuBar.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"
#include "gui/WindowUpdate.h"
#include "gui/WindowDonate.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <csignal>

using namespace orv;
using orvtest::WindowFixture;

namespace {

QByteArray preferences(bool donationWindow)
{
    return QByteArray("<Orvanta section>\n<AutoStop=1>\n<DisableAutoUpdateCheck=1>\n<DisableDonationWindow=")
        + (donationWindow ? "0" : "1") + ">\n</Orvanta section>\n<korveld section>\n<Address=0.0.0.0>\n"
        + "<Port=2000>\n<UserAgent=(a random browser)>\n<MaxConnections=5>\n</korveld section>\n";
}

} // namespace

class TestQuitPath : public QObject {
    Q_OBJECT

    // Sends SIGTERM to this process while a modal window's event loop runs,
    // the way a logout reaches the program while such a window is shown.
    static void terminate()
    {
        QEventLoop modalLoop;
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QTimer::singleShot(5000, &modalLoop, &QEventLoop::quit); // a quit that never comes ends it too
        modalLoop.exec();
    }

private slots:
    void init()
    {
        // Each case starts as a new program would: the quit of the one before
        // ended the event loops, and a loop started now would return at once.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }

    void sigtermWhileAModalWindowIsShown_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("donation window at start-up") << "start-up donation";
        QTest::newRow("update window, engine installed") << "update window";
        QTest::newRow("donation window of the reopened main window") << "reopen donation";
    }
    void sigtermWhileAModalWindowIsShown()
    {
        QFETCH(QString, when);
        WindowFixture f;
        QuitSignals quitSignals;
        // As the program wires it.
        connect(&quitSignals, &QuitSignals::quitRequested, this, [] { quitThroughMainWindow(); });

        int startsAtQuit = -1;
        f.dialogs->onModal = [&](QDialog& dialog) {
            if (qobject_cast<WindowUpdate*>(&dialog)) {
                // As an installed engine archive leaves it.
                App().ReopenWindow = true;
                App().DisableDonationWindow = false;
                if (when == QLatin1String("update window")) {
                    startsAtQuit = f.launcher->starts.size();
                    terminate();
                }
            } else if (qobject_cast<WindowDonate*>(&dialog)) {
                startsAtQuit = f.launcher->starts.size();
                terminate();
            }
            return int(QDialog::Rejected);
        };

        const bool atStartUp = when == QLatin1String("start-up donation");
        QByteArray prefs = preferences(atStartUp);
        if (atStartUp)
            prefs.replace("<AutoStop=1>", "<AutoStart=1>\n<AutoStop=1>");
        f.writePreferences(prefs);
        f.app.DisableDonationWindow = false;

        QPointer<WindowCtrl> w = WindowCtrl::instance();
        if (!atStartUp) {
            QVERIFY(w);
            f.processes->addDaemon(); // started by the user earlier
            w->CheckAvvioAuto->setValue(true); // ticked before the update
            App().CheckUpdate();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(WindowCtrl::quitRequested());
        QVERIFY(!WindowCtrl::existing());
        QVERIFY(!f.app.ReopenWindow);
        const QByteArray written = f.readPreferences();
        QCOMPARE(written.count('\n'), 28);
        QVERIFY(written.contains("<AutoStart=1>"));
        QVERIFY(written.contains("<AutoStop=1>"));
        // The automatic stop ran, and nothing started the daemon again after the quit.
        QVERIFY(f.processes->table.isEmpty());
        QCOMPARE(f.launcher->starts.size(), startsAtQuit);
    }
};

ORVANTA_TEST_MAIN(TestQuitPath)
#include "tst_quitpath.moc"
