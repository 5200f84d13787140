#pragma once
// The benchmark's own processes: starting them from argument lists, timing
// them, and ending every one of them whatever happens.
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

using Args = std::vector<std::string>;
using Env = std::vector<std::string>; // "NAME=value" entries

// CLOCK_MONOTONIC in nanoseconds (the clock of the start-up trace lines).
long long monotonicNs();

// This process's environment with some variables set and others removed.
Env environmentWith(const std::map<std::string, std::string>& set, const std::vector<std::string>& unset);

// A long-lived helper (display server, tray, the program under test, sleepers):
// stdin from /dev/null, stdout and stderr appended to logFile (or /dev/null),
// parentDeathSignal sent to it if the benchmark dies. keepFd, when >= 0, is
// passed on as descriptor 3. Registered for ending; returns 0 when it fails.
pid_t startChild(const Args& args, const Env& env, const std::string& logFile = {}, int parentDeathSignal = 9,
                 int keepFd = -1);

// A timed run of a short program: started with posix_spawn, its standard
// output read to its end, waited for. ns is the wall time from the start to
// its end; exitCode is -1 when it did not end normally.
struct RunResult {
    int exitCode = -1;
    std::string output;
    long long ns = 0;
};
RunResult runAndWait(const Args& args, const Env* env = nullptr, bool keepOutput = false);

// Starts a program whose standard error comes back through *errFd (standard
// output goes to /dev/null). Registered for ending; 0 when it fails.
pid_t spawnWithStderr(const Args& args, const Env& env, int* errFd);

// Reads a program's output line by line.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}
    // Reads until a line starts with prefix or the time is up; returns the
    // rest of that line, or an empty string. Lines before it are passed over.
    std::string waitFor(const std::string& prefix, int timeoutMs);
    // Every line read so far.
    const std::string& seen() const { return m_seen; }

private:
    int m_fd;
    std::string m_pending;
    std::string m_seen;
};

// Waits up to timeoutMs for the child to end and reaps it. True when it ended.
bool waitExit(pid_t pid, int timeoutMs);
// Sends signal to the child, waits up to graceMs, then kills it; reaps it.
void stopChild(pid_t pid, int signal, int graceMs);
// The same for many children at once: all are signalled, then each waited for.
void stopChildren(const std::vector<pid_t>& pids, int signal, int graceMs);

// Processes not started by us that must be ended too (the daemon, which the
// program starts detached); they are signalled, never reaped.
void registerForeign(pid_t pid);
void forget(pid_t pid);

// SIGINT, SIGTERM and SIGHUP end every registered process at once and mark
// the run as interrupted; the measurements then stop at their next pause.
void installSignalHandlers();
bool interrupted();
// Sleeps, in steps, until the time is up or the run is interrupted.
void pause(int ms);
// Ends every registered process still there (SIGTERM, then SIGKILL).
void endEverything();

} // namespace bench
