// A quit asked for (SIGTERM, as at a logout) while a modal window holds the
// main window's opening or the update command: the whole close path runs
// (automatic stop, preferences written, quit) and nothing starts afterwards.
#include "app/App.h"
#include "core/PreferencesFormat.h"
#include "gui/MenuBar.h"
#include "gui/RuleControls.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowDonate.h"
#include "gui/WindowUpdate.h"
#include "platform/QuitSignals.h"
#include "platform/Text.h"
#include "support/Control.h"
#include "support/PreferencesFile.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"
#include "support/WithoutRootFileRights.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace orv;
using orvtest::WindowFixture;

namespace {

QByteArray preferences(bool donationWindow)
{
    return QByteArray("<Orvanta section>\n<AutoStop=1>\n<DisableAutoUpdateCheck=1>\n<DisableDonationWindow=")
           + (donationWindow ? "0" : "1") + ">\n</Orvanta section>\n<korveld section>\n<Address=0.0.0.0>\n"
           + "<Port=2000>\n<UserAgent=(a random browser)>\n<MaxConnections=5>\n</korveld section>\n";
}

// What the program writes to its standard error while this lives.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(STDERR_FILENO);
        if (m_file && m_saved >= 0)
            ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StandardErrorCapture()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
        if (m_file)
            std::fclose(m_file);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    QString text() const
    {
        std::fflush(stderr);
        QByteArray bytes;
        if (!m_file)
            return QString();
        QFile read;
        if (read.open(::dup(::fileno(m_file)), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            read.seek(0);
            bytes = read.readAll();
        }
        return QString::fromUtf8(bytes);
    }

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

// What stands at a path and where its links lead, with each file's bytes.
QString shapeOf(const QString& path, int depth = 0)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("link to ") + info.symLinkTarget() + QStringLiteral(" -> ")
               + (depth < 4 ? shapeOf(info.symLinkTarget(), depth + 1) : QStringLiteral("..."));
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("nothing");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("pipe");
    QFile f(path);
    return QStringLiteral("file %1 mode %2: ").arg(st.st_ino).arg(st.st_mode & 07777, 0, 8)
           + QString::fromUtf8(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)"));
}

// The modal window shown when the quit is asked.
enum class ModalAtQuit { StartUpDonation, UpdateWindow, ReopenDonation };

// What stands in the preferences file's place at the quit.
enum class Unwritable { Dangling, OtherUser, Loop, ReadOnly, Fifo };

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
        QTest::addColumn<ModalAtQuit>("when");
        QTest::newRow("donation window at start-up") << ModalAtQuit::StartUpDonation;
        QTest::newRow("update window, engine installed") << ModalAtQuit::UpdateWindow;
        QTest::newRow("donation window of the reopened main window") << ModalAtQuit::ReopenDonation;
    }
    void sigtermWhileAModalWindowIsShown()
    {
        QFETCH(ModalAtQuit, when);
        WindowFixture f;
        QuitSignals quitSignals;
        // As the program wires it.
        connect(&quitSignals, &QuitSignals::quitRequested, this, [] { quitThroughMainWindow(); });

        int startsAtQuit = -1;
        f.dialogs->onModal = [&](QDialog& dialog) {
            if (qobject_cast<WindowUpdate*>(&dialog)) {
                // As an installed engine archive leaves it.
                App().setReopenWindow(true);
                App().setDisableDonationWindow(false);
                if (when == ModalAtQuit::UpdateWindow) {
                    startsAtQuit = f.launcher->starts.size();
                    terminate();
                }
            } else if (qobject_cast<WindowDonate*>(&dialog)) {
                startsAtQuit = f.launcher->starts.size();
                terminate();
            }
            return int(QDialog::Rejected);
        };

        const bool atStartUp = when == ModalAtQuit::StartUpDonation;
        QByteArray prefs = preferences(atStartUp);
        if (atStartUp)
            prefs.replace("<AutoStop=1>", "<AutoStart=1>\n<AutoStop=1>");
        f.writePreferences(prefs);
        f.app.setDisableDonationWindow(false);

        QPointer<WindowCtrl> w = WindowCtrl::instance();
        if (!atStartUp) {
            QVERIFY(w);
            f.processes->addDaemon();                                        // started by the user earlier
            controlNamed<RuleCheckBox>(w, "CheckAvvioAuto")->setValue(true); // ticked before the update
            App().CheckUpdate();
        }
        // The window the quit closed is no longer the application's, before
        // it is deleted too.
        QCOMPARE(f.app.mainWindow(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(WindowCtrl::quitRequested());
        QVERIFY(!WindowCtrl::existing());
        QVERIFY(!f.app.reopenWindow());
        const QByteArray written = f.readPreferences();
        QCOMPARE(orvtest::lineKeys(written), orvtest::writtenLineKeys());
        QVERIFY(written.contains("<AutoStart=1>"));
        QVERIFY(written.contains("<AutoStop=1>"));
        // The automatic stop ran, and nothing started the daemon again after the quit.
        QVERIFY(f.processes->table.isEmpty());
        QCOMPARE(f.launcher->starts.size(), startsAtQuit);
    }

    // A quit that reached the program while the main window reopened after
    // an engine update, the new window left standing (the end of the event
    // loops, not a close): the reopen stops there. The new window is given
    // neither the old one's place nor its options view, and neither the
    // background check nor the status poll is started again for a program
    // that is ending.
    void quitAskedWhileTheWindowReopens()
    {
        WindowFixture f;
        f.writePreferences(preferences(false));
        QPointer<WindowCtrl> w = WindowCtrl::instance();
        QVERIFY(w);
        w->setOptionsViewOpen(true);
        w->setOptionsTab(2);
        QPointer<WindowCtrl> reopened;
        f.dialogs->onModal = [&](QDialog& dialog) {
            if (qobject_cast<WindowUpdate*>(&dialog)) {
                // As an installed engine archive leaves it.
                App().setReopenWindow(true);
                App().setDisableDonationWindow(false);
            } else if (qobject_cast<WindowDonate*>(&dialog)) {
                reopened = WindowCtrl::existing();
                WindowCtrl::requestQuit();
            }
            return int(QDialog::Rejected);
        };
        App().CheckUpdate();
        QVERIFY(WindowCtrl::quitRequested());
        QVERIFY(reopened && reopened != w);
        QVERIFY(!reopened->optionsViewOpen());
        QCOMPARE(reopened->optionsTab(), 0);
        QVERIFY(!f.app.reopenWindow());
        reopened->close();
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
        Preferences value = readPreferences(QString());
        value.x = 40;
        value.y = 60;
        value.autoStart = value.autoStop = value.crashSafe = value.disableDonationWindow = true;
        value.updateNotification = false;
        value.useAddress = value.usePort = value.useMaxConnections = true;
        value.address = QStringLiteral("127.0.0.1");
        value.port = QStringLiteral("2110");
        value.maxConnections = QStringLiteral("7");
        value.useLog = value.useProxy = true;
        value.logFormat = QStringLiteral("-v");
        value.proxyAddress = QStringLiteral("proxy.example");
        value.proxyPort = QStringLiteral("3128");
        value.proxyAuth = passwordInUse;
        value.proxyUsername = QStringLiteral("me");
        value.customParam = QStringLiteral("-t 9");
        const QByteArray original = writePreferences(value);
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

    // A quit asked by a signal, the preferences file deleted or replaced by
    // another one while the program ran (a cleanup, an editor's save): the
    // quit writes the window's settings there, told nothing.
    void sigtermWritesAFileDeletedOrReplaced_data()
    {
        QTest::addColumn<bool>("deleted"); // else replaced by rename
        QTest::newRow("deleted") << true;
        QTest::newRow("replaced by rename") << false;
    }
    void sigtermWritesAFileDeletedOrReplaced()
    {
        QFETCH(bool, deleted);
        WindowFixture f;
        QuitSignals quitSignals;
        connect(&quitSignals, &QuitSignals::quitRequested, this, [] { quitWithoutAsking(); });
        const QString path = f.preferencesPath();
        f.writePreferences(preferences(false));
        QPointer<WindowCtrl> w = f.open();
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(true);
        if (deleted) {
            QVERIFY(QFile::remove(path));
        } else {
            const QString fresh = path + QStringLiteral(".new");
            QFile out(fresh);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("<AutoStop=0>\n");
            out.close();
            QCOMPARE(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()), 0);
        }
        {
            StandardErrorCapture standardError;
            ::raise(SIGTERM);
            QVERIFY(QTest::qWaitFor([] { return WindowCtrl::quitRequested(); }, 20000));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(standardError.text().isEmpty(), qPrintable(standardError.text()));
        }
        QVERIFY(!w);
        QVERIFY(f.dialogs->messages.isEmpty());
        const QByteArray written = f.readPreferences();
        QCOMPARE(orvtest::lineKeys(written), orvtest::writtenLineKeys());
        QVERIFY(written.contains("<CrashSafe=1>"));
        QVERIFY(written.contains("<AutoStop=1>"));
    }

    // A quit asked by a signal, the preferences file's place holding what
    // the quit cannot write: no box waits for an answer nobody gives. What
    // could not be done goes to the program's log and to standard error, the
    // quit goes on to its end, and what is in the file's place stays as it was.
    void sigtermWithAnUnwritableEntry_data()
    {
        QTest::addColumn<Unwritable>("entry");
        QTest::newRow("dangling link") << Unwritable::Dangling;
        QTest::newRow("link to a file of another user") << Unwritable::OtherUser;
        QTest::newRow("link loop") << Unwritable::Loop;
        QTest::newRow("link to a read-only file") << Unwritable::ReadOnly;
        QTest::newRow("the file read turned into a FIFO") << Unwritable::Fifo;
    }
    void sigtermWithAnUnwritableEntry()
    {
        QFETCH(Unwritable, entry);
        WindowFixture f;
        QuitSignals quitSignals;
        // As the program wires it.
        connect(&quitSignals, &QuitSignals::quitRequested, this, [] { quitWithoutAsking(); });
        QTemporaryDir outside;
        const QString path = f.preferencesPath();
        const QString elsewhere = outside.filePath(QStringLiteral("prefs"));
        const QByteArray content = preferences(false);
        const auto write = [](const QString& at, const QByteArray& bytes) {
            QFile out(at);
            return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        };
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (entry == Unwritable::Dangling) {
            QVERIFY(QFile::link(elsewhere, path));
        } else if (entry == Unwritable::OtherUser) {
            QString theirs = QStringLiteral("/etc/passwd");
            if (::geteuid() == 0) {
                theirs = elsewhere;
                QVERIFY(write(theirs, content));
                QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
            }
            QVERIFY(QFile::link(theirs, path));
        } else if (entry == Unwritable::Loop) {
            QVERIFY(QFile::link(path, elsewhere));
            QVERIFY(QFile::link(elsewhere, path));
        } else if (entry == Unwritable::ReadOnly) {
            QVERIFY(write(elsewhere, content));
            QVERIFY(QFile::setPermissions(elsewhere, QFileDevice::ReadOwner));
            QVERIFY(QFile::setPermissions(outside.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            QVERIFY(QFile::link(elsewhere, path));
        } else {
            QVERIFY(write(path, content));
        }
        const auto writable = qScopeGuard([&outside] {
            QFile::setPermissions(outside.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });

        QPointer<WindowCtrl> w = f.open();
        QVERIFY(w);
        if (entry == Unwritable::Fifo) {
            QVERIFY(QFile::remove(path));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        const QString before = shapeOf(path);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("preferences .*could not be written")));
        {
            StandardErrorCapture standardError;
            {
                // The quit is held to the files' modes as the user is.
                orvtest::WithoutRootFileRights user;
                QVERIFY2(user.holds(), "root's file rights could not be set aside");
                ::raise(SIGTERM);
                QVERIFY(QTest::qWaitFor([] { return WindowCtrl::quitRequested(); }, 20000));
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QString told = standardError.text();
            QVERIFY2(told.contains(QDir::toNativeSeparators(path)), qPrintable(told));
            QVERIFY2(told.contains(Bi("Orvanta did not save its settings", "Orvanta non ha salvato le impostazioni"))
                         || told.contains(Bi("Orvanta could not save its settings", "Orvanta non ha potuto salvare")),
                     qPrintable(told));
        }
        QVERIFY2(f.dialogs->messages.isEmpty(), qPrintable(f.dialogs->messages.join(QLatin1Char('\n'))));
        QVERIFY(!w);
        QVERIFY(!WindowCtrl::existing());
        QCOMPARE(shapeOf(path), before);
    }
};

ORVANTA_TEST_MAIN(TestQuitPath)
#include "tst_quitpath.moc"
