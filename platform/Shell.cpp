/*
 * Runs outside programs in three ways: ProcessShell blocks on a QProcess, ProcessAsyncShell drives
 * one QProcess from the event loop and signals its output and completion, and runOffThread spawns
 * with posix_spawn and reads pipes with poll, needing no Qt event machinery. ProcessShell hands
 * commands with byte arguments to runOffThread. Every runner puts the program in a process group
 * of its own, so a kill sent to the negated pid also ends its children. Each runner caps each
 * output, and the synchronous ones enforce the time limit; line ends come back normalised to CR.
 */
#include "platform/Shell.h"

#include "platform/Log.h"
#include "platform/Text.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace orv {

// Byte arguments are decoded with the file-name encoding and joined after the text ones; an empty
// argument or one with a space is wrapped in double quotes so word boundaries stay visible in a
// log.
QString ShellCommand::describe() const
{
    QStringList parts{program};
    QStringList words = arguments;
    for (const QByteArray& b : byteArguments)
        words << QFile::decodeName(b);
    for (const QString& a : std::as_const(words))
        parts << (a.contains(QLatin1Char(' ')) || a.isEmpty() ? QLatin1Char('"') + a + QLatin1Char('"') : a);
    return parts.join(QLatin1Char(' '));
}

// Packs the arguments into a ShellCommand and goes through the virtual run, so a test shell only
// has to implement the one overload.
ShellResult Shell::run(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                       int timeoutMs)
{
    ShellCommand c;
    c.program = program;
    c.arguments = arguments;
    c.workingDirectory = workingDirectory;
    c.timeoutMs = timeoutMs;
    return run(c);
}

namespace {

// Without standard input to write, the child reads the null device, so a program that reads its
// input sees end of file at once instead of waiting.
void prepareProcess(QProcess& p, const ShellCommand& command, bool ownGroup)
{
    p.setProgram(command.program);
    p.setArguments(command.arguments);
    if (!command.workingDirectory.isEmpty())
        p.setWorkingDirectory(command.workingDirectory);
    if (command.standardInput.isEmpty())
        p.setStandardInputFile(QProcess::nullDevice());
    if (ownGroup) {
        // A group of its own, so that ending the command ends its children too.
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
    }
}

// A crashed or killed program reports 1, so callers never read its exit code as success.
int exitCodeOf(const QProcess& p)
{
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 1;
}

} // namespace

// The returned result keeps exitCode 127 when the program is not found on PATH or fails to start
// within 5 s.
ShellResult ProcessShell::run(const ShellCommand& command)
{
    // QProcess takes its arguments as text only.
    if (!command.byteArguments.isEmpty())
        return runOffThread(command);
    ShellResult r;
    // A program found nowhere on PATH gets the answer of one that could not
    // start, without starting a process to find out.
    QString found;
    if (!command.program.contains(QLatin1Char('/'))) {
        found = QStandardPaths::findExecutable(command.program);
        if (found.isEmpty()) {
            qCWarning(lcShell).noquote() << "could not start" << command.program + QLatin1Char(':') << "not found";
            return r;
        }
    }
    QProcess p;
    // A group of its own: a program ended at its time limit leaves none of
    // its children running.
    prepareProcess(p, command, true);
    if (!found.isEmpty())
        p.setProgram(found); // looked up once
    p.start(QIODevice::ReadWrite);
    if (!p.waitForStarted(5000)) {
        qCWarning(lcShell).noquote() << "could not start" << command.program + QLatin1Char(':') << p.errorString();
        r.exitCode = 127;
        return r;
    }
    if (!command.standardInput.isEmpty()) {
        p.write(command.standardInput);
    }
    // Closing the write channel even when nothing was written gives the program end of file on its
    // input.
    p.closeWriteChannel();

    // Read as it comes, so that a program that floods its output is stopped
    // at the cap instead of filling the memory while it runs.
    const qsizetype limit = command.outputLimit > 0 ? command.outputLimit : kShellOutputLimit;
    QByteArray out;
    QByteArray err;
    auto take = [&p, &out, &err, limit] {
        out += p.readAllStandardOutput();
        err += p.readAllStandardError();
        return out.size() > limit || err.size() > limit;
    };
    // A timeoutMs of 0 or less gives a deadline that never expires.
    QDeadlineTimer deadline(command.timeoutMs > 0 ? command.timeoutMs : -1);
    bool stop = false;
    while (p.state() != QProcess::NotRunning) {
        if (take()) {
            r.truncated = true;
            stop = true;
            break;
        }
        if (deadline.hasExpired()) {
            r.timedOut = true;
            stop = true;
            break;
        }
        // Short slices: the standard error fills Qt's buffer while we wait.
        const qint64 slice = deadline.isForever() ? 20 : qBound(qint64(0), deadline.remainingTime(), qint64(20));
        // When nothing arrived but the process still runs, waitForFinished(0) lets QProcess notice
        // that the program has ended.
        if (!p.waitForReadyRead(static_cast<int>(slice)) && p.state() != QProcess::NotRunning)
            p.waitForFinished(0);
    }
    if (stop) {
        // The whole group is killed first; p.kill() and the wait then let QProcess reap the leader
        // itself.
        if (p.processId() > 1)
            ::kill(-static_cast<pid_t>(p.processId()), SIGKILL);
        p.kill();
        p.waitForFinished(2000);
    }
    // A last read takes what arrived after the loop, so a program that ended normally can still be
    // marked truncated here while its own exit code is kept.
    r.truncated = take() || r.truncated;
    out.truncate(limit);
    err.truncate(limit);
    r.output = normaliseLineEndsToCR(QString::fromUtf8(out));
    r.errorOutput = normaliseLineEndsToCR(QString::fromUtf8(err));
    r.exitCode = stop ? 1 : exitCodeOf(p);
    return r;
}

namespace {

class ProcessAsyncShell final : public AsyncShell {
public:
    using AsyncShell::AsyncShell;
    ~ProcessAsyncShell() override { close(); }

    void execute(const ShellCommand& command) override
    {
        close();
        // A new generation makes any pending start-failure completion from the previous command
        // drop itself.
        ++m_generation;
        auto* p = new QProcess();
        m_process = p;
        m_buffer.clear();
        m_overflow = false;
        m_limit = command.outputLimit > 0 ? command.outputLimit : kAsyncShellOutputLimit;
        prepareProcess(*p, command, true);
        connect(p, &QProcess::readyReadStandardOutput, this, [this, p] {
            // Signals from a process that close() or a later execute() has already replaced are
            // ignored.
            if (p != m_process)
                return;
            const QByteArray chunk = p->readAllStandardOutput();
            // After an overflow the output is still read, to drain it, but thrown away.
            if (m_overflow)
                return;
            m_buffer += chunk;
            // With the 16 MiB default, the chunk that pushes the buffer past 16777216 bytes is cut
            // at the limit and not emitted, and the group is killed; finished then completes with
            // exit code 1.
            if (m_buffer.size() > m_limit) {
                // A command that prints without end is stopped; it fails.
                m_overflow = true;
                m_buffer.truncate(m_limit);
                if (p->processId() > 1)
                    ::kill(-static_cast<pid_t>(p->processId()), SIGKILL);
                return;
            }
            emit dataAvailable(normaliseLineEndsToCR(QString::fromUtf8(chunk)));
        });
        connect(p, &QProcess::finished, this, [this, p](int, QProcess::ExitStatus) {
            if (p != m_process)
                return;
            if (!m_overflow)
                m_buffer += p->readAllStandardOutput().left(m_limit - m_buffer.size());
            const int code = m_overflow ? 1 : exitCodeOf(*p);
            const QString out = normaliseLineEndsToCR(QString::fromUtf8(m_buffer));
            // The state is cleared before completed is emitted, so a receiver may call execute()
            // again from its slot.
            m_process = nullptr;
            m_buffer.clear();
            p->deleteLater();
            emit completed(code, out);
        });
        connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart || p != m_process)
                return;
            qCWarning(lcShell).noquote() << "could not start" << p->program() + QLatin1Char(':') << p->errorString();
            m_process = nullptr;
            p->deleteLater();
            // Completion always comes from the event loop, never inside execute().
            QTimer::singleShot(0, this, [this, generation = m_generation] {
                if (generation == m_generation)
                    emit completed(127, QString());
            });
        });
        p->start(QIODevice::ReadWrite);
        // When start fails synchronously, the error handler has already cleared m_process, so
        // nothing is written to it.
        if (m_process == p && p->state() != QProcess::NotRunning) {
            if (!command.standardInput.isEmpty())
                p->write(command.standardInput);
            p->closeWriteChannel();
        }
    }

    bool isRunning() const override { return m_process && m_process->state() != QProcess::NotRunning; }

    qint64 processId() const override { return m_process ? m_process->processId() : 0; }

    void close() override
    {
        QProcess* p = m_process;
        m_process = nullptr;
        m_buffer.clear();
        ++m_generation;
        if (!p)
            return;
        // Disconnecting means the slots above never run for this process again, so no completion
        // follows close().
        p->disconnect(this);
        const qint64 pid = p->processId();
        if (p->state() == QProcess::NotRunning || pid <= 1) {
            p->deleteLater();
            return;
        }
        // End the command's whole group; reap it in the background.
        ::kill(-static_cast<pid_t>(pid), SIGTERM);
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
        // The timer has p as its context, so it is dropped if p is deleted first; otherwise any
        // survivor gets SIGKILL after 2 s.
        QTimer::singleShot(2000, p, [p, pid] {
            if (p->state() != QProcess::NotRunning)
                ::kill(-static_cast<pid_t>(pid), SIGKILL);
        });
    }

private:
    QProcess* m_process = nullptr;
    QByteArray m_buffer;
    bool m_overflow = false;
    qsizetype m_limit = kAsyncShellOutputLimit;
    quint64 m_generation = 0;
};

} // namespace

std::unique_ptr<AsyncShell> makeProcessAsyncShell(QObject* parent)
{
    return std::make_unique<ProcessAsyncShell>(parent);
}

namespace {

// A pipe whose ends are closed in every program started later, but for the
// copies a start hands over on purpose.
bool pipeClosedOnExec(int fds[2])
{
#if defined(__linux__)
    // The write ends must not leak into other children, or a read would never see end of file
    // while those children run.
    return ::pipe2(fds, O_CLOEXEC) == 0;
#else
    if (::pipe(fds) != 0)
        return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
#endif
}

} // namespace

ShellResult runOffThread(const ShellCommand& command)
{
    ShellResult r;
    // A pipe that cannot be made leaves the result at exit code 127, the same as a program that
    // could not start.
    int out[2], err[2];
    if (!pipeClosedOnExec(out))
        return r;
    if (!pipeClosedOnExec(err)) {
        ::close(out[0]);
        ::close(out[1]);
        return r;
    }
    // words owns the strings that argv points into, and it is not changed after argv is built, so
    // the pointers stay valid until the spawn.
    std::vector<std::string> words{QFile::encodeName(command.program).toStdString()};
    for (const QString& a : command.arguments)
        words.push_back(QFile::encodeName(a).toStdString());
    for (const QByteArray& a : command.byteArguments)
        words.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(command.workingDirectory);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copies, so the child keeps only descriptors 1 and 2 of
    // these pipes.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    bool ready = true;
    if (!dir.isEmpty())
        ready = posix_spawn_file_actions_addchdir_np(&actions, dir.constData()) == 0;
    // A group of its own, as the process shell gives: ending the program
    // ends its children too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of 0 makes the child's own pid its group id, which is what the kills of -pid
    // below rely on.
    ready = ready && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) == 0
            && posix_spawnattr_setpgroup(&attributes, 0) == 0;
    pid_t pid = 0;
    // A program name with a slash is used as a path; posix_spawnp looks it up on PATH.
    const bool started = ready
                         && (command.program.contains(QLatin1Char('/'))
                                 ? ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ)
                                 : ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ))
                                == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (!started) {
        ::close(out[0]);
        ::close(err[0]);
        return r;
    }

    // Both outputs are read as they come until the program closes them.
    const qsizetype limit = command.outputLimit > 0 ? command.outputLimit : kShellOutputLimit;
    QByteArray taken[2];
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    QDeadlineTimer deadline(command.timeoutMs > 0 ? command.timeoutMs : -1);
    bool stop = false;
    int open = 2;
    while (open > 0 && !stop) {
        // Poll waits at most one second at a time, so the deadline is checked even while the
        // program is silent.
        const int wait = deadline.isForever() ? -1 : int(qBound(qint64(0), deadline.remainingTime(), qint64(1000)));
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (deadline.hasExpired()) {
            r.timedOut = true;
            stop = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Closed ends have fd -1, which poll skips; a hang-up or error is read too, so that
            // its end of file closes the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char chunk[4096];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                taken[i].append(chunk, n);
                // Passing the limit stops the loop only after this round over both pipes; the
                // trailing truncate keeps limit bytes.
                if (taken[i].size() > limit) {
                    r.truncated = true;
                    stop = true;
                }
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // The program is not reaped yet, so its group is still its own.
    if (stop)
        ::kill(-pid, SIGKILL);
    for (const pollfd& f : fds) {
        if (f.fd >= 0)
            ::close(f.fd);
    }
    // A program that closed its outputs still has its time limit.
    int status = 0;
    // When the loop ended because both outputs closed, the program is polled every millisecond
    // until it exits or the deadline passes, then killed and waited for without WNOHANG.
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, stop ? 0 : WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            break;
        if (ended == 0 && deadline.hasExpired()) {
            r.timedOut = true;
            stop = true;
            ::kill(-pid, SIGKILL);
        } else if (ended == 0) {
            ::usleep(1000);
        }
    }
    taken[0].truncate(limit);
    taken[1].truncate(limit);
    r.output = normaliseLineEndsToCR(QString::fromUtf8(taken[0]));
    r.errorOutput = normaliseLineEndsToCR(QString::fromUtf8(taken[1]));
    // A program ended by a signal, or stopped here, reports 1.
    r.exitCode = stop || !WIFEXITED(status) ? 1 : WEXITSTATUS(status);
    return r;
}

} // namespace orv
