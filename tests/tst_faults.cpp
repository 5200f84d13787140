// Faults from outside: a preferences file that cannot be written or holds
// rubbish, programs that flood their output or never end, an update server
// that is slow, silent or sends far too much. The program keeps working,
// keeps the previous settings and stays within its bounds: the bytes it
// reads, the output it keeps, the time limits it gives its programs.
#include "app/App.h"
#include "core/KR_Updater.h"
#include "platform/Shell.h"
#include "support/Control.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QFile>
#include <QRandomGenerator>

#include <csignal>
#include <sys/resource.h>

using namespace orv;
using orvtest::TestHttpServer;
using orvtest::WindowFixture;

namespace {

// Limits the size of files this process may write, as a full disk would:
// writes past it fail (EFBIG) instead of raising SIGXFSZ. Restored on scope end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = m_saved;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

// The bytes this process has read so far, from any file, as the kernel
// counts them (read(2) and its kin); -1 when it does not say.
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Whether the process `pid` still runs (a zombie no longer does).
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return !text.mid(text.lastIndexOf(')') + 1).trimmed().startsWith('Z');
}

QByteArray repeated(const QByteArray& piece, qsizetype size)
{
    QByteArray out;
    out.reserve(size);
    while (out.size() < size)
        out += piece;
    out.truncate(size);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(TestHttpServer::Response)

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(v);
    }

    // ---- the preferences file cannot be written: the previous one survives whole ----

    void preferencesWriteFails_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("disk full at once") << 0;
        QTest::newRow("disk full mid-file") << 64;
        QTest::newRow("disk full one byte short") << -1; // the new file's size less one
    }

    void preferencesWriteFails()
    {
        QFETCH(int, limit);
        WindowFixture f;
        WindowCtrl* w = f.open();
        controlNamed<DeactivableEditField>(w, "FieldPorta")->setText(QStringLiteral("2110"));
        controlNamed<DeactivableCheckBox>(w, "CheckPorta")->setValue(true);
        f.app.RegistraPreferenze();
        const QByteArray before = f.readPreferences();
        QVERIFY(before.contains("<Port=2110>"));

        controlNamed<DeactivableEditField>(w, "FieldPorta")->setText(QStringLiteral("31337"));
        controlNamed<RuleCheckBox>(w, "CheckAvvioAuto")->setValue(true);
        {
            FileSizeLimit full(limit < 0 ? before.size() - 1 : limit);
            f.app.RegistraPreferenze();
        }
        QCOMPARE(f.readPreferences(), before);
        // Nothing is left beside it (QSaveFile's temporary file is gone).
        const QFileInfo file(f.preferencesPath());
        QCOMPARE(file.dir().entryList(QDir::Files | QDir::Hidden).filter(file.fileName()),
                 QStringList{file.fileName()});
        // The next write, with room again, succeeds.
        f.app.RegistraPreferenze();
        QVERIFY(f.readPreferences().contains("<Port=31337>"));
    }

    // ---- a preferences file that is rubbish: defaults, no crash, at most its first MiB read ----

    void badPreferencesFile_data()
    {
        QTest::addColumn<QByteArray>("content");

        QByteArray noise(64 * 1024, '\0');
        QRandomGenerator rng(4711);
        for (char& c : noise)
            c = static_cast<char>(rng.bounded(256));
        QTest::newRow("random bytes") << noise;
        QTest::newRow("NUL bytes") << QByteArray(100000, '\0');
        QTest::newRow("invalid UTF-8") << repeated("\xff\xfe\xc3", 30000);
        QTest::newRow("one huge entry without its end") << QByteArray("<Port=") + repeated("9", 8 * 1024 * 1024);
        QTest::newRow("huge file, good entry first")
            << QByteArray("<Port=2110>\n") + repeated("<Junk=x>", 40 * 1024 * 1024);
        QTest::newRow("a good entry past the first MiB is not read")
            << repeated(" ", 2 * 1024 * 1024) + "<Port=2110>\n";
        QTest::newRow("huge coordinates") << QByteArray("<Win_X=99999999999999999999><Win_Y=-99999999999999999>");
    }

    void badPreferencesFile()
    {
        QFETCH(QByteArray, content);
        WindowFixture f;
        WindowCtrl* w = f.open();
        f.writePreferences(content);
        // What bounds the reading: the file's first MiB at most, however big
        // the file (and a page for whatever else the process reads meanwhile).
        const qint64 readBefore = bytesReadSoFar();
        QVERIFY2(readBefore >= 0, "/proc/self/io gives no count of the bytes read");
        f.app.LeggiPreferenze();
        const qint64 read = bytesReadSoFar() - readBefore;
        QVERIFY2(read <= 1048576 + 4096, qPrintable(QStringLiteral("%1 bytes read").arg(read)));
        QVERIFY(!controlNamed<RuleCheckBox>(w, "CheckAvvioAuto")->Value());
        // The program goes on: the next write gives a whole, good file. A file
        // too big to be read is not the program's to replace: it is left as it
        // is, and the write says so.
        const QString told = f.app.RegistraPreferenze();
        if (content.size() > 1048576) {
            QVERIFY(!told.isEmpty());
            QVERIFY(f.readPreferences() == content);
        } else {
            QVERIFY2(told.isEmpty(), qPrintable(told));
            QVERIFY(f.readPreferences().startsWith("<Orvanta section>\n"));
        }
    }

    // ---- a program (the daemon's -V) that floods its output or never ends ----
    // A flood is ended by the output limit, well before the run's time limit
    // of a minute (which only a hang reaches); a program that never ends is
    // ended by its time limit, before its own end a minute later. Either way
    // the flags tell which limit ended it, and the process is gone.

    void synchronousShellBounds_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outputStart");

        QTest::newRow("megabytes then exit") << "echo korveld 0.2.9; head -c 8000000 /dev/zero | tr '\\0' x" << 60000
                                             << false << true << 1 << "korveld 0.2.9\r";
        QTest::newRow("endless output") << "echo korveld 0.2.9; yes" << 60000 << false << true << 1
                                        << "korveld 0.2.9\ry\r";
        QTest::newRow("endless error output")
            << "echo korveld 0.2.9; yes >&2" << 60000 << false << true << 1 << "korveld 0.2.9\r";
        QTest::newRow("never exits") << "echo korveld 0.2.9; exec sleep 60" << 2000 << true << false << 1
                                     << "korveld 0.2.9\r";
        QTest::newRow("just under the cap")
            << "head -c 1000000 /dev/zero | tr '\\0' x" << 60000 << false << false << 0 << "xxxx";
    }

    void synchronousShellBounds()
    {
        QFETCH(QString, script);
        QFETCH(int, timeoutMs);
        // The shell leaves its process number where the test finds it.
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        ProcessShell shell;
        const ShellResult r = shell.run(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; ").arg(pidFile) + script},
            QString(), timeoutMs);
        QTEST(r.timedOut, "timedOut");
        QTEST(r.truncated, "truncated");
        QTEST(r.exitCode, "exitCode");
        QFETCH(QString, outputStart);
        QVERIFY(r.output.startsWith(outputStart));
        QVERIFY(r.output.size() <= kShellOutputLimit);
        QVERIFY(r.errorOutput.size() <= kShellOutputLimit);
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        bool ok = false;
        const qint64 process = pid.readAll().trimmed().toLongLong(&ok);
        QVERIFY(ok && process > 1);
        QVERIFY2(!running(process), "the program runs on after the run");
    }

    // ---- an update server that is slow, silent or sends too much ----

    void updateServerFaults_data()
    {
        QTest::addColumn<TestHttpServer::Response>("response");
        QTest::addColumn<int>("curlExit");

        TestHttpServer::Response silent;
        silent.neverAnswer = true;
        QTest::newRow("never answers") << silent << 28;
        TestHttpServer::Response slow;
        slow.body = repeated("2.6 -> http://127.0.0.1/x\n", 4096);
        slow.slowChunk = 16;
        slow.slowIntervalMs = 200;
        QTest::newRow("answers a trickle") << slow << 28;
        TestHttpServer::Response late;
        late.body = "2.6 -> http://127.0.0.1/x\n";
        late.delayMs = 30000;
        QTest::newRow("answers too late") << late << 28;
        TestHttpServer::Response huge;
        huge.body = repeated("9", 100 * 1024 * 1024);
        QTest::newRow("100 MiB body, length announced") << huge << 63;
        huge.omitContentLength = true;
        QTest::newRow("100 MiB body, no length") << huge << 1; // stopped by the output limit
    }

    void updateServerFaults()
    {
        QFETCH(TestHttpServer::Response, response);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setResponse(QStringLiteral("/version.txt"), response);
        WindowFixture f;
        f.app.AppVersionCheckURL = server.url(QStringLiteral("/version.txt"));
        KR_Updater engine;
        engine.setProxySource([] { return Options(); });
        engine.setTimeOutPeriod(1000); // curl's own limit, a little after the stage's: 6 s
        ShellCommand c = engine.applicationCheckCommand();
        const qsizetype maxTime = c.arguments.indexOf(QStringLiteral("--max-time"));
        QVERIFY(maxTime >= 0);
        QCOMPARE(c.arguments.value(maxTime + 1), QStringLiteral("6"));
        // Only a curl that does not give up by itself meets this limit: its
        // end then is not curl's own (28), and "answers too late" answers at 30 s.
        c.timeoutMs = 60000;
        // curl runs in the background while the server answers from this thread.
        std::unique_ptr<AsyncShell> shell = makeProcessAsyncShell();
        int exitCode = -1;
        QString output;
        connect(shell.get(), &AsyncShell::completed, this, [&](int code, const QString& out) {
            exitCode = code;
            output = out;
        });
        shell->execute(c);
        QTRY_VERIFY_WITH_TIMEOUT(exitCode != -1, 90000);
        QTEST(exitCode, "curlExit"); // 28: curl gave up at its own time limit
        QVERIFY(output.size() <= 65536 + 4096);
    }
};

ORVANTA_TEST_MAIN(TestFaults)
#include "tst_faults.moc"
