#include "platform/Processes.h"

#include "platform/Log.h"
#include "platform/Shell.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace orv {

namespace {

#if defined(Q_OS_LINUX)
// What the process list tells of one process; false when it has gone.
bool readProcess(qint64 pid, ProcessInfo& info)
{
    const QByteArray base = "/proc/" + QByteArray::number(pid);
    struct stat st {};
    if (::stat(base.constData(), &st) != 0)
        return false;
    info = ProcessInfo();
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
    return true;
}

// The process ids in /proc, in order.
QList<qint64> procPids()
{
    QList<qint64> pids;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return pids;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && pid > 0)
            pids << pid;
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

QList<ProcessInfo> readProc()
{
    QList<ProcessInfo> list;
    for (qint64 pid : procPids()) {
        ProcessInfo info;
        if (readProcess(pid, info))
            list << info;
    }
    return list;
}

// The same entries as readProc() filtered by user and name, but most
// processes cost a single readlink of their program: only the few that could
// match are read in full.
QList<ProcessInfo> readProcNamed(uint user, const QString& name)
{
    QList<ProcessInfo> list;
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return list;
    char path[48];
    char target[PATH_MAX];
    for (qint64 pid : procPids()) {
        std::snprintf(path, sizeof path, "%lld/exe", static_cast<long long>(pid));
        const ssize_t n = ::readlinkat(procFd, path, target, sizeof target);
        if (n >= 0 && n < ssize_t(sizeof target)) {
            // The program's file is readable, so it alone names the process.
            QByteArrayView exe(target, n);
            if (exe.endsWith(" (deleted)"))
                exe.chop(10);
            const qsizetype slash = exe.lastIndexOf('/');
            if (QString::fromUtf8(exe.sliced(slash + 1)) != name)
                continue;
        } else if (n < 0 && (errno == ENOENT || errno == ESRCH)) {
            // No program (a kernel thread, a zombie) or gone: such a process
            // has no command line either, so it has no name.
            continue;
        } else {
            // Not readable (or too long to compare): the full read below
            // decides, for this user's processes only.
            std::snprintf(path, sizeof path, "%lld", static_cast<long long>(pid));
            struct stat st {};
            if (::fstatat(procFd, path, &st, 0) != 0 || st.st_uid != user)
                continue;
        }
        ProcessInfo info;
        if (readProcess(pid, info) && info.uid == user && info.executableName == name)
            list << info;
    }
    ::close(procFd);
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

QList<ProcessInfo> ProcessTable::userProcessesNamed(uint user, const QString& name)
{
    QList<ProcessInfo> list;
    for (const ProcessInfo& p : processes()) {
        if (p.uid == user && p.executableName == name)
            list << p;
    }
    return list;
}

QList<ProcessInfo> SystemProcessTable::userProcessesNamed(uint user, const QString& name)
{
#if defined(Q_OS_LINUX)
    // Nameless processes (kernel threads, zombies) are the ones the fast
    // path passes over without a look: only the full list holds them.
    if (!name.isEmpty())
        return readProcNamed(user, name);
    return ProcessTable::userProcessesNamed(user, name);
#else
    return ProcessTable::userProcessesNamed(user, name);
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
    if (!p.startDetached(&pid)) {
        qCWarning(lcShell).noquote() << "could not start" << start.program + QLatin1Char(':') << p.errorString();
        return 0;
    }
    return pid;
}

} // namespace orv
