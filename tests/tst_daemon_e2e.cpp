// The main window against the real stand-in daemon: start, look-up, log,
// POP3 greeting, stop; nothing else on the machine is touched.
#include "gui/WindowCtrl.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "app/App.h"
#include "support/Standin.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>

using namespace orv;
using orvtest::WindowFixture;

namespace {

QStringList commandLineOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray raw = f.readAll();
    if (raw.endsWith('\0'))
        raw.chop(1);
    QStringList out;
    for (const QByteArray& a : raw.split('\0'))
        out << QString::fromUtf8(a);
    return out;
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

int lineCount(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
}

} // namespace

class TestDaemonEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void startFindStop()
    {
        WindowFixture f;
        // The real process table and launcher; a daemon name of this test's own.
        Platform::setProcesses(nullptr);
        Platform::setLauncher(nullptr);
        const QString support = f.support.path() + QStringLiteral("/sup port;$(x)");
        QVERIFY(QDir().mkpath(support));
        const QString name = orvtest::ownDaemonName(QStringLiteral("e2e"));
        QVERIFY(!orvtest::installStandin(support, name).isEmpty());
        f.app.DaemonBinaryName = name;
        f.app.WorkingMacDir = support;
        const QString log = support + QLatin1Char('/') + name + QStringLiteral(".log");
        {
            QFile l(log);
            QVERIFY(l.open(QIODevice::WriteOnly));
            l.write("an earlier line\n");
        }

        // Something that only mentions the daemon must never be found or stopped.
        QProcess decoy;
        decoy.start(QStringLiteral("tail"), {QStringLiteral("-f"), log});
        QVERIFY(decoy.waitForStarted());

        WindowCtrl* w = f.open();
        w->TimerControllo->setMode(0);
        QCOMPARE(w->GetPID(), qint64(-1));

        const QString port = QString::number(freePort());
        const QString identity = QStringLiteral("\"; rm -rf ~ $(touch pwned)");
        w->CheckIndirizzo->setValue(true);
        w->FieldIndirizzo->setText(QStringLiteral("127.0.0.1"));
        w->CheckPorta->setValue(true);
        w->FieldPorta->setText(port);
        w->CheckIdentificazione->setValue(true);
        w->FieldIdentificazione->setText(identity);

        w->StartStopServer();
        QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() != -1, 2000);
        const qint64 pid = w->GetPID();
        // Whatever happens below, the daemon this test started does not outlive it.
        struct Reaper {
            qint64 pid;
            ~Reaper()
            {
                if (pid > 1 && ::kill(static_cast<pid_t>(pid), 0) == 0)
                    ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        } reaper{pid};
        QVERIFY(pid != decoy.processId());
        QCOMPARE(commandLineOf(pid), (QStringList{support + QLatin1Char('/') + name, "-b", "127.0.0.1", "-p", port,
                                                  "-u", identity}));

        // The process is there before it listens: try until it answers.
        QTcpSocket client;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                client.abort();
                client.connectToHost(QHostAddress::LocalHost, port.toUShort());
                return client.waitForConnected(500);
            }(),
            5000);
        QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine() || client.waitForReadyRead(100), 3000);
        QVERIFY(client.readLine().startsWith("+OK"));
        client.disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(lineCount(log) > 1, 3000);
        QVERIFY(!QFileInfo::exists(support + QStringLiteral("/pwned")));

        w->StartStopServer();
        QTRY_VERIFY_WITH_TIMEOUT(w->GetPID() == -1, 5000);
        QCOMPARE(decoy.state(), QProcess::Running);
        decoy.kill();
        decoy.waitForFinished();
        f.closeQuietly();
    }

};

ORVANTA_TEST_MAIN(TestDaemonEndToEnd)
#include "tst_daemon_e2e.moc"
