// The daemon's argument list and its look-up in the process list.
#include "core/DaemonControl.h"
#include "support/TestMain.h"

using namespace orv;

Q_DECLARE_METATYPE(orv::DaemonOptions)

namespace {

DaemonOptions none()
{
    DaemonOptions o;
    o.address = QStringLiteral("0.0.0.0");
    o.port = QStringLiteral("2000");
    o.maxConnections = QStringLiteral("5");
    o.identity = QStringLiteral("(a random browser)");
    o.noIdentity = QStringLiteral("(a random browser)");
    o.logFormatRow = 0;
    return o;
}

ProcessInfo proc(qint64 pid, const QString& exe, const QStringList& args, uint uid = 1000, bool zombie = false)
{
    ProcessInfo p;
    p.pid = pid;
    p.uid = uid;
    p.executableName = exe;
    p.arguments = args;
    p.zombie = zombie;
    return p;
}

} // namespace

class TestDaemonControl : public QObject {
    Q_OBJECT
private slots:
    void arguments_data()
    {
        QTest::addColumn<DaemonOptions>("options");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("nothing checked") << none() << QStringList{};

        DaemonOptions all = none();
        all.useAddress = all.usePort = all.useMaxConnections = all.useIdentity = all.useLogFormat = true;
        all.useProxy = all.useProxyAuth = true;
        all.address = QStringLiteral("127.0.0.1");
        all.port = QStringLiteral("2110");
        all.maxConnections = QStringLiteral("9");
        all.identity = QStringLiteral("Mozilla/5.0 (X11; Linux)");
        all.logFormatRow = 1;
        all.proxyAddress = QStringLiteral("proxy.example");
        all.proxyPort = QStringLiteral("3128");
        all.proxyUser = QStringLiteral("me");
        all.proxyPassword = QStringLiteral("p w");
        QTest::newRow("every option, in order")
            << all
            << QStringList{"-b", "127.0.0.1", "-p", "2110", "-t", "9", "-u", "Mozilla/5.0 (X11; Linux)", "-w",
                           "-P", "proxy.example:3128", "-A", "me:p w"};

        DaemonOptions custom = all;
        custom.useCustom = true;
        custom.customLine = QStringLiteral("-p 2200  -u \"My Browser 1.0\" -b '10.0.0.1'");
        QTest::newRow("free line overrides all")
            << custom << QStringList{"-p", "2200", "-u", "My Browser 1.0", "-b", "10.0.0.1"};

        DaemonOptions emptyCustom = all;
        emptyCustom.useCustom = true;
        QTest::newRow("empty free line") << emptyCustom << QStringList{};

        DaemonOptions hostile = none();
        hostile.useCustom = true;
        hostile.customLine = QStringLiteral("-u \"; rm -rf ~\" $(touch x) `id` > out");
        QTest::newRow("free line is never expanded")
            << hostile << QStringList{"-u", "; rm -rf ~", "$(touch", "x)", "`id`", ">", "out"};

        DaemonOptions sameIdentity = none();
        sameIdentity.useIdentity = true;
        QTest::newRow("identity equal to row 0") << sameIdentity << QStringList{};

        DaemonOptions authOnly = none();
        authOnly.useProxyAuth = true;
        authOnly.proxyUser = QStringLiteral("me");
        QTest::newRow("proxy auth without proxy") << authOnly << QStringList{};

        DaemonOptions noRow = none();
        noRow.useLogFormat = true;
        noRow.logFormatRow = -1;
        QTest::newRow("no log-format row") << noRow << QStringList{"-w"};

        DaemonOptions emptyPort = none();
        emptyPort.usePort = emptyPort.useMaxConnections = true;
        emptyPort.port.clear();
        QTest::newRow("empty port") << emptyPort << QStringList{"-p", "-t", "5"};

        DaemonOptions quoted = none();
        quoted.useAddress = quoted.useIdentity = true;
        quoted.address = QStringLiteral("\"; rm -rf ~");
        quoted.identity = QStringLiteral("a \"quoted\" 'name' $HOME");
        QTest::newRow("values with blanks and quotes stay one argument")
            << quoted << QStringList{"-b", "\"; rm -rf ~", "-u", "a \"quoted\" 'name' $HOME"};
    }
    void arguments()
    {
        QFETCH(DaemonOptions, options);
        QFETCH(QStringList, expected);
        QCOMPARE(buildDaemonArguments(options), expected);
    }

    // The free parameter line's backslashes, as a shell reads them: outside
    // quotes one takes the next character as it is, between double quotes it
    // does so only for a double quote and a backslash, between single quotes
    // it is a plain character; a last one with nothing after it stays.
    void freeLineBackslash_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("escaped blanks") << QStringLiteral("-u My\\ Browser\\ 1.0 -p 2200")
                                        << QStringList{"-u", "My Browser 1.0", "-p", "2200"};
        QTest::newRow("escaped quotes and backslash") << QStringLiteral("\\\"quoted\\\" \\'x \\\\")
                                                      << QStringList{"\"quoted\"", "'x", "\\"};
        QTest::newRow("inside double quotes") << QStringLiteral("\"a\\\"b\" \"c\\\\d\" \"e\\f\"")
                                              << QStringList{"a\"b", "c\\d", "e\\f"};
        QTest::newRow("inside single quotes") << QStringLiteral("'a\\' b") << QStringList{"a\\", "b"};
        QTest::newRow("last character") << QStringLiteral("-u x\\") << QStringList{"-u", "x\\"};
    }
    void freeLineBackslash()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        DaemonOptions options = none();
        options.useCustom = true;
        options.customLine = line;
        QCOMPARE(buildDaemonArguments(options), words);
    }

    void lookup_data()
    {
        QTest::addColumn<QList<ProcessInfo>>("table");
        QTest::addColumn<qint64>("pid");
        const QString d = QStringLiteral("korveld");
        QTest::newRow("none") << QList<ProcessInfo>{proc(10, "bash", {"bash"})} << qint64(-1);
        QTest::newRow("two daemons: the first")
            << QList<ProcessInfo>{proc(50, d, {"./korveld", "-p", "2000"}), proc(70, d, {"./korveld"})} << qint64(50);
        QTest::newRow("tail and editor on the log are not the daemon")
            << QList<ProcessInfo>{proc(20, "tail", {"tail", "-f", "korveld.log"}),
                                  proc(21, "vim", {"vim", "/home/u/korveld"}), proc(22, "korveld.log", {"korveld.log"})}
            << qint64(-1);
        QTest::newRow("updater script without proxy")
            << QList<ProcessInfo>{proc(30, d, {"./korveld", "-e", "updater.lua", "php", "fetch_modules_metadata"})}
            << qint64(-1);
        QTest::newRow("updater script with proxy, then the daemon")
            << QList<ProcessInfo>{proc(30, d, {"./korveld", "-P", "h:1", "-A", "u:p", "-e", "updater.lua", "php",
                                               "fetch_module", "x"}),
                                  proc(40, d, {"./korveld", "-w"})}
            << qint64(40);
        QTest::newRow("another user's daemon") << QList<ProcessInfo>{proc(60, d, {"korveld"}, 0)} << qint64(-1);
        QTest::newRow("zombie") << QList<ProcessInfo>{proc(61, d, {"korveld"}, 1000, true)} << qint64(-1);
        QTest::newRow("pid 1 never") << QList<ProcessInfo>{proc(1, d, {"korveld"})} << qint64(-1);
        QTest::newRow("garbage")
            << QList<ProcessInfo>{proc(0, d, {}), proc(-5, d, {}), proc(80, QString(), {}),
                                  proc(81, "korveld-osx10.2", {"korveld"})}
            << qint64(-1);
    }
    void lookup()
    {
        QFETCH(QList<ProcessInfo>, table);
        QFETCH(qint64, pid);
        QCOMPARE(findDaemonPid(table, 1000, QStringLiteral("korveld"), QStringLiteral("-e updater.lua php")), pid);
    }

    // The quick look-up over the real process table finds exactly what the
    // full table filtered by user and name gives.
    void quickLookupMatchesFullTable()
    {
        SystemProcessTable table;
        const uint user = table.currentUser();
        for (const QString& name : {QStringLiteral("tst_daemoncontrol"), QStringLiteral("no-such-program")}) {
            QList<qint64> expected;
            for (const ProcessInfo& p : table.processes())
                if (p.uid == user && p.executableName == name)
                    expected << p.pid;
            QList<qint64> quick;
            for (const ProcessInfo& p : table.userProcessesNamed(user, name))
                quick << p.pid;
            QCOMPARE(quick, expected);
        }
    }
};

ORVANTA_TEST_MAIN(TestDaemonControl)
#include "tst_daemoncontrol.moc"
