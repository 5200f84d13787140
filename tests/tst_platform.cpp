// The platform layer's runners and timer, how it looks at files from outside,
// and the registry of the application's objects.
#include "core/AppConfig.h"
#include "platform/OutsideFile.h"
#include "platform/Processes.h"
#include "platform/SecretStore.h"
#include "platform/Shell.h"
#include "platform/Timer.h"
#include "support/TestMain.h"
#include "support/Watchdog.h"
#include "support/WithoutRootFileRights.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <csignal>
#include <memory>
#include <mutex>
#include <qt6keychain/keychain.h>
#include <unistd.h>

using namespace orv;

// What stands at the path noEntryAt() is asked about.
enum class Entry { Missing, UnderAFile, Dangling, File, Unsearchable };

// What a link leads to at the start of an open, and what changes at one of
// its steps.
enum class LinkTo { Mine, Theirs };
enum class Change { None, FileOfMineInstead, RepointedToTheirs, RepointedToABigFile };

// When the keyring answers a read: never, after the read's time limit, or
// at once.
enum class KeyringAnswers { Never, Late, AtOnce };

// What is asked of the keyring: to keep a secret, or to remove its entry.
enum class KeyringAsk { Write, Removal };

// The keyring's side of a write: what it was asked, and its answer, which it
// holds back until the test gives it.
struct HeldWrite {
    std::mutex mutex;
    QStringList asked; // "key=value", or "key removed"
    std::function<void(int)> done;
    // The write's answer, once the keyring has been asked (from the keyring's thread).
    std::function<void(int)> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
    QStringList askedSoFar()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }
};

// A writer that records what it is asked and holds its answer in `held`.
KeychainSecretStore::Writer heldWriter(const std::shared_ptr<HeldWrite>& held)
{
    return
        [held](const QString&, const QString& key, const std::optional<QString>& value, std::function<void(int)> done) {
            std::lock_guard<std::mutex> lock(held->mutex);
            held->asked << (value ? key + QLatin1Char('=') + *value : key + QStringLiteral(" removed"));
            held->done = std::move(done);
        };
}

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void syncShell_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("line ends become CR")
            << "printf" << QStringList{"a\\nb\\r\\nc\\n"} << QByteArray() << 0 << "a\rb\rc\r";
        QTest::newRow("argument reaches the program whole")
            << "printf" << QStringList{"%s|", "\"; rm -rf ~", "$(x) `y` *"} << QByteArray() << 0
            << "\"; rm -rf ~|$(x) `y` *|";
        QTest::newRow("exit code kept") << "sh" << QStringList{"-c", "echo out; exit 3"} << QByteArray() << 3
                                        << "out\r";
        QTest::newRow("standard input") << "cat" << QStringList{} << QByteArray("secret\n") << 0 << "secret\r";
        QTest::newRow("missing program is 127") << "/nonexistent/program" << QStringList{} << QByteArray() << 127 << "";
        QTest::newRow("missing from PATH is 127")
            << "orvanta-no-such-program" << QStringList{} << QByteArray() << 127 << "";
    }
    void syncShell()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        ShellCommand c;
        c.program = program;
        c.arguments = args;
        c.standardInput = input;
        const ShellResult r = ProcessShell().run(c);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.output, output);
        QVERIFY(!r.timedOut);
    }

    // The runner for threads of their own gives what the process shell gives,
    // holds the same limits, and ends a program that closed its outputs but
    // runs on. The rows that must end by themselves have a time limit of a
    // minute, which only a hang reaches; the others half a second, well
    // before their programs' own end at 30 s: the flags tell which it was.
    void offThreadRunner_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("errors");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("both outputs, CR line ends, exit code")
            << "sh" << QStringList{"-c", "printf 'a\\nb\\r\\n'; printf oops >&2; exit 3"} << 3 << "a\rb\r"
            << "oops" << false << false;
        QTest::newRow("argument reaches the program whole")
            << "printf" << QStringList{"%s|", "\"; rm -rf ~", "$(x) `y` *"} << 0 << "\"; rm -rf ~|$(x) `y` *|"
            << "" << false << false;
        QTest::newRow("nothing on standard input") << "cat" << QStringList{} << 0 << ""
                                                   << "" << false << false;
        QTest::newRow("in the working directory")
            << "sh" << QStringList{"-c", "pwd"} << 0 << QDir::rootPath() + QStringLiteral("\r") << "" << false << false;
        QTest::newRow("missing program is 127") << "/nonexistent/program" << QStringList{} << 127 << ""
                                                << "" << false << false;
        QTest::newRow("missing from PATH is 127") << "orvanta-no-such-program" << QStringList{} << 127 << ""
                                                  << "" << false << false;
        QTest::newRow("past its time limit") << "sleep" << QStringList{"30"} << 1 << ""
                                             << "" << true << false;
        QTest::newRow("outputs closed, running on")
            << "sh" << QStringList{"-c", "exec >/dev/null 2>&1; sleep 30"} << 1 << ""
            << "" << true << false;
        QTest::newRow("past the output limit") << "yes" << QStringList{"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"} << 1 << ""
                                               << "" << false << true;
    }
    void offThreadRunner()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, errors);
        QFETCH(bool, timedOut);
        QFETCH(bool, truncated);
        ShellCommand c;
        c.program = program;
        c.arguments = args;
        c.workingDirectory = QDir::rootPath();
        c.timeoutMs = timedOut ? 500 : 60000;
        const ShellResult r = runOffThread(c);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.timedOut, timedOut);
        QCOMPARE(r.truncated, truncated);
        if (truncated)
            QCOMPARE(r.output.size(), kShellOutputLimit);
        else
            QCOMPARE(r.output, output);
        QCOMPARE(r.errorOutput, errors);
    }

    // Arguments given as bytes (a file name that is not valid UTF-8) reach
    // the program as they stand, through both synchronous runners.
    void byteArguments_data()
    {
        QTest::addColumn<bool>("offThread");
        QTest::newRow("process shell") << false;
        QTest::newRow("runner for threads") << true;
    }
    void byteArguments()
    {
        QFETCH(bool, offThread);
        ShellCommand c;
        c.program = QStringLiteral("sh");
        c.arguments = QStringList{"-c", "printf '%s|' \"$@\" | od -An -tx1 | tr -d ' \\n'", "sh", "a"};
        c.byteArguments = {QByteArray("\xe8.lua"), QByteArray("b \x80")};
        const ShellResult r = offThread ? runOffThread(c) : ProcessShell().run(c);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.output, QStringLiteral("617ce82e6c75617c6220807c"));
    }

    // A synchronous run keeps up to its command's own output limit, else
    // 1 MiB; a program that prints one byte more is stopped, its output cut.
    void syncOutputLimit_data()
    {
        QTest::addColumn<bool>("offThread");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<qsizetype>("printed");
        QTest::addColumn<bool>("truncated");
        for (const bool offThread : {false, true}) {
            const char* runner = offThread ? "runner for threads" : "process shell";
            QTest::addRow("%s: 1 MiB by default", runner) << offThread << qsizetype(0) << qsizetype(1048576) << false;
            QTest::addRow("%s: 1 MiB and a byte by default", runner)
                << offThread << qsizetype(0) << qsizetype(1048577) << true;
            QTest::addRow("%s: 16 MiB, its own limit", runner)
                << offThread << qsizetype(16777216) << qsizetype(16777216) << false;
            QTest::addRow("%s: 16 MiB and a byte", runner)
                << offThread << qsizetype(16777216) << qsizetype(16777217) << true;
        }
    }
    void syncOutputLimit()
    {
        QFETCH(bool, offThread);
        QFETCH(qsizetype, limit);
        QFETCH(qsizetype, printed);
        QFETCH(bool, truncated);
        ShellCommand c;
        c.program = QStringLiteral("sh");
        c.arguments = QStringList{"-c", QStringLiteral("head -c %1 /dev/zero | tr '\\0' x").arg(printed)};
        c.outputLimit = limit;
        c.timeoutMs = 60000;
        const ShellResult r = offThread ? runOffThread(c) : ProcessShell().run(c);
        QCOMPARE(r.truncated, truncated);
        QCOMPARE(r.exitCode, truncated ? 1 : 0);
        QCOMPARE(r.output.size(), truncated ? printed - 1 : printed);
    }

    // Ended at its time limit, not at its own end 30 s later.
    void syncShellTimeLimit()
    {
        const ShellResult r = ProcessShell().run(QStringLiteral("sleep"), {QStringLiteral("30")}, QString(), 300);
        QVERIFY(r.timedOut);
        QVERIFY(r.exitCode != 0);
    }

    // A program ended at its time limit is ended with the children it
    // started: a daemon file that is a script asked "-V" leaves no process
    // behind, whether its child still holds the outputs or not.
    void timeLimitEndsTheChildren_data()
    {
        QTest::addColumn<bool>("offThread");
        QTest::addColumn<QString>("script");
        const QString holding = QStringLiteral("sleep 60 & echo $!; wait");
        const QString closed = QStringLiteral("sleep 60 >/dev/null 2>&1 & echo $!; exec >/dev/null 2>&1; wait");
        QTest::newRow("process shell, the child holds the outputs") << false << holding;
        QTest::newRow("process shell, outputs closed") << false << closed;
        QTest::newRow("off-thread runner, the child holds the outputs") << true << holding;
        QTest::newRow("off-thread runner, outputs closed") << true << closed;
    }
    void timeLimitEndsTheChildren()
    {
        QFETCH(bool, offThread);
        QFETCH(QString, script);
        ShellCommand c;
        c.program = QStringLiteral("sh");
        c.arguments = {QStringLiteral("-c"), script};
        c.timeoutMs = 1000;
        const ShellResult r = offThread ? runOffThread(c) : ProcessShell().run(c);
        QVERIFY(r.timedOut);
        bool ok = false;
        const int child = r.output.trimmed().toInt(&ok);
        QVERIFY2(ok && child > 1, qPrintable(r.output));
        // Running: listed and not a zombie waiting for its new parent to reap it.
        const auto running = [child] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray text = stat.readAll();
            return !text.mid(text.lastIndexOf(')') + 1).trimmed().startsWith('Z');
        };
        const bool ended = QTest::qWaitFor([&] { return !running(); }, 20000);
        if (!ended)
            ::kill(child, SIGKILL); // the test leaves nothing running
        QVERIFY2(ended, "the command's child runs on after its time limit");
    }

    void asyncShell()
    {
        auto shell = makeProcessAsyncShell();
        QSignalSpy done(shell.get(), &AsyncShell::completed);
        ShellCommand c;
        c.program = QStringLiteral("sh");
        c.arguments = {QStringLiteral("-c"), QStringLiteral("echo one; echo two; exit 4")};
        shell->execute(c);
        QVERIFY(shell->isRunning());
        QVERIFY(done.wait(30000));
        QCOMPARE(done.first().at(0).toInt(), 4);
        QCOMPARE(done.first().at(1).toString(), QStringLiteral("one\rtwo\r"));
    }

    void asyncShellCannotStart()
    {
        auto shell = makeProcessAsyncShell();
        QSignalSpy done(shell.get(), &AsyncShell::completed);
        ShellCommand c;
        c.program = QStringLiteral("/nonexistent/program");
        shell->execute(c);
        QCOMPARE(done.count(), 0); // never inside execute()
        QVERIFY(done.wait(30000));
        QCOMPARE(done.first().at(0).toInt(), 127);
    }

    // A program that cannot start leaves a warning naming it, whichever way it was run.
    void cannotStartLeavesATrace_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("synchronous shell") << "sync";
        QTest::newRow("synchronous shell, a name not on PATH") << "sync name";
        QTest::newRow("asynchronous shell") << "async";
        QTest::newRow("detached launch") << "detached";
    }
    void cannotStartLeavesATrace()
    {
        QFETCH(QString, way);
        const QString program = way == QLatin1String("sync name") ? QStringLiteral("orvanta-no-such-program")
                                                                  : QStringLiteral("/nonexistent/program-") + way;
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("could not start ") + QRegularExpression::escape(program)));
        if (way.startsWith(QLatin1String("sync"))) {
            QCOMPARE(ProcessShell().run(program, {}).exitCode, 127);
        } else if (way == QLatin1String("async")) {
            auto shell = makeProcessAsyncShell();
            QSignalSpy done(shell.get(), &AsyncShell::completed);
            ShellCommand c;
            c.program = program;
            shell->execute(c);
            QVERIFY(done.wait(30000));
        } else {
            DetachedStart start;
            start.program = program;
            start.workingDirectory = QDir::tempPath();
            QCOMPARE(DetachedLauncher().startDetached(start), 0);
        }
    }

    // A command replaced by another, or closed, never completes; close() ends
    // the whole process group it started.
    void asyncShellReplacedAndClosed()
    {
        auto shell = makeProcessAsyncShell();
        QSignalSpy done(shell.get(), &AsyncShell::completed);
        ShellCommand slow;
        slow.program = QStringLiteral("sh");
        slow.arguments = {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $!; wait")};
        shell->execute(slow);
        QTRY_VERIFY_WITH_TIMEOUT(shell->processId() > 0, orvtest::kEventWaitMs);
        const qint64 firstPid = shell->processId();
        ShellCommand quick;
        quick.program = QStringLiteral("echo");
        quick.arguments = {QStringLiteral("second")};
        shell->execute(quick);
        QVERIFY(done.wait(30000));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(1).toString(), QStringLiteral("second\r"));
        // The first command and its child are gone.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(firstPid), 0) != 0, orvtest::kEventWaitMs);

        shell->execute(slow);
        QTRY_VERIFY_WITH_TIMEOUT(shell->processId() > 0, orvtest::kEventWaitMs);
        const qint64 pid = shell->processId();
        shell->close();
        QVERIFY(!shell->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0, orvtest::kEventWaitMs);
        QTest::qWait(200);
        QCOMPARE(done.count(), 1);
    }

    void timerModes()
    {
        ModeTimer t;
        int ticks = 0;
        t.onAction = [&] { ++ticks; };
        t.setPeriod(20);
        t.setMode(ModeTimer::Mode::OneShot);
        QTRY_COMPARE(ticks, 1);
        QTest::qWait(100);
        QCOMPARE(ticks, 1); // one shot
        QCOMPARE(t.mode(), ModeTimer::Mode::Off);

        // Re-armed from its own action it goes on, one tick at a time.
        t.onAction = [&] {
            if (++ticks < 4)
                t.setMode(ModeTimer::Mode::OneShot);
        };
        t.setMode(ModeTimer::Mode::OneShot);
        QTRY_COMPARE(ticks, 4);

        ticks = 0;
        t.onAction = [&] { ++ticks; };
        t.setMode(ModeTimer::Mode::Repeating);
        QTRY_VERIFY(ticks >= 3);
        t.setMode(ModeTimer::Mode::Off);
        const int stopped = ticks;
        QTest::qWait(100);
        QCOMPARE(ticks, stopped);

        // fire() is a tick: a spent one-shot is off unless the action re-arms it.
        t.setMode(ModeTimer::Mode::OneShot);
        t.fire();
        QCOMPARE(t.mode(), ModeTimer::Mode::Off);
        QVERIFY(!t.isArmed());
    }

    // A read of the keyring is answered once: by the keyring when it answers
    // in time, else with a failure once its time limit has passed, and an
    // answer that comes after that is dropped.
    void keyringReadAnsweredOnce_data()
    {
        QTest::addColumn<KeyringAnswers>("answers");
        QTest::addColumn<int>("limitMs"); // the read's time limit
        QTest::addColumn<int>("status");  // SecretRead::Status of the answer given
        QTest::newRow("keyring that never answers") << KeyringAnswers::Never << 50 << int(SecretRead::Status::Failed);
        QTest::newRow("answer after the time limit") << KeyringAnswers::Late << 50 << int(SecretRead::Status::Failed);
        QTest::newRow("answer in time") << KeyringAnswers::AtOnce << 600000 << int(SecretRead::Status::Found);
    }
    void keyringReadAnsweredOnce()
    {
        QFETCH(KeyringAnswers, answers);
        QFETCH(int, limitMs);
        QFETCH(int, status);
        struct Keyring {
            std::mutex mutex;
            std::function<void(const SecretRead&)> found; // the answer the keyring holds back
        };
        auto keyring = std::make_shared<Keyring>();
        KeychainSecretStore store(
            QStringLiteral("orvanta-test"),
            [keyring, answers](const QString&, const QString& key, std::function<void(const SecretRead&)> found) {
                if (answers == KeyringAnswers::AtOnce) {
                    found({SecretRead::Status::Found, key + QStringLiteral(" secret")});
                    return;
                }
                std::lock_guard<std::mutex> lock(keyring->mutex);
                keyring->found = std::move(found);
            },
            KeychainSecretStore::Writer(), limitMs);
        QObject context;
        QList<SecretRead> given;
        store.readLater(QStringLiteral("ProxyPassword"), &context, [&given](const SecretRead& read) { given << read; });
        QVERIFY(given.isEmpty()); // never from inside the read
        // A watchdog: the answer or the time limit ends the wait far sooner.
        QVERIFY(QTest::qWaitFor([&given] { return !given.isEmpty(); }, 30000));
        QCOMPARE(given.size(), 1);
        QCOMPARE(int(given.first().status), status);
        QCOMPARE(given.first().value,
                 answers == KeyringAnswers::AtOnce ? QStringLiteral("ProxyPassword secret") : QString());

        if (answers == KeyringAnswers::Late) {
            std::function<void(const SecretRead&)> found;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    std::lock_guard<std::mutex> lock(keyring->mutex);
                    found = keyring->found;
                    return bool(found);
                },
                30000));
            found({SecretRead::Status::Found, QStringLiteral("late")});
            QCoreApplication::sendPostedEvents(); // the late answer comes back through the event loop
            QCOMPARE(given.size(), 1);
        }
    }

    // A write or a removal is answered once, never from inside the call, and
    // its answer says what the keyring's QtKeychain error means: the user's
    // no (access denied, by the user or not) is a refusal, a removal that
    // finds no entry has done its work, and anything else is a failure, the
    // cancelled prompt to make a keyring among them (the Secret Service
    // reports it as an object that does not exist, which QtKeychain passes on
    // as OtherError). A keyring that did not keep a secret is not asked to
    // keep another in the run; one that failed a removal still is.
    void keyringWriteAnswers_data()
    {
        QTest::addColumn<KeyringAsk>("ask");
        QTest::addColumn<int>("keychainError"); // QKeychain::Error
        QTest::addColumn<SecretWrite>("answer");
        QTest::addColumn<bool>("askedAgain"); // a write that follows reaches the keyring
        QTest::newRow("written") << KeyringAsk::Write << int(QKeychain::NoError) << SecretWrite::Written << true;
        QTest::newRow("denied by the user")
            << KeyringAsk::Write << int(QKeychain::AccessDeniedByUser) << SecretWrite::Refused << false;
        QTest::newRow("access denied") << KeyringAsk::Write << int(QKeychain::AccessDenied) << SecretWrite::Refused
                                       << false;
        QTest::newRow("the prompt to make a keyring cancelled")
            << KeyringAsk::Write << int(QKeychain::OtherError) << SecretWrite::Failed << false;
        QTest::newRow("no keyring backend")
            << KeyringAsk::Write << int(QKeychain::NoBackendAvailable) << SecretWrite::Failed << false;
        QTest::newRow("a write that finds no entry")
            << KeyringAsk::Write << int(QKeychain::EntryNotFound) << SecretWrite::Failed << false;
        QTest::newRow("removed") << KeyringAsk::Removal << int(QKeychain::NoError) << SecretWrite::Written << true;
        QTest::newRow("nothing to remove")
            << KeyringAsk::Removal << int(QKeychain::EntryNotFound) << SecretWrite::Written << true;
        QTest::newRow("removal denied by the user")
            << KeyringAsk::Removal << int(QKeychain::AccessDeniedByUser) << SecretWrite::Refused << true;
        QTest::newRow("removal failed") << KeyringAsk::Removal << int(QKeychain::CouldNotDeleteEntry)
                                        << SecretWrite::Failed << true;
    }
    void keyringWriteAnswers()
    {
        QFETCH(KeyringAsk, ask);
        QFETCH(int, keychainError);
        QFETCH(SecretWrite, answer);
        QFETCH(bool, askedAgain);
        auto held = std::make_shared<HeldWrite>();
        KeychainSecretStore store(
            QStringLiteral("orvanta-test"),
            [](const QString&, const QString&, std::function<void(const SecretRead&)>) {}, heldWriter(held), 600000);
        QObject context;
        QList<SecretWrite> given;
        auto record = [&given](SecretWrite result) { given << result; };
        if (ask == KeyringAsk::Write)
            store.writeLater(QStringLiteral("ProxyPassword"), QStringLiteral("s3cret"), &context, record);
        else
            store.removeLater(QStringLiteral("ProxyPassword"), &context, record);
        // A watchdog: the keyring's thread takes the question far sooner.
        QVERIFY(QTest::qWaitFor([&held] { return bool(held->take()); }, 30000));
        QCOMPARE(held->askedSoFar(), QStringList{ask == KeyringAsk::Write ? QStringLiteral("ProxyPassword=s3cret")
                                                                          : QStringLiteral("ProxyPassword removed")});
        held->take()(keychainError);
        QVERIFY(given.isEmpty()); // the answer comes through the event loop
        QVERIFY(QTest::qWaitFor([&given] { return !given.isEmpty(); }, 30000));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(given, QList<SecretWrite>{answer});

        // The next write: the keyring is asked, or answers Failed without asking it.
        {
            std::lock_guard<std::mutex> lock(held->mutex);
            held->asked.clear();
        }
        given.clear();
        store.writeLater(QStringLiteral("ProxyPassword"), QStringLiteral("next"), &context, record);
        if (askedAgain) {
            QVERIFY(QTest::qWaitFor([&held] { return !held->askedSoFar().isEmpty(); }, 30000));
            QCOMPARE(held->askedSoFar(), QStringList{QStringLiteral("ProxyPassword=next")});
            QVERIFY(given.isEmpty());
        } else {
            QVERIFY(QTest::qWaitFor([&given] { return !given.isEmpty(); }, 30000));
            QCOMPARE(given, QList<SecretWrite>{SecretWrite::Failed});
            QCOMPARE(held->askedSoFar(), QStringList());
        }
    }

    // The wait for the keyring's answers handles the events of the program's
    // thread (the answer itself comes through them) and ends with the answer;
    // one that has not come within the keyring's time limit is answered
    // Failed when the wait ends, and what the keyring says later is dropped.
    void keyringWriteWaitedFor_data()
    {
        QTest::addColumn<bool>("answers"); // the keyring answers during the wait
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<SecretWrite>("answer");
        QTest::newRow("answered during the wait") << true << 600000 << SecretWrite::Written;
        QTest::newRow("no answer within the limit") << false << 50 << SecretWrite::Failed;
    }
    void keyringWriteWaitedFor()
    {
        QFETCH(bool, answers);
        QFETCH(int, limitMs);
        QFETCH(SecretWrite, answer);
        auto held = std::make_shared<HeldWrite>();
        KeychainSecretStore store(
            QStringLiteral("orvanta-test"),
            [](const QString&, const QString&, std::function<void(const SecretRead&)>) {}, heldWriter(held), limitMs);
        QObject context;
        QList<SecretWrite> given;
        store.writeLater(QStringLiteral("ProxyPassword"), QStringLiteral("s3cret"), &context,
                         [&given](SecretWrite result) { given << result; });
        QVERIFY(QTest::qWaitFor([&held] { return bool(held->take()); }, 30000));
        // Armed before the wait: it fires only when the wait handles events.
        bool fired = false;
        QTimer::singleShot(0, &context, [&] {
            fired = true;
            if (answers)
                held->take()(int(QKeychain::NoError));
        });
        {
            orvtest::Watchdog watchdog(60, "the wait for the keyring's answer");
            store.waitForWrites();
        }
        QVERIFY(fired);
        QCOMPARE(given, QList<SecretWrite>{answer});
        if (!answers) {
            held->take()(int(QKeychain::NoError)); // the keyring's word, too late
            QTest::qWait(0);
            QCoreApplication::sendPostedEvents();
            QCOMPARE(given, QList<SecretWrite>{answer});
        }
    }

    // Nothing is at a path only when no entry can be there: a link that leads
    // nowhere is something, and so is an entry that cannot be looked at.
    void noEntryAt_data()
    {
        QTest::addColumn<Entry>("kind");
        QTest::addColumn<bool>("nothing");
        QTest::newRow("no such entry") << Entry::Missing << true;
        QTest::newRow("a file where a folder on the way should be") << Entry::UnderAFile << true;
        QTest::newRow("a link that leads nowhere") << Entry::Dangling << false;
        QTest::newRow("a file") << Entry::File << false;
        QTest::newRow("behind a folder that cannot be searched") << Entry::Unsearchable << false;
    }
    void noEntryAt()
    {
        QFETCH(Entry, kind);
        QFETCH(bool, nothing);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("file"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString folder = dir.filePath(QStringLiteral("closed"));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling"))));
        QString path;
        switch (kind) {
        case Entry::Missing: path = dir.filePath(QStringLiteral("missing")); break;
        case Entry::UnderAFile: path = file + QStringLiteral("/entry"); break;
        case Entry::Dangling: path = dir.filePath(QStringLiteral("dangling")); break;
        case Entry::File: path = file; break;
        case Entry::Unsearchable:
            path = folder + QStringLiteral("/entry");
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            break;
        }
        const auto searchable = qScopeGuard([&folder] {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        // Held to the folder's mode as the user is, also when the suite runs as root.
        orvtest::WithoutRootFileRights user;
        QVERIFY2(user.holds(), "root's file rights could not be set aside");
        QCOMPARE(orv::noEntryAt(path), nothing);
    }
    // What is at a path may change while a file is opened there. A reader
    // that follows only the user's own links takes the file it opened only
    // when the path still shows that file (a link to another user's file,
    // swapped for a file of the user's right after the open, gives nothing,
    // not the other user's bytes); the place found at the path after the
    // read leads to the file it read only while no link was re-pointed
    // meanwhile.
    void entryChangedDuringTheOpen_data()
    {
        QTest::addColumn<LinkTo>("linkTo");
        QTest::addColumn<OpenStep>("step");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QByteArray>("read"); // what readRegularFile() gives; empty for nothing
        QTest::addColumn<bool>("behind");     // the place found after the read leads to the file read
        QTest::newRow("a link to a file of the user's")
            << LinkTo::Mine << OpenStep::Opened << Change::None << QByteArray("mine") << true;
        QTest::newRow("a link to another user's file")
            << LinkTo::Theirs << OpenStep::Opened << Change::None << QByteArray() << false;
        QTest::newRow("a link to another user's file, a file of the user's in its place after the open")
            << LinkTo::Theirs << OpenStep::Opened << Change::FileOfMineInstead << QByteArray() << false;
        QTest::newRow("a link re-pointed to another user's file once its file was taken")
            << LinkTo::Mine << OpenStep::Taken << Change::RepointedToTheirs << QByteArray("mine") << false;
        QTest::newRow("a link re-pointed to a file of 1048577 bytes once its file was taken")
            << LinkTo::Mine << OpenStep::Taken << Change::RepointedToABigFile << QByteArray("mine") << false;
    }
    void entryChangedDuringTheOpen()
    {
        QFETCH(LinkTo, linkTo);
        QFETCH(OpenStep, step);
        QFETCH(Change, change);
        QFETCH(QByteArray, read);
        QFETCH(bool, behind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs"));
        const QString mine = dir.filePath(QStringLiteral("mine"));
        const QString big = dir.filePath(QStringLiteral("big"));
        const auto write = [](const QString& at, const QByteArray& bytes) {
            QFile out(at);
            return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        };
        QVERIFY(write(mine, "mine"));
        QVERIFY(write(big, QByteArray(1048577, 'b')));
        // Another user's file: one made and given away where the suite may,
        // else the system's.
        QString theirs = QStringLiteral("/etc/passwd");
        if (::geteuid() == 0) {
            theirs = dir.filePath(QStringLiteral("theirs"));
            QVERIFY(write(theirs, "theirs"));
            QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        }
        const QString start = linkTo == LinkTo::Mine ? mine : theirs;
        const auto setUp = [&] {
            QFile::remove(path);
            return QFile::link(start, path);
        };
        const auto changeOnce = [&] {
            setTestBetweenSteps([&, done = false](OpenStep at) mutable {
                if (at != step || done)
                    return;
                done = true;
                QFile::remove(path);
                switch (change) {
                case Change::None: QVERIFY(QFile::link(start, path)); break;
                case Change::FileOfMineInstead: QVERIFY(write(path, "a file of mine")); break;
                case Change::RepointedToTheirs: QVERIFY(QFile::link(theirs, path)); break;
                case Change::RepointedToABigFile: QVERIFY(QFile::link(big, path)); break;
                }
            });
        };
        const auto noSteps = qScopeGuard([] { setTestBetweenSteps({}); });

        QVERIFY(setUp());
        changeOnce();
        struct stat opened {};
        const std::optional<QByteArray> content = readRegularFile(path, 1048576, Links::FollowOwn, &opened);
        QCOMPARE(content.value_or(QByteArray()), read);
        QCOMPARE(content.has_value(), !read.isEmpty());
        const EntryPlace place = entryPlace(path);
        QCOMPARE(content.has_value() && place.leadsTo(opened), behind);
    }

    // A file that grows while it is read is read up to its bound, never past it.
    void fileGrowingWhileRead_data()
    {
        QTest::addColumn<int>("size");  // when opened
        QTest::addColumn<int>("grows"); // by as much once taken
        QTest::addColumn<int>("read");  // bytes read with a bound of 16
        QTest::newRow("grows to the bound") << 10 << 6 << 16;
        QTest::newRow("grows one byte past the bound") << 10 << 7 << 16;
        QTest::newRow("grows far past the bound") << 10 << 100000 << 16;
        QTest::newRow("at the bound, grows by one byte") << 16 << 1 << 16;
        QTest::newRow("does not grow") << 10 << 0 << 10;
    }
    void fileGrowingWhileRead()
    {
        QFETCH(int, size);
        QFETCH(int, grows);
        QFETCH(int, read);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("growing"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(QByteArray(size, 'a')), qint64(size));
        QVERIFY(file.flush());
        setTestBetweenSteps([&](OpenStep step) {
            if (step == OpenStep::Taken) {
                QCOMPARE(file.write(QByteArray(grows, 'b')), qint64(grows));
                QVERIFY(file.flush());
            }
        });
        const auto noSteps = qScopeGuard([] { setTestBetweenSteps({}); });
        const std::optional<QByteArray> content = readRegularFile(path, 16, Links::Refuse);
        QVERIFY(content);
        QCOMPARE(*content, (QByteArray(size, 'a') + QByteArray(grows, 'b')).left(read));
    }

    // Config() is the application's configuration while it lives: a local
    // one never becomes it, neither beside it nor without it, and the end of
    // either leaves Config() as it should be (a configuration made after the
    // first has ended is the new Config(), not the ended one).
    void applicationConfiguration()
    {
        QVERIFY(!AppExists());
        {
            AppConfig names(AppConfig::Scope::Local);
            QVERIFY(!AppExists());
        }
        QVERIFY(!AppExists());
        {
            AppConfig config;
            QVERIFY(AppExists());
            QCOMPARE(&Config(), &config);
            {
                // A local configuration only holds names; its end leaves Config() as it was.
                AppConfig names(AppConfig::Scope::Local);
                QCOMPARE(&Config(), &config);
            }
            QCOMPARE(&Config(), &config);
        }
        QVERIFY(!AppExists());
        {
            auto next = std::make_unique<AppConfig>();
            QCOMPARE(&Config(), next.get());
            next->AppName = QStringLiteral("next");
            QCOMPARE(Config().AppName, QStringLiteral("next"));
        }
        QVERIFY(!AppExists());
    }
};

ORVANTA_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
