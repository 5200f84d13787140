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
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(Q_OS_MACOS)
#include <libproc.h>
#endif

namespace orv {

namespace {

// What the system adds to the name of a program file that was removed (or
// replaced by a new file) while its process runs.
constexpr char kDeletedSuffix[] = " (deleted)";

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
    // The program's file, when the system lets us read it.
    info.executable = QFile::symLinkTarget(QString::fromLatin1(base + "/exe"));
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

// The same entries as readProc() filtered by user and file, but most
// processes cost a single readlink of their program: only those that run the
// file are read in full. A process whose program can't be read runs no known
// file and is passed over.
QList<ProcessInfo> readProcRunning(uint user, const QString& path)
{
    QList<ProcessInfo> list;
    const QByteArray file = QFile::encodeName(path);
    const QByteArray replaced = file + kDeletedSuffix;
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return list;
    DIR* dir = ::fdopendir(::dup(procFd));
    if (!dir) {
        ::close(procFd);
        return list;
    }
    // The processes that run the file, found in one pass over the listing.
    QList<qint64> running;
    char entry[NAME_MAX + 8];
    char target[PATH_MAX];
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long long pid = std::strtoll(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || pid <= 0)
            continue;
        // Other users' processes cost a stat, never a read of their program.
        struct stat st {};
        if (::fstatat(procFd, e->d_name, &st, 0) != 0 || st.st_uid != user)
            continue;
        const size_t length = std::strlen(e->d_name);
        std::memcpy(entry, e->d_name, length);
        std::memcpy(entry + length, "/exe", 5);
        const ssize_t n = ::readlinkat(procFd, entry, target, sizeof target);
        if (n < 0 || n >= ssize_t(sizeof target))
            continue;
        const QByteArrayView exe(target, n);
        if (exe == file || exe == replaced)
            running << pid;
    }
    ::closedir(dir);
    ::close(procFd);
    std::sort(running.begin(), running.end());
    for (qint64 pid : std::as_const(running)) {
        ProcessInfo info;
        if (readProcess(pid, info) && info.uid == user && runsFile(info, path))
            list << info;
    }
    return list;
}
#endif

[[maybe_unused]] QList<ProcessInfo> readPs()
{
    // pid, uid, state and the program's name, one process a line.
    ProcessShell shell;
    const ShellResult r = shell.run(
        QStringLiteral("ps"), {QStringLiteral("-axo"), QStringLiteral("pid=,uid=,stat=,comm=")}, QString(), 10000);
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
        info.arguments << comm;
#if defined(Q_OS_MACOS)
        char file[PROC_PIDPATHINFO_MAXSIZE];
        if (::proc_pidpath(static_cast<int>(info.pid), file, sizeof file) > 0)
            info.executable = QFile::decodeName(file);
#endif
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

bool runsFile(const ProcessInfo& process, const QString& path)
{
    if (path.isEmpty() || process.executable.isEmpty())
        return false;
    const QString& exe = process.executable;
    if (exe == path)
        return true;
    const QLatin1String deleted(kDeletedSuffix);
    return exe.size() == path.size() + deleted.size() && exe.startsWith(path) && exe.endsWith(deleted);
}

QList<ProcessInfo> ProcessTable::userProcessesRunning(uint user, const QString& path)
{
    QList<ProcessInfo> list;
    for (const ProcessInfo& p : processes()) {
        if (p.uid == user && runsFile(p, path))
            list << p;
    }
    return list;
}

QList<ProcessInfo> SystemProcessTable::userProcessesRunning(uint user, const QString& path)
{
#if defined(Q_OS_LINUX)
    return readProcRunning(user, path);
#else
    return ProcessTable::userProcessesRunning(user, path);
#endif
}

std::optional<ProcessInfo> ProcessTable::process(qint64 pid)
{
    for (const ProcessInfo& p : processes()) {
        if (p.pid == pid)
            return p;
    }
    return std::nullopt;
}

std::optional<ProcessInfo> SystemProcessTable::process(qint64 pid)
{
#if defined(Q_OS_LINUX)
    ProcessInfo info;
    if (pid > 0 && readProcess(pid, info))
        return info;
    return std::nullopt;
#else
    return ProcessTable::process(pid);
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

int openOutputFileForAppend(const QString& path)
{
    if (path.isEmpty())
        return -1;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // A regular file never blocks; the program gets an ordinary descriptor.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

qint64 DetachedLauncher::startDetached(const DetachedStart& start)
{
    QProcess p;
    p.setProgram(start.program);
    p.setArguments(start.arguments);
    p.setWorkingDirectory(start.workingDirectory);
    p.setStandardInputFile(QProcess::nullDevice());
    // An open output file is handed over through its descriptor's own name,
    // so the file that was checked is the one written, whatever now lies at
    // its path.
    const QString output =
        start.outputDescriptor >= 0 ? QStringLiteral("/dev/fd/%1").arg(start.outputDescriptor) : start.outputFile;
    if (!output.isEmpty()) {
        p.setStandardOutputFile(output, QIODevice::Append);
        p.setStandardErrorFile(output, QIODevice::Append);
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
