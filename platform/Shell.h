#pragma once
// Running outside programs. Programs are always run from an argument list:
// no text ever goes through a command interpreter.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace orv {

struct ShellCommand {
    QString program;       // program name (found on PATH) or absolute path
    QStringList arguments; // each one reaches the program as it stands
    // Arguments given as bytes, after `arguments`, each reaching the program
    // as it stands: a file name that is not valid UTF-8, which no QString
    // keeps. Synchronous runs only, and then nothing goes to standard input.
    QList<QByteArray> byteArguments;
    QString workingDirectory; // empty: the program's own
    int timeoutMs = 10000;    // synchronous runs only; the program is killed past it
    QByteArray standardInput; // written to the program's standard input, then closed
    // The most bytes of each output kept; a command printing more is stopped
    // and fails (0: kShellOutputLimit for synchronous runs,
    // kAsyncShellOutputLimit for asynchronous ones).
    qsizetype outputLimit = 0;

    // For logs and tests; never shown to the user.
    QString describe() const;
};

struct ShellResult {
    int exitCode = 127;     // 127: the program could not be started
    QString output;         // standard output, line ends normalised to CR
    QString errorOutput;    // standard error, line ends normalised to CR
    bool timedOut = false;  // ended for running past its time limit
    bool truncated = false; // ended for printing more than kShellOutputLimit
};

// The most a synchronous run keeps of each output unless its command says
// otherwise; a program that prints more is ended there (exit code 1), its
// output cut at the limit.
inline constexpr qsizetype kShellOutputLimit = 1 << 20;
// What an asynchronous command may print (update checks, module sources).
inline constexpr qsizetype kAsyncShellOutputLimit = 16 << 20;

// Synchronous runner: starts the program, waits for it (up to the time limit).
class Shell {
public:
    virtual ~Shell() = default;
    virtual ShellResult run(const ShellCommand& command) = 0;

    // Convenience: program + arguments with the default time limit.
    ShellResult run(const QString& program, const QStringList& arguments, const QString& workingDirectory = QString(),
                    int timeoutMs = 10000);
};

// Asynchronous runner: one command at a time; completion by signal.
// A command that cannot start completes (from the event loop) with 127.
// A command that is replaced by execute() or ended by close() never completes.
class AsyncShell : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AsyncShell() override = default;

    virtual void execute(const ShellCommand& command) = 0;
    virtual bool isRunning() const = 0;
    // Process id of the running command, 0 when none.
    virtual qint64 processId() const = 0;
    // Ends the running command (its whole process group) without a completion.
    virtual void close() = 0;

signals:
    void dataAvailable(const QString& chunk);
    void completed(int exitCode, const QString& output);
};

// The real runners, over QProcess.
class ProcessShell final : public Shell {
public:
    using Shell::run;
    ShellResult run(const ShellCommand& command) override;
};

std::unique_ptr<AsyncShell> makeProcessAsyncShell(QObject* parent = nullptr);

// Runs a program as ProcessShell does (its time limit, its output limit,
// nothing on its standard input), without Qt's process machinery: for a
// thread of its own, also one that runs before the application object
// exists, and for ProcessShell a command with arguments given as bytes. The
// program is an absolute path or is found on PATH; command.standardInput is
// not written.
ShellResult runOffThread(const ShellCommand& command);

// A synchronous runner over runOffThread(), for work done on a thread
// without an event loop.
class OffThreadShell final : public Shell {
public:
    using Shell::run;
    ShellResult run(const ShellCommand& command) override { return runOffThread(command); }
};

} // namespace orv
