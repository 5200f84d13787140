// The support folder at start-up: first-run wipe, engine install and upgrade,
// against the real stand-in engine archive, in a data folder whose path holds
// a blank, a quote and "$".
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "core/AppConfig.h"
#include "core/SupportFolder.h"
#include "core/SafeArchive.h"
#include "core/Versions.h"
#include "support/Fakes.h"
#include "support/TestArchive.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QDirIterator>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

using namespace orv;

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Runs commands as the process shell does and keeps what it ran.
class RecordingShell final : public Shell {
public:
    using Shell::run;
    QList<ShellCommand> commands;
    ShellResult run(const ShellCommand& command) override
    {
        commands.append(command);
        return ProcessShell().run(command);
    }
};

} // namespace

class TestSupportFolder : public QObject {
    Q_OBJECT

    QTemporaryDir m_root{QDir::tempPath() + QStringLiteral("/orvanta sf 'q $x-XXXXXX")};
    QString m_data, m_config, m_bin, m_archive;
    RecordingShell m_shell;
    QList<orvtest::ArchiveItem> m_engine; // the packaged engine's entries

    // The packaged engine with its daemon replaced, as the archive beside the executable.
    void packageWithDaemon(const QByteArray& script, int mode)
    {
        QList<orvtest::ArchiveItem> items = m_engine;
        items.removeIf([](const orvtest::ArchiveItem& i) { return i.path == "korveld"; });
        items.append({'f', "korveld", script, mode});
        writeFile(m_bin + QStringLiteral("/korvel_engine_osx.tar.gz"), orvtest::makeArchive(items, {}));
    }

    // An engine of version 0.0.1 installed, with a fetched module.
    void installOlder()
    {
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        QVERIFY(prepare().installed);
        writeFile(support() + QStringLiteral("/korveld.conf"), "version=0.0.1\n");
        writeFile(support() + QStringLiteral("/modules/fetched_module.lua"), "fetched");
    }

    QString support() const { return m_data + QStringLiteral("/Orvanta"); }

    SupportFolderReport prepare()
    {
        AppConfig app;
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        return prepare(app);
    }
    SupportFolderReport prepare(AppConfig& app)
    {
        SupportFolderReport r = PrepareSupportFolder(app, m_shell);
        m_lastWorking = app.WorkingUNIXDir();
        return r;
    }
    QString m_lastWorking;

    QString installedVersion()
    {
        return versionWord(askDaemonVersion(m_shell, support() + QStringLiteral("/korveld"), support())).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_data = m_root.path() + QStringLiteral("/data dir 'q $HOME");
        m_config = m_root.path() + QStringLiteral("/config");
        m_bin = m_root.path() + QStringLiteral("/bin $(x)");
        m_archive = QStringLiteral(ORVANTA_BUILD_DIR "/korvel_engine_osx.tar.gz");
        QVERIFY2(QFileInfo::exists(m_archive), qPrintable(m_archive));
        qputenv("XDG_DATA_HOME", m_data.toUtf8());
        qputenv("XDG_CONFIG_HOME", m_config.toUtf8());
        Paths::setExecutableDirOverride(m_bin);
        const QString unpacked = m_root.path() + QStringLiteral("/engine");
        const ExtractResult r = extractArchiveSafely(m_archive, unpacked);
        QVERIFY2(r.ok, qPrintable(r.error));
        m_engine = orvtest::itemsOf(unpacked);
    }

    void init()
    {
        // A config folder an earlier test made unwritable, or a file in its place.
        QFile::setPermissions(m_config, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::remove(m_config);
        QDir(m_data).removeRecursively();
        QDir(m_config).removeRecursively();
        QDir(m_bin).removeRecursively();
        QDir().mkpath(m_data);
        QDir().mkpath(m_config);
        QDir().mkpath(m_bin);
        QVERIFY(QFile::copy(m_archive, m_bin + QStringLiteral("/korvel_engine_osx.tar.gz")));
        // Something of somebody else's beside the support folder.
        writeFile(m_data + QStringLiteral("/Other/keep.txt"), "keep");
    }

    void states_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("wiped");
        QTest::addColumn<bool>("markerKept");
        QTest::addColumn<bool>("logKept");
        QTest::addColumn<bool>("daemonThere");
        QTest::addColumn<bool>("told"); // the user reads that no engine could be installed
        QTest::newRow("first run with junk") << "first-run" << true << false << false << true << false;
        QTest::newRow("same version") << "same" << false << true << true << true << false;
        QTest::newRow("newer packaged over older") << "older-installed" << false << false << true << true << false;
        QTest::newRow("older packaged engine") << "newer-installed" << false << true << true << true << false;
        QTest::newRow("daemon missing") << "daemon-missing" << false << true << true << true << false;
        QTest::newRow("archive missing") << "archive-missing" << false << true << true << true << false;
        QTest::newRow("archive missing, nothing installed") << "nothing-no-archive" << false << false << false
                                                            << false << true;
    }
    void states()
    {
        QFETCH(QString, state);
        QFETCH(bool, wiped);
        QFETCH(bool, markerKept);
        QFETCH(bool, logKept);
        QFETCH(bool, daemonThere);
        QFETCH(bool, told);

        const QString prefs = m_config + QStringLiteral("/Preferenze Orvanta 2");
        const QString marker = support() + QStringLiteral("/modules/fetched_module.lua");
        const QString plugin = support() + QStringLiteral("/src/lua/fetched_plugin.lua");
        const QString log = support() + QStringLiteral("/korveld.log");

        if (state == QLatin1String("first-run")) {
            writeFile(support() + QStringLiteral("/junk.txt"), "junk");
            writeFile(marker, "old");
            writeFile(log, "old log\n");
        } else if (state == QLatin1String("nothing-no-archive")) {
            writeFile(prefs, "");
            QFile::remove(m_bin + QStringLiteral("/korvel_engine_osx.tar.gz"));
        } else {
            writeFile(prefs, "");
            QVERIFY(prepare().installed);
            writeFile(marker, "fetched");
            writeFile(plugin, "PLUGIN_VERSION = \"9\"");
            writeFile(log, "a log line\n");
            if (state == QLatin1String("older-installed"))
                writeFile(support() + QStringLiteral("/korveld.conf"), "version=0.0.1\n");
            if (state == QLatin1String("newer-installed"))
                writeFile(support() + QStringLiteral("/korveld.conf"), "version=9.9.9\n");
            if (state == QLatin1String("daemon-missing"))
                QVERIFY(QFile::remove(support() + QStringLiteral("/korveld")));
            if (state == QLatin1String("archive-missing"))
                QVERIFY(QFile::remove(m_bin + QStringLiteral("/korvel_engine_osx.tar.gz")));
        }

        const SupportFolderReport r = prepare();
        QVERIFY(r.folderFound);
        QCOMPARE(r.wiped, wiped);
        QCOMPARE(m_lastWorking, support() + QLatin1Char('/'));
        QCOMPARE(QFileInfo::exists(marker), markerKept);
        QCOMPARE(QFileInfo::exists(log), logKept);
        QCOMPARE(QFileInfo::exists(support() + QStringLiteral("/korveld")), daemonThere);
        QVERIFY(!QFileInfo::exists(support() + QStringLiteral("/junk.txt")));
        QCOMPARE(r.upgraded, state == QLatin1String("older-installed"));
        QCOMPARE(r.message, told ? startupEngineFailureText(false, QStringLiteral("The engine archive is missing."))
                                 : QString());
        if (state == QLatin1String("older-installed"))
            QVERIFY(!QFileInfo::exists(plugin));
        if (daemonThere) {
            QVERIFY(!installedVersion().isEmpty());
            QVERIFY(QFileInfo(support() + QStringLiteral("/src/lua")).isDir());
            QVERIFY(QFileInfo(support() + QStringLiteral("/modules")).isDir());
        }
        // Nothing left behind, nothing of anybody else touched.
        QVERIFY(!QFileInfo::exists(support() + QStringLiteral("/tmp")));
        QVERIFY(!QFileInfo::exists(support() + QStringLiteral("/korvel_engine_osx.tar.gz")));
        QVERIFY(QFileInfo::exists(m_data + QStringLiteral("/Other/keep.txt")));
    }

    // A config folder where no preferences file can ever be made: a start is
    // not a first run each time, so the user's own files stay.
    void unwritableConfigFolder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the config folder's place taken by a file") << "file";
        if (::geteuid() != 0) // root writes into any folder
            QTest::newRow("read-only config folder") << "read-only";
    }
    void unwritableConfigFolder()
    {
        QFETCH(QString, how);
        QDir(m_config).removeRecursively();
        if (how == QLatin1String("file")) {
            writeFile(m_config, "not a folder");
        } else {
            QDir().mkpath(m_config);
            QFile::setPermissions(m_config, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        const QString plugin = support() + QStringLiteral("/src/lua/my_own_plugin.lua");
        const QString log = support() + QStringLiteral("/korveld.log");
        for (int start = 1; start <= 2; ++start) {
            const SupportFolderReport r = prepare();
            QVERIFY(r.folderFound);
            QVERIFY(!r.wiped);
            QVERIFY(QFileInfo::exists(support() + QStringLiteral("/korveld")));
            if (start == 1) {
                writeFile(plugin, "PLUGIN_VERSION = \"1\"");
                writeFile(log, "a log line\n");
            }
        }
        QVERIFY(QFileInfo::exists(plugin));
        QVERIFY(QFileInfo::exists(log));
    }

    // A broken packaged archive during an upgrade leaves the installed engine as it was.
    void brokenArchiveKeepsEngine()
    {
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        QVERIFY(prepare().installed);
        writeFile(support() + QStringLiteral("/korveld.conf"), "version=0.0.1\n");
        writeFile(support() + QStringLiteral("/modules/fetched_module.lua"), "fetched");
        writeFile(m_bin + QStringLiteral("/korvel_engine_osx.tar.gz"), QByteArray("\x1f\x8b not really gzip", 17));
        // The refusal leaves a trace in the program's log.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("engine .*not installed: .*could not be unpacked")));
        const SupportFolderReport r = prepare();
        QVERIFY(!r.upgraded);
        QVERIFY(!r.problem.isEmpty());
        QVERIFY(QFileInfo::exists(support() + QStringLiteral("/modules/fetched_module.lua")));
        QCOMPARE(installedVersion(), QStringLiteral("0.0.1"));
    }

    // A packaged engine that cannot be used, at the installation and at the
    // upgrade: nothing is installed or replaced, and the user reads why.
    void unusableEngineIsTold_data()
    {
        QTest::addColumn<bool>("upgrade");   // an older engine is installed
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("reason"); // a part of the message
        for (const bool upgrade : {false, true}) {
            const char* at = upgrade ? "at the upgrade" : "at the installation";
            QTest::addRow("disk full while unpacking, %s", at) << upgrade << "full" << "cannot be written";
            QTest::addRow("no room for the engine, %s", at) << upgrade << "no room" << "would unpack to";
            QTest::addRow("daemon not executable, %s", at) << upgrade << "not executable" << "not executable";
            QTest::addRow("daemon cannot be started, %s", at) << upgrade << "cannot start" << "cannot be started";
        }
    }
    void unusableEngineIsTold()
    {
        QFETCH(bool, upgrade);
        QFETCH(QString, trouble);
        QFETCH(QString, reason);
        if (upgrade)
            installOlder();
        else
            writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        if (trouble == QLatin1String("not executable"))
            packageWithDaemon("#!/bin/sh\necho korveld 9.9.9\n", 0644);
        if (trouble == QLatin1String("cannot start"))
            packageWithDaemon("#!/nonexistent/interpreter\necho korveld 9.9.9\n", 0755);
        if (trouble == QLatin1String("full")) {
            // The daemon fits and starts; the plug-ins after it do not fit.
            for (const orvtest::ArchiveItem& i : std::as_const(m_engine))
                if (i.path == "korveld")
                    setTestDisk(-1, i.data.size() + 10);
        }
        if (trouble == QLatin1String("no room"))
            setTestDisk(kFreeSpaceMargin + 64 * 1024, -1);
        const SupportFolderReport r = prepare();
        setTestDisk(-1, -1);

        QVERIFY(!r.installed);
        QVERIFY(!r.upgraded);
        QVERIFY2(r.problem.contains(reason), qPrintable(r.problem));
        QCOMPARE(r.message, startupEngineFailureText(upgrade, r.problem));
        if (upgrade) {
            QCOMPARE(installedVersion(), QStringLiteral("0.0.1"));
            QVERIFY(QFileInfo::exists(support() + QStringLiteral("/modules/fetched_module.lua")));
            QVERIFY(QFileInfo::exists(support() + QStringLiteral("/src/lua")));
        } else {
            QVERIFY(!QFileInfo::exists(support() + QStringLiteral("/korveld")));
        }
        QVERIFY(!QFileInfo::exists(support() + QStringLiteral("/tmp")));
        QVERIFY(!QFileInfo::exists(support() + QStringLiteral("/korvel_engine_osx.tar.gz")));
    }

    // The daemon that was just installed is not asked again in the same start:
    // its answer where it was unpacked is kept for its file, until that file
    // changes.
    void installedDaemonIsAskedOnlyAfterItChanged()
    {
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        AppConfig app;
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        QVERIFY(PrepareSupportFolder(app, m_shell).installed);
        m_shell.commands.clear();
        QCOMPARE(versionWord(engineVersionOutput(app, m_shell)).trimmed(), QStringLiteral("0.2.9"));
        QCOMPARE(versionWord(engineVersionOutput(app, m_shell)).trimmed(), QStringLiteral("0.2.9"));
        QCOMPARE(m_shell.commands.size(), 0);

        writeFile(support() + QStringLiteral("/korveld"), "#!/bin/sh\necho korveld 0.3.0\n");
        QCOMPARE(versionWord(engineVersionOutput(app, m_shell)).trimmed(), QStringLiteral("0.3.0"));
        QCOMPARE(versionWord(engineVersionOutput(app, m_shell)).trimmed(), QStringLiteral("0.3.0"));
        QCOMPARE(m_shell.commands.size(), 1);
    }

    // The installed daemon is asked while the program starts; the engine check
    // takes that answer and asks nothing more while the daemon file is the one
    // that was asked. Nothing is asked on a first run (the folder is about to
    // be emptied) or of a file that is not the user's own executable.
    void daemonAskedAheadIsTakenWhileUnchanged_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("askedAhead");
        QTest::addColumn<int>("askedByCheck");
        QTest::newRow("a later start") << "later" << true << 0;
        QTest::newRow("the daemon replaced after it was asked") << "replaced" << true << 1;
        QTest::newRow("first run: no preferences file") << "first run" << false << -1;
        QTest::newRow("the preferences file a link that leads nowhere") << "dangling preferences" << true << 0;
        QTest::newRow("the daemon a link") << "link" << false << 1;
        QTest::newRow("the daemon not executable") << "not executable" << false << -1;
    }
    void daemonAskedAheadIsTakenWhileUnchanged()
    {
        QFETCH(QString, state);
        QFETCH(bool, askedAhead);
        QFETCH(int, askedByCheck);
        const QString prefs = m_config + QStringLiteral("/Preferenze Orvanta 2");
        writeFile(prefs, "");
        QVERIFY(prepare().installed);
        // The installed daemon notes each run in a file beside it.
        const QString daemon = support() + QStringLiteral("/korveld");
        QTemporaryDir plain;
        const QString runs = plain.filePath(QStringLiteral("runs"));
        const QByteArray script = "#!/bin/sh\necho run >> '" + QFile::encodeName(runs) + "'\necho korveld 0.2.9\n";
        QVERIFY(QFile::remove(daemon));
        if (state == QLatin1String("link")) {
            const QString target = plain.filePath(QStringLiteral("korveld"));
            writeFile(target, script);
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QVERIFY(QFile::link(target, daemon));
        } else {
            writeFile(daemon, script);
            QFile::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
            if (state != QLatin1String("not executable"))
                mode |= QFileDevice::ExeOwner;
            QFile::setPermissions(daemon, mode);
        }
        if (state == QLatin1String("first run"))
            QVERIFY(QFile::remove(prefs));
        if (state == QLatin1String("dangling preferences")) {
            QVERIFY(QFile::remove(prefs));
            QVERIFY(QFile::link(m_root.path() + QStringLiteral("/not mounted/prefs"), prefs));
        }
        const auto runCount = [&runs] {
            QFile f(runs);
            return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
        };

        AppConfig app;
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        {
            EngineVersionAhead ahead;
            ahead.handTo(app);
        }
        QCOMPARE(runCount(), askedAhead ? 1 : 0);
        QCOMPARE(app.engineVersionAnswer.has_value(), askedAhead);
        if (askedByCheck < 0)
            return;
        if (state == QLatin1String("replaced"))
            writeFile(daemon, script + "# another build\n");

        m_shell.commands.clear();
        const SupportFolderReport r = prepare(app);
        QVERIFY2(r.message.isEmpty(), qPrintable(r.message));
        int installed = 0;
        for (const ShellCommand& c : std::as_const(m_shell.commands))
            installed += c.program == daemon;
        QCOMPARE(installed, askedByCheck);
        QCOMPARE(versionWord(engineVersionOutput(app, m_shell)).trimmed(), QStringLiteral("0.2.9"));
        QCOMPARE(runCount(), (askedAhead ? 1 : 0) + askedByCheck);
    }

    // A later start unpacks the packaged archive only when it is not the one
    // last looked at, and runs the installed daemon once; the result is the
    // same as a full check's, also where there is no room to unpack.
    void laterStartUnpacksOnlyAnotherArchive_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("unpacked");
        QTest::newRow("nothing changed") << "none" << false;
        QTest::newRow("no room to unpack, the engine current") << "no room" << false;
        QTest::newRow("the same archive copied anew") << "copied" << false;
        QTest::newRow("another archive of the same version") << "other" << true;
        QTest::newRow("the record damaged") << "damaged" << true;
        QTest::newRow("the record gone") << "gone" << true;
    }
    void laterStartUnpacksOnlyAnotherArchive()
    {
        QFETCH(QString, change);
        QFETCH(bool, unpacked);
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        QVERIFY(prepare().installed);
        const QString archive = m_bin + QStringLiteral("/korvel_engine_osx.tar.gz");
        const QString record = support() + QStringLiteral("/.orvanta-engine-stamp");
        if (change == QLatin1String("no room"))
            setTestDisk(kFreeSpaceMargin + 64 * 1024, -1);
        if (change == QLatin1String("copied")) {
            QVERIFY(QFile::remove(archive));
            QVERIFY(QFile::copy(m_archive, archive));
            QFile f(archive);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        }
        if (change == QLatin1String("other"))
            packageWithDaemon("#!/bin/sh\necho korveld 0.2.9\n", 0755);
        if (change == QLatin1String("damaged"))
            writeFile(record, "size=12\nsha256=zz\n");
        if (change == QLatin1String("gone"))
            QVERIFY(QFile::remove(record));
        m_shell.commands.clear();
        const SupportFolderReport r = prepare();
        setTestDisk(-1, -1);

        QVERIFY2(r.message.isEmpty(), qPrintable(r.message));
        QVERIFY(!r.installed);
        QVERIFY(!r.upgraded);
        int staged = 0, installed = 0;
        for (const ShellCommand& c : std::as_const(m_shell.commands)) {
            QCOMPARE(c.arguments, QStringList{QStringLiteral("-V")});
            staged += c.program == support() + QStringLiteral("/tmp/korveld");
            installed += c.program == support() + QStringLiteral("/korveld");
        }
        QCOMPARE(staged, unpacked ? 1 : 0);
        QCOMPARE(installed, 1);
        QCOMPARE(m_shell.commands.size(), staged + installed);
        QCOMPARE(installedVersion(), QStringLiteral("0.2.9"));
        QVERIFY(QFileInfo::exists(record));
    }

    // A daemon that starts is taken whatever its "-V" exits with; its
    // version is what it prints on standard output.
    void daemonThatStartsIsTaken_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("upgrade");
        QTest::addColumn<QString>("version"); // installed afterwards
        const QByteArray failing = "#!/bin/sh\necho korveld 9.9.9\nexit 1\n";
        const QByteArray onError = "#!/bin/sh\necho korveld 9.9.9 >&2\n";
        QTest::newRow("exits 1, installation") << failing << false << "9.9.9";
        QTest::newRow("exits 1, upgrade") << failing << true << "9.9.9";
        QTest::newRow("prints on standard error, installation") << onError << false << "";
        // No version to compare: never newer than the installed one.
        QTest::newRow("prints on standard error, upgrade") << onError << true << "0.0.1";
    }
    void daemonThatStartsIsTaken()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, upgrade);
        QFETCH(QString, version);
        if (upgrade)
            installOlder();
        else
            writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        packageWithDaemon(script, 0755);
        const SupportFolderReport r = prepare();
        QVERIFY2(r.message.isEmpty(), qPrintable(r.message));
        QCOMPARE(r.installed, !upgrade);
        QCOMPARE(r.upgraded, upgrade && !version.startsWith(QLatin1String("0.0")));
        QVERIFY(QFileInfo(support() + QStringLiteral("/korveld")).isExecutable());
        QCOMPARE(installedVersion(), version);
    }

    // A support folder that is a link to somewhere else: the wipe removes the
    // link, never what it points at.
    void wipeNeverFollowsLink()
    {
        const QString elsewhere = m_root.path() + QStringLiteral("/elsewhere");
        writeFile(elsewhere + QStringLiteral("/precious.txt"), "mine");
        QVERIFY(QFile::link(elsewhere, support()));
        QVERIFY(prepare().wiped);
        QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/precious.txt")));
        QVERIFY(!QFileInfo(support()).isSymLink());
        QVERIFY(QFileInfo::exists(support() + QStringLiteral("/korveld")));
    }

    void removeTreeInsideRefuses()
    {
        const QString outside = m_root.path() + QStringLiteral("/outside");
        writeFile(outside + QStringLiteral("/f"), "x");
        QVERIFY(!removeTreeInside(m_data, outside));
        QVERIFY(!removeTreeInside(m_data, m_data + QStringLiteral("/../outside")));
        QVERIFY(!removeTreeInside(m_data, QStringLiteral("relative/path")));
        QVERIFY(!removeTreeInside(m_data, m_data));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/f")));
    }
};

ORVANTA_TEST_MAIN(TestSupportFolder)
#include "tst_supportfolder.moc"
