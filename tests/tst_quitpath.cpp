// A quit asked for (SIGTERM, as at a logout) while a modal window holds the
// main window's opening or the update command: the whole close path runs
// (automatic stop, preferences written, quit) and nothing starts afterwards.
#include "gui/RuleControls.h"
#include "gui/WindowCtrl.h"
#include "platform/QuitSignals.h"
#include "app/App.h"
#include "gui/MenuBar.h"
#include "support/MainWindowControls.h"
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
            f.processes->addDaemon();                   // started by the user earlier
            controls(w).CheckAvvioAuto->setValue(true); // ticked before the update
            App().CheckUpdate();
        }
        // The window the quit closed is no longer the application's, before
        // it is deleted too.
        QCOMPARE(f.app.mainWindow(), nullptr);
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

    // SIGTERM while the keyring is asked for the proxy password: the file
    // keeps every setting as it was read, the keyring entry stays as it is,
    // and no daemon is started after the quit (automatic start and stop on).
    void sigtermWhileTheKeyringIsRead_data()
    {
        QTest::addColumn<bool>("passwordInUse");
        QTest::newRow("proxy password in use: read while the window opens") << true;
        QTest::newRow("proxy password not in use: read once the window is drawn") << false;
    }
    void sigtermWhileTheKeyringIsRead()
    {
        QFETCH(bool, passwordInUse);
        WindowFixture f;
        QuitSignals quitSignals;
        connect(&quitSignals, &QuitSignals::quitRequested, this, [] { quitThroughMainWindow(); });
        const QString key = QStringLiteral("ProxyPassword");
        f.secrets->values[key] = QStringLiteral("secret");
        f.secrets->holdReads = true;
        int startsAtQuit = -1;
        f.secrets->onRead = [&] {
            startsAtQuit = int(f.launcher->starts.size());
            ::raise(SIGTERM);
        };
        // A file as the program writes it, most settings away from their defaults.
        QByteArray original = "<Orvanta section>\n<Win_X=40>\n<Win_Y=60>\n<AutoStart=1>\n<AutoCloseApp=0>\n"
                              "<AutoStop=1>\n<CrashSafe=1>\n<HideWin=0>\n<MenuBar=0>\n<DisableAutoUpdateCheck=1>\n"
                              "<DisableDonationWindow=1>\n</Orvanta section>\n<korveld section>\n"
                              "<Address=127.0.0.1>\n<Port=2110>\n<UserAgent=(a random browser)>\n"
                              "<MaxConnections=7>\n<UseLog=1>\n<LogFormat=-v>\n<UseProxy=1>\n"
                              "<ProxyAddress=proxy.example>\n<ProxyPort=3128>\n<ProxyAuth=1>\n"
                              "<ProxyUsername=me>\n<ProxyPassword=>\n<UseCustomParam=0>\n<CustomParam=-t 9>\n"
                              "</korveld section>\n";
        if (!passwordInUse)
            original.replace("<ProxyAuth=1>", "<ProxyAuth=0>");
        f.writePreferences(original);

        QPointer<WindowCtrl> w = f.open();
        QVERIFY(QTest::qWaitFor([] { return WindowCtrl::quitRequested(); }, 20000));
        f.secrets->answerReads();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(!WindowCtrl::existing());
        QCOMPARE(f.secrets->reads, 1);
        QCOMPARE(QString::fromUtf8(f.readPreferences()), QString::fromUtf8(original));
        QCOMPARE(f.secrets->values.value(key), QStringLiteral("secret"));
        QCOMPARE(f.secrets->writes + f.secrets->removes, 0);
        // Nothing started after the quit; a daemon started before it was stopped.
        QCOMPARE(f.launcher->starts.size(), startsAtQuit);
        QCOMPARE(startsAtQuit, passwordInUse ? 0 : 1);
        QVERIFY(f.processes->table.isEmpty());
    }
};

ORVANTA_TEST_MAIN(TestQuitPath)
#include "tst_quitpath.moc"
