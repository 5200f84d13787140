// The daemon's argument list and its look-up in the process list.
#include "core/DaemonControl.h"
#include "support/Fakes.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace orv;

// Lets Options travel through QTest::addColumn and QFETCH as a data column; without it the
// arguments rows would not compile.
Q_DECLARE_METATYPE(orv::Options)

namespace {

// Every value is filled in but no use flag is set, so a row that sets one flag shows exactly what
// that flag adds. The "identity equal to row 0" row relies on this user agent text, and the "no
// log-format row" row clears the "-v" kept here.
Options none()
{
    Options o;
    o.address = QStringLiteral("0.0.0.0");
    o.port = QStringLiteral("2000");
    o.maxConnections = QStringLiteral("5");
    o.userAgent = QStringLiteral("(a random browser)");
    o.logFormat = QStringLiteral("-v");
    return o;
}

// The support folder's daemon file in the tables below.
const QString kDaemonFile = QStringLiteral("/home/u/.local/share/Orvanta/korveld");

// The uid defaults to 1000, the user that lookup() passes to findDaemonPid, so a row is this
// user's process unless it gives another uid such as 0.
ProcessInfo proc(qint64 pid, const QString& exe, const QStringList& args, uint uid = 1000, bool zombie = false)
{
    ProcessInfo p;
    p.pid = pid;
    p.uid = uid;
    p.executable = exe;
    p.arguments = args;
    p.zombie = zombie;
    return p;
}

// A support folder with a daemon file and another folder, for real processes:
// the "daemon" is a copy of sleep, so it does nothing but wait. Every process
// started through start() is killed when the test ends.
struct RealDaemons {
    // The folder whose korveld file is the daemon file for the real look-ups.
    QTemporaryDir support;
    // A second folder for a same-named copy that must not count as the daemon.
    QTemporaryDir other;
    // Empty when no sleep is on the PATH; the copies then fail and ready() reports false.
    QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    // Holds every process start() made, including ones that failed to start, so the destructor can
    // kill them all.
    std::vector<std::unique_ptr<QProcess>> started;

    // The copy's result is not checked here; tests call ready() before relying on the file.
    RealDaemons() { copyIn(support.path()); }
    ~RealDaemons()
    {
        // The body runs before the members are destroyed, so each child is killed and waited for
        // before its temporary folder is removed.
        for (const auto& p : started) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
    // All three must hold: both folders were created and the copied daemon file can be executed.
    bool ready() const { return support.isValid() && other.isValid() && QFileInfo(daemonFile()).isExecutable(); }
    QString daemonFile() const { return support.path() + QStringLiteral("/korveld"); }
    // Returns the target path even when the copy failed, so a caller notices only when start()
    // later returns 0.
    QString copyIn(const QString& folder) const
    {
        const QString file = folder + QStringLiteral("/korveld");
        QFile::copy(sleep, file);
        return file;
    }
    // The process id, 0 when the program did not start.
    qint64 start(const QString& program, const QStringList& arguments = {QStringLiteral("30")},
                 const std::function<void()>& beforeExec = {})
    {
        // The default argument "30" keeps the sleep copy alive long enough for any look-up below.
        auto process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(arguments);
        // The modifier runs in the child after fork and before exec, which is where the other-user
        // row changes its ids.
        if (beforeExec)
            process->setChildProcessModifier(beforeExec);
        process->start();
        const bool ok = process->waitForStarted();
        const qint64 pid = ok ? process->processId() : 0;
        // Stored whether or not it started, so the destructor still owns and cleans it up.
        started.push_back(std::move(process));
        return pid;
    }
};

// A process that might be taken for the daemon, or the daemon itself.
enum class Decoy { OtherFolder, Argv0, OtherUser, Replaced, Ours };

} // namespace

class TestDaemonControl : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs options with the exact argument list expected, compared element by element
    // and in order.
    void arguments_data()
    {
        QTest::addColumn<Options>("options");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("nothing checked") << none() << QStringList{};

        Options all = none();
        // Every option flag is turned on, so the expected list below fixes both the letters and
        // their order.
        all.useAddress = all.usePort = all.useMaxConnections = all.useUserAgent = all.useLog = true;
        all.useProxy = all.proxyAuth = true;
        all.address = QStringLiteral("127.0.0.1");
        all.port = QStringLiteral("2110");
        all.maxConnections = QStringLiteral("9");
        all.userAgent = QStringLiteral("Mozilla/5.0 (X11; Linux)");
        all.logFormat = QStringLiteral("-w");
        all.proxyAddress = QStringLiteral("proxy.example");
        all.proxyPort = QStringLiteral("3128");
        all.proxyUsername = QStringLiteral("me");
        all.proxyPassword = QStringLiteral("p w");
        // Expected order is -b, -p, -t, -u, the log format, -P with address:port, then -A with
        // username:password; the password "p w" stays one argument despite its blank.
        QTest::newRow("every option, in order")
            << all
            << QStringList{"-b", "127.0.0.1",          "-p", "2110",  "-t", "9", "-u", "Mozilla/5.0 (X11; Linux)", "-w",
                           "-P", "proxy.example:3128", "-A", "me:p w"};

        // With the free line checked, every other checked option is dropped. The line is split
        // like a shell would: the double blank yields no empty word, and both quote styles are
        // removed.
        Options custom = all;
        custom.useCustomParam = true;
        custom.customParam = QStringLiteral("-p 2200  -u \"My Browser 1.0\" -b '10.0.0.1'");
        QTest::newRow("free line overrides all")
            << custom << QStringList{"-p", "2200", "-u", "My Browser 1.0", "-b", "10.0.0.1"};

        // A checked but empty free line still overrides every other option, leaving no arguments
        // at all.
        Options emptyCustom = all;
        emptyCustom.useCustomParam = true;
        QTest::newRow("empty free line") << emptyCustom << QStringList{};

        // Quotes group words, but $( ), backticks and > are kept as plain words: nothing is
        // substituted or redirected.
        Options hostile = none();
        hostile.useCustomParam = true;
        hostile.customParam = QStringLiteral("-u \"; rm -rf ~\" $(touch x) `id` > out");
        QTest::newRow("free line is never expanded")
            << hostile << QStringList{"-u", "; rm -rf ~", "$(touch", "x)", "`id`", ">", "out"};

        // useUserAgent with the value from none() is expected to add no -u.
        Options sameIdentity = none();
        sameIdentity.useUserAgent = true;
        QTest::newRow("identity equal to row 0") << sameIdentity << QStringList{};

        // Credentials without useProxy are expected to add neither -P nor -A.
        Options authOnly = none();
        authOnly.proxyAuth = true;
        authOnly.proxyUsername = QStringLiteral("me");
        QTest::newRow("proxy auth without proxy") << authOnly << QStringList{};

        // A checked log option whose format is empty still gives "-w".
        Options noRow = none();
        noRow.useLog = true;
        noRow.logFormat.clear();
        QTest::newRow("no log-format row") << noRow << QStringList{"-w"};

        // An empty value is one empty argument: the next option's letter
        // never becomes its value, and the daemon names the fault itself.
        Options emptyPort = none();
        // The expected "-p", "" keeps -t from being taken as the port's value.
        emptyPort.usePort = emptyPort.useMaxConnections = true;
        emptyPort.port.clear();
        QTest::newRow("empty port") << emptyPort << QStringList{"-p", "", "-t", "5"};
        Options emptyAddress = none();
        emptyAddress.useAddress = emptyAddress.usePort = true;
        emptyAddress.address.clear();
        QTest::newRow("empty address") << emptyAddress << QStringList{"-b", "", "-p", "2000"};
        Options emptyAll = none();
        emptyAll.useAddress = emptyAll.usePort = emptyAll.useMaxConnections = emptyAll.useUserAgent = true;
        emptyAll.address.clear();
        emptyAll.port.clear();
        emptyAll.maxConnections.clear();
        emptyAll.userAgent.clear();
        QTest::newRow("every value empty") << emptyAll << QStringList{"-b", "", "-p", "", "-t", "", "-u", ""};

        // Quotes, $HOME and ";" inside a field's value are passed through unchanged as one
        // argument.
        Options quoted = none();
        quoted.useAddress = quoted.useUserAgent = true;
        quoted.address = QStringLiteral("\"; rm -rf ~");
        quoted.userAgent = QStringLiteral("a \"quoted\" 'name' $HOME");
        QTest::newRow("values with blanks and quotes stay one argument")
            << quoted << QStringList{"-b", "\"; rm -rf ~", "-u", "a \"quoted\" 'name' $HOME"};
    }
    void arguments()
    {
        QFETCH(Options, options);
        QFETCH(QStringList, expected);
        QCOMPARE(buildDaemonArguments(options), expected);
    }

    // The free parameter line's backslashes, as a shell reads them: outside
    // quotes one takes the next character as it is, between double quotes it
    // does so only for a double quote and a backslash, between single quotes
    // it is a plain character; a last one with nothing after it stays.
    void freeLineBackslash_data()
    {
        // Each row is a free line and the words it must split into.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("escaped blanks") << QStringLiteral("-u My\\ Browser\\ 1.0 -p 2200")
                                        << QStringList{"-u", "My Browser 1.0", "-p", "2200"};
        QTest::newRow("escaped quotes and backslash")
            << QStringLiteral("\\\"quoted\\\" \\'x \\\\") << QStringList{"\"quoted\"", "'x", "\\"};
        QTest::newRow("inside double quotes")
            << QStringLiteral("\"a\\\"b\" \"c\\\\d\" \"e\\f\"") << QStringList{"a\"b", "c\\d", "e\\f"};
        QTest::newRow("inside single quotes") << QStringLiteral("'a\\' b") << QStringList{"a\\", "b"};
        // The trailing backslash has nothing to escape and stays, so the word is x\.
        QTest::newRow("last character") << QStringLiteral("-u x\\") << QStringList{"-u", "x\\"};
    }
    void freeLineBackslash()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        // Starting from none() means any word not from the free line would show up as a
        // difference.
        Options options = none();
        options.useCustomParam = true;
        options.customParam = line;
        QCOMPARE(buildDaemonArguments(options), words);
    }

    // Each row is a process table and the pid findDaemonPid must return from it, or -1 when
    // nothing there is the daemon.
    void lookup_data()
    {
        QTest::addColumn<QList<ProcessInfo>>("table");
        QTest::addColumn<qint64>("pid");
        const QString d = kDaemonFile;
        QTest::newRow("none") << QList<ProcessInfo>{proc(10, "/usr/bin/bash", {"bash"})} << qint64(-1);
        // Two matches: the one earlier in table order, pid 50, wins.
        QTest::newRow("two daemons: the first")
            << QList<ProcessInfo>{proc(50, d, {"./korveld", "-p", "2000"}), proc(70, d, {"./korveld"})} << qint64(50);
        // Naming the daemon file in an argument, or running a file that merely starts with its
        // path, does not make a process the daemon.
        QTest::newRow("tail and editor on the log are not the daemon")
            << QList<ProcessInfo>{proc(20, "/usr/bin/tail", {"tail", "-f", d + ".log"}),
                                  proc(21, "/usr/bin/vim", {"vim", d}),
                                  proc(22, "/home/u/.local/share/Orvanta/korveld.log", {"korveld.log"})}
            << qint64(-1);
        // The daemon file run with the updater marker words is the update script, not the daemon.
        QTest::newRow("updater script without proxy")
            << QList<ProcessInfo>{proc(30, d, {"./korveld", "-e", "updater.lua", "php", "fetch_modules_metadata"})}
            << qint64(-1);
        // Proxy options placed before the marker words do not hide the updater script, and the
        // plain daemon after it, pid 40, is found.
        QTest::newRow("updater script with proxy, then the daemon") << QList<ProcessInfo>{
            proc(30, d, {"./korveld", "-P", "h:1", "-A", "u:p", "-e", "updater.lua", "php", "fetch_module", "x"}),
            proc(40, d, {"./korveld", "-w"})} << qint64(40);
        // Zombies are never taken as the daemon.
        QTest::newRow("zombie") << QList<ProcessInfo>{proc(61, d, {"korveld"}, 1000, true)} << qint64(-1);
        // Pid 1 is never taken as the daemon.
        QTest::newRow("pid 1 never") << QList<ProcessInfo>{proc(1, d, {"korveld"})} << qint64(-1);
        // Rejected: pids 0 and -5, an empty executable, a path with a suffix, and a relative name
        // that is not the full daemon path.
        QTest::newRow("garbage") << QList<ProcessInfo>{proc(0, d, {}), proc(-5, d, {}), proc(80, QString(), {}),
                                                       proc(81, d + "-osx10.2", {"korveld"}),
                                                       proc(82, "korveld", {"korveld"})}
                                 << qint64(-1);

        // Decoys: processes that look like the daemon but do not run its file.
        QTest::newRow("same name in another folder")
            << QList<ProcessInfo>{proc(90, "/opt/korvel/korveld", {"./korveld"})} << qint64(-1);
        QTest::newRow("another Orvanta's daemon")
            << QList<ProcessInfo>{proc(91, "/home/u/other-data/Orvanta/korveld", {"./korveld"})} << qint64(-1);
        QTest::newRow("another program renamed")
            << QList<ProcessInfo>{proc(92, "/home/u/bin/korveld", {"korveld", "300"})} << qint64(-1);
        // argv[0] equal to the daemon path is not enough; the executable itself must be the daemon
        // file.
        QTest::newRow("argv[0] only") << QList<ProcessInfo>{proc(93, "/usr/bin/sleep", {d, "300"})} << qint64(-1);
        QTest::newRow("unreadable program") << QList<ProcessInfo>{proc(94, QString(), {d})} << qint64(-1);
        // Only the exact " (deleted)" suffix after the daemon path is accepted: a trailing blank,
        // an extra character before the suffix, or a trailing slash all fail.
        QTest::newRow("a file named after the daemon's")
            << QList<ProcessInfo>{proc(95, d + " (deleted) ", {d}), proc(96, d + "x (deleted)", {d}),
                                  proc(97, d + "/", {d})}
            << qint64(-1);
        // The same file run by uid 0 does not match, because the lookup is for user 1000.
        QTest::newRow("another user's daemon") << QList<ProcessInfo>{proc(60, d, {"korveld"}, 0)} << qint64(-1);
        QTest::newRow("decoys first, then the daemon")
            << QList<ProcessInfo>{proc(90, "/opt/korvel/korveld", {"./korveld"}), proc(93, "/usr/bin/sleep", {d}),
                                  proc(94, QString(), {d}), proc(60, d, {"korveld"}, 0), proc(98, d, {"./korveld"})}
            << qint64(98);
        // A process whose file was replaced shows the path with " (deleted)" and still counts as
        // the daemon.
        QTest::newRow("the old daemon after an engine update")
            << QList<ProcessInfo>{proc(99, d + " (deleted)", {"./korveld"})} << qint64(99);
    }
    void lookup()
    {
        QFETCH(QList<ProcessInfo>, table);
        QFETCH(qint64, pid);
        // User 1000 and the updater marker are fixed here; every row depends on both.
        QCOMPARE(findDaemonPid(table, 1000, kDaemonFile, QStringLiteral("-e updater.lua php")), pid);
    }

    // The look-up that starts from the pid found last (or started) gives
    // what the full look-up gives, whatever happened to that process since.
    void rememberedLookupMatchesFullLookup_data()
    {
        // "before" yields the remembered pid and "after" is the table at the time of the later
        // look-up.
        QTest::addColumn<QList<ProcessInfo>>("before");
        QTest::addColumn<QList<ProcessInfo>>("after");
        const QString d = kDaemonFile;
        // One daemon at pid 50, the pid each "after" row then reuses or drops.
        const QList<ProcessInfo> daemon{proc(50, d, {"./korveld"})};
        QTest::newRow("still running") << daemon << daemon;
        QTest::newRow("gone") << daemon << QList<ProcessInfo>{};
        QTest::newRow("a zombie now") << daemon << QList<ProcessInfo>{proc(50, d, {"korveld"}, 1000, true)};
        QTest::newRow("pid taken by another program")
            << daemon << QList<ProcessInfo>{proc(50, "/usr/bin/sleep", {"sleep"})};
        QTest::newRow("pid taken by a copy elsewhere")
            << daemon << QList<ProcessInfo>{proc(50, "/opt/korvel/korveld", {"./korveld"})};
        QTest::newRow("pid taken by another user's daemon")
            << daemon << QList<ProcessInfo>{proc(50, d, {"korveld"}, 0)};
        QTest::newRow("pid taken by the updater script")
            << daemon
            << QList<ProcessInfo>{proc(50, d, {"./korveld", "-e", "updater.lua", "php", "fetch_module", "x"})};
        QTest::newRow("pid taken by a program that only calls itself the daemon")
            << daemon << QList<ProcessInfo>{proc(50, QString(), {d})};
        QTest::newRow("its file replaced by an engine update")
            << daemon << QList<ProcessInfo>{proc(50, d + " (deleted)", {"./korveld"})};
        QTest::newRow("gone, another daemon running")
            << daemon << QList<ProcessInfo>{proc(20, "/usr/bin/bash", {"bash"}), proc(80, d, {"./korveld"})};
        // Both are daemons, so the remembered pid 50 and the full look-up, which takes the first
        // in table order, must agree on 50.
        QTest::newRow("a second daemon started after it")
            << daemon << QList<ProcessInfo>{proc(50, d, {"./korveld"}), proc(90, d, {"./korveld"})};
        QTest::newRow("none before, one now") << QList<ProcessInfo>{} << daemon;
        QTest::newRow("decoys only") << QList<ProcessInfo>{proc(93, "/usr/bin/sleep", {d})}
                                     << QList<ProcessInfo>{proc(93, "/usr/bin/sleep", {d})};
    }
    void rememberedLookupMatchesFullLookup()
    {
        QFETCH(QList<ProcessInfo>, before);
        QFETCH(QList<ProcessInfo>, after);
        const QString updater = QStringLiteral("-e updater.lua php");
        orvtest::FakeProcessTable table;
        table.table = before;
        // The remembered pid comes from a full look-up over "before", or is -1 when nothing there
        // is the daemon.
        const qint64 remembered = lookUpDaemonPid(table, kDaemonFile, updater);
        table.table = after;
        const qint64 full = lookUpDaemonPid(table, kDaemonFile, updater);
        // The overload given the remembered pid must match the full look-up on "after" in every
        // row, including the rows where that pid now belongs to something else.
        QCOMPARE(lookUpDaemonPid(table, remembered, kDaemonFile, updater), full);
        // While the remembered process is still the daemon, the table is not searched.
        if (remembered != -1 && full == remembered) {
            // Resets the fake's lookups counter, which must stay at zero while the remembered
            // process is still the daemon.
            table.lookups = 0;
            lookUpDaemonPid(table, remembered, kDaemonFile, updater);
            QCOMPARE(table.lookups, 0);
        }
    }

    // The same decoys as real processes of this user, looked up in the real
    // process table: only the program started from the support folder's
    // daemon file is the daemon.
    void lookupAmongRealProcesses_data()
    {
        // One real process per row, each started before the real table is read.
        QTest::addColumn<Decoy>("decoy");
        QTest::newRow("copy of the engine in another folder") << Decoy::OtherFolder;
        QTest::newRow("argv[0] names the daemon file") << Decoy::Argv0;
        QTest::newRow("another user's daemon") << Decoy::OtherUser;
        QTest::newRow("the daemon's file replaced") << Decoy::Replaced;
        QTest::newRow("the daemon itself") << Decoy::Ours;
    }
    void lookupAmongRealProcesses()
    {
        QFETCH(Decoy, decoy);
        // Dropping to uid 65534 in the child needs root, so this row is skipped otherwise.
        if (decoy == Decoy::OtherUser && ::getuid() != 0)
            QSKIP("needs root to run a process as another user");
        RealDaemons real;
        QVERIFY(real.ready());
        qint64 pid = 0;
        if (decoy == Decoy::OtherFolder) {
            // A sleep copy named korveld in the other folder, a decoy by its folder alone.
            pid = real.start(real.copyIn(real.other.path()));
        } else if (decoy == Decoy::Argv0) {
            // exec -a gives sleep the daemon file as argv[0] while the executable stays the real
            // sleep.
            pid = real.start(
                QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"), QStringLiteral("exec -a '%1' '%2' 30").arg(real.daemonFile(), real.sleep)});
        } else if (decoy == Decoy::OtherUser) {
            // Opens the support folder to others for reading and traversal so user 65534 can reach
            // and run the daemon file.
            QVERIFY(QFile::setPermissions(real.support.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                   | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                                   | QFileDevice::ExeOther));
            // setgid must come before setuid, because after giving up root the group can no longer
            // be changed; exit code 126 marks a failed drop, and the process then ends.
            pid = real.start(real.daemonFile(), {QStringLiteral("30")}, [] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(126);
            });
        } else {
            pid = real.start(real.daemonFile());
        }
        QVERIFY(pid > 0);
        // Removing the file before copying a new one in its place leaves the running process on a
        // deleted file, which the lookup still accepts.
        if (decoy == Decoy::Replaced) {
            // An engine update puts a new file in the old one's place.
            QVERIFY(QFile::remove(real.daemonFile()));
            QVERIFY(QFile::copy(real.sleep, real.daemonFile()));
        }
        // Without this wait the bash row could still be bash at the time of the look-up.
        QTest::qWait(50); // a process started through bash has become sleep
        // Only the daemon itself and the daemon with a replaced file are expected to be found.
        const bool ours = decoy == Decoy::Ours || decoy == Decoy::Replaced;
        SystemProcessTable table;
        const qint64 found = lookUpDaemonPid(table, daemonFileForLookUp(real.support.path(), QStringLiteral("korveld")),
                                             QStringLiteral("-e updater.lua php"));
        QCOMPARE(found, ours ? pid : qint64(-1));
    }

    // The quick look-up over the real process table finds exactly what the
    // full table filtered by user and file gives, for a daemon running from
    // its file and for one whose file was replaced.
    void quickLookupMatchesFullTable_data()
    {
        // Each row starts the daemon and a same-named copy elsewhere.
        QTest::addColumn<bool>("replaced");
        QTest::newRow("daemon file in place") << false;
        QTest::newRow("daemon file replaced") << true;
    }
    void quickLookupMatchesFullTable()
    {
        QFETCH(bool, replaced);
        RealDaemons real;
        QVERIFY(real.ready());
        const qint64 daemon = real.start(real.daemonFile());
        QVERIFY(daemon > 0);
        // A decoy that both the quick and the full look-ups must leave out.
        QVERIFY(real.start(real.copyIn(real.other.path())) > 0);
        if (replaced) {
            QVERIFY(QFile::remove(real.daemonFile()));
            QVERIFY(QFile::copy(real.sleep, real.daemonFile()));
        }
        SystemProcessTable table;
        const uint user = table.currentUser();
        const QString file = daemonFileForLookUp(real.support.path(), QStringLiteral("korveld"));
        QList<qint64> full;
        // The qualified call runs the ProcessTable base version, which filters the full table,
        // instead of SystemProcessTable's own.
        for (const ProcessInfo& p : table.ProcessTable::userProcessesRunning(user, file))
            full << p.pid;
        QList<qint64> quick;
        // The unqualified call uses SystemProcessTable's own userProcessesRunning, the quick path
        // being compared.
        for (const ProcessInfo& p : table.userProcessesRunning(user, file))
            quick << p.pid;
        // The copy in the other folder must not appear, only the daemon.
        QCOMPARE(quick, QList<qint64>{daemon});
        QCOMPARE(quick, full);
        // The look-up from the remembered pid reads that process alone and agrees.
        const QString updater = QStringLiteral("-e updater.lua php");
        QCOMPARE(lookUpDaemonPid(table, daemon, file, updater), daemon);
        // A remembered pid that is not the daemon, here daemon + 1, falls back to a search and
        // still yields the daemon.
        QCOMPARE(lookUpDaemonPid(table, daemon + 1, file, updater), daemon);
    }
};

ORVANTA_TEST_MAIN(TestDaemonControl)
#include "tst_daemoncontrol.moc"
