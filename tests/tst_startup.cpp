// The application's start-up tells the user why the packaged engine could not
// be installed, and says that there is no status-bar menu before the main
// window opens.
#include "app/App.h"
#include "core/SupportFolder.h"
#include "gui/WindowCtrl.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/Processes.h"
#include "platform/Text.h"
#include "support/Fakes.h"
#include "support/Files.h"
#include "support/TestArchive.h"
#include "support/TestMain.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

using namespace orv;
using orvtest::writeFile;

// Runs the start-up tests against a fake platform; m_root is one temporary folder that lives as
// long as the test object and is used only by startUpShowsTheFailure.
class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

private slots:
    void startUpShowsTheFailure()
    {
        QVERIFY(m_root.isValid());
        // Data and config go under the temporary root through the XDG variables, and the
        // executable folder is overridden, so the archive is looked up in bin rather than beside
        // the real binary.
        const QString data = m_root.path() + QStringLiteral("/data");
        const QString config = m_root.path() + QStringLiteral("/config");
        const QString bin = m_root.path() + QStringLiteral("/bin");
        QDir().mkpath(data);
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        Paths::setExecutableDirOverride(bin);
        writeFile(config + QStringLiteral("/Preferenze Orvanta 2"), "");
        // The packaged engine's daemon cannot be run.
        writeFile(bin + QStringLiteral("/korvel_engine_osx.tar.gz"),
                  orvtest::makeArchive({{'f', "korveld", "#!/bin/sh\necho korveld 9.9.9\n", 0644}}, {}));

        // The raw pointer is kept after ownership passes to Platform so that the recorded messages
        // can still be read once the app is gone.
        auto* dialogs = new orvtest::FakeDialogs;
        Platform::setDialogs(std::unique_ptr<Dialogs>(dialogs));
        Platform::setTrayFactory([] { return std::make_unique<orvtest::FakeTrayItem>(); });
        Platform::setTrayAvailability([] { return true; });
        {
            // The inner scope destroys the app before the messages are read, so anything it
            // reports while tearing down is counted too.
            OrvantaApp app;
            app.Event_Open();
            app.Event_Close();
        }
        // The messages are copied out before Platform::reset, so nothing is read through the raw
        // pointer once the platform's objects are reset.
        const QStringList messages = dialogs->messages;
        Platform::reset();
        // Exactly one message is expected: the bilingual failure text built from the same helper
        // the app uses, naming the daemon whose mode 0644 has no execute bit.
        QCOMPARE(messages, QStringList{startupEngineFailureText(
                               false, Bi("The archive's daemon \"korveld\" is not executable.",
                                         "Il daemon \"korveld\" dell'archivio non è eseguibile."))});
        // The failed install must leave no korveld under the data folder's Orvanta directory.
        QVERIFY(!QFileInfo::exists(data + QStringLiteral("/Orvanta/korveld")));
    }

    // The start-up in the order the program runs it: the application's Open,
    // the main window (its donation window, the automatic start), its first
    // drawing. A desktop without a tray hears so before the main window opens;
    // with one, the status-bar item is made only once the window is drawn.
    void noTrayNoticeComesBeforeTheMainWindow_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("no tray") << false
                                 << QStringList{"status item", "notice", "donation window", "daemon start",
                                                "window drawn"};
        QTest::newRow("tray") << true << QStringList{"donation window", "daemon start", "window drawn", "status item"};
    }
    void noTrayNoticeComesBeforeTheMainWindow()
    {
        QFETCH(bool, tray);
        QFETCH(QStringList, order);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString data = root.path() + QStringLiteral("/data");
        const QString config = root.path() + QStringLiteral("/config");
        const QString bin = root.path() + QStringLiteral("/bin");
        QDir().mkpath(data);
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        Paths::setExecutableDirOverride(bin);
        // The donation window and the automatic start: both part of the main window's opening.
        writeFile(config + QStringLiteral("/Preferenze Orvanta 2"),
                  "<AutoStart=1>\n<DisableDonationWindow=0>\n<DisableAutoUpdateCheck=1>\n");
        // Mode 0755 makes the packaged daemon executable, so the engine is not the failure here
        // and the run reaches the daemon start.
        writeFile(bin + QStringLiteral("/korvel_engine_osx.tar.gz"),
                  orvtest::makeArchive({{'f', "korveld", "#!/bin/sh\necho korveld 0.2.9\n", 0755}}, {}));

        // Every fake appends to this one log, and the final comparison checks both which events
        // happened and their exact order.
        QStringList events;
        auto* dialogs = new orvtest::FakeDialogs;
        // Only the no-tray notice gets the short label; any other message is logged as its full
        // text, so an unexpected message makes the comparison fail.
        dialogs->onMessage = [&events](const QString& text) {
            events << (text == QLatin1String("Impossibile utilizzare il menu di stato.") ? QStringLiteral("notice")
                                                                                         : text);
        };
        dialogs->onModal = [&events](QDialog& dialog) {
            events << (dialog.objectName() == QLatin1String("WindowDonate") ? QStringLiteral("donation window")
                                                                            : dialog.objectName());
            // Rejecting returns from the donation window at once, so the opening goes on to the
            // automatic start.
            return int(QDialog::Rejected);
        };
        Platform::setDialogs(std::unique_ptr<Dialogs>(dialogs));
        // Each status item made is logged, and its availability follows the row; in the "no tray"
        // row the item is made before the notice appears.
        Platform::setTrayFactory([&events, tray] {
            events << QStringLiteral("status item");
            auto item = std::make_unique<orvtest::FakeTrayItem>();
            item->available = tray;
            return item;
        });
        Platform::setTrayAvailability([tray] { return tray; });
        // These fakes keep start-up away from the real secret store, dock, process table and
        // shell.
        Platform::setSecrets(std::make_unique<orvtest::FakeSecretStore>());
        Platform::setDock(std::make_unique<orvtest::FakeDock>());
        Platform::setProcesses(std::make_unique<orvtest::FakeProcessTable>());
        Platform::setAsyncShellFactory([] { return std::make_unique<orvtest::FakeAsyncShell>(); });
        // Logs "daemon start" in place of launching anything and returns 0 for the detached start.
        struct Launcher final : ProgramLauncher {
            QStringList* events = nullptr;
            qint64 startDetached(const DetachedStart&) override
            {
                *events << QStringLiteral("daemon start");
                return 0;
            }
        };
        auto launcher = std::make_unique<Launcher>();
        launcher->events = &events;
        Platform::setLauncher(std::move(launcher));
        {
            OrvantaApp app;
            app.Event_Open();
            // A QPointer goes null if the window is deleted, which lets the test tell a closed
            // window from a deleted one.
            QPointer<WindowCtrl> w = app.openMainWindow();
            QVERIFY(w);
            QCOMPARE(app.mainWindow(), w.data());
            QCOMPARE(app.openMainWindow(), w.data()); // one main window
            // The test itself marks the first drawing, so the log shows whether finishOpening
            // makes the status item only after it.
            events << QStringLiteral("window drawn");
            app.finishOpening();
            app.setReopenWindow(true); // a close that neither writes nor quits
            w->close();
            // Closed, it is no longer the application's, though not deleted yet.
            QVERIFY(w);
            QCOMPARE(app.mainWindow(), nullptr);
            // Running the deferred deletions deletes the closed window before Event_Close.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            app.Event_Close();
        }
        Platform::reset();
        // The quit request is reset so that this state does not carry over into the next row or
        // test.
        WindowCtrl::resetQuitRequest();
        QCOMPARE(events, order);
    }
};

// The moc include that follows is needed because TestStartup declares Q_OBJECT in this .cpp file.
ORVANTA_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
