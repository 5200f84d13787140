#include "platform/Processes.h"

#include "platform/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace orv {

namespace {

#if defined(Q_OS_LINUX)
QList<ProcessInfo> readProc()
{
    QList<ProcessInfo> list;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<qint64> pids;
    for (const QString& e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (ok && pid > 0)
            pids << pid;
    }
    std::sort(pids.begin(), pids.end());
    for (qint64 pid : pids) {
        const QByteArray base = "/proc/" + QByteArray::number(pid);
        struct stat st {};
        if (::stat(base.constData(), &st) != 0)
            continue;
        ProcessInfo info;
        info.pid = pid;
        info.uid = st.st_uid;
        QFile stat(QString::fromLatin1(base + "/stat"));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray s = stat.read(512);
            const int close = s.lastIndexOf(')');
            if (close > 0 && close + 2 < s.size())
                info.zombie = s.at(close + 2) == 'Z';
        }
        QFile cmdline(QString::fromLatin1(base + "/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            QByteArray raw = cmdline.read(64 * 1024);
            if (raw.endsWith('\0'))
                raw.chop(1);
            if (!raw.isEmpty()) {
                for (const QByteArray& a : raw.split('\0'))
                    info.arguments << QString::fromUtf8(a);
            }
        }
        // The program's real file when it can be read (our own processes),
        // else what the process calls itself.
        QString exe = QFile::symLinkTarget(QString::fromLatin1(base + "/exe"));
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        if (!exe.isEmpty())
            info.executableName = QFileInfo(exe).fileName();
        else if (!info.arguments.isEmpty())
            info.executableName = QFileInfo(info.arguments.first()).fileName();
        list << info;
    }
    return list;
}
#endif

[[maybe_unused]] QList<ProcessInfo> readPs()
{
    // pid, uid, state and the program's name, one process a line.
    ProcessShell shell;
    const ShellResult r = shell.run(QStringLiteral("ps"),
                                    {QStringLiteral("-axo"), QStringLiteral("pid=,uid=,stat=,comm=")}, QString(),
                                    10000);
    QList<ProcessInfo> list;
    for (const QString& line : r.output.split(QChar(13), Qt::SkipEmptyParts)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() < 4)
            continue;
        ProcessInfo info;
        info.pid = f.at(0).toLongLong();
        info.uid = f.at(1).toUInt();
        info.zombie = f.at(2).startsWith(QLatin1Char('Z'));
        const QString comm = f.mid(3).join(QLatin1Char(' '));
        info.executableName = QFileInfo(comm).fileName();
        info.arguments << comm;
        if (info.pid > 0)
            list << info;
    }
    return list;
}

} // namespace

QList<ProcessInfo> SystemProcessTable::processes()
{
#if defined(Q_OS_LINUX)
    return readProc();
#else
    return readPs();
#endif
}

bool SystemProcessTable::terminate(qint64 pid)
{
    if (pid <= 1)
        return false;
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

uint SystemProcessTable::currentUser() const
{
    return ::getuid();
}

qint64 DetachedLauncher::startDetached(const DetachedStart& start)
{
    QProcess p;
    p.setProgram(start.program);
    p.setArguments(start.arguments);
    p.setWorkingDirectory(start.workingDirectory);
    p.setStandardInputFile(QProcess::nullDevice());
    if (!start.outputFile.isEmpty()) {
        p.setStandardOutputFile(start.outputFile, QIODevice::Append);
        p.setStandardErrorFile(start.outputFile, QIODevice::Append);
    }
    // Like nohup: a session of its own, deaf to the terminal's hang-up.
    p.setChildProcessModifier([] {
        ::signal(SIGHUP, SIG_IGN);
        ::setsid();
    });
    qint64 pid = 0;
    if (!p.startDetached(&pid))
        return 0;
    return pid;
}

} // namespace orv
