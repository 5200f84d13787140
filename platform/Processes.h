#pragma once
// The user's processes: listing them, signalling one, and starting a program
// detached from this one.
#include <QList>
#include <QString>
#include <QStringList>

namespace orv {

struct ProcessInfo {
    qint64 pid = 0;
    uint uid = 0;
    QString executableName; // file name of the program the process runs
    QStringList arguments;  // its command line, program first
    bool zombie = false;
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // Every process the system shows, in process-id order.
    virtual QList<ProcessInfo> processes() = 0;
    // The user's processes whose executableName is `name`: the entries of
    // processes() with that user and name, in the same order. The system
    // table reads only what it takes to pass over every other process, which
    // keeps the status poll's once-a-second look-up cheap.
    virtual QList<ProcessInfo> userProcessesNamed(uint user, const QString& name);
    // Sends the termination signal; never to a pid of 1 or less.
    virtual bool terminate(qint64 pid) = 0;
    // This program's user.
    virtual uint currentUser() const = 0;
};

// /proc on Linux; `ps` with an argument list elsewhere.
class SystemProcessTable final : public ProcessTable {
public:
    QList<ProcessInfo> processes() override;
    QList<ProcessInfo> userProcessesNamed(uint user, const QString& name) override;
    bool terminate(qint64 pid) override;
    uint currentUser() const override;
};

struct DetachedStart {
    QString program;            // absolute path
    QStringList arguments;
    QString workingDirectory;
    QString outputFile;         // standard output and error are appended to it
};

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
