// orvanta-bench: measures Orvanta's costs next to baselines measured in the
// same run and prints one table. Run it through bench/run.sh, which builds it
// first:
//
//   orvanta-bench [BUILD_DIR] [--idle-seconds N] [--runs N] [--event-loop-only]
//                 [--event-loop-cases GROUPS] [--removal-only] [--removal-folders N]
//
// BUILD_DIR holds the `orvanta` executable, the engine archive beside it and
// bench/bare-qt-window (default: the folder above this program's own).
// --event-loop-only runs only the rows of the event loop's answer (8);
// --event-loop-cases GROUPS (a comma-separated list of keyring, update, log
// and plugins) only those groups of them. --removal-only runs only the rows
// of a work folder's removal (9), whose smaller tree --removal-folders N
// sets (20,000 sibling folders; the larger holds twice as many).
//
// The program itself (idle cost, start-up) runs for real on a virtual display
// (Xvfb, with trayer as the status-bar tray) in a private home folder; the
// other measurements call the program's own code. Every process started here
// is ended before the program returns, also on Ctrl+C.
#include "Children.h"
#include "FileServer.h"
#include "LoopProbe.h"
#include "Table.h"

#include "app/App.h"
#include "core/DaemonControl.h"
#include "core/EngineDownload.h"
#include "core/KR_Updater.h"
#include "core/LogTail.h"
#include "core/SafeArchive.h"
#include "core/SupportFolder.h"
#include "gui/PluginList.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowLog.h"
#include "gui/WindowPlugInInfo.h"
#include "gui/WindowUpdate.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/Processes.h"
#include "platform/Shell.h"
#include "platform/Timer.h"
#include "platform/WarmUp.h"
#include "support/Control.h"
#include "support/Fakes.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace bench;

namespace {

// ---- settings --------------------------------------------------------------------

struct Settings {
    // Absolute, canonical folder that holds the program, the bare window program and the engine
    // archive. main takes it from the first argument that is not an option, or else from the
    // folder above this program's own file, and checks that all three files exist.
    QString buildDir;
    int idleSeconds = 60;       // how long the idle cost is measured at each process count
    int runs = 5;               // runs of each program start (the median counts)
    bool eventLoopOnly = false; // only the event loop's rows (8)
    QString eventLoopCases;     // with it, only these groups of them: keyring, update, log, plugins
    bool removalOnly = false;   // only the rows of a work folder's removal (9)
    int removalFolders = 20000; // sibling folders of the smaller tree removed; the larger holds twice as many
};

const char* const kDaemon = "korveld";
// Passed unchanged as the updater argument of every look-up call below.
const char* const kUpdaterArguments = "-e updater.lua php";
// The extra processes the look-up and the idle cost are measured with.
constexpr int kExtraProcesses[] = {100, 1000, 5000};
// The plug-in count of the section 5 folder, and the exact count its checks expect from the folder
// scan, from the window's list and from grep's output lines.
constexpr int kPluginFiles = 1000;

// Owns the private temporary folder under which every path of this run is made. It is deleted in
// giveUp and at the end of main, and QTemporaryDir removes its folder when deleted.
QTemporaryDir* g_root = nullptr;
// A copy of settings.buildDir for helpers that get no Settings, such as engineTree().
QString g_buildDir;
// Counted once the application object exists, before any section starts its own processes, and
// printed in the heading.
int g_processesBefore = 0;
// The one-minute load average at that same moment, printed next to the one taken at the end.
double g_loadBefore = 0;
// Free-text paragraphs, printed below the table in the order they were added.
std::vector<std::string> g_notes;

void note(const std::string& text)
{
    g_notes.push_back(text);
}

void progress(const char* text)
{
    // Progress goes to standard error, so standard output holds only the heading, the table and
    // the notes.
    std::fprintf(stderr, "orvanta-bench: %s\n", text);
    std::fflush(stderr);
}

// Every failure path ends here. The processes started through the child helpers are ended first,
// then the temporary folder is removed, then the program exits with 1, the same status main
// returns when a goal is missed.
[[noreturn]] void giveUp(const std::string& why)
{
    std::fprintf(stderr, "orvanta-bench: %s\n", why.c_str());
    endEverything();
    delete g_root;
    std::exit(1);
}

void checkInterrupted()
{
    // Polled between long steps, so a Ctrl+C is acted on at the next check rather than in the
    // middle of a step. It then leaves through giveUp.
    if (interrupted())
        giveUp("interrupted; every process started here has been ended");
}

QString rootPath(const QString& relative)
{
    // Needs g_root, so it can be used only after main has made the temporary folder.
    return g_root->filePath(relative);
}

std::string s(const QString& q)
{
    return q.toStdString();
}

std::string fixed(double v, int decimals)
{
    char buffer[64];
    // "%.*f" takes the number of decimals as an argument: fixed(0.1234, 3) gives "0.123", and
    // fixed(52.6, 0) gives "53".
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    // The parent folder is made first, so callers may write to paths whose folders do not exist
    // yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // True only when the file opened and every byte was written. Several callers ignore the
    // result.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Timed samples: their median and quartiles, in nanoseconds.
struct Spread {
    double median = 0;
    double low = 0;  // first quartile
    double high = 0; // third quartile
};

// Takes its samples by value because it sorts them.
Spread spreadOf(std::vector<double> v)
{
    Spread out;
    // An empty sample gives zeros for the median and both quartiles.
    if (v.empty())
        return out;
    std::sort(v.begin(), v.end());
    auto at = [&v](double q) {
        // Interpolates linearly between neighbouring sorted samples. For {1,2,3,4} the median sits
        // at position 1.5 and comes out as 2.5; the first quartile sits at 0.75, giving 1.75, and
        // the third at 2.25, giving 3.25.
        const double pos = q * double(v.size() - 1);
        const size_t i = size_t(pos);
        const double f = pos - double(i);
        // At the last position there is no upper neighbour, so a single sample is its own median
        // and both quartiles.
        return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
    };
    out.median = at(0.5);
    out.low = at(0.25);
    out.high = at(0.75);
    return out;
}

// "1.23 ms (1.10–1.40 ms)": the median, the quartiles in brackets.
std::string formatSpread(const Spread& s)
{
    return formatNs(s.median) + " (" + formatNs(s.low) + "–" + formatNs(s.high) + ")";
}

// `runs` timed calls.
Spread timeNs(int runs, const std::function<void()>& call)
{
    // Each call is timed on its own. Work a call leaves queued after it returns is not counted.
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        const long long start = monotonicNs();
        call();
        v.push_back(double(monotonicNs() - start));
    }
    return spreadOf(v);
}

// Timed program runs (wall time from start to end).
Spread timeRunsNs(int runs, const Args& args, const std::function<void(const RunResult&)>& check = {})
{
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        // Output is collected only when a check will look at it. r.ns is the run's wall time as
        // the child helper measured it.
        const RunResult r = runAndWait(args, nullptr, bool(check));
        if (check)
            check(r);
        v.push_back(double(r.ns));
    }
    return spreadOf(v);
}

int processCount()
{
    // Counts /proc's all-digit entries, one per process visible here. It is read again at each
    // measurement, because the sleepers change it.
    return int(QDir(QStringLiteral("/proc"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .filter(QRegularExpression(QStringLiteral("^\\d+$")))
                   .size());
}

// utime + stime of a process, its threads and its ended threads, in
// nanoseconds (from clock ticks); -1 when it has gone.
long long cpuTicksNs(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // The process name in brackets may itself hold spaces or ')', so the fields are counted from
    // the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    // Fields after the name: state(3) ... utime(14) stime(15).
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Index 0 is the state (field 3), so utime (field 14) is at index 11 and stime (field 15) at
    // index 12. Fewer than 13 fields means stime is missing.
    if (fields.size() < 13)
        return -1;
    const long long ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    // Converts clock ticks to nanoseconds. At 100 ticks per second, 250 ticks become 250 × 1e9 /
    // 100 = 2.5e9 ns.
    return ticks * 1000000000LL / ::sysconf(_SC_CLK_TCK);
}

// The run time of a process's threads from the scheduler, in nanoseconds:
// finer than clock ticks, but blind to threads that end in between.
struct ThreadTimes {
    // Keyed by thread id (the task folder's name), so two samples can be compared thread by
    // thread.
    QMap<QString, long long> byThread;
    long long total() const
    {
        long long t = 0;
        for (long long v : byThread)
            t += v;
        return t;
    }
};

ThreadTimes threadTimes(pid_t pid)
{
    ThreadTimes times;
    const QString dir = QStringLiteral("/proc/%1/task").arg(pid);
    // Lists the threads alive at the moment of the read. A thread that ends between two reads
    // drops out of the map.
    for (const QString& task : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(dir + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            times.byThread.insert(task, f.readAll().split(' ').value(0).toLongLong());
    }
    return times;
}

// CPU time used between two samples: the scheduler's figures when the same
// threads ran throughout, else the clock ticks.
long long cpuUsedNs(const ThreadTimes& a, const ThreadTimes& b, long long ticksA, long long ticksB)
{
    // Equal key lists mean the same thread ids were present in both samples. An empty map, from a
    // process that has gone or cannot be read, falls back to the ticks as well.
    if (a.byThread.keys() == b.byThread.keys() && !a.byThread.isEmpty())
        return b.total() - a.total();
    // The ticks include threads that ended, so they stay right when threads came and went, only at
    // a coarser grain.
    return ticksB - ticksA;
}

// A "Name:  123 kB" field of a /proc file of the process, in KiB; -1 when none.
long procKiB(pid_t pid, const char* file, const QByteArray& field)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The colon is part of the match, so a field whose name merely begins with the same
        // letters is not taken.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long rssKiB(pid_t pid)
{
    return procKiB(pid, "status", "VmRSS");
}

// Proportional memory: each shared page counted in part.
long pssKiB(pid_t pid)
{
    return procKiB(pid, "smaps_rollup", "Pss");
}

// Processes whose program file is `exe` (the daemon the program starts detached).
QList<pid_t> processesRunning(const QString& exe)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        // Only all-digit entries are processes. Pid 1 and anything that does not parse are
        // skipped.
        const int pid = e.toInt(&ok);
        if (!ok || pid <= 1)
            continue;
        // For a process this user may not inspect, the link cannot be read and the target comes
        // back empty, so it never matches.
        QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        // A program file replaced or removed while it runs shows with " (deleted)" appended.
        // Cutting those 10 characters lets the process still match.
        if (target.endsWith(QLatin1String(" (deleted)")))
            target.chop(10);
        if (target == exe)
            found << pid;
    }
    return found;
}

int freePort()
{
    // Binding to port 0 lets the kernel pick a free loopback port. The socket is closed before
    // returning, so the port is known to be free only at that moment.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    // 0 when the bind or getsockname failed.
    return port;
}

bool portAnswers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // A completed connect means something is listening on that loopback port.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// ---- the preferences file the program starts with ------------------------------

struct AppPrefs {
    bool autoStart = false;
    bool autoStop = false;
    bool hideWindow = false;
    int port = 0;
};

QByteArray preferencesText(const AppPrefs& p)
{
    // Booleans are written as "1" or "0".
    auto flag = [](bool on) { return on ? "1" : "0"; };
    QByteArray t;
    t += "<Orvanta section>\n<Win_X=40>\n<Win_Y=40>\n";
    t += QByteArray("<AutoStart=") + flag(p.autoStart) + ">\n<AutoCloseApp=0>\n";
    t += QByteArray("<AutoStop=") + flag(p.autoStop) + ">\n<CrashSafe=0>\n";
    t += QByteArray("<HideWin=") + flag(p.hideWindow) + ">\n";
    // The status-bar item is shown, so a hidden window is really hidden (not minimised).
    t += "<MenuBar=1>\n<DisableAutoUpdateCheck=1>\n<DisableDonationWindow=1>\n</Orvanta section>\n";
    t += "<korveld section>\n<Address=>\n<Port=>\n<UserAgent=>\n<MaxConnections=>\n<UseLog=0>\n<LogFormat=-w>\n";
    t += "<UseProxy=0>\n<ProxyAddress=>\n<ProxyPort=>\n<ProxyAuth=0>\n<ProxyUsername=>\n<ProxyPassword=>\n";
    // The custom parameters bind the daemon to loopback on the given port. processSweep connects
    // to that port to learn that this run's daemon is up.
    t += "<UseCustomParam=1>\n<CustomParam=-b 127.0.0.1 -p " + QByteArray::number(p.port) + ">\n";
    t += "</korveld section>\n";
    return t;
}

// ---- 1. daemon look-up -----------------------------------------------------------

// The sleeping processes the machine gets on top of its own.
std::vector<pid_t> g_sleepers;

// Brings the extra processes up to `count`.
void addSleepers(int count)
{
    // Each sleeper is one `sleep 3600`, so it stays alive through the whole sweep unless ended
    // earlier.
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    const Env env = environmentWith({}, {});
    // The count is a total, not an increment. Called with 100, 1000 and 5000 in turn, it adds 100,
    // then 900, then 4000.
    while (int(g_sleepers.size()) < count) {
        const pid_t pid = startChild({s(sleep), "3600"}, env);
        if (!pid)
            giveUp("could not start the sleeping processes");
        g_sleepers.push_back(pid);
        // Checked once every 500 starts, so an interruption is noticed while thousands of
        // processes start.
        if (g_sleepers.size() % 500 == 0)
            checkInterrupted();
    }
    pause(500);
    checkInterrupted();
}

// Ends the extra processes, by their pids.
void endSleepers()
{
    stopChildren(g_sleepers, SIGTERM, 3000);
    g_sleepers.clear();
}

std::string withProcesses(int extra, int processes)
{
    // Gives, for example, "100 extra processes, 412 in all".
    return std::to_string(extra) + " extra processes, " + std::to_string(processes) + " in all";
}

void daemonLookUp(std::vector<Row>& rows, int extra)
{
    // Counted now, with the sleepers already running, for the row's text.
    const int processes = processCount();
    orv::SystemProcessTable table;
    const QString daemon =
        orv::daemonFileForLookUp(rootPath(QStringLiteral("lookup-none")), QString::fromLatin1(kDaemon));
    const QString updater = QString::fromLatin1(kUpdaterArguments);
    // Three untimed calls warm the caches before the 51 timed ones.
    for (int i = 0; i < 3; ++i)
        orv::lookUpDaemonPid(table, daemon, updater);
    const Spread ours = timeNs(51, [&] { orv::lookUpDaemonPid(table, daemon, updater); });

    // The baseline is what a shell script would run: ps piped into grep, in a fresh shell for each
    // run.
    const Args pipeline{"/bin/sh", "-c", std::string("ps -x -o pid -o command | grep ") + kDaemon};
    // Two untimed runs warm the caches before the 21 timed ones.
    timeRunsNs(2, pipeline);
    const Spread base = timeRunsNs(21, pipeline);
    checkInterrupted();

    // How many times cheaper the look-up is than the pipeline: a baseline of 5 ms against 100 µs
    // is 50x.
    const double cheaper = base.median / ours.median;
    const std::string baseText = formatSpread(base) + " (sh: ps -x -o pid -o command | grep korveld)";
    rows.push_back({"1", "daemon look-up, full search (" + withProcesses(extra, processes) + ")", formatSpread(ours),
                    baseText, formatRatio(ours.median / base.median) + " (" + fixed(cheaper, 0) + "x cheaper)",
                    extra == kExtraProcesses[0] ? "≥ 20x cheaper" : "-",
                    extra == kExtraProcesses[0] ? verdict(cheaper >= 20) : std::string("-")});

    // A tick of the status poll while the daemon runs: the daemon's pid is
    // known, so only that process is read. A copy of sleep stands for the
    // daemon in a folder of its own.
    const QString folder = rootPath(QStringLiteral("lookup"));
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/") + QString::fromLatin1(kDaemon);
    // The copy is made only once. Later counts of the sweep reuse the file already there.
    if (!QFileInfo::exists(file) && !QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), file))
        giveUp("could not copy sleep for the look-up");
    const pid_t running = startChild({s(file), "300"}, environmentWith({}, {}));
    if (running <= 0)
        giveUp("could not start the stand-in daemon for the look-up");
    pause(100);
    const QString known = orv::daemonFileForLookUp(folder, QString::fromLatin1(kDaemon));
    if (orv::lookUpDaemonPid(table, running, known, updater) != running
        || orv::lookUpDaemonPid(table, known, updater) != running)
        giveUp("the look-up did not find the running stand-in daemon");
    // 201 timed calls with the pid already known: the case of an ordinary tick.
    const Spread tick = timeNs(201, [&] { orv::lookUpDaemonPid(table, running, known, updater); });
    stopChild(running, SIGTERM, 1000);
    // Median against median, with the same pipeline baseline as above. The goal here is 100x.
    const double tickCheaper = base.median / tick.median;
    rows.push_back({"1", "daemon look-up at a tick, daemon running and known (" + withProcesses(extra, processes) + ")",
                    formatSpread(tick), baseText,
                    formatRatio(tick.median / base.median) + " (" + fixed(tickCheaper, 0) + "x cheaper)",
                    "≥ 100x cheaper", verdict(tickCheaper >= 100)});
}

// ---- 4. first start: engine installation ----------------------------------------

// Points the program's folders (preferences, data) at `home`, as a user's would be.
void useFolders(const QString& home)
{
    QDir().mkpath(home + QStringLiteral("/.config"));
    QDir().mkpath(home + QStringLiteral("/.local/share"));
    // Changes this process's own environment, so code run in it after this call sees the given
    // home's folders.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
}

void installEngine(orv::OrvantaApp& app, const QString& home)
{
    useFolders(home);
    orv::ProcessShell shell;
    // Installs the engine into the folders set just above. A report without installed stops the
    // whole run.
    const orv::SupportFolderReport report = orv::PrepareSupportFolder(app, orv::engineVersionCache(), shell);
    if (!report.installed)
        giveUp("the engine could not be installed: " + s(report.problem));
}

void firstStart(std::vector<Row>& rows, orv::OrvantaApp& app, const Settings& settings)
{
    progress("4/9 engine installation: first and second start");
    // The packaged archive the program installs from. tar unpacks the same file for the baseline.
    const QString archive = settings.buildDir + QStringLiteral("/korvel_engine_osx.tar.gz");
    orv::Paths::setExecutableDirOverride(settings.buildDir);
    // Saved so the XDG variables can be restored after the fresh homes used below.
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");

    // The first start installs the engine; the second finds it installed
    // and the packaged archive the one it installed from.
    std::vector<double> first, second;
    // Runs from 0 to settings.runs inclusive, and round 0 only warms up. With runs = 5, each list
    // gets five samples.
    for (int i = 0; i <= settings.runs; ++i) {
        checkInterrupted();
        // A new home each round, so each first start really installs the engine.
        const QString home = rootPath(QStringLiteral("first-start/%1").arg(i));
        useFolders(home);
        // Each home starts with an empty preferences file.
        writeFile(home + QStringLiteral("/.config/Preferenze Orvanta 2"), "");
        for (int start = 0; start < 2; ++start) {
            orv::ProcessShell shell;
            const long long began = monotonicNs();
            const orv::SupportFolderReport report = orv::PrepareSupportFolder(app, orv::engineVersionCache(), shell);
            const double ns = double(monotonicNs() - began);
            if (start == 0 && !report.installed)
                giveUp("the engine could not be installed: " + s(report.problem));
            // The second start must report no installation, no upgrade and no message. Anything
            // else means it did not find the engine current.
            if (start == 1 && (report.installed || report.upgraded || !report.message.isEmpty()))
                giveUp("the second start did not find the engine current: " + s(report.problem));
            if (i > 0) // the first round warms the caches
                (start == 0 ? first : second).push_back(ns);
        }
    }
    std::vector<double> tar;
    // Same warm-up round and sample count as the starts. Each round unpacks into a folder of its
    // own, so tar never overwrites files.
    for (int i = 0; i <= settings.runs; ++i) {
        const QString dir = rootPath(QStringLiteral("tar/%1").arg(i));
        QDir().mkpath(dir);
        const RunResult r = runAndWait({"tar", "xzf", s(archive), "-C", s(dir)});
        if (r.exitCode != 0)
            giveUp("tar could not unpack the engine archive");
        if (i > 0)
            tar.push_back(double(r.ns));
    }
    // The engine the program finds installed when it is started below.
    installEngine(app, rootPath(QStringLiteral("app")));
    // Restores the variables saved above, so later sections see this process's own folders again.
    qputenv("XDG_CONFIG_HOME", savedConfig);
    qputenv("XDG_DATA_HOME", savedData);

    const Spread ours = spreadOf(first), again = spreadOf(second), base = spreadOf(tar);
    const std::string baseText = formatSpread(base) + " (tar xzf of the same archive)";
    // A ratio under 1 means the installation was faster than tar unpacking the same archive.
    const double ratio = ours.median / base.median;
    rows.push_back({"4",
                    "first start: engine installed from the bundled archive ("
                        + fixed(QFileInfo(archive).size() / 1048576.0, 1) + " MiB)",
                    formatSpread(ours), baseText, formatRatio(ratio), "≤ 1.5x", verdict(ratio <= 1.5)});
    const double againRatio = again.median / base.median;
    rows.push_back({"4", "second start: engine found current (nothing unpacked)", formatSpread(again), baseText,
                    formatRatio(againRatio), "≤ 1x", verdict(againRatio <= 1)});
}

// ---- 5. plug-in list -------------------------------------------------------------

void fillPluginFolder(const QString& folder, int count = kPluginFiles)
{
    QList<QByteArray> templates;
    const QString shipped = QStringLiteral(ORVANTA_SOURCE_DIR "/standin/engine/src/lua");
    for (const QFileInfo& f : QDir(shipped).entryInfoList({QStringLiteral("*.lua")}, QDir::Files, QDir::Name)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            // Only shipped files holding the plug-in marker become templates. If none does, the
            // run stops below.
            if (orv::holdsPluginMarker(text))
                templates << text;
        }
    }
    if (templates.isEmpty())
        giveUp("no plug-in files to copy in " + s(shipped));
    // The folder is emptied first, so it holds exactly count plug-in files.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    static const QRegularExpression name(QStringLiteral("PLUGIN_NAME = \"([^\"]*)\""));
    // The templates are used in turn, by i % templates.size().
    for (int i = 0; i < count; ++i) {
        QString text = QString::fromUtf8(templates.at(i % templates.size()));
        // The captured name gets a space and a running number, so every copy has a name of its
        // own: the 17th file's name X becomes "X 17".
        text.replace(name, QStringLiteral("PLUGIN_NAME = \"\\1 %1\"").arg(i + 1));
        // File names are zero-padded to at least five digits, from plugin_00001.lua on. At 100,000
        // files the last one is plugin_100000.lua.
        writeFile(folder + QStringLiteral("/plugin_%1.lua").arg(i + 1, 5, 10, QLatin1Char('0')), text.toUtf8());
    }
}

void pluginList(std::vector<Row>& rows, orvtest::WindowFixture& fixture, const Settings& settings)
{
    progress("5/9 plug-in list");
    // The engine installed for the program's runs, its plug-ins folder holding 1,000 plug-ins.
    const QString support = rootPath(QStringLiteral("app/.local/share/Orvanta"));
    // Points the window's refresh at the installed engine's folder, whose plug-in folder is filled
    // next.
    fixture.app.WorkingMacDir = support;
    const QString folder = support + QStringLiteral("/src/lua");
    fillPluginFolder(folder);

    // Two untimed scans warm the caches.
    for (int i = 0; i < 2; ++i)
        orv::scanPluginFolder(folder, QStringLiteral("0.2.9"));
    int found = 0;
    // Each timed call overwrites found. The check below uses the last one.
    const Spread scan = timeNs(11, [&] { found = int(orv::scanPluginFolder(folder, QStringLiteral("0.2.9")).size()); });
    if (found != kPluginFiles)
        giveUp("the folder scan found " + std::to_string(found) + " plug-ins");

    // grep -rl lists each matching file once, so its count of output lines is the count of files.
    const Args grep{"grep", "-rl", "PLUGIN_VERSION", s(folder)};
    const Spread base = timeRunsNs(11, grep, [](const RunResult& r) {
        if (std::count(r.output.begin(), r.output.end(), '\n') != kPluginFiles)
            giveUp("grep did not list every plug-in");
    });

    // The list as the user sees it: the Plug-ins tab's refresh (daemon version,
    // folder scan beside the event loop, rows), with the real daemon
    // answering -V, up to the list's last row.
    orv::Platform::setShell(std::make_unique<orv::ProcessShell>());
    orv::WindowCtrl* w = fixture.open();
    // Tab index 2 is the Plug-ins tab, as in the event loop cases below.
    orv::controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(2);
    // TabPanel1_Change starts the refresh. It is over once pluginListFilling() turns false, and
    // the loop waits for events between checks so the scan beside the event loop can post its
    // results.
    auto refresh = [w] {
        w->TabPanel1_Change();
        while (w->pluginListFilling())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    // settings.runs × 2 + 1 timed refreshes: 11 with the default of 5.
    const Spread list = timeNs(settings.runs * 2 + 1, refresh);
    if (orv::controlNamed<QTreeWidget>(w, "ListBoxPlugIns")->topLevelItemCount() != kPluginFiles)
        giveUp("the plug-in list shows "
               + std::to_string(orv::controlNamed<QTreeWidget>(w, "ListBoxPlugIns")->topLevelItemCount()) + " rows");
    // Ten times as many plug-ins.
    constexpr int kManyPlugins = 10 * kPluginFiles;
    // The same folder, refilled with ten times as many files. WorkingMacDir is unchanged.
    fillPluginFolder(folder, kManyPlugins);
    const Spread many = timeNs(settings.runs, refresh);
    if (orv::controlNamed<QTreeWidget>(w, "ListBoxPlugIns")->topLevelItemCount() != kManyPlugins)
        giveUp("the plug-in list shows "
               + std::to_string(orv::controlNamed<QTreeWidget>(w, "ListBoxPlugIns")->topLevelItemCount()) + " rows");
    const Spread manyBase = timeRunsNs(settings.runs, grep, [](const RunResult& r) {
        if (std::count(r.output.begin(), r.output.end(), '\n') != kManyPlugins)
            giveUp("grep did not list every plug-in");
    });
    // The first tab is chosen again and the folder refilled with 1,000 files, so later sections
    // start from the same state.
    orv::controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(0);
    fillPluginFolder(folder);

    // The goals are ratios to grep over the same folder in the same run: a
    // slower disk slows both.
    const std::string baseText = formatSpread(base) + " (grep -rl PLUGIN_VERSION, same folder)";
    const std::string manyBaseText = formatSpread(manyBase) + " (grep -rl PLUGIN_VERSION, same folder)";
    rows.push_back({"5", "plug-in list, 1,000 plug-in files (Plug-ins tab refresh)", formatSpread(list), baseText,
                    formatRatio(list.median / base.median), "≤ 3x", verdict(list.median / base.median <= 3)});
    rows.push_back({"5", "plug-in list, 10,000 plug-in files (Plug-ins tab refresh)", formatSpread(many), manyBaseText,
                    formatRatio(many.median / manyBase.median), "≤ 3x", verdict(many.median / manyBase.median <= 3)});
    rows.push_back({"5", "plug-in folder scan alone, 1,000 files", formatSpread(scan), baseText,
                    formatRatio(scan.median / base.median), "≤ 3x", verdict(scan.median / base.median <= 3)});
}

// ---- 6. log viewer ---------------------------------------------------------------

void logViewer(std::vector<Row>& rows, orvtest::WindowFixture& fixture)
{
    progress("6/9 log viewer refresh");
    QByteArray mib;
    mib.reserve(1 << 20);
    // Numbered lines are added until the text reaches at least 1 MiB. The modulos keep the time
    // fields at two digits.
    for (int i = 0; mib.size() < (1 << 20); ++i) {
        mib += "Dec 14 10:" + QByteArray::number(10 + i % 50) + ":" + QByteArray::number(10 + i % 49)
               + " korveld[4242]: POP3 session " + QByteArray::number(i)
               + " from 127.0.0.1: RETR 1 for someone@example.com, 2048 bytes sent\n";
    }
    // Cut to exactly 1 MiB. The last byte is set to a line break so the text ends with one, even
    // though its last line may be cut short.
    mib.truncate(1 << 20);
    mib[mib.size() - 1] = '\n';
    const QString small = rootPath(QStringLiteral("logs/1MiB.log"));
    const QString big = rootPath(QStringLiteral("logs/1GiB.log"));
    writeFile(small, mib);
    // 1 GiB: a sparse gap, then the same last MiB (only the tail is read).
    {
        const int fd = ::open(QFile::encodeName(big).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The file is first sized to 1 GiB less 1 MiB, a gap that reads as zeros without using the
        // disk, and then the MiB is written at that offset. The file ends exactly at 1 GiB with
        // the same last MiB as the small log.
        if (fd < 0 || ::ftruncate(fd, (1LL << 30) - mib.size()) != 0
            || ::pwrite(fd, mib.constData(), size_t(mib.size()), (1LL << 30) - mib.size()) != mib.size())
            giveUp("could not write the 1 GiB log");
        ::close(fd);
    }
    // The tail read is measured at 100 and at 1,000 lines, against both logs.
    for (int lines : {100, 1000}) {
        auto refresh = [lines](const QString& path) {
            const orv::LogTail tail = orv::readLogTail(path, lines);
            // humanReadableSize is called so its cost is part of every timed refresh. A failed
            // read or an empty size text gives an empty result.
            const QString size = orv::humanReadableSize(tail.size);
            return tail.ok && !size.isEmpty() ? tail.text : QString();
        };
        // The tails must be non-empty and equal. Otherwise the two figures would compare different
        // work.
        if (refresh(small).isEmpty() || refresh(small) != refresh(big))
            giveUp("the two logs' tails differ");
        const Spread a = timeNs(31, [&] { refresh(small); });
        const Spread b = timeNs(31, [&] { refresh(big); });
        const std::string count = lines == 100 ? "100" : "1,000";
        rows.push_back({"6", "log tail read, 1 GiB log, last " + count + " lines", formatSpread(b),
                        formatSpread(a) + " (the same for a 1 MiB log)", formatRatio(b.median / a.median), "≤ 2x",
                        verdict(b.median / a.median <= 2)});
    }

    orv::OrvantaApp& app = fixture.app;
    orv::WindowLog* viewer = orv::WindowLog::instance();
    viewer->show();
    // The timer is turned off so the viewer does not refresh by itself between the calls measured
    // here.
    orv::controlNamed<orv::ModeTimer>(viewer, "TimerResoconto")->setMode(orv::ModeTimer::Mode::Off);
    QCoreApplication::processEvents();
    // A refresh made now and waited for to its end: a tail that may take more
    // than 1 MiB is read beside the event loop, and a long text goes into the
    // view over several turns of it. The refresh has ended once it has armed
    // its timer again.
    auto refreshToTheEnd = [viewer] {
        orv::controlNamed<orv::ModeTimer>(viewer, "TimerResoconto")->setMode(orv::ModeTimer::Mode::Off);
        viewer->TimerResoconto_Action();
        const long long from = monotonicNs();
        // Keeps the event loop running until the refresh has armed the timer again, for 60 s at
        // most.
        while (!orv::controlNamed<orv::ModeTimer>(viewer, "TimerResoconto")->isArmed()) {
            QCoreApplication::processEvents();
            if (monotonicNs() - from > 60000000000LL)
                giveUp("a log viewer refresh did not end within 60 s");
        }
        // Turned off again, so no automatic refresh runs during the next measurement.
        orv::controlNamed<orv::ModeTimer>(viewer, "TimerResoconto")->setMode(orv::ModeTimer::Mode::Off);
    };

    // The viewer's refresh, view included, showing the last 10,000 lines of
    // a log that grows by a few lines between refreshes: a 2 MiB log and a
    // 1 GiB one, the added part ending with a line break or without one.
    const QString logFile = app.supportPath(app.DaemonBinaryName + QStringLiteral(".log"));
    // The log's line ends: LF, or CR alone (a program's progress output).
    char lineEnd = '\n';
    auto writeLog = [&](qint64 size) {
        // Two copies of the 1 MiB text. With lineEnd set to '\r', every line break becomes a CR.
        QByteArray twoMiB = mib + mib;
        twoMiB.replace('\n', lineEnd);
        const int fd = ::open(QFile::encodeName(logFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Works like the 1 GiB log above: a sparse gap, then the 2 MiB at the end. For a size of
        // exactly 2 MiB the gap is zero bytes.
        if (fd < 0 || ::ftruncate(fd, size - twoMiB.size()) != 0
            || ::pwrite(fd, twoMiB.constData(), size_t(twoMiB.size()), size - twoMiB.size()) != twoMiB.size())
            giveUp("could not write the log");
        ::close(fd);
    };
    // Counts added lines across every call, so each added line carries a new number.
    int added = 0;
    auto append = [&](bool lineBreakAtEnd) {
        QByteArray part;
        // Five complete lines each time, ended by the current lineEnd.
        for (int i = 0; i < 5; ++i)
            part += "Dec 14 11:00:00 korveld[4242]: POP3 session " + QByteArray::number(++added)
                    + " from 127.0.0.1: QUIT" + lineEnd;
        // Without a line break at the end, a sixth line is begun and left unfinished.
        if (!lineBreakAtEnd)
            part += "Dec 14 11:00:01 korveld[4242]: POP3 session " + QByteArray::number(added) + " from 127.0.0.1: ";
        // Opened to append, so the part lands after whatever the log already holds.
        const int fd = ::open(QFile::encodeName(logFile).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0 || ::write(fd, part.constData(), size_t(part.size())) != part.size())
            giveUp("could not add to the log");
        ::close(fd);
    };
    orv::controlNamed<orv::RulePopupMenu>(viewer, "PopupMenuLinee")->setCurrentIndex(2);
    // Row 2 of the lines menu must carry the tag "10000", because the checks below count lines
    // against it.
    if (orv::controlNamed<orv::RulePopupMenu>(viewer, "PopupMenuLinee")->RowTag(2) != QLatin1String("10000"))
        giveUp("the viewer has no 10,000 lines row");
    auto measure = [&](qint64 size, bool lineBreakAtEnd) {
        writeLog(size);
        refreshToTheEnd(); // the first refresh reads the tail
        std::vector<double> v;
        // 41 refreshes, each after five lines were added. Only the action and one pass over the
        // pending events are timed.
        for (int i = 0; i < 41; ++i) {
            append(lineBreakAtEnd);
            const long long began = monotonicNs();
            viewer->TimerResoconto_Action();
            QCoreApplication::processEvents();
            v.push_back(double(monotonicNs() - began));
        }
        const QString shown = orv::controlNamed<QPlainTextEdit>(viewer, "FieldLog")->toPlainText();
        // The view must equal a fresh 10,000-line tail read of the same file. 10,000 lines give at
        // least 9,999 line breaks between them.
        if (shown != orv::readLogTail(logFile, 10000).text || shown.count(QLatin1Char('\n')) < 9999)
            giveUp("the viewer does not show the log's last 10,000 lines");
        return spreadOf(v);
    };
    for (const char end : {'\n', '\r'}) {
        lineEnd = end;
        for (const bool lineBreakAtEnd : {true, false}) {
            // CR with an unfinished last part is skipped, which gives three rows: LF with and
            // without an unfinished part, and CR with complete lines.
            if (end == '\r' && !lineBreakAtEnd)
                continue;
            // Each call to measure rewrites the log, so the 2 MiB and 1 GiB cases start alike.
            const Spread small10k = measure(qint64(2 * mib.size()), lineBreakAtEnd);
            const Spread big10k = measure(qint64(1) << 30, lineBreakAtEnd);
            rows.push_back({"6",
                            std::string("log viewer refresh in the window, last 10,000 lines, 1 GiB log")
                                + (end == '\r' ? " whose lines end in CR alone" : "") + ", 5 lines added"
                                + (lineBreakAtEnd ? "" : " and a last part without a line break"),
                            formatSpread(big10k), formatSpread(small10k) + " (the same for a 2 MiB log)",
                            formatRatio(big10k.median / small10k.median), "< 5 ms",
                            verdict(big10k.median < 5e6 && small10k.median < 5e6)});
        }
    }
    // Set back to LF, so the appends below write LF line ends.
    lineEnd = '\n';

    // "all lines": the last 100,000 lines of a log of 150,000 lines of 120
    // bytes and a line break. The first refresh, text layout included, next
    // to the tail read alone (two logs take turns, so every refresh shows a
    // new text); then refreshes after five lines were added.
    {
        // Row 3 of the lines menu must carry the tag "100000".
        orv::controlNamed<orv::RulePopupMenu>(viewer, "PopupMenuLinee")->setCurrentIndex(3);
        if (orv::controlNamed<orv::RulePopupMenu>(viewer, "PopupMenuLinee")->RowTag(3) != QLatin1String("100000"))
            giveUp("the viewer has no 100,000 lines row");
        QByteArray body;
        // Each line is padded with dots or cut to 120 bytes, then given its line break: 150,000 ×
        // 121 bytes are reserved.
        body.reserve(150000 * 121);
        for (int i = 0; i < 150000; ++i) {
            QByteArray line = "Dec 14 10:00:00 korveld[4242]: POP3 session " + QByteArray::number(i)
                              + " from 127.0.0.1: RETR 1 for someone@example.com, 2048 bytes sent";
            body += line.leftJustified(120, '.', true) + '\n';
        }
        const QString daemon = app.DaemonBinaryName;
        const QStringList names{QStringLiteral("korveld"), QStringLiteral("korvelx")};
        for (const QString& name : names)
            writeFile(app.supportPath(name + QStringLiteral(".log")), body + name.toLatin1() + '\n');
        int turn = 0;
        // Turn 0 uses the first name and turn 1 the second, and so on, alternating the log
        // refreshed.
        const Spread first = timeNs(11, [&] {
            app.DaemonBinaryName = names.at(turn++ % 2);
            refreshToTheEnd();
        });
        // logFile was built from the name in use before the loop above, so this reads that log.
        const Spread read = timeNs(11, [&] { orv::readLogTail(logFile, 100000); });
        // Counted after the last refresh in turn.
        const qsizetype shownLines =
            orv::controlNamed<QPlainTextEdit>(viewer, "FieldLog")->toPlainText().count(QLatin1Char('\n'));
        app.DaemonBinaryName = daemon;
        // A refresh under the original name brings the viewer back to logFile before the appends.
        refreshToTheEnd();
        std::vector<double> v;
        for (int i = 0; i < 41; ++i) {
            append(true);
            const long long began = monotonicNs();
            viewer->TimerResoconto_Action();
            QCoreApplication::processEvents();
            v.push_back(double(monotonicNs() - began));
        }
        const Spread grown = spreadOf(v);
        const QString shown = orv::controlNamed<QPlainTextEdit>(viewer, "FieldLog")->toPlainText();
        // The view must equal a fresh 100,000-line tail read of the log.
        if (shown != orv::readLogTail(logFile, 100000).text)
            giveUp("the viewer does not show the log's tail");
        const qsizetype grownLines = shown.count(QLatin1Char('\n'));
        rows.push_back(
            {"6",
             "log viewer first refresh in the window, all lines, log of 150,000 lines of 120 bytes and a line break ("
                 + std::to_string(shownLines) + " lines shown)",
             formatSpread(first), formatSpread(read) + " (the tail read alone)",
             formatRatio(first.median / read.median), "100,000 lines shown", verdict(shownLines == 100000)});
        rows.push_back(
            {"6",
             "log viewer refresh in the window, all lines, log of 150,000 lines of 120 bytes and a line break, 5 lines "
             "added ("
                 + std::to_string(grownLines) + " lines shown)",
             formatSpread(grown), "-", "-", "< 5 ms, 100,000 lines shown",
             verdict(grown.median < 5e6 && grownLines == 100000)});
    }
    // Back to the menu's first row for the refreshes below.
    orv::controlNamed<orv::RulePopupMenu>(viewer, "PopupMenuLinee")->setCurrentIndex(0);

    // The whole refresh in the viewer, text layout included, of a log whose
    // last part is one very long line, against an ordinary log. Two logs of
    // each kind take turns, so every refresh shows a new text.
    const QString daemon = app.DaemonBinaryName;
    const QStringList names{QStringLiteral("korveld"), QStringLiteral("korvelx")};
    auto writeLogs = [&](const QByteArray& body) {
        for (const QString& name : names)
            writeFile(app.supportPath(name + QStringLiteral(".log")), name.toLatin1() + '\n' + body);
    };
    int turn = 0;
    auto refresh = [&] {
        app.DaemonBinaryName = names.at(turn++ % 2);
        refreshToTheEnd();
    };
    // 13,000 bytes of the MiB, about 100 ordinary lines.
    writeLogs(mib.left(100 * 130));
    const Spread ordinary = timeNs(11, refresh);
    // One line of 1 MiB of 'x', then its line break.
    writeLogs(QByteArray(1 << 20, 'x') + '\n');
    const Spread longLine = timeNs(11, refresh);
    viewer->close();
    // Delivers the deletions the close queued, so the viewer is gone before the next section.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.DaemonBinaryName = daemon;
    rows.push_back({"6", "log viewer refresh in the window, log ending in a 1 MiB line", formatSpread(longLine),
                    formatSpread(ordinary) + " (the same for 100 ordinary lines)",
                    formatRatio(longLine.median / ordinary.median), "< 100 ms", verdict(longLine.median < 100e6)});
}

// ---- 7. preferences --------------------------------------------------------------

void preferences(std::vector<Row>& rows, orvtest::WindowFixture& fixture)
{
    progress("7/9 preferences write and read back");
    // Reuses a main window that is already open, or else opens one through the fixture.
    orv::WindowCtrl* w = orv::WindowCtrl::existing() ? orv::WindowCtrl::existing() : fixture.open();
    // The controls get values other than their defaults before the save, so the written file holds
    // them.
    orv::controlNamed<orv::RuleCheckBox>(w, "CheckDisabilitaSegnalazioneAggiornamenti")->setValue(false);
    orv::controlNamed<orv::DeactivableEditField>(w, "FieldPorta")->setText(QStringLiteral("2110"));
    orv::controlNamed<orv::DeactivableCheckBox>(w, "CheckPorta")->setValue(true);
    orv::controlNamed<orv::DeactivableEditField>(w, "FieldCustomParam")
        ->setText(QStringLiteral("-b 127.0.0.1 -p 2110"));
    orv::controlNamed<orv::DeactivableEditField>(w, "FieldProxyUsername")->setText(QStringLiteral("someone"));
    orv::OrvantaApp& app = fixture.app;
    // One untimed save first. Its file is the reference the checks below compare against.
    app.RegistraPreferenze();
    const QByteArray written = fixture.readPreferences();
    // 28 lines means 28 line breaks in the file.
    if (written.count('\n') != 28)
        giveUp("the preferences file does not hold its 28 lines");
    const Spread write = timeNs(51, [&] { app.RegistraPreferenze(); });
    const Spread read = timeNs(51, [&] { app.LeggiPreferenze(); });
    // After 51 saves and 51 reads, the file must still be byte for byte the reference.
    if (fixture.readPreferences() != written)
        giveUp("the preferences changed when read back");

    const QString plain = rootPath(QStringLiteral("plain-preferences"));
    const Spread plainWrite = timeNs(51, [&] {
        // The baseline writes the same bytes with an atomic save of its own, readable and writable
        // by the owner only.
        QSaveFile f(plain);
        if (f.open(QIODevice::WriteOnly)) {
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            f.write(written);
            f.commit();
        }
    });
    const Spread plainRead = timeNs(51, [&] {
        QFile f(plain);
        if (f.open(QIODevice::ReadOnly))
            (void)QString::fromUtf8(f.readAll());
    });
    rows.push_back({"7", "preferences write (28 lines, atomic)", formatSpread(write),
                    formatSpread(plainWrite) + " (QSaveFile of the same bytes)",
                    formatRatio(write.median / plainWrite.median), "-", "-"});
    rows.push_back({"7", "preferences read back into the window", formatSpread(read),
                    formatSpread(plainRead) + " (QFile read of the same bytes)",
                    formatRatio(read.median / plainRead.median), "-", "-"});
    // Closes the window, so the next section opens its own.
    fixture.closeQuietly();
}

// ---- 8. the event loop's answer -------------------------------------------------

// Each case runs from the event loop, step by step, as the user's actions
// and the program's own timers would run it, while a probe (a 2 ms precise
// timer) measures how long the loop goes without answering. Every run of a
// case takes turns with a run of the same steps without the hostile input.

constexpr double kLoopGoalNs = 100e6;
// The time limit handed to worstLateness for each case: 120,000 ms, two minutes.
constexpr int kLoopTimeoutMs = 120000;

// One worst-lateness figure per run, in nanoseconds. loopCase fills the two lists in step.
struct LoopFigures {
    std::vector<double> hostile;
    std::vector<double> baseline;
};

double worstOf(const std::vector<Step>& steps)
{
    // Receives the index of the step during which the worst lateness fell, for the trace line.
    int step = 0;
    // giveUp is the failure handler, so a case that fails or runs out of time ends the whole run.
    const double ns = worstLateness(
        steps, kLoopTimeoutMs, [](const std::string& why) { giveUp("event loop case: " + why); }, &step);
    // When ORVANTA_BENCH_TRACE is set, even to an empty value, the step that held the worst gap is
    // printed.
    if (qEnvironmentVariableIsSet("ORVANTA_BENCH_TRACE"))
        std::fprintf(stderr, "orvanta-bench: worst lateness %s during \"%s\"\n", formatNs(ns).c_str(),
                     steps.at(size_t(step)).what.c_str());
    checkInterrupted();
    return ns;
}

// A step that lets the event loop run for a while (painting, queued work).
Step settle(int ms = 50)
{
    // Shared by the step's two functions: the start stores the time and the done test compares
    // against it.
    auto since = std::make_shared<long long>(0);
    // *since stays 0 until the step's start has run, so the done test is false before then. With
    // the default 50 ms, the step is done once 50,000,000 ns have passed since its start.
    return {"the event loop runs on for " + std::to_string(ms) + " ms", [since] { *since = monotonicNs(); },
            [since, ms] { return *since && monotonicNs() - *since >= ms * 1000000LL; }};
}

// `runs` runs of a case next to its baseline; prepare (not measured) comes
// before each run, check (not measured) after it.
LoopFigures loopCase(int runs, const std::function<std::vector<Step>(bool hostile)>& steps,
                     const std::function<void(bool hostile)>& prepare = {},
                     const std::function<void(bool hostile)>& check = {})
{
    LoopFigures figures;
    for (int i = 0; i < runs; ++i) {
        // Baseline first, then hostile, in every run. The two take turns, so a change in the
        // machine's load falls on both alike.
        for (const bool hostile : {false, true}) {
            // prepare and check are not timed. worstOf measures only the steps.
            if (prepare)
                prepare(hostile);
            const double ns = worstOf(steps(hostile));
            if (check)
                check(hostile);
            (hostile ? figures.hostile : figures.baseline).push_back(ns);
        }
    }
    return figures;
}

void loopRow(std::vector<Row>& rows, const std::string& what, const LoopFigures& f, const std::string& baselineWhat)
{
    const Spread hostile = spreadOf(f.hostile), base = spreadOf(f.baseline);
    // The verdict goes by the highest hostile run, not the median: a median of 20 ms with one run
    // at 140 ms is "MISSED". Both lists are non-empty because main keeps runs at 1 or more.
    const double highest = *std::max_element(f.hostile.begin(), f.hostile.end());
    const double baseHighest = *std::max_element(f.baseline.begin(), f.baseline.end());
    rows.push_back({"8", "event loop's worst lateness: " + what,
                    formatSpread(hostile) + ", highest " + formatNs(highest),
                    formatSpread(base) + ", highest " + formatNs(baseHighest) + " (" + baselineWhat + ")",
                    formatRatio(hostile.median / base.median), "< 100 ms", verdict(highest < kLoopGoalNs)});
}

QString loopPath(const QString& relative)
{
    // Every file of the event loop cases lies under loop/ in the temporary folder.
    return rootPath(QStringLiteral("loop/") + relative);
}

// A fresh support folder holding the stand-in daemon as `korveld`.
void freshSupportFolder(const QString& folder)
{
    // Emptied first, so each case starts without files left by an earlier one.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/src/lua"));
    const QString daemon = folder + QStringLiteral("/korveld");
    if (!QFile::copy(QStringLiteral(ORVANTA_STANDIN_EXE), daemon))
        giveUp("could not copy the stand-in daemon into " + s(folder));
    // The owner's execute bit is added so the copy can be run.
    QFile::setPermissions(daemon, QFile::permissions(daemon) | QFileDevice::ExeOwner);
}

// A shell for the windows: the daemon's "-V" answered as the fixture does,
// everything else (the daemon's "-x") run for real.
orvtest::FakeShell* useLoopShell()
{
    auto shell = std::make_unique<orvtest::FakeShell>();
    orvtest::FakeShell* raw = shell.get();
    // The daemon's "-V" is answered with this text without running anything. The CR at its end is
    // part of the answer.
    raw->answer(QStringLiteral("korveld"), 0, QStringLiteral("korveld 0.2.9\r"));
    // Ownership moves to Platform. The returned pointer is for adding handlers while this shell is
    // the one in place.
    orv::Platform::setShell(std::move(shell));
    return raw;
}

// ---- 8.1 the keyring at the start ----

// The Secret Service of this run: gnome-keyring on a session bus of the
// benchmark's own, started by the bus when it is first asked for, as a
// desktop starts it, its login collection unlocked.
QString g_keyringDir;

// The password put into the keyring, and looked for afterwards in the window's proxy password
// field.
const char* const kKeyringPassword = "bench-proxy-secret";
// The bus name the Secret Service owns. keyringPid and lockKeyring address it.
const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");

// Starts the bus before the application object connects to any: only then
// does the program's keyring code find it.
void startKeyringBus()
{
    const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (busDaemon.isEmpty() || keyringDaemon.isEmpty())
        giveUp("dbus-daemon and gnome-keyring-daemon are needed (bench/run.sh installs them)");
    // All of the keyring's files live under keyring/ in the temporary folder.
    const QString dir = rootPath(QStringLiteral("keyring"));
    const QByteArray dirBytes = QFile::encodeName(dir);
    g_keyringDir = dir;
    // services holds the activation file, home holds the keyring's data and run is the runtime
    // folder.
    for (const char* sub : {"services", "home/.local/share", "run"})
        QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
    ::chmod(QFile::encodeName(dir + QStringLiteral("/run")).constData(), 0700);
    // The login collection's unlock password. keyring.sh feeds it to the keyring daemon on
    // standard input.
    writeFile(dir + QStringLiteral("/keyring.password"), "bench-keyring");
    // Activation file: the bus runs keyring.sh the first time anyone asks for the Secret Service's
    // name.
    writeFile(dir + QStringLiteral("/services/org.freedesktop.secrets.service"),
              "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sh " + dirBytes + "/keyring.sh\n");
    // exec replaces the shell, so the pid the bus reports for the name is the keyring daemon's
    // own. keyringPid, endKeyring and the SIGSTOP below rely on that.
    writeFile(dir + QStringLiteral("/keyring.sh"),
              "#!/bin/sh\n# Started by the bus when the Secret Service is first asked for.\nexec '"
                  + QFile::encodeName(keyringDaemon) + "' --foreground --components=secrets --unlock < '" + dirBytes
                  + "/keyring.password'\n");
    // A private session bus that listens on a socket in this folder, finds services in services/,
    // and lets any client own names and send anywhere.
    writeFile(dir + QStringLiteral("/bus.conf"),
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                  + dirBytes + "/bus</listen>\n  <servicedir>" + dirBytes
                  + "/services</servicedir>\n  <auth>EXTERNAL</auth>\n"
                    "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                    "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    const std::string address = "unix:path=" + s(dir) + "/bus";
    // The bus gets its own home, data, config and runtime folders and its own address, and DISPLAY
    // and WAYLAND_DISPLAY are removed from its environment.
    const Env env = environmentWith({{"HOME", s(dir + QStringLiteral("/home"))},
                                     {"XDG_DATA_HOME", s(dir + QStringLiteral("/home/.local/share"))},
                                     {"XDG_CONFIG_HOME", s(dir + QStringLiteral("/home/.config"))},
                                     {"XDG_RUNTIME_DIR", s(dir + QStringLiteral("/run"))},
                                     {"DBUS_SESSION_BUS_ADDRESS", address}},
                                    {"DISPLAY", "WAYLAND_DISPLAY"});
    if (!startChild({s(busDaemon), "--config-file=" + s(dir) + "/bus.conf", "--nofork", "--nopidfile"}, env,
                    s(dir + QStringLiteral("/bus.log")), SIGTERM))
        giveUp("the benchmark's session bus did not start");
    // Waits up to 200 × 10 ms = 2 s for the bus's socket to appear.
    for (int i = 0; i < 200 && !QFileInfo::exists(dir + QStringLiteral("/bus")); ++i)
        pause(10);
    if (!QFileInfo::exists(dir + QStringLiteral("/bus")))
        giveUp("the benchmark's session bus did not start (see " + s(dir) + "/bus.log)");
    // Set in this process's environment, so the session bus connection made later reaches this
    // bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(address));
}

// The keyring daemon the bus started, or 0.
pid_t keyringPid()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // 0 when there is no bus interface or no owner for the name.
    if (!bus || !bus->isServiceRegistered(kSecretsName).value())
        return 0;
    return pid_t(bus->servicePid(kSecretsName).value());
}

// The keyring daemon, started by the bus when it is not running.
pid_t keyringRunning()
{
    if (!keyringPid()) {
        // Asks the bus to activate the name, which runs keyring.sh through the activation file.
        QDBusConnection::sessionBus().interface()->startService(kSecretsName);
        // Waits up to 500 × 10 ms = 5 s for the name to gain an owner.
        for (int i = 0; i < 500 && !keyringPid(); ++i)
            pause(10);
    }
    const pid_t pid = keyringPid();
    if (!pid)
        giveUp("the keyring daemon did not start (see " + s(g_keyringDir) + "/bus.log)");
    // Registered like the daemons found in the sweep, so an interruption ends it too.
    registerForeign(pid);
    return pid;
}

void endKeyring()
{
    const pid_t pid = keyringPid();
    if (!pid)
        return;
    ::kill(pid, SIGTERM);
    // After SIGTERM, waits up to 5 s for the name to lose its owner, then stops tracking the pid.
    for (int i = 0; i < 500 && keyringPid(); ++i)
        pause(10);
    forget(pid);
}

// Locks the keyring's login collection, as the desktop does when the screen locks.
void lockKeyring()
{
    QDBusInterface service(kSecretsName, QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    // Lock is sent for the login collection's path. Any answer but a reply ends the run.
    const QDBusMessage locked =
        service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(
                                                 QStringLiteral("/org/freedesktop/secrets/collection/login"))}));
    if (locked.type() != QDBusMessage::ReplyMessage)
        giveUp("the keyring's collection could not be locked: " + s(locked.errorMessage()));
}

QByteArray keyringPreferences()
{
    // Automatic start, proxy and proxy authentication are on, with an empty ProxyPassword line, so
    // the value the field is checked for has to come from the keyring.
    return "<Orvanta section>\n<Win_X=40>\n<Win_Y=40>\n<AutoStart=1>\n<AutoCloseApp=0>\n<AutoStop=0>\n"
           "<CrashSafe=0>\n<HideWin=0>\n<MenuBar=1>\n<DisableAutoUpdateCheck=1>\n<DisableDonationWindow=1>\n"
           "</Orvanta section>\n<korveld section>\n<Address=>\n<Port=>\n<UserAgent=>\n<MaxConnections=>\n"
           "<UseLog=0>\n<LogFormat=-w>\n<UseProxy=1>\n<ProxyAddress=127.0.0.1>\n<ProxyPort=3128>\n<ProxyAuth=1>\n"
           "<ProxyUsername=someone>\n<ProxyPassword=>\n<UseCustomParam=0>\n<CustomParam=>\n</korveld section>\n";
}

void keyringAtStart(std::vector<Row>& rows, orvtest::WindowFixture& f, const Settings& settings)
{
    progress("8/9 event loop: a slow or locked keyring at the start");
    // The daemon's "-V" is answered by the fake shell.
    useLoopShell();
    const QString support = loopPath(QStringLiteral("keyring-support"));
    freshSupportFolder(support);
    f.app.WorkingMacDir = support;
    f.app.DaemonBinaryName = QStringLiteral("korveld");
    // Closes any window an earlier section left open before the keyring is used.
    f.closeQuietly();
    // Cleared because the program's own store is used in this case. A fake store is put back at
    // the end.
    f.secrets = nullptr;

    // The program's own store puts the password in the keyring.
    keyringRunning();
    // nullptr makes Platform use the program's own store, which writes to the keyring started
    // above.
    orv::Platform::setSecrets(nullptr);
    orv::SecretWrite written = orv::SecretWrite::Failed;
    if (orv::Platform::secrets().isAvailable()) {
        // The write's callback is tied to this object. waitForWrites returns once the write has
        // ended.
        QObject context;
        orv::Platform::secrets().writeLater(QStringLiteral("ProxyPassword"), QString::fromLatin1(kKeyringPassword),
                                            &context, [&written](orv::SecretWrite result) { written = result; });
        orv::Platform::secrets().waitForWrites();
    }
    // Only SecretWrite::Written lets the case go on.
    if (written != orv::SecretWrite::Written)
        giveUp("the password could not be put in the benchmark's keyring");

    // The main window opens with the proxy's password in the keyring and the
    // automatic start on: the start waits for the keyring's answer. A slow
    // keyring is its daemon held (SIGSTOP) from the window's opening until
    // 3 s later; the question waits for it on the bus.
    std::thread resume;
    auto steps = [&f, &resume](bool slow) {
        // The launcher's count of starts when the list is built. The third step is done once a
        // start beyond it has been recorded.
        auto startsBefore = std::make_shared<qsizetype>(f.launcher->starts.size());
        return std::vector<Step>{
            {"the main window opens and asks the keyring",
             [slow, &resume] {
                 if (slow) {
                     // The pid is read before SIGSTOP. A stopped daemon cannot answer questions on
                     // the bus until the thread sends SIGCONT 3 s later.
                     const pid_t pid = keyringPid();
                     ::kill(pid, SIGSTOP);
                     resume = std::thread([pid] {
                         ::usleep(3000000);
                         ::kill(pid, SIGCONT);
                     });
                 }
                 orv::Platform::setSecrets(nullptr); // the program's own store, made afresh as at a start
                 // Builds the main window, which asks the keyring while it opens.
                 orv::WindowCtrl::instance();
             },
             {}},
            {"the opening's last part, once the window is drawn", [&f] { f.app.finishOpening(); }, {}},
            {"the keyring answers; the start that waited for it goes on", [] {},
             [&f, startsBefore] { return f.launcher->starts.size() > *startsBefore; }},
            settle(),
        };
    };
    // Before every run: windows closed, processes and messages cleared, the keyring preferences
    // written and the keyring daemon running, since the locked case below ends with it locked.
    auto prepare = [&f](bool) {
        f.closeQuietly();
        f.processes->removeAll();
        f.dialogs->messages.clear();
        f.writePreferences(keyringPreferences());
        keyringRunning();
    };
    auto checkFor = [&f, &resume](bool found) {
        return [&f, &resume, found](bool hostile) {
            // The resume thread is joined before another run can start a new one. Assigning to or
            // destroying a std::thread that is still joinable would end the program.
            if (resume.joinable())
                resume.join();
            orv::WindowCtrl* w = orv::WindowCtrl::existing();
            const QString password =
                w ? orv::controlNamed<orv::DeactivableEditField>(w, "FieldProxyPassword")->text() : QString();
            // The field must hold the password in baseline runs and when an answer was expected
            // (found). In the hostile runs of the locked case it must not.
            if ((password == QLatin1String(kKeyringPassword)) != (found || !hostile))
                giveUp("the keyring's answer was not the one the case stands for (password field: \"" + s(password)
                       + "\"; " + s(f.dialogs->messages.join(QStringLiteral(" / "))) + ")");
            f.closeQuietly();
        };
    };
    const LoopFigures slow = loopCase(settings.runs, steps, prepare, checkFor(true));
    const std::string baseText = "the keyring running and unlocked";
    loopRow(rows, "keyring at the start answering after 3 s; the automatic start waits for it", slow, baseText);

    // Locked: the same baseline.
    LoopFigures locked;
    // The locked case reuses the slow case's baseline runs.
    locked.baseline = slow.baseline;
    for (int i = 0; i < settings.runs; ++i) {
        prepare(true);
        // The collection is locked after prepare has made sure the daemon runs, and steps(false)
        // sends no SIGSTOP, so the window's question meets a locked collection that answers at
        // once.
        lockKeyring();
        locked.hostile.push_back(worstOf(steps(false)));
        checkFor(false)(true);
    }
    loopRow(rows, "keyring at the start with its collection locked and no unlock prompt shown", locked, baseText);

    // The keyring daemon is ended, and a fake store is put back in the fixture and in Platform for
    // the sections after this one.
    endKeyring();
    auto fake = std::make_unique<orvtest::FakeSecretStore>();
    f.secrets = fake.get();
    orv::Platform::setSecrets(std::move(fake));
}

// ---- 8.2 and 8.3 the update window installing a downloaded engine ----

// The stand-in engine's tree, as the build packs it.
QString engineTree()
{
    const QString tree = loopPath(QStringLiteral("engine-tree"));
    // Unpacked only once. Later calls find the daemon's file there and reuse the tree.
    if (!QFileInfo::exists(tree + QStringLiteral("/korveld"))) {
        QDir().mkpath(tree);
        const RunResult r =
            runAndWait({"tar", "xzf", s(g_buildDir + QStringLiteral("/korvel_engine_osx.tar.gz")), "-C", s(tree)});
        if (r.exitCode != 0)
            giveUp("tar could not unpack the engine archive");
    }
    return tree;
}

// The stand-in engine packed again with a korveld.conf of its own.
QString engineArchive(const QString& name, const QByteArray& conf)
{
    const QString folder = loopPath(QStringLiteral("archives/") + name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // "tree/." copies the tree's contents, hidden files included, into the folder.
    const RunResult copy = runAndWait({"cp", "-R", s(engineTree()) + "/.", s(folder)});
    if (copy.exitCode != 0)
        giveUp("could not copy the engine's tree");
    // Writes the archive's own korveld.conf, replacing any copied from the tree.
    writeFile(folder + QStringLiteral("/korveld.conf"), conf);
    const QString archive = loopPath(QStringLiteral("archives/") + name + QStringLiteral(".tar.gz"));
    // Packed from inside the folder with ".", so the members have relative paths.
    const RunResult pack = runAndWait({"tar", "czf", s(archive), "-C", s(folder), "."});
    if (pack.exitCode != 0)
        giveUp("tar could not pack " + s(archive));
    return archive;
}

// An engine archive of about 18 MB that unpacks past its bound: the daemon,
// 17 MiB that do not compress, then files of 16 MiB of zeros, which add up
// past twenty times the archive's size (the zeros are holes on the disk).
QString overLargeArchive()
{
    const QString folder = loopPath(QStringLiteral("archives/over-large"));
    const QString archive = folder + QStringLiteral(".tar.gz");
    // Made once and reused from then on.
    if (QFileInfo::exists(archive))
        return archive;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/modules"));
    if (!QFile::copy(engineTree() + QStringLiteral("/korveld"), folder + QStringLiteral("/korveld")))
        giveUp("could not copy the stand-in daemon");
    QFile random(QStringLiteral("/dev/urandom"));
    // 17 MiB read from /dev/urandom. Random bytes do not compress, so they set the archive's size
    // near 18 MB.
    if (!random.open(QIODevice::ReadOnly)
        || !writeFile(folder + QStringLiteral("/modules/noise.bin"), random.read(17 * 1024 * 1024)))
        giveUp("could not write the archive's noise");
    Args members{"korveld", "modules/noise.bin"};
    // 24 files of 16 MiB of zeros make 384 MiB. With the 17 MiB of noise, about 401 MiB unpack
    // from the archive, past twenty times 18 MB (360 MB).
    for (int i = 0; i < 24; ++i) {
        const QString name = QStringLiteral("modules/zeros-%1.bin").arg(i, 2, 10, QLatin1Char('0'));
        QFile zeros(folder + QLatin1Char('/') + name);
        // resize extends the empty file with zeros that are never written.
        if (!zeros.open(QIODevice::WriteOnly) || !zeros.resize(16 * 1024 * 1024))
            giveUp("could not write the archive's zeros");
        members.push_back(s(name));
    }
    // The members are named one by one, in the order listed above.
    Args pack{"tar", "czf", s(archive), "-C", s(folder)};
    pack.insert(pack.end(), members.begin(), members.end());
    if (runAndWait(pack).exitCode != 0)
        giveUp("tar could not pack " + s(archive));
    // The tree is removed once packed; only the archive is kept.
    QDir(folder).removeRecursively();
    return archive;
}

void updateWindow(std::vector<Row>& rows, orvtest::WindowFixture& f, const Settings& settings)
{
    progress("8/9 event loop: the update window installing a downloaded engine");
    // Both archives hold the same engine and differ only in korveld.conf. The slow one adds
    // version_delay_ms=3000, the 3 s "-V" of its row.
    const QString ordinary = engineArchive(QStringLiteral("ordinary"), "version=9.9.9\n");
    const QString slow = engineArchive(QStringLiteral("slow"), "version=9.9.9\nversion_delay_ms=3000\n");
    const QString overLarge = overLargeArchive();
    FileServer server;
    if (!server.start())
        giveUp("the benchmark's HTTP server did not start");
    // Each archive is served under its own folder path, which served picks for each run.
    server.serve("/ordinary/korvel_engine_osx.tar.gz", s(ordinary));
    server.serve("/slow/korvel_engine_osx.tar.gz", s(slow));
    server.serve("/over-large/korvel_engine_osx.tar.gz", s(overLarge));

    // The daemon is really asked its version, by the main windows too.
    orv::Platform::setShell(std::make_unique<orv::ProcessShell>());
    const QString support = loopPath(QStringLiteral("update-support"));
    f.app.WorkingMacDir = support;
    f.app.DaemonBinaryName = QStringLiteral("korveld");
    // The update window runs its own modal loop, as it does in the program;
    // any other modal window is answered at once.
    f.dialogs->onModal = [](QDialog& dialog) {
        // The update window runs its own exec loop. Any other modal window gets Rejected at once.
        return qobject_cast<orv::WindowUpdate*>(&dialog) ? dialog.exec() : int(QDialog::Rejected);
    };

    QString served; // the folder of the archive the next run downloads
    auto prepare = [&](bool) {
        f.closeQuietly();
        QDir(support).removeRecursively();
        QDir().mkpath(support);
        // A fresh copy of the engine is installed for each run, so every update starts from the
        // same engine.
        if (runAndWait({"cp", "-R", s(engineTree()) + "/.", s(support)}).exitCode != 0)
            giveUp("could not install the engine for the update window");
        f.app.setReopenWindow(false);
        f.app.setDisableDonationWindow(true);
        f.writePreferences(preferencesText({.autoStart = false, .autoStop = false, .hideWindow = false, .port = 2000}));
        orv::WindowCtrl* w = f.open();
        // Clears whatever state the updater kept from the previous run.
        orv::App().services().updater.ResetUpdateProcess();
        orv::controlNamed<orv::ModeTimer>(w, "TimerControllo")->setMode(orv::ModeTimer::Mode::Off);
        // served is set before each call, so this run downloads from that archive's folder on the
        // server.
        f.app.EngineVersionDownloadURL = QString::fromStdString(server.baseUrl()) + served;
    };
    auto steps = [&](bool) {
        // Set only once CheckUpdate returns. The update window runs modally through onModal, so
        // that happens after it closes, which is what the Close step waits for.
        auto returned = std::make_shared<bool>(false);
        auto window = [] { return orv::WindowUpdate::existing(); };
        auto checks = [window] {
            // The update window's updater shell is used as a FakeAsyncShell, whose checks the
            // steps below answer by hand.
            return static_cast<orvtest::FakeAsyncShell*>(
                orv::controlNamed<orv::KR_Updater>(window(), "UpdaterEngine")->UpdaterShell());
        };
        return std::vector<Step>{
            {"the update command: the update window opens",
             [returned] {
                 orv::App().CheckUpdate();
                 *returned = true;
             },
             [window, checks] { return window() && window()->isVisible() && checks()->isRunning(); }},
            {"the application check answers: this version",
             [checks] { checks()->complete(0, orv::App().AppVersion + QStringLiteral("->http://example.test/\r")); },
             [checks] { return checks()->isRunning() && checks()->commands.size() >= 2; }},
            {"the engine check answers: a newer engine", [checks] { checks()->complete(0, QStringLiteral("9.9.9\r")); },
             [window] { return window()->updateRun().engine() == orv::UpdateRun::Pending::Found; }},
            {"Update: the engine is downloaded",
             [window] { orv::controlNamed<QPushButton>(window(), "BottoneOK")->click(); },
             [window] {
                 // Done once the download has led to an installation in progress, or the cancel
                 // button already shows the close caption: the refusal case may end without
                 // installingEngine() being seen true.
                 return window()->installingEngine()
                        || orv::controlNamed<QPushButton>(window(), "BottoneAnnulla")->text()
                               == orv::EngineDownload::closeCaption();
             }},
            {"the downloaded engine is installed, or refused", [] {},
             [window] {
                 // Done once nothing is being installed and the cancel button is enabled and shows
                 // the close caption.
                 return !window()->installingEngine()
                        && orv::controlNamed<QPushButton>(window(), "BottoneAnnulla")->isEnabled()
                        && orv::controlNamed<QPushButton>(window(), "BottoneAnnulla")->text()
                               == orv::EngineDownload::closeCaption();
             }},
            {"Close: the update window closes and, after an installation, the main window opens again",
             [window] { orv::controlNamed<QPushButton>(window(), "BottoneAnnulla")->click(); },
             [returned] { return *returned; }},
            settle(),
        };
    };
    auto check = [&](bool installed) {
        orv::WindowCtrl* w = orv::WindowCtrl::existing();
        if (!w)
            giveUp("no main window after the update window");
        // The title ends with the daemon's name and 9.9.9 only when the new engine was installed.
        // The over-large case must keep the old one.
        const bool newEngine = w->windowTitle().endsWith(QLatin1String(" - korveld 9.9.9"));
        if (newEngine != installed)
            giveUp("the update did not end as the case stands for (main window: " + s(w->windowTitle()) + ")");
    };

    LoopFigures slowFigures, overFigures;
    std::vector<double> base;
    // Each run: the ordinary archive (baseline, must install), then the slow one (must install),
    // then the over-large one (must be refused).
    for (int i = 0; i < settings.runs; ++i) {
        served = QStringLiteral("/ordinary/");
        prepare(false);
        base.push_back(worstOf(steps(false)));
        check(true);
        served = QStringLiteral("/slow/");
        prepare(true);
        slowFigures.hostile.push_back(worstOf(steps(true)));
        check(true);
        served = QStringLiteral("/over-large/");
        prepare(true);
        overFigures.hostile.push_back(worstOf(steps(true)));
        check(false);
    }
    f.closeQuietly();
    f.dialogs->onModal = nullptr;
    server.stop();
    // Both hostile rows share the ordinary archive's runs as their baseline.
    slowFigures.baseline = overFigures.baseline = base;
    const std::string baseText = "the same engine answering \"-V\" at once";
    loopRow(rows, "update window installing a downloaded engine whose \"-V\" takes 3 s, then the main window reopened",
            slowFigures, baseText);
    loopRow(rows,
            "update window refusing a downloaded engine archive of " + fixed(QFileInfo(overLarge).size() / 1e6, 1)
                + " MB that unpacks past its bound",
            overFigures, baseText + ", installed");
}

// ---- 8.4 the log viewer ----

// Lines of a daemon's log, numbered from `first`, each ended by `end`.
QByteArray logLines(int first, int count, char end = '\n', int width = 0)
{
    QByteArray out;
    // Reserves 112 bytes per line as an estimate, or width + 1 when the lines are padded.
    out.reserve(qsizetype(count) * (width ? width + 1 : 112));
    for (int i = first; i < first + count; ++i) {
        QByteArray line = "Dec 14 10:00:00 korveld[4242]: POP3 session " + QByteArray::number(i)
                          + " from 127.0.0.1: RETR 1 for someone@example.com, 2048 bytes sent";
        if (width)
            line = line.leftJustified(width, '.', true);
        out += line + end;
    }
    return out;
}

void appendTo(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // Opened to append, so the data goes after the current end. Any failure ends the run.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(data) != data.size())
        giveUp("could not add to " + s(path));
}

// A refresh of the viewer as its timer makes it; it has ended once the timer
// is armed again for the next one.
Step refreshStep(const std::string& what, const std::function<void()>& before = {})
{
    return {what + "; a refresh",
            [before] {
                if (before)
                    before();
                orv::WindowLog* viewer = orv::WindowLog::existing();
                // Off first, then fired: the refresh runs at once, as the timer would run it. Its
                // done test waits for the timer to be armed again.
                orv::controlNamed<orv::ModeTimer>(viewer, "TimerResoconto")->setMode(orv::ModeTimer::Mode::Off);
                orv::controlNamed<orv::ModeTimer>(viewer, "TimerResoconto")->fire();
            },
            [] { return orv::controlNamed<orv::ModeTimer>(orv::WindowLog::existing(), "TimerResoconto")->isArmed(); }};
}

Step openViewerStep()
{
    return {"the log viewer opens; its first refresh", [] { orv::WindowLog::instance()->show(); },
            [] {
                orv::WindowLog* viewer = orv::WindowLog::existing();
                // Done once the first refresh has armed the timer with its period of 2,000 ms.
                return orv::controlNamed<orv::ModeTimer>(viewer, "TimerResoconto")->isArmed()
                       && orv::controlNamed<orv::ModeTimer>(viewer, "TimerResoconto")->period() == 2000;
            }};
}

void logViewerLoop(std::vector<Row>& rows, orvtest::WindowFixture& f, const Settings& settings)
{
    progress("8/9 event loop: the log viewer");
    const QString support = loopPath(QStringLiteral("log-support"));
    freshSupportFolder(support);
    f.app.WorkingMacDir = support;
    f.app.DaemonBinaryName = QStringLiteral("korveld");
    const QString log = support + QStringLiteral("/korveld.log");
    auto closeViewer = [](bool) {
        if (orv::WindowLog* viewer = orv::WindowLog::existing())
            viewer->close();
        // Delivers the deletions the close queued, so the next run's viewer is a new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    auto shown = [](int lines) {
        const QString text = orv::controlNamed<QPlainTextEdit>(orv::WindowLog::existing(), "FieldLog")->toPlainText();
        // n lines hold at least n − 1 line breaks: 10,000 lines need 9,999.
        return qsizetype(text.count(QLatin1Char('\n'))) >= lines - 1;
    };

    // Truncated and grown again, emptied and written again, at "last 10.000
    // lines"; the baseline's log only grows by as many lines.
    {
        auto steps = [&](bool hostile) {
            auto next = std::make_shared<int>(20000);
            auto add = [log, next](int count) {
                appendTo(log, logLines(*next, count));
                *next += count;
            };
            std::vector<Step> out{openViewerStep(), refreshStep("\"last 10.000 lines\" chosen", [] {
                                      orv::controlNamed<orv::RulePopupMenu>(orv::WindowLog::existing(),
                                                                            "PopupMenuLinee")
                                          ->setCurrentIndex(2);
                                  })};
            if (hostile) {
                // writeFile truncates the log and writes 15,000 new lines into it.
                out.push_back(refreshStep("the log truncated and written again (15,000 lines)", [log, next] {
                    writeFile(log, logLines(*next, 15000));
                    *next += 15000;
                }));
                out.push_back(refreshStep("5 lines added", [add] { add(5); }));
                out.push_back(refreshStep("the log emptied by the Delete button", [] {
                    orv::controlNamed<QToolButton>(orv::WindowLog::existing(), "BottoneCancellaResoconto")->click();
                }));
                out.push_back(refreshStep("12,000 lines written", [add] { add(12000); }));
            } else {
                // The baseline has the same number of steps and only grows. Its counterpart of the
                // Delete step adds one line.
                out.push_back(refreshStep("15,000 lines added", [add] { add(15000); }));
                out.push_back(refreshStep("5 lines added", [add] { add(5); }));
                out.push_back(refreshStep("a line added", [add] { add(1); }));
                out.push_back(refreshStep("12,000 lines added", [add] { add(12000); }));
            }
            // Both runs end with five lines added, then a settle.
            out.push_back(refreshStep("5 lines added", [add] { add(5); }));
            out.push_back(settle());
            return out;
        };
        const LoopFigures figures = loopCase(
            settings.runs, steps, [&](bool) { writeFile(log, logLines(0, 20000)); },
            [&](bool hostile) {
                if (!shown(10000))
                    giveUp("the viewer does not show 10,000 lines");
                closeViewer(hostile);
            });
        loopRow(rows,
                "log viewer, last 10,000 lines: log of 20,000 lines truncated and written again, then emptied by "
                "Delete and written again",
                figures, "the same log growing by as many lines");
    }

    // Lines ended by CR alone, growing, at "last 10.000 lines"; the baseline's end in LF.
    {
        auto steps = [&](bool hostile) {
            // CR for the hostile runs and LF for the baseline, in prepare's log and in the appends
            // alike.
            const char end = hostile ? '\r' : '\n';
            auto next = std::make_shared<int>(20000);
            std::vector<Step> out{openViewerStep(), refreshStep("\"last 10.000 lines\" chosen", [] {
                                      orv::controlNamed<orv::RulePopupMenu>(orv::WindowLog::existing(),
                                                                            "PopupMenuLinee")
                                          ->setCurrentIndex(2);
                                  })};
            for (int i = 0; i < 10; ++i) {
                out.push_back(refreshStep("5 lines added", [log, next, end] {
                    appendTo(log, logLines(*next, 5, end));
                    *next += 5;
                }));
            }
            out.push_back(settle());
            return out;
        };
        const LoopFigures figures = loopCase(
            settings.runs, steps, [&](bool hostile) { writeFile(log, logLines(0, 20000, hostile ? '\r' : '\n')); },
            [&](bool hostile) {
                if (!shown(10000))
                    giveUp("the viewer does not show 10,000 lines");
                closeViewer(hostile);
            });
        loopRow(rows,
                "log viewer, last 10,000 lines: log of 20,000 lines ended by CR alone, growing by 5 lines ten times",
                figures, "the same with lines ended by LF");
    }

    // "all lines" of a log of 150,000 lines of 120 bytes (100,000 shown); the
    // baseline's log has 1,000 lines.
    {
        auto steps = [&](bool) {
            auto next = std::make_shared<int>(150000);
            std::vector<Step> out{openViewerStep(), refreshStep("\"all lines\" chosen", [] {
                                      orv::controlNamed<orv::RulePopupMenu>(orv::WindowLog::existing(),
                                                                            "PopupMenuLinee")
                                          ->setCurrentIndex(3);
                                  })};
            for (int i = 0; i < 5; ++i) {
                out.push_back(refreshStep("5 lines added", [log, next] {
                    // Width 120, like the lines written in prepare.
                    appendTo(log, logLines(*next, 5, '\n', 120));
                    *next += 5;
                }));
            }
            out.push_back(settle());
            return out;
        };
        const LoopFigures figures = loopCase(
            settings.runs, steps,
            [&](bool hostile) { writeFile(log, logLines(0, hostile ? 150000 : 1000, '\n', 120)); },
            [&](bool hostile) {
                // The hostile view must show 100,000 lines, the baseline all 1,000.
                if (!shown(hostile ? 100000 : 1000))
                    giveUp("the viewer does not show all the lines it should");
                closeViewer(hostile);
            });
        loopRow(rows,
                "log viewer, all lines: log of 150,000 lines of 120 bytes (100,000 shown), then growing by 5 lines "
                "five times",
                figures, "the same with a log of 1,000 lines");
    }
}

// ---- 8.5 the plug-ins ----

// An answer to "-x" as the daemon prints it: its first line, then the XML
// document, padded with one comment to exactly kAnswerSize characters from
// the XML declaration on (the details' size bound).
constexpr qsizetype kAnswerSize = 1024 * 1024;

QByteArray detailsAnswer(const QByteArray& inside)
{
    const QByteArray head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plugin>\n<name>Big</name>\n<version>1.0</version>\n"
        "<require_version>0.1</require_version>\n<license>GNU/GPL</license>\n"
        "<url>http://example.test/big.lua</url>\n<homepage>http://example.test/</homepage>\n";
    const QByteArray tail = "</plugin>\n";
    QByteArray xml = head + inside;
    // 7 is the length of "<!--" and "-->" together. The comment's spaces fill the rest, so the XML
    // from its declaration on is exactly kAnswerSize bytes.
    const qsizetype room = kAnswerSize - xml.size() - tail.size() - 7;
    if (room < 0)
        giveUp("a details answer past its size");
    xml += "<!--" + QByteArray(room, ' ') + "-->" + tail;
    // The first line comes before the declaration and is not counted in that size.
    return "korveld: plug-in metadata follows\n" + xml;
}

// Empty domains, each one a line of the details: as many as fit in the
// answer (far more entries than the details show).
QByteArray manySmallEntries()
{
    QByteArray inside = "<domains>";
    const QByteArray entry = "<domain/>";
    // Each entry is 9 bytes. At least 1,024 bytes are left for the head, the closing tags and the
    // padding comment.
    while (inside.size() + entry.size() + 1024 < kAnswerSize)
        inside += entry;
    return detailsAnswer(inside + "</domains>\n");
}

// One English description of lines of 1,999 characters.
QByteArray longDescription()
{
    QByteArray line;
    while (line.size() < 1999)
        line += "lorem ipsum dolor sit amet ";
    line.truncate(1999);
    QByteArray inside = "<descriptions><description lang=\"en\">";
    // Each line is followed by "&lt;br/&gt;", 11 bytes, and 1,024 bytes are kept for the rest of
    // the answer.
    while (inside.size() + line.size() + 11 + 1024 < kAnswerSize)
        inside += line + "&lt;br/&gt;";
    return detailsAnswer(inside + "</description></descriptions>\n");
}

void pluginsLoop(std::vector<Row>& rows, orvtest::WindowFixture& f, const Settings& settings)
{
    progress("8/9 event loop: the plug-in list and details");
    const QString support = loopPath(QStringLiteral("plugins-support"));
    const QString folder = support + QStringLiteral("/src/lua");
    f.app.WorkingMacDir = support;
    f.app.DaemonBinaryName = QStringLiteral("korveld");
    const QString shipped = QStringLiteral(ORVANTA_SOURCE_DIR "/standin/engine/src/lua");
    const QString aurora = shipped + QStringLiteral("/aurora_mail.lua");
    auto fillFolder = [&] {
        freshSupportFolder(support);
        for (const QFileInfo& file : QDir(shipped).entryInfoList({QStringLiteral("*.lua")}, QDir::Files))
            QFile::copy(file.filePath(), folder + QLatin1Char('/') + file.fileName());
    };

    // The daemon's "-x": the stand-in itself, or, for the answers prepared
    // here, a program that prints them (so the figure is the window's, not
    // the stand-in's time to make an answer).
    orvtest::FakeShell* shell = useLoopShell();
    auto answerFile = std::make_shared<QString>();
    // Only "-x" is handled here; for any other command the handler gives std::nullopt.
    shell->setHandler([answerFile](const orv::ShellCommand& c) -> std::optional<orv::ShellResult> {
        if (c.arguments.value(0) != QLatin1String("-x"))
            return std::nullopt;
        orv::ShellCommand run = c;
        // With an answer file set, the command becomes cat of that file, and the byte arguments
        // are cleared so only the file's name is passed.
        if (!answerFile->isEmpty()) {
            run.program = QStringLiteral("cat");
            run.arguments = QStringList{*answerFile};
            run.byteArguments.clear();
        }
        // The command, changed or not, is run for real.
        return orv::ProcessShell().run(run);
    });

    auto openWindow = [&f] {
        orv::WindowCtrl* w = f.open();
        // Status timer off, options triangle open, first tab chosen: each case starts from the
        // same window state.
        orv::controlNamed<orv::ModeTimer>(w, "TimerControllo")->setMode(orv::ModeTimer::Mode::Off);
        orv::controlNamed<orv::DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
        orv::controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(0);
        return w;
    };
    auto chooseTab = [] {
        return Step{"the Plug-ins tab chosen: the list is read",
                    [] { orv::controlNamed<QTabWidget>(orv::WindowCtrl::existing(), "TabPanel1")->setCurrentIndex(2); },
                    [] { return !orv::WindowCtrl::existing()->pluginListFilling(); }};
    };
    auto selectStep = [](const QByteArray& nameBytes) {
        return Step{"a plug-in selected: its details shown",
                    [nameBytes] {
                        QTreeWidget* list =
                            orv::controlNamed<QTreeWidget>(orv::WindowCtrl::existing(), "ListBoxPlugIns");
                        for (int i = 0; i < list->topLevelItemCount(); ++i) {
                            QTreeWidgetItem* item = list->topLevelItem(i);
                            // A row may keep its file name's bytes under UserRole + 1 in column 2.
                            // Otherwise the shown text is encoded back into file name bytes for
                            // the comparison.
                            const QByteArray bytes = item->data(2, Qt::UserRole + 1).toByteArray();
                            if ((bytes.isEmpty() ? QFile::encodeName(item->text(2)) : bytes) == nameBytes) {
                                list->setCurrentItem(item);
                                return;
                            }
                        }
                        // A missing row ends the run.
                        giveUp("no plug-in row for " + nameBytes.toStdString());
                    },
                    {}};
    };
    auto closeAll = [&f](bool) {
        // The details window is closed before the main window.
        orv::WindowPlugInInfo::closeExisting();
        f.closeQuietly();
    };

    // A plug-in file whose name value is 15 million characters long.
    {
        const QString huge = folder + QStringLiteral("/huge_name.lua");
        auto prepare = [&](bool hostile) {
            fillFolder();
            // A name value of 15,000,000 'n' characters, followed by the version lines.
            if (hostile)
                writeFile(huge, "PLUGIN_NAME = \"" + QByteArray(15000000, 'n')
                                    + "\"\nPLUGIN_VERSION = \"1.0\"\n"
                                      "PLUGIN_REQUIRE_VERSION = \"0.1\"\n");
            answerFile->clear();
            openWindow();
        };
        auto steps = [&](bool) { return std::vector<Step>{chooseTab(), settle()}; };
        const LoopFigures figures = loopCase(settings.runs, steps, prepare, [&](bool hostile) {
            const int count =
                orv::controlNamed<QTreeWidget>(orv::WindowCtrl::existing(), "ListBoxPlugIns")->topLevelItemCount();
            // The baseline folder gives five rows. The hostile one must give exactly one more, for
            // the huge name.
            if (count != (hostile ? 6 : 5))
                giveUp("the plug-in list shows " + std::to_string(count) + " rows");
            closeAll(hostile);
        });
        loopRow(rows, "Plug-ins tab with a plug-in file whose name is 15 million characters long", figures,
                "the shipped plug-ins alone");
    }

    // A plug-ins folder of 100,000 plug-in files: read beside the event
    // loop, the rows put in slice by slice. The folder is written once, in
    // a support folder of its own.
    {
        constexpr int kHugeFolder = 100000;
        const QString manySupport = loopPath(QStringLiteral("plugins-many-support"));
        freshSupportFolder(manySupport);
        // The 100,000 files are written once, before the runs, not in prepare.
        fillPluginFolder(manySupport + QStringLiteral("/src/lua"), kHugeFolder);
        auto prepare = [&](bool hostile) {
            fillFolder();
            // Hostile runs point the window at the folder of 100,000 files. The check sets it back
            // after every run.
            f.app.WorkingMacDir = hostile ? manySupport : support;
            answerFile->clear();
            openWindow();
        };
        // Two visits: the second empties the list the first filled.
        const Step otherTab{
            "another tab chosen",
            [] { orv::controlNamed<QTabWidget>(orv::WindowCtrl::existing(), "TabPanel1")->setCurrentIndex(1); },
            {}};
        auto steps = [&](bool) {
            Step again = chooseTab();
            again.what = "the Plug-ins tab chosen again: the list emptied and read";
            // The tab is chosen, left and chosen again. The second visit empties the list and
            // reads it anew.
            return std::vector<Step>{chooseTab(), settle(), otherTab, again, settle()};
        };
        const LoopFigures figures = loopCase(settings.runs, steps, prepare, [&](bool hostile) {
            const int count =
                orv::controlNamed<QTreeWidget>(orv::WindowCtrl::existing(), "ListBoxPlugIns")->topLevelItemCount();
            if (count != (hostile ? kHugeFolder : 5))
                giveUp("the plug-in list shows " + std::to_string(count) + " rows");
            closeAll(hostile);
            f.app.WorkingMacDir = support;
        });
        loopRow(rows, "Plug-ins tab with 100,000 plug-in files, chosen twice", figures, "the shipped plug-ins alone");
        // The large folder is removed once the case is over.
        QDir(manySupport).removeRecursively();
    }

    // A plug-in file whose name is not valid UTF-8, listed and selected: the
    // stand-in answers for it.
    {
        // A lone 0xE9 byte does not form valid UTF-8. The baseline gives the same content an ASCII
        // name.
        const QByteArray latin1 = "caf\xe9_mail.lua";
        const QByteArray plain = "cafe_mail.lua";
        auto prepare = [&](bool hostile) {
            fillFolder();
            QFile in(aurora);
            if (!in.open(QIODevice::ReadOnly))
                giveUp("no shipped plug-in to copy");
            const QByteArray path = QFile::encodeName(folder) + '/' + (hostile ? latin1 : plain);
            // Written through open() with the raw bytes, so the name reaches the disk exactly as
            // given.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const QByteArray text = in.readAll();
            if (fd < 0 || ::write(fd, text.constData(), size_t(text.size())) != text.size())
                giveUp("could not write the plug-in file");
            ::close(fd);
            answerFile->clear();
            openWindow();
        };
        auto steps = [&](bool hostile) {
            return std::vector<Step>{chooseTab(), selectStep(hostile ? latin1 : plain), settle()};
        };
        const LoopFigures figures = loopCase(settings.runs, steps, prepare, [&](bool hostile) {
            orv::WindowPlugInInfo* panel = orv::WindowPlugInInfo::existing();
            if (!panel
                || !orv::controlNamed<QTextEdit>(panel, "EditFieldInfo")
                        ->toPlainText()
                        .startsWith(QLatin1String("Name: Aurora Mail")))
                giveUp("the details of the plug-in were not shown");
            closeAll(hostile);
            // A name that does not decode is removed by its bytes.
            ::unlink((QFile::encodeName(folder) + '/' + latin1).constData());
        });
        loopRow(rows, "plug-in file whose name is not valid UTF-8, listed and selected (the stand-in answers \"-x\")",
                figures, "the same file under a plain name");
    }

    // Details answers at the size bound, printed by cat.
    {
        const QString ordinaryAnswer = loopPath(QStringLiteral("answers/ordinary.txt"));
        const QString longAnswer = loopPath(QStringLiteral("answers/long-description.txt"));
        const QString manyAnswer = loopPath(QStringLiteral("answers/many-entries.txt"));
        {
            const orv::ShellResult real = orv::ProcessShell().run(QStringLiteral(ORVANTA_STANDIN_EXE),
                                                                  {QStringLiteral("-x"), aurora}, support, 10000);
            // An answer without an XML declaration ends the run.
            if (!real.output.contains(QLatin1String("<?xml")))
                giveUp("the stand-in did not answer \"-x\"");
            writeFile(ordinaryAnswer, real.output.toUtf8());
            writeFile(longAnswer, longDescription());
            writeFile(manyAnswer, manySmallEntries());
        }
        const QByteArray big = "big.lua";
        auto prepareWith = [&](const QString& answer) {
            return [&, answer](bool hostile) {
                fillFolder();
                // big.lua is a copy of the shipped plug-in. Which answer it gets is decided by
                // answerFile.
                QFile::copy(aurora, folder + QStringLiteral("/big.lua"));
                *answerFile = hostile ? answer : ordinaryAnswer;
                orv::WindowCtrl* w = openWindow();
                // The list is filled before the run starts, so the measured steps are only the
                // selection and its details.
                orv::controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(2);
                while (w->pluginListFilling())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            };
        };
        auto steps = [&](bool) { return std::vector<Step>{selectStep(big), settle()}; };
        auto checkShown = [&](const QString& shown) {
            return [&, shown](bool hostile) {
                orv::WindowPlugInInfo* panel = orv::WindowPlugInInfo::existing();
                const QString text =
                    panel ? orv::controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText() : QString();
                // Hostile runs must show "Name: Big", the name in detailsAnswer's head. Baseline
                // runs must show the shipped plug-in's name.
                if (!text.startsWith(hostile ? shown : QStringLiteral("Name: Aurora Mail")))
                    giveUp("the details were not shown: " + s(text.left(80)));
                closeAll(hostile);
            };
        };
        const QString bigShown = QStringLiteral("Name: Big");
        const LoopFigures longFigures = loopCase(settings.runs, steps, prepareWith(longAnswer), checkShown(bigShown));
        loopRow(rows, "plug-in details from a \"-x\" answer of 1 MiB: one description of lines of 1,999 characters",
                longFigures, "the details of a shipped plug-in");
        const LoopFigures manyFigures = loopCase(settings.runs, steps, prepareWith(manyAnswer), checkShown(bigShown));
        loopRow(rows,
                "plug-in details from a \"-x\" answer of 1 MiB of "
                    + std::to_string(manySmallEntries().count("<domain/>"))
                    + " empty domains (the first 1,024 entries shown, then the cut marker)",
                manyFigures, "the details of a shipped plug-in");
    }
    answerFile->clear();
}

void eventLoop(std::vector<Row>& rows, orvtest::WindowFixture& f, const Settings& settings)
{
    auto wanted = [&settings](const char* group) {
        // An empty list runs every group. Otherwise the names are matched exactly after splitting
        // at commas, so "log,plugins" runs those two groups.
        return settings.eventLoopCases.isEmpty()
               || settings.eventLoopCases.split(QLatin1Char(',')).contains(QLatin1String(group));
    };
    if (wanted("keyring"))
        keyringAtStart(rows, f, settings);
    if (wanted("update"))
        updateWindow(rows, f, settings);
    if (wanted("log"))
        logViewerLoop(rows, f, settings);
    if (wanted("plugins"))
        pluginsLoop(rows, f, settings);
    note("Event loop: a 2 ms precise timer runs through each case; the figure is the longest gap between two of its "
         "shots less its period, the worst of each run, "
         + std::to_string(settings.runs)
         + " runs of each case taking "
           "turns with as many of its baseline. The goal is met when the highest of the runs stays under 100 ms. The "
           "windows are built against the test fakes, as for the preferences (the update window with the real "
           "stand-in engine, downloaded from a server on a thread of its own; the keyring is gnome-keyring on a "
           "session bus of the benchmark's own, which starts it when it is first asked for). The details answers "
           "at the size bound are printed by cat from a file: the figure is the window's own, not the stand-in's "
           "time to make such an answer.");
}

// ---- 2. and 3.: the program on a virtual display ---------------------------------

struct VirtualDisplay {
    std::string name; // ":N"
};

Env displayEnv(const QString& home, const VirtualDisplay& display, bool trace)
{
    QDir().mkpath(home + QStringLiteral("/.config"));
    QDir().mkpath(home + QStringLiteral("/.local/share"));
    QDir().mkpath(home + QStringLiteral("/.cache"));
    // The runtime folder is made owner-only below.
    QDir().mkpath(home + QStringLiteral("/run"));
    ::chmod(QFile::encodeName(home + QStringLiteral("/run")).constData(), 0700);
    std::map<std::string, std::string> set{
        {"HOME", s(home)},
        {"XDG_CONFIG_HOME", s(home + QStringLiteral("/.config"))},
        {"XDG_DATA_HOME", s(home + QStringLiteral("/.local/share"))},
        {"XDG_CACHE_HOME", s(home + QStringLiteral("/.cache"))},
        {"XDG_RUNTIME_DIR", s(home + QStringLiteral("/run"))},
        {"DISPLAY", display.name},
        {"QT_QPA_PLATFORM", "xcb"},
    };
    // These are removed, so the child does not reach this process's bus, the user's session or a
    // platform theme.
    std::vector<std::string> unset{"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "SESSION_MANAGER", "XAUTHORITY",
                                   "QT_QPA_PLATFORMTHEME"};
    // The start-up trace is turned on only for the start-up runs. Otherwise the variable is
    // removed.
    if (trace)
        set["ORVANTA_TRACE_STARTUP"] = "1";
    else
        unset.push_back("ORVANTA_TRACE_STARTUP");
    return environmentWith(set, unset);
}

VirtualDisplay startDisplay()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (xvfb.isEmpty() || trayer.isEmpty())
        giveUp("Xvfb and trayer are needed (bench/run.sh installs them)");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        giveUp("no pipe");
    const Env env = environmentWith({}, {});
    // "-displayfd 3" makes Xvfb write the display number it picked to descriptor 3. The pipe's
    // write end is passed to startChild for that.
    const pid_t server = startChild({s(xvfb), "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                    env, s(rootPath(QStringLiteral("xvfb.log"))), SIGKILL, fds[1]);
    ::close(fds[1]);
    // Waits up to 15 s for the line holding the display number.
    const std::string number = LineReader(fds[0]).waitFor("", 15000);
    ::close(fds[0]);
    if (!server || number.empty())
        giveUp("Xvfb did not start");
    VirtualDisplay display{":" + number};

    const Env trayEnv = environmentWith({{"DISPLAY", display.name}}, {});
    if (!startChild({s(trayer)}, trayEnv, s(rootPath(QStringLiteral("trayer.log")))))
        giveUp("trayer did not start");
    // Waits up to 100 × 50 ms = 5 s for a window named trayer to appear in the display's tree.
    for (int i = 0; i < 100; ++i) {
        const RunResult r = runAndWait({"xwininfo", "-root", "-tree"}, &trayEnv, true);
        if (r.output.find("\"trayer\"") != std::string::npos)
            break;
        pause(50);
    }
    pause(500); // the tray takes its selection once its panel is there
    checkInterrupted();
    return display;
}

// "hidden" when the main window is not viewable.
std::string mainWindowState(const Env& env)
{
    const RunResult tree = runAndWait({"xwininfo", "-root", "-tree"}, &env, true);
    // Matches the first window whose name is the program's name, a space and a digit, and captures
    // its id.
    static const QRegularExpression main(QStringLiteral("(0x[0-9a-f]+) \"Orvanta \\d"));
    const QRegularExpressionMatch m = main.match(QString::fromStdString(tree.output));
    if (!m.hasMatch())
        return "no window";
    const RunResult info = runAndWait({"xwininfo", "-id", s(m.captured(1))}, &env, true);
    // xwininfo prints IsViewable only for a window that is mapped and visible.
    return info.output.find("IsViewable") != std::string::npos ? "shown" : "hidden";
}

QString supportFolder()
{
    // The support folder inside the "app" home that installEngine filled in section 4.
    return rootPath(QStringLiteral("app/.local/share/Orvanta"));
}

QString daemonFile()
{
    return supportFolder() + QStringLiteral("/korveld");
}

// The daemons running from our support folder are ended by an interruption too.
void registerDaemons()
{
    for (pid_t pid : processesRunning(daemonFile()))
        registerForeign(pid);
}

// Ends the daemons the program left running from our support folder.
void endDaemons()
{
    // SIGTERM first, then up to 60 × 50 ms = 3 s for the daemons to go. Those left then get
    // SIGKILL.
    QList<pid_t> left = processesRunning(daemonFile());
    for (pid_t pid : left)
        ::kill(pid, SIGTERM);
    for (int i = 0; i < 60 && !left.isEmpty(); ++i) {
        ::usleep(50000);
        left = processesRunning(daemonFile());
    }
    for (pid_t pid : left)
        ::kill(pid, SIGKILL);
    // Every pid still found, and every pid killed, is dropped from the list of processes ended at
    // exit.
    for (pid_t pid : processesRunning(daemonFile()) + left)
        forget(pid);
}

// The look-up and the idle cost, swept over the extra processes: the
// program runs with its daemon and its window hidden, a bare Qt program
// beside it, while sleeping processes are added.
void processSweep(std::vector<Row>& rows, const VirtualDisplay& display, const Settings& settings)
{
    progress("1-2/9 daemon look-up and idle cost, swept over the extra processes");
    const QString home = rootPath(QStringLiteral("app"));
    const Env env = displayEnv(home, display, false);
    const int port = freePort();
    // Automatic start and stop on and the window hidden, with the daemon on a port chosen here.
    writeFile(home + QStringLiteral("/.config/Preferenze Orvanta 2"),
              preferencesText({.autoStart = true, .autoStop = true, .hideWindow = true, .port = port}));
    // Should this run be killed outright, the daemon still ends by itself.
    writeFile(supportFolder() + QStringLiteral("/korveld.conf"), "crash_after_ms=1800000\n");

    const pid_t orvanta = startChild({s(settings.buildDir + QStringLiteral("/orvanta"))}, env,
                                     s(home + QStringLiteral("/orvanta.log")), SIGTERM);
    const QString bareHome = rootPath(QStringLiteral("bare"));
    const pid_t bare = startChild({s(settings.buildDir + QStringLiteral("/bench/bare-qt-window"))},
                                  displayEnv(bareHome, display, false), s(bareHome + QStringLiteral("/bare.log")));
    if (!orvanta || !bare)
        giveUp("could not start the programs");

    // The daemon is this run's own: the one whose program file is in this
    // run's support folder, answering on this run's port.
    bool ours = false;
    // Up to 300 × 50 ms = 15 s for the daemon to answer on the port and run from this support
    // folder. The program ending in the meantime ends the run.
    for (int i = 0; i < 300 && !ours; ++i) {
        pause(50);
        checkInterrupted();
        ours = portAnswers(port) && !processesRunning(daemonFile()).isEmpty();
        if (waitExit(orvanta, 0))
            giveUp("orvanta ended at start-up; see " + s(home) + "/orvanta.log");
    }
    registerDaemons();
    if (!ours)
        giveUp("the daemon did not start from " + s(supportFolder()) + " (no tray on the display? see " + s(home)
               + "/orvanta.log)");
    pause(3000); // the first ticks: status display, window hidden, tray menu built
    checkInterrupted();
    // Read once and used in every idle row's text.
    const std::string state = mainWindowState(env);

    long oursRss = -1, bareRss = -1, oursPss = -1, barePss = -1;
    // The sleepers are added cumulatively, to 100, 1000 and 5000 in all.
    for (const int extra : kExtraProcesses) {
        addSleepers(extra);
        // The look-up rows of each count are measured before that count's idle cost.
        daemonLookUp(rows, extra);
        pause(1000);
        const int processes = processCount();
        // Both kinds of figure are taken before and after, so cpuUsedNs can choose between them.
        const ThreadTimes oursA = threadTimes(orvanta), bareA = threadTimes(bare);
        const long long oursTicksA = cpuTicksNs(orvanta), bareTicksA = cpuTicksNs(bare);
        pause(settings.idleSeconds * 1000);
        checkInterrupted();
        const ThreadTimes oursB = threadTimes(orvanta), bareB = threadTimes(bare);
        const long long oursTicksB = cpuTicksNs(orvanta), bareTicksB = cpuTicksNs(bare);
        if (oursTicksB < 0 || bareTicksB < 0)
            giveUp("a program ended while it was measured");
        if (processesRunning(daemonFile()).isEmpty())
            giveUp("the daemon ended while the idle cost was measured");
        // Scales the interval to a minute: 60 s gives × 1, 30 s gives × 2.
        const double perMinute = 60.0 / settings.idleSeconds;
        const double oursCpu = double(cpuUsedNs(oursA, oursB, oursTicksA, oursTicksB)) * perMinute;
        const double bareCpu = double(cpuUsedNs(bareA, bareB, bareTicksA, bareTicksB)) * perMinute;
        // 120 ms of CPU per minute is 0.12 s of 60 s: 0.2% of a core, under the 0.3% goal.
        const double share = oursCpu / 60e9 * 100; // % of one core
        rows.push_back({"2",
                        "idle: CPU time per minute, daemon running, window " + state + " ("
                            + withProcesses(extra, processes) + ")",
                        fixed(oursCpu / 1e6, 0) + " ms (" + fixed(share, 3) + "% of a core)",
                        fixed(bareCpu / 1e6, 0) + " ms (bare Qt program, window shown)",
                        bareCpu > 0 ? formatRatio(oursCpu / bareCpu) : std::string("n/a"), "< 0.3% of a core",
                        verdict(share < 0.3)});
        // Overwritten at each count, so the memory row reports the last count's figures.
        oursRss = rssKiB(orvanta);
        bareRss = rssKiB(bare);
        oursPss = pssKiB(orvanta);
        barePss = pssKiB(bare);
    }

    stopChild(bare, SIGTERM, 3000);
    stopChild(orvanta, SIGTERM, 8000); // the quit path stops the daemon (automatic stop is on)
    // Waits up to 3 s for the daemon to go by itself before endDaemons ends what is left.
    for (int i = 0; i < 60 && !processesRunning(daemonFile()).isEmpty(); ++i)
        pause(50);
    endDaemons();
    endSleepers();

    // RSS against RSS. The goal is at most 1.5 times the bare program's.
    const double rssRatio = double(oursRss) / double(bareRss);
    rows.push_back({"2", "idle: memory, resident (VmRSS) and proportional (PSS)",
                    "RSS " + formatKiB(oursRss) + ", PSS " + formatKiB(oursPss),
                    "RSS " + formatKiB(bareRss) + ", PSS " + formatKiB(barePss) + " (bare Qt program)",
                    "RSS " + formatRatio(rssRatio) + ", PSS " + formatRatio(double(oursPss) / double(barePss)),
                    "RSS ≤ 1.5x", verdict(rssRatio <= 1.5)});
    note("Idle figures: measured over " + std::to_string(settings.idleSeconds)
         + " s at each process count after "
           "the look-up figures of that count, and scaled to a minute (each second the status poll reads the daemon "
           "it knows; it searches all processes only when the daemon has gone). Memory: at the end of the last "
           "idle measurement.");
    note("Extra processes: sleeping copies of sleep started by this run and ended by their process ids afterwards. "
         "They belong to the same user as the program, so the full search reads every one of them: its 20x goal "
         "holds for a desktop's few hundred processes; with thousands it is shown without a goal, as it runs only "
         "at start, for the user's commands and when the daemon has gone, never at an ordinary tick.");
}

// From the start to the first window drawn and to the first status display
// drawn; zeros when the lines never came.
struct StartTimes {
    long long window = 0;
    long long status = 0;
};

StartTimes timeToFirstDisplay(const Args& args, const Env& env, bool quitsByItself, std::string* output)
{
    StartTimes times;
    int fd = -1;
    // Taken just before the spawn, on the same clock as the trace lines, so the differences are
    // the times from exec to drawing.
    const long long start = monotonicNs();
    const pid_t pid = spawnWithStderr(args, env, &fd);
    if (!pid)
        return times;
    LineReader reader(fd);
    const std::string window = reader.waitFor("orvanta-trace: first-window ", 20000);
    // The status line is waited for only after the window line. Each wait lasts up to 20 s.
    const std::string status =
        window.empty() ? std::string() : reader.waitFor("orvanta-trace: first-status-display ", 20000);
    // A program that does not quit by itself, or has not exited within 5 s, is stopped.
    if (!quitsByItself || !waitExit(pid, 5000))
        stopChild(pid, SIGTERM, 8000);
    ::close(fd);
    *output = reader.seen();
    // Both lines are needed. Otherwise the times stay zero, which the caller treats as failure.
    if (!window.empty() && !status.empty()) {
        times.window = std::stoll(window) - start;
        times.status = std::stoll(status) - start;
    }
    return times;
}

void startUp(std::vector<Row>& rows, const VirtualDisplay& display, const Settings& settings)
{
    progress("3/9 start-up to the first status display");
    const QString home = rootPath(QStringLiteral("app"));
    // Window shown, no automatic start, and a fresh port.
    writeFile(home + QStringLiteral("/.config/Preferenze Orvanta 2"),
              preferencesText({.autoStart = false, .autoStop = false, .hideWindow = false, .port = freePort()}));
    const Env env = displayEnv(home, display, true);
    const Env bareEnv = displayEnv(rootPath(QStringLiteral("bare")), display, true);
    const Args orvanta{s(settings.buildDir + QStringLiteral("/orvanta"))};
    const Args bare{s(settings.buildDir + QStringLiteral("/bench/bare-qt-window")), "--quit-after-shown"};

    std::vector<double> oursWindow, oursStatus, bareWindow;
    // Round 0 only warms up. Each round starts the program and then the bare window, in turn.
    for (int i = 0; i <= settings.runs; ++i) {
        checkInterrupted();
        std::string seen;
        const StartTimes a = timeToFirstDisplay(orvanta, env, false, &seen);
        if (!a.status)
            giveUp("orvanta did not report its first status display:\n" + seen);
        const StartTimes b = timeToFirstDisplay(bare, bareEnv, true, &seen);
        if (!b.status)
            giveUp("bare-qt-window did not report its window:\n" + seen);
        if (i == 0)
            continue; // the first runs warm the caches
        oursWindow.push_back(double(a.window));
        oursStatus.push_back(double(a.status));
        bareWindow.push_back(double(b.window));
    }
    // Ends any daemon left running from the support folder.
    endDaemons();
    const Spread window = spreadOf(oursWindow), status = spreadOf(oursStatus), base = spreadOf(bareWindow);
    const std::string bareText = formatSpread(base) + " (bare Qt program: exec to first window drawn)";
    const double windowRatio = window.median / base.median;
    rows.push_back({"3", "start-up: exec to main window drawn (status text \"Checking...\")", formatSpread(window),
                    bareText, formatRatio(windowRatio), "≤ 1.5x", verdict(windowRatio <= 1.5)});
    // The time between the two drawings. A window at 300 ms and a status display at 390 ms give
    // +90 ms, under the 110 ms goal.
    const double afterWindow = status.median - window.median;
    rows.push_back({"3", "start-up: exec to first status display drawn (engine installed)", formatSpread(status),
                    formatNs(window.median) + " (our main window drawn, median)",
                    "+" + formatNs(afterWindow) + " after the window", "≤ window + 110 ms",
                    verdict(afterWindow <= 110e6)});
    note("Start-up: the main window's Open event arms the status timer for its first tick 100 ms after the window "
         "opens (the timer's first period), so the first status display comes at least 100 ms after the window. "
         "Every start after the first finds the engine installed and the packaged archive unchanged.");
}

// ---- 9. a work folder's removal --------------------------------------------------

// "40,000": a count with its thousands set apart.
std::string counted(int n)
{
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose count of remaining digits is a multiple of three.
        // "40000" gets one before index 2, giving "40,000"; 1234567 gives "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Makes folder holding count sibling folders, each holding a file, as a work
// folder full of an engine's plug-in folders would.
void fillSiblingFolders(const QString& folder, int count)
{
    QDir().mkpath(folder);
    // A descriptor of the folder, so every entry is made relative to it with mkdirat and openat.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        giveUp("the folder to remove could not be made: " + s(folder));
    for (int i = 0; i < count; ++i) {
        char name[32];
        // Names run folder-000000, folder-000001, and so on.
        std::snprintf(name, sizeof name, "folder-%06d", i);
        // Each step needs the one before. A failure passes −1 down the chain, and the descriptors
        // opened so far are closed before the run ends.
        const int sub = ::mkdirat(fd, name, 0755) == 0 ? ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        const int file = sub < 0 ? -1 : ::openat(sub, "file.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const bool written = file >= 0 && ::write(file, "plug-in\n", 8) == 8;
        if (file >= 0)
            ::close(file);
        if (sub >= 0)
            ::close(sub);
        if (!written) {
            ::close(fd);
            giveUp("the folder to remove could not be filled: " + s(folder));
        }
    }
    ::close(fd);
    // What was made is on disk before the removal is timed.
    ::sync();
}

// The removal of a work folder holding many sibling folders
// (removeEntryTree(), as an engine installation removes the folders it
// worked in): its time for twice as many folders against its own for the
// smaller count (the work must grow with the entries, no faster), and
// against rm -rf of the same tree.
void workFolderRemoval(std::vector<Row>& rows, const Settings& settings)
{
    // 20,000 and 40,000 folders by default.
    const int small = settings.removalFolders;
    const int large = 2 * small;
    const std::string progressText =
        "9/9 a work folder's removal: " + counted(small) + " and " + counted(large) + " sibling folders";
    progress(progressText.c_str());
    enum class Remover { Ours, RmRf };
    struct Case {
        int folders;
        Remover remover;
        std::vector<double> ns;
    };
    // Three cases: the program's removal at the smaller count, the same at the larger, and rm -rf
    // at the larger.
    Case cases[] = {{small, Remover::Ours, {}}, {large, Remover::Ours, {}}, {large, Remover::RmRf, {}}};
    // Each run takes seconds: three of each at most. The cases take turns,
    // so that a change in the machine's load falls on each alike.
    const int runs = std::min(settings.runs, 3);
    // Round 0 only warms up. With the default of 5 runs, min gives 3, so four rounds and three
    // samples per case.
    for (int i = 0; i <= runs; ++i) {
        for (Case& c : cases) {
            checkInterrupted();
            // A fresh tree for each case and round, named by its folder count and round.
            const QString tree = rootPath(QStringLiteral("removal/%1-%2").arg(c.folders).arg(i));
            fillSiblingFolders(tree, c.folders);
            long long ns = 0;
            if (c.remover == Remover::Ours) {
                const long long began = monotonicNs();
                // Only the call is timed, not the filling before it.
                const bool removed = orv::removeEntryTree(tree);
                ns = monotonicNs() - began;
                if (!removed)
                    giveUp("the work folder's removal failed: " + s(tree));
            } else {
                const RunResult r = runAndWait({"rm", "-rf", s(tree)});
                if (r.exitCode != 0)
                    giveUp("rm -rf failed: " + s(tree));
                ns = r.ns;
            }
            // The tree must be gone, whichever remover ran.
            if (QFileInfo::exists(tree))
                giveUp("the removed folder is still there: " + s(tree));
            if (i > 0) // the first round warms the caches
                c.ns.push_back(double(ns));
        }
    }
    const Spread ours = spreadOf(cases[0].ns), twice = spreadOf(cases[1].ns), rm = spreadOf(cases[2].ns);
    const std::string what = "work folder removal, " + counted(large) + " sibling folders each holding a file";
    // 2.0 means the work grows in step with the entries. 1.2 s for 20,000 folders and 2.3 s for
    // 40,000 give 1.92, within the goal.
    const double growth = twice.median / ours.median;
    rows.push_back({"9", what, formatSpread(twice),
                    formatSpread(ours) + " (the same for " + counted(small) + " folders)", formatRatio(growth), "≤ 2x",
                    verdict(growth <= 2)});
    const double againstRm = twice.median / rm.median;
    rows.push_back({"9", what, formatSpread(twice), formatSpread(rm) + " (rm -rf of the same tree)",
                    formatRatio(againstRm), "≤ 1.5x", verdict(againstRm <= 1.5)});
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // A value option takes the next argument only when there is one. A value option given last
        // falls through to the dash test below and prints the usage.
        if (a == QLatin1String("--idle-seconds") && i + 1 < argc)
            settings.idleSeconds = std::max(5, std::atoi(argv[++i]));
        else if (a == QLatin1String("--runs") && i + 1 < argc)
            settings.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == QLatin1String("--event-loop-only"))
            settings.eventLoopOnly = true;
        else if (a == QLatin1String("--event-loop-cases") && i + 1 < argc) {
            // Naming the cases implies --event-loop-only.
            settings.eventLoopOnly = true;
            settings.eventLoopCases = QString::fromLocal8Bit(argv[++i]);
        } else if (a == QLatin1String("--removal-only"))
            settings.removalOnly = true;
        else if (a == QLatin1String("--removal-folders") && i + 1 < argc)
            settings.removalFolders = std::max(1, std::atoi(argv[++i]));
        else if (a.startsWith(QLatin1Char('-'))) {
            std::fprintf(stderr, "usage: orvanta-bench [BUILD_DIR] [--idle-seconds N] [--runs N] [--event-loop-only]\n"
                                 "                     [--event-loop-cases keyring,update,log,plugins]\n"
                                 "                     [--removal-only] [--removal-folders N]\n");
            return 2;
        } else
            settings.buildDir = QFileInfo(a).absoluteFilePath();
    }
    if (settings.buildDir.isEmpty()) {
        char self[4096];
        // readlink does not end the name with a NUL, so its returned length is used, and one byte
        // of the buffer is kept spare.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        settings.buildDir =
            QFileInfo(QString::fromLocal8Bit(self, n > 0 ? n : 0)).absolutePath() + QStringLiteral("/..");
    }
    // Resolves ".." and links. A folder that does not exist gives an empty path, and the checks
    // below then fail.
    settings.buildDir = QDir(settings.buildDir).canonicalPath();
    for (const char* needed : {"orvanta", "bench/bare-qt-window", "korvel_engine_osx.tar.gz"}) {
        if (!QFileInfo::exists(settings.buildDir + QLatin1Char('/') + QLatin1String(needed))) {
            std::fprintf(stderr, "orvanta-bench: %s/%s is missing (build first: bench/run.sh)\n",
                         qPrintable(settings.buildDir), needed);
            return 2;
        }
    }

    // The allocator as the program's main() sets it: the windows measured
    // here run in this process.
    orv::setAllocatorPolicy();
    installSignalHandlers();
    // Our own folders for everything the program's code writes in this process.
    g_root = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/orvanta-bench-XXXXXX"));
    if (!g_root->isValid())
        giveUp("no temporary folder");
    // HOME, the cache folder, the runtime folder and, through useFolders, the config and data
    // folders all point inside the temporary folder, so code run in this process writes there.
    const QString self = rootPath(QStringLiteral("self"));
    QDir().mkpath(self + QStringLiteral("/run"));
    ::chmod(QFile::encodeName(self + QStringLiteral("/run")).constData(), 0700);
    qputenv("HOME", QFile::encodeName(self));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(self + QStringLiteral("/.cache")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(self + QStringLiteral("/run")));
    useFolders(self);
    // The offscreen platform lets this process's windows run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Removed so nothing in this process reaches the user's bus. startKeyringBus sets the
    // benchmark's own address.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    g_buildDir = settings.buildDir;
    // The keyring's session bus, before anything connects to a bus.
    if (!settings.removalOnly)
        startKeyringBus();

    QApplication application(argc, argv);
    // Closing the last window during a case must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    // Start of the whole run's time, printed at the end.
    const long long began = monotonicNs();
    g_processesBefore = processCount();
    {
        double load[3] = {0, 0, 0};
        ::getloadavg(load, 3);
        g_loadBefore = load[0];
    }
    std::vector<Row> rows;
    // Each "only" option chooses its rows; given together, they choose both.
    const bool onlySome = settings.eventLoopOnly || settings.removalOnly;
    if (!onlySome || settings.eventLoopOnly) {
        // The fixture lives only inside this block. The windows of sections 4 to 8 are built
        // against it.
        orvtest::WindowFixture fixture;
        // The preferences are written to the fixture's path before any section opens a window.
        writeFile(fixture.preferencesPath(),
                  preferencesText({.autoStart = false, .autoStop = false, .hideWindow = false, .port = 2000}));
        if (!onlySome) {
            firstStart(rows, fixture.app, settings);
            pluginList(rows, fixture, settings);
            logViewer(rows, fixture);
            preferences(rows, fixture);
        }
        eventLoop(rows, fixture, settings);
    }
    if (!onlySome) {
        // The virtual display is started only for a full run.
        const VirtualDisplay display = startDisplay();
        processSweep(rows, display, settings);
        startUp(rows, display, settings);
    }
    if (!onlySome || settings.removalOnly)
        workFolderRemoval(rows, settings);
    // Every process started here is ended before anything is printed.
    endEverything();

    // Numbers are compared as strings, which is numeric order for the single-digit numbers used
    // here. The stable sort keeps each section's rows in the order they were added.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
    char cpu[256] = "unknown CPU";
    {
        QFile info(QStringLiteral("/proc/cpuinfo"));
        if (info.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : info.readAll().split('\n')) {
                if (line.startsWith("model name")) {
                    // The first "model name" line, taken from after its colon.
                    std::snprintf(cpu, sizeof cpu, "%s", line.mid(line.indexOf(':') + 1).trimmed().constData());
                    break;
                }
            }
        }
    }
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("Orvanta benchmarks: %ld cores (nproc), %s; %d processes before the run's own, load average "
                "%.2f at the start and %.2f at the end.\nTimes are medians of several runs, the quartiles in "
                "brackets.\n\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), cpu, g_processesBefore, g_loadBefore, load[0]);
    std::printf("%s", renderTable(rows).c_str());
    for (const std::string& n : g_notes)
        std::printf("\n%s", n.c_str());
    std::printf("\n(ratio = Orvanta / baseline; the whole run took %.0f s)\n", (monotonicNs() - began) / 1e9);
    // Exits with 1 when any row missed its goal, and 0 otherwise.
    const bool missed = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.verdict == "MISSED"; });
    delete g_root;
    return missed ? 1 : 0;
}
