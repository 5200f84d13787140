#pragma once
// The user's processes: listing them, signalling one, and starting a program
// detached from this one.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orv {

struct ProcessInfo {
    qint64 pid = 0;
    uint uid = 0;
    // The program's file as the system names it: an absolute path, followed
    // by " (deleted)" when the file was removed or replaced while the process
    // runs; empty when it can't be read (another user's process, a kernel
    // thread, a zombie).
    QString executable;
    QStringList arguments; // its command line, program first
    bool zombie = false;
};

// True when the process runs the file `path` (an absolute path, links
// resolved): its executable is that path, or that path with " (deleted)"
// after it. A process whose executable can't be read runs no known file.
bool runsFile(const ProcessInfo& process, const QString& path);

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // Every process the system shows, in process-id order.
    virtual QList<ProcessInfo> processes() = 0;
    // The user's processes that run the file `path` (runsFile): the entries
    // of processes() with that user and file, in the same order. The system
    // table reads only what it takes to pass over every other process, which
    // keeps the status poll's once-a-second look-up cheap.
    virtual QList<ProcessInfo> userProcessesRunning(uint user, const QString& path);
    // The one process with this id, as processes() would list it; nullopt
    // when there is none. The system table reads that process alone.
    virtual std::optional<ProcessInfo> process(qint64 pid);
    // Sends the termination signal; never to a pid of 1 or less.
    virtual bool terminate(qint64 pid) = 0;
    // This program's user.
    virtual uint currentUser() const = 0;
};

// /proc on Linux; `ps` with an argument list elsewhere.
class SystemProcessTable final : public ProcessTable {
public:
    QList<ProcessInfo> processes() override;
    QList<ProcessInfo> userProcessesRunning(uint user, const QString& path) override;
    std::optional<ProcessInfo> process(qint64 pid) override;
    bool terminate(qint64 pid) override;
    uint currentUser() const override;
};

struct DetachedStart {
    QString program; // absolute path
    QStringList arguments;
    QString workingDirectory;
    QString outputFile; // standard output and error are appended to it
    // When set, the open file (openOutputFileForAppend) that outputFile
    // names: the program's output goes to it, and outputFile is not opened
    // again. The caller keeps it and closes it after the start.
    int outputDescriptor = -1;
};

// Opens the file at `path` for appending a program's output: only a regular
// file, or a new one (mode 0600) where nothing is. Never through a link,
// never blocking on a pipe or a device: anything else is refused. The open
// descriptor (close-on-exec), or -1.
int openOutputFileForAppend(const QString& path);

class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // Starts the program so that it outlives this one; stdin is /dev/null.
    // Returns the new process id, 0 when it could not start.
    virtual qint64 startDetached(const DetachedStart& start) = 0;
};

class DetachedLauncher final : public ProgramLauncher {
public:
    qint64 startDetached(const DetachedStart& start) override;
};

} // namespace orv
