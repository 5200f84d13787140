/*
 * Starts, times and ends the benchmark's child processes, and keeps a table of their ids that the
 * signal handler reads too. startChild, runAndWait and spawnWithStderr enter each started pid into
 * a fixed slot table. runAndWait and waitExit clear a pid's slot once the child is reaped, so
 * onSignal and endEverything only signal what may still be running. Processes the benchmark did
 * not start are kept apart, with the program file they ran, and are signalled but never waited
 * for. Once installSignalHandlers has run, an interrupt sends SIGTERM to every registered child
 * and sets a flag that pause and LineReader::waitFor check.
 */
#include "Children.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

// Our children, for the signal handler too: plain slots, 0 when free.
constexpr int kSlots = 8192;
// A slot holds a pid or 0, and only the first g_used slots are ever read. A freed slot is reused
// before the table grows.
volatile pid_t g_children[kSlots];
std::atomic<int> g_used{0};
volatile sig_atomic_t g_interrupted = 0;

// Processes we did not start, with the program file they ran when found.
std::map<pid_t, std::string>& foreign()
{
    // Built on its first call, so it exists whenever registerForeign first needs it.
    static std::map<pid_t, std::string> f;
    return f;
}

// Fills the first free slot below g_used, or else appends. When all 8192 slots are taken, the pid
// is not recorded, and onSignal and endEverything will not signal it.
void registerChild(pid_t pid)
{
    for (int i = 0; i < g_used.load(); ++i) {
        if (g_children[i] == 0) {
            g_children[i] = pid;
            return;
        }
    }
    const int i = g_used.load();
    if (i < kSlots) {
        g_children[i] = pid;
        g_used.store(i + 1);
    }
}

// Clears every slot holding pid and leaves g_used unchanged, so registerChild finds the freed
// slots again.
void forgetChild(pid_t pid)
{
    for (int i = 0; i < g_used.load(); ++i) {
        if (g_children[i] == pid)
            g_children[i] = 0;
    }
}

// Only sets the flag and calls kill; waiting and reaping are left to normal code. The test > 1
// skips free slots, because kill with pid 0 would signal the whole process group, the benchmark
// included.
void onSignal(int)
{
    g_interrupted = 1;
    for (int i = 0; i < g_used.load(); ++i) {
        if (g_children[i] > 1)
            ::kill(g_children[i], SIGTERM);
    }
}

// The pointers borrow the strings' buffers, so v must outlive the result unchanged. The trailing
// null is the terminator that execve and posix_spawn expect: {"ls","-l"} gives three entries.
std::vector<char*> cArgs(const std::vector<std::string>& v)
{
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (const std::string& s : v)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// readlink adds no terminating null, so n bounds the string. An empty result means the process is
// gone or its link could not be read.
std::string exeOf(pid_t pid)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

} // namespace

// Example: 2 s and 5 ns give 2000000005.
long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A name in set is dropped from the inherited list and appended once with its new value, so no
// name appears twice. A name only in unset is dropped for good. An entry without '=' uses its
// whole text as the name, because find returns npos.
Env environmentWith(const std::map<std::string, std::string>& set, const std::vector<std::string>& unset)
{
    Env env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = set.count(name) > 0;
        for (const std::string& u : unset)
            drop = drop || u == name;
        if (!drop)
            env.push_back(entry);
    }
    for (const auto& [name, value] : set)
        env.push_back(name + "=" + value);
    return env;
}

// The argument arrays and log path are built before fork, so the child only makes system calls
// before execve. Returns 0 only when fork fails; a failed exec shows up later as exit status 127.
pid_t startChild(const Args& args, const Env& env, const std::string& logFile, int parentDeathSignal, int keepFd)
{
    std::vector<char*> argv = cArgs(args);
    std::vector<char*> envp = cArgs(env);
    const std::string out = logFile.empty() ? std::string("/dev/null") : logFile;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return 0;
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, parentDeathSignal);
        if (::getppid() != parent)
            ::_exit(127);
        const int in = ::open("/dev/null", O_RDONLY);
        const int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // The kept descriptor moves to 3 so the program finds it at a fixed number; when it is
        // already 3 nothing moves.
        if (keepFd >= 0 && keepFd != 3) {
            ::dup2(keepFd, 3);
            ::close(keepFd);
        }
        if (in >= 0)
            ::dup2(in, 0);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        // Closes 3 (or 4 when 3 is kept) through 1023, which also drops the original in and log
        // descriptors after their dup2. Example: keepFd 7 is moved to 3, and closing starts at 4.
        const int first = keepFd >= 0 ? 4 : 3;
        for (int fd = first; fd < 1024; ++fd)
            ::close(fd);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    registerChild(pid);
    return pid;
}

// posix_spawnp searches PATH for argv[0], and a null env means the benchmark's own environment.
// The pipe is O_CLOEXEC, but the dup2 action gives the child a descriptor 1 without that flag. On
// pipe or spawn failure the result keeps exitCode -1, empty output and ns 0.
RunResult runAndWait(const Args& args, const Env* env, bool keepOutput)
{
    RunResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = cArgs(args);
    std::vector<char*> envp = env ? cArgs(*env) : std::vector<char*>();
    pid_t pid = 0;
    // Taken before the spawn, so ns includes the start-up of the process.
    const long long start = monotonicNs();
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return result;
    }
    registerChild(pid);
    char buffer[65536];
    // Output is read to end of file even when not kept, so the child never blocks on a full pipe.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            if (keepOutput)
                result.output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.ns = monotonicNs() - start;
    forgetChild(pid);
    // A child ended by a signal is not WIFEXITED and gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Stdin and stdout go to /dev/null and argv[0] is used as a path, with no PATH search. The caller
// owns *errFd, which stays untouched on failure, and must reap the child, for example with
// stopChild.
pid_t spawnWithStderr(const Args& args, const Env& env, int* errFd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = cArgs(args);
    std::vector<char*> envp = cArgs(env);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return 0;
    }
    registerChild(pid);
    *errFd = fds[0];
    return pid;
}

// Complete lines left in m_pending from an earlier call are matched before anything more is read;
// a partial line waits for its newline. Every consumed line is added to m_seen, matched or not.
// Example: prefix "READY " and the line "READY 42" return "42".
std::string LineReader::waitFor(const std::string& prefix, int timeoutMs)
{
    const long long deadline = monotonicNs() + static_cast<long long>(timeoutMs) * 1000000LL;
    for (;;) {
        size_t eol;
        while ((eol = m_pending.find('\n')) != std::string::npos) {
            const std::string line = m_pending.substr(0, eol);
            m_pending.erase(0, eol + 1);
            m_seen += line + "\n";
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line.substr(prefix.size());
        }
        // Whole milliseconds rounded down, so under 1 ms left counts as time up. Polling in steps
        // of at most 100 ms lets an interrupt be noticed.
        const long long left = (deadline - monotonicNs()) / 1000000LL;
        if (left <= 0 || g_interrupted)
            return {};
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (r < 0 && errno != EINTR)
            return {};
        if (r > 0) {
            char buffer[4096];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return {}; // the program ended without the line
            m_pending.append(buffer, static_cast<size_t>(n));
        }
    }
}

// Checks without blocking every 5 ms. ECHILD means pid is no longer our child to reap, which also
// counts as ended. A child that outlives the timeout keeps its slot, so endEverything still sees
// it.
bool waitExit(pid_t pid, int timeoutMs)
{
    const long long deadline = monotonicNs() + static_cast<long long>(timeoutMs) * 1000000LL;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            forgetChild(pid);
            return true;
        }
        if (monotonicNs() >= deadline)
            return false;
        ::usleep(5000);
    }
}

// pid <= 1 is refused because 0 and negative values make kill address groups or all processes; the
// 0 from a failed start does nothing. After SIGKILL it waits up to 5 s more to reap.
void stopChild(pid_t pid, int signal, int graceMs)
{
    if (pid <= 1)
        return;
    ::kill(pid, signal);
    if (!waitExit(pid, graceMs)) {
        ::kill(pid, SIGKILL);
        waitExit(pid, 5000);
    }
}

// Signalling every child before waiting lets their shutdowns overlap instead of each one starting
// after the previous one has ended.
void stopChildren(const std::vector<pid_t>& pids, int signal, int graceMs)
{
    for (pid_t pid : pids) {
        if (pid > 1)
            ::kill(pid, signal);
    }
    for (pid_t pid : pids) {
        if (pid > 1 && !waitExit(pid, graceMs)) {
            ::kill(pid, SIGKILL);
            waitExit(pid, 5000);
        }
    }
}

// An empty recorded path, from a process already gone, means endEverything never signals it.
void registerForeign(pid_t pid)
{
    if (pid > 1)
        foreign()[pid] = exeOf(pid);
}

void forget(pid_t pid)
{
    forgetChild(pid);
    foreign().erase(pid);
}

// sa_flags is left without SA_RESTART, so blocking calls can return EINTR; the loops in this file
// retry or recheck the flag then.
void installSignalHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &sa, nullptr);
}

bool interrupted()
{
    return g_interrupted != 0;
}

// left is in microseconds. Steps of at most 50 ms end the wait soon after an interrupt. Example:
// pause(120) sleeps 50, 50, then about 20 ms.
void pause(int ms)
{
    const long long deadline = monotonicNs() + static_cast<long long>(ms) * 1000000LL;
    while (!g_interrupted) {
        const long long left = (deadline - monotonicNs()) / 1000LL;
        if (left <= 0)
            return;
        ::usleep(static_cast<useconds_t>(std::min<long long>(left, 50000)));
    }
}

// Copies the live pids first, then signals children and foreign processes before any waiting.
// Children get 3 s, then SIGKILL and 2 s more. A foreign process, which cannot be reaped, is
// watched through its exe link for up to 60 x 50 ms = 3 s and killed if it still runs the same
// program.
void endEverything()
{
    std::vector<pid_t> children;
    for (int i = 0; i < g_used.load(); ++i) {
        if (g_children[i] > 1)
            children.push_back(static_cast<pid_t>(g_children[i]));
    }
    for (pid_t pid : children)
        ::kill(pid, SIGTERM);
    // A process we did not start is signalled only while it still runs the
    // same program as when it was registered (its id may have been reused).
    for (const auto& [pid, exe] : foreign()) {
        if (!exe.empty() && exeOf(pid) == exe)
            ::kill(pid, SIGTERM);
    }
    for (pid_t pid : children) {
        if (!waitExit(pid, 3000)) {
            ::kill(pid, SIGKILL);
            waitExit(pid, 2000);
        }
    }
    for (const auto& [pid, exe] : foreign()) {
        for (int i = 0; i < 60 && !exe.empty() && exeOf(pid) == exe; ++i)
            ::usleep(50000);
        if (!exe.empty() && exeOf(pid) == exe)
            ::kill(pid, SIGKILL);
    }
    foreign().clear();
}

} // namespace bench
