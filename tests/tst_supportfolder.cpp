// The support folder at start-up: first-run wipe, engine install and upgrade,
// against the real stand-in engine archive, in a data folder whose path holds
// a blank, a quote and "$".
#include "core/AppConfig.h"
#include "core/SafeArchive.h"
#include "core/SupportFolder.h"
#include "core/Versions.h"
#include "platform/OutsideFile.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "support/Fakes.h"
#include "support/Files.h"
#include "support/TestArchive.h"
#include "support/TestMain.h"
#include "support/WithoutRootFileRights.h"

#include "support/FifoWatchdog.h"

#include <QDateTime>
#include <QDirIterator>
#include <QMap>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>

using namespace orv;
using orvtest::writeFile;

namespace {

// Runs commands as the process shell does and keeps what it ran. A command
// the test answers itself (answer gives a result) is not run.
class RecordingShell final : public Shell {
public:
    using Shell::run;
    QList<ShellCommand> commands;
    std::function<std::optional<ShellResult>(const ShellCommand&)> answer;
    ShellResult run(const ShellCommand& command) override
    {
        commands.append(command);
        if (answer) {
            if (const std::optional<ShellResult> r = answer(command))
                return *r;
        }
        return ProcessShell().run(command);
    }
    int runsOf(const QString& program) const
    {
        int n = 0;
        for (const ShellCommand& c : commands)
            n += c.program == program;
        return n;
    }
};

struct stat statOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Puts a file's modification time back to what it was in before.
void restoreTimes(const QString& path, const struct stat& before)
{
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Writes content over the file at path in place (the same inode, content of
// the same size), then puts its modification time back: only its change
// time, and its content, tell. Touches it again until the change time shows
// (the clock that sets it moves in steps of a few milliseconds).
void rewriteKeepingTime(const QString& path, const QByteArray& content)
{
    const struct stat before = statOf(path);
    QCOMPARE(qint64(before.st_size), qint64(content.size()));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(content), qint64(content.size()));
    }
    restoreTimes(path, before);
    for (int tries = 0; sameTime(statOf(path).st_ctim, before.st_ctim) && tries < 500; ++tries) {
        QThread::msleep(10);
        restoreTimes(path, before);
    }
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
    QVERIFY(sameTime(after.st_mtim, before.st_mtim));
    QVERIFY(!sameTime(after.st_ctim, before.st_ctim));
}

// Puts a new file with content of the same size in place of the one at path,
// renamed over it, with the modification time of the one it replaces.
void renameCopyOver(const QString& path, const QByteArray& content)
{
    const struct stat before = statOf(path);
    QCOMPARE(qint64(before.st_size), qint64(content.size()));
    const QString copy = path + QStringLiteral(".new");
    writeFile(copy, content);
    QVERIFY(QFile::setPermissions(copy, QFile::permissions(path)));
    restoreTimes(copy, before);
    QCOMPARE(std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()), 0);
    const struct stat after = statOf(path);
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
    QVERIFY(sameTime(after.st_mtim, before.st_mtim));
}

// What keeps the config folder from holding a preferences file.
enum class ConfigBlocked { FileInPlace, ReadOnly };

// How the answer asked ahead failed.
enum class AheadFailed { TimedOut, NotStarted };

// What stands in the place of the last archive's record: a FIFO, a link to a
// good record, a folder, or a record of the given size.
struct RecordEntry {
    enum Kind { Fifo, Link, Folder, Sized };
    Kind kind = Sized;
    qsizetype size = 0;
};

} // namespace

Q_DECLARE_METATYPE(RecordEntry)

namespace {

// The installed daemon's answer to "-V" as the shell gives it: past its time
// limit (after printing its version), not started, ended without a version
// word or without output; none, the real daemon's answer.
using DaemonAnswer = std::optional<ShellResult>;

DaemonAnswer timedOutAnswer()
{
    ShellResult r;
    r.exitCode = 1;
    r.timedOut = true;
    r.output = QStringLiteral("korveld 0.2.9\r"); // printed before it hung
    return r;
}

DaemonAnswer notStartedAnswer()
{
    return ShellResult{}; // could not be started: 127
}

DaemonAnswer answerOf(int exitCode, const QString& output)
{
    ShellResult r;
    r.exitCode = exitCode;
    r.output = output;
    return r;
}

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
        EngineVersionCache versions;
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        return prepare(app, versions);
    }
    SupportFolderReport prepare(AppConfig& app, EngineVersionCache& versions)
    {
        SupportFolderReport r = PrepareSupportFolder(app, versions, m_shell);
        m_lastWorking = app.WorkingUNIXDir();
        return r;
    }
    QString m_lastWorking;

    QString installedVersion()
    {
        return versionWord(askDaemonVersion(m_shell, support() + QStringLiteral("/korveld"), support())).trimmed();
    }

    QString packagedArchive() const { return m_bin + QStringLiteral("/korvel_engine_osx.tar.gz"); }
    QString record() const { return support() + QStringLiteral("/.orvanta-engine-stamp"); }

    // The packaged engine whose daemon gives version (a korveld.conf beside it).
    QByteArray engineArchiveOf(const QByteArray& version) const
    {
        QList<orvtest::ArchiveItem> items = m_engine;
        items.append({'f', "korveld.conf", "version=" + version + "\n", 0644});
        return orvtest::makeArchive(items, {});
    }

    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The record of the last archive as key and value.
    static QMap<QByteArray, QByteArray> recordOf(const QByteArray& text)
    {
        QMap<QByteArray, QByteArray> fields;
        for (const QByteArray& line : text.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                fields.insert(line.left(eq), line.mid(eq + 1));
        }
        return fields;
    }

    // Makes one number of the record one more than it is.
    void recordOtherwise(const QByteArray& key)
    {
        QList<QByteArray> lines = readAll(record()).split('\n');
        bool found = false;
        for (QByteArray& line : lines) {
            if (line.startsWith(key + '=')) {
                line = key + '=' + QByteArray::number(line.mid(key.size() + 1).toULongLong() + 1);
                found = true;
            }
        }
        QVERIFY2(found, key.constData());
        writeFile(record(), lines.join('\n'));
    }

    // The two ways the installed daemon's answer asked ahead fails, as rows.
    static void aheadFailures()
    {
        QTest::addColumn<AheadFailed>("how");
        QTest::newRow("ran past its time limit") << AheadFailed::TimedOut;
        QTest::newRow("could not be started") << AheadFailed::NotStarted;
    }
    // Makes the installed daemon fail when asked for its version, as `how` says.
    static void makeAskingFail(AheadFailed how, const QString& daemon, const QString& conf)
    {
        if (how == AheadFailed::TimedOut) {
            writeFile(conf, "version_delay_ms=30000\n");
        } else {
            QVERIFY(QFile::remove(daemon));
            writeFile(daemon, "#!/nonexistent/interpreter\necho korveld 0.2.9\n");
            QVERIFY(QFile::setPermissions(daemon, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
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
        QTest::newRow("archive missing, nothing installed")
            << "nothing-no-archive" << false << false << false << false << true;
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
        QCOMPARE(r.message, told ? startupEngineFailureText(
                                false, Bi("The engine archive is missing.", "L'archivio del motore non c'è."))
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
    // not a first run each time, so the user's own files stay. The starts are
    // held to the folder's mode as the user is, also when the suite runs as root.
    void unwritableConfigFolder_data()
    {
        QTest::addColumn<ConfigBlocked>("how");
        QTest::newRow("the config folder's place taken by a file") << ConfigBlocked::FileInPlace;
        QTest::newRow("read-only config folder") << ConfigBlocked::ReadOnly;
    }
    void unwritableConfigFolder()
    {
        QFETCH(ConfigBlocked, how);
        QDir(m_config).removeRecursively();
        if (how == ConfigBlocked::FileInPlace) {
            writeFile(m_config, "not a folder");
        } else {
            QDir().mkpath(m_config);
            QFile::setPermissions(m_config, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        const QString plugin = support() + QStringLiteral("/src/lua/my_own_plugin.lua");
        const QString log = support() + QStringLiteral("/korveld.log");
        orvtest::WithoutRootFileRights user;
        QVERIFY2(user.holds(), "root's file rights could not be set aside");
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
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "engine .*not installed: .*(could not be unpacked|Impossibile estrarre)")));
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
        QTest::addColumn<bool>("upgrade"); // an older engine is installed
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("reason"); // a part of the message
        for (const bool upgrade : {false, true}) {
            const char* at = upgrade ? "at the upgrade" : "at the installation";
            QTest::addRow("disk full while unpacking, %s", at)
                << upgrade << "full" << Bi("cannot be written", "non può essere scritta");
            QTest::addRow("no room for the engine, %s", at)
                << upgrade << "no room" << Bi("would unpack to", "occuperebbe");
            QTest::addRow("daemon not executable, %s", at)
                << upgrade << "not executable" << Bi("not executable", "non è eseguibile");
            QTest::addRow("daemon cannot be started, %s", at)
                << upgrade << "cannot start" << Bi("cannot be started", "Impossibile avviare");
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
        EngineVersionCache versions;
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        QVERIFY(PrepareSupportFolder(app, versions, m_shell).installed);
        m_shell.commands.clear();
        QCOMPARE(versionWord(engineVersionOutput(app, versions, m_shell)).trimmed(), QStringLiteral("0.2.9"));
        QCOMPARE(versionWord(engineVersionOutput(app, versions, m_shell)).trimmed(), QStringLiteral("0.2.9"));
        QCOMPARE(m_shell.commands.size(), 0);

        writeFile(support() + QStringLiteral("/korveld"), "#!/bin/sh\necho korveld 0.3.0\n");
        QCOMPARE(versionWord(engineVersionOutput(app, versions, m_shell)).trimmed(), QStringLiteral("0.3.0"));
        QCOMPARE(versionWord(engineVersionOutput(app, versions, m_shell)).trimmed(), QStringLiteral("0.3.0"));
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
        EngineVersionCache versions;
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        {
            EngineVersionAhead ahead;
            ahead.handTo(versions);
        }
        QCOMPARE(runCount(), askedAhead ? 1 : 0);
        QCOMPARE(versions.answer.has_value(), askedAhead);
        if (askedByCheck < 0)
            return;
        if (state == QLatin1String("replaced"))
            writeFile(daemon, script + "# another build\n");

        m_shell.commands.clear();
        const SupportFolderReport r = prepare(app, versions);
        QVERIFY2(r.message.isEmpty(), qPrintable(r.message));
        int installed = 0;
        for (const ShellCommand& c : std::as_const(m_shell.commands))
            installed += c.program == daemon;
        QCOMPARE(installed, askedByCheck);
        QCOMPARE(versionWord(engineVersionOutput(app, versions, m_shell)).trimmed(), QStringLiteral("0.2.9"));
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
        // The archive's size, modification and change times, inode and
        // device are compared with the record; where any one differs, the
        // checksum is. Each differs alone in one row.
        QTest::newRow("the same archive rewritten in place, its time put back") << "rewritten" << false;
        QTest::newRow("another archive of the same size written in place, its time put back")
            << "other in place" << true;
        QTest::newRow("another archive of the same size and time renamed over it") << "other renamed" << true;
        QTest::newRow("the record's size otherwise") << "record size" << false;
        QTest::newRow("the record's modification time otherwise") << "record modified" << false;
        QTest::newRow("the record's change time otherwise") << "record changed" << false;
        QTest::newRow("the record's inode otherwise") << "record inode" << false;
        QTest::newRow("the record's device otherwise") << "record device" << false;
    }
    void laterStartUnpacksOnlyAnotherArchive()
    {
        QFETCH(QString, change);
        QFETCH(bool, unpacked);
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        const QString archive = m_bin + QStringLiteral("/korvel_engine_osx.tar.gz");
        const QString record = support() + QStringLiteral("/.orvanta-engine-stamp");
        // Two archives of one size (gzip allows zero bytes after its end):
        // the one installed, and another of the same version.
        QByteArray same = orvtest::makeArchive(m_engine, {});
        QByteArray other = engineArchiveOf("0.2.9");
        const qsizetype size = qMax(same.size(), other.size()) + 512;
        same.append(QByteArray(size - same.size(), '\0'));
        other.append(QByteArray(size - other.size(), '\0'));
        const bool sizeKept = change == QLatin1String("rewritten") || change.startsWith(QLatin1String("other "));
        if (sizeKept)
            writeFile(archive, same);
        QVERIFY(prepare().installed);
        if (change == QLatin1String("rewritten"))
            rewriteKeepingTime(archive, same);
        if (change == QLatin1String("other in place"))
            rewriteKeepingTime(archive, other);
        if (change == QLatin1String("other renamed"))
            renameCopyOver(archive, other);
        if (change.startsWith(QLatin1String("record ")))
            recordOtherwise(change.mid(7).toLatin1());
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
        // The record now holds the archive as it is.
        const QMap<QByteArray, QByteArray> fields = recordOf(readAll(record));
        const struct stat st = statOf(archive);
        QCOMPARE(fields.value("size"), QByteArray::number(qint64(st.st_size)));
        QCOMPARE(fields.value("modified"), QByteArray::number(modifiedNanoseconds(st)));
        QCOMPARE(fields.value("changed"), QByteArray::number(changedNanoseconds(st)));
        QCOMPARE(fields.value("inode"), QByteArray::number(quint64(st.st_ino)));
        QCOMPARE(fields.value("device"), QByteArray::number(quint64(st.st_dev)));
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

    // The installed daemon's "-V" at start. One that ran past its time limit
    // (whatever it printed before) or could not start is no version at all:
    // the installed engine, the user's plug-ins, the fetched modules and the
    // log stay as they are, and the user reads that the installed engine
    // could not be checked, and how to let Orvanta install its own. One that
    // ran to its end without a version word, whatever its exit status, is an
    // empty version: the packaged engine is installed over it, as over an
    // older one. Only a version is compared with the packaged engine's.
    void installedVersionAtStart_data()
    {
        QTest::addColumn<DaemonAnswer>("answer");
        QTest::addColumn<QByteArray>("packaged"); // empty: the archive installed, known from the record
        QTest::addColumn<QString>("reason");      // a part of the message; empty: no message
        QTest::addColumn<bool>("upgrade");
        const QList<std::pair<const char*, QByteArray>> packaged = {
            {"older", "0.0.1"}, {"the same", "0.2.9"}, {"newer", "9.9.9"}, {"known from the last start", ""}};
        struct Outcome {
            const char* name;
            DaemonAnswer answer;
            QString reason;
            bool repaired; // installed over whatever the packaged version
        };
        const QList<Outcome> outcomes = {
            {"timed out", timedOutAnswer(), Bi("did not answer", "non ha risposto"), false},
            {"not started", notStartedAnswer(), Bi("could not be started", "Impossibile avviare"), false},
            {"no version word", answerOf(0, QStringLiteral("korveld\r")), "", true},
            {"no version word, exit status 1", answerOf(1, QStringLiteral("korveld\r")), "", true},
            {"no output", answerOf(0, QString()), "", true},
            {"a version", std::nullopt, "", false}};
        for (const Outcome& o : outcomes) {
            // Only a version is compared with the packaged engine's.
            const bool aVersion = !o.answer;
            for (const auto& [what, version] : packaged)
                QTest::addRow("%s, packaged engine %s", o.name, what)
                    << o.answer << version << o.reason << (o.repaired || (aVersion && version == "9.9.9"));
        }
    }
    void installedVersionAtStart()
    {
        QFETCH(DaemonAnswer, answer);
        QFETCH(QByteArray, packaged);
        QFETCH(QString, reason);
        QFETCH(bool, upgrade);
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        QVERIFY(prepare().installed); // the stand-in, 0.2.9
        const QString daemon = support() + QStringLiteral("/korveld");
        const QString plugin = support() + QStringLiteral("/src/lua/my_own_plugin.lua");
        const QString module = support() + QStringLiteral("/modules/fetched_module.lua");
        const QString log = support() + QStringLiteral("/korveld.log");
        writeFile(plugin, "PLUGIN_VERSION = \"1\"");
        writeFile(module, "fetched");
        writeFile(log, "a log line\n");
        const QByteArray daemonBytes = readAll(daemon);
        const ino_t daemonInode = statOf(daemon).st_ino;
        if (!packaged.isEmpty())
            writeFile(packagedArchive(), engineArchiveOf(packaged));
        m_shell.answer = [&](const ShellCommand& c) -> std::optional<ShellResult> {
            if (c.program != daemon)
                return std::nullopt;
            return answer;
        };
        m_shell.commands.clear();
        const SupportFolderReport r = prepare();
        m_shell.answer = nullptr;

        QVERIFY(!r.installed);
        QCOMPARE(r.upgraded, upgrade);
        if (reason.isEmpty()) {
            QVERIFY2(r.message.isEmpty(), qPrintable(r.message));
        } else {
            QVERIFY2(r.problem.contains(reason), qPrintable(r.problem));
            QCOMPARE(r.message, startupEngineUncheckedText(r.problem, daemon));
            // The way out: the daemon file named in full, and the reset.
            QVERIFY2(r.message.contains(QLatin1Char('"') + daemon + QLatin1Char('"')), qPrintable(r.message));
            QVERIFY2(r.message.contains(QLatin1String("Reset/Uninstall Orvanta")), qPrintable(r.message));
        }
        QCOMPARE(m_shell.runsOf(daemon), 1);
        QCOMPARE(QFileInfo::exists(plugin), !upgrade);
        QCOMPARE(QFileInfo::exists(module), !upgrade);
        QCOMPARE(readAll(log), QByteArray("a log line\n"));
        QCOMPARE(QFileInfo::exists(support() + QStringLiteral("/korveld.conf")), upgrade && !packaged.isEmpty());
        if (upgrade) {
            QCOMPARE(installedVersion(), packaged.isEmpty() ? QStringLiteral("0.2.9") : QString::fromLatin1(packaged));
            QVERIFY(statOf(daemon).st_ino != daemonInode);
        } else {
            QCOMPARE(readAll(daemon), daemonBytes);
            QCOMPARE(statOf(daemon).st_ino, daemonInode);
        }
        QVERIFY(QFileInfo(support() + QStringLiteral("/src/lua")).isDir());
        QVERIFY(!QFileInfo::exists(support() + QStringLiteral("/tmp")));
        QVERIFY(!QFileInfo::exists(support() + QStringLiteral("/korvel_engine_osx.tar.gz")));
    }

    // An answer asked ahead that ran past its time limit or could not start
    // is the start-up's answer: the installed version is unknown, nothing is
    // replaced, and the daemon is not asked (nor waited for) a second time
    // at the same start. It is not kept: a later asking runs the daemon again.
    void failedAnswerAskedAheadIsUnknown_data() { aheadFailures(); }
    void failedAnswerAskedAheadIsUnknown()
    {
        QFETCH(AheadFailed, how);
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        QVERIFY(prepare().installed);
        const QString daemon = support() + QStringLiteral("/korveld");
        const QString conf = support() + QStringLiteral("/korveld.conf");
        const QString module = support() + QStringLiteral("/modules/fetched_module.lua");
        writeFile(module, "fetched");
        makeAskingFail(how, daemon, conf);
        if (QTest::currentTestFailed())
            return;
        writeFile(packagedArchive(), engineArchiveOf("9.9.9"));

        AppConfig app;
        EngineVersionCache versions;
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        {
            EngineVersionAhead ahead;
            ahead.handTo(versions);
        }
        m_shell.commands.clear();
        const SupportFolderReport r = prepare(app, versions);
        QCOMPARE(m_shell.runsOf(daemon), 0);
        QVERIFY(!r.upgraded);
        QVERIFY(!r.problem.isEmpty());
        QCOMPARE(r.message, startupEngineUncheckedText(r.problem, daemon));
        QVERIFY(QFileInfo::exists(module));
        QVERIFY(!QFileInfo::exists(support() + QStringLiteral("/tmp")));

        // Later: a daemon that ran past its time limit is not waited for
        // again while its file is the same; one that could not start is
        // asked again.
        bool known = true;
        engineVersionOutput(app, versions, m_shell, &known);
        QVERIFY(!known);
        QCOMPARE(m_shell.runsOf(daemon), how == AheadFailed::TimedOut ? 0 : 1);
        if (how != AheadFailed::TimedOut)
            return;
        // Its file changed (an engine update, say): asked again.
        QVERIFY(QFile::remove(conf));
        const QString stand = support() + QStringLiteral("/korveld.new");
        QVERIFY(QFile::copy(daemon, stand));
        QVERIFY(QFile::setPermissions(stand, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(::rename(QFile::encodeName(stand).constData(), QFile::encodeName(daemon).constData()), 0);
        const QString later = engineVersionOutput(app, versions, m_shell, &known);
        QCOMPARE(m_shell.runsOf(daemon), 1);
        QVERIFY(known);
        QCOMPARE(versionWord(later).trimmed(), QStringLiteral("0.2.9"));
    }

    // engineVersionOutput() keeps the daemon file's answer, also one that ran
    // past its time limit (not a known version, and not waited for again),
    // but not one that could not start: that is asked again. An answer
    // without a version word is kept, and is not a known version.
    void failedAnswerIsAskedAgain_data()
    {
        QTest::addColumn<DaemonAnswer>("answer");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("known");
        QTest::newRow("timed out: not waited for again") << timedOutAnswer() << true << false;
        QTest::newRow("not started") << notStartedAnswer() << false << false;
        QTest::newRow("no version") << answerOf(0, QString()) << true << false;
        QTest::newRow("a version") << DaemonAnswer() << true << true;
    }
    void failedAnswerIsAskedAgain()
    {
        QFETCH(DaemonAnswer, answer);
        QFETCH(bool, kept);
        QFETCH(bool, known);
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        AppConfig app;
        EngineVersionCache versions;
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        QVERIFY(PrepareSupportFolder(app, versions, m_shell).installed);
        versions.answer.reset();
        const QString daemon = support() + QStringLiteral("/korveld");
        m_shell.answer = [&](const ShellCommand& c) -> std::optional<ShellResult> {
            if (c.program != daemon)
                return std::nullopt;
            return answer;
        };
        m_shell.commands.clear();
        for (int asking = 1; asking <= 2; ++asking) {
            bool isKnown = !known;
            engineVersionOutput(app, versions, m_shell, &isKnown);
            QCOMPARE(isKnown, known);
        }
        m_shell.answer = nullptr;
        QCOMPARE(m_shell.runsOf(daemon), kept ? 1 : 2);
    }

    // An answer asked ahead that failed belongs to the daemon file that was
    // asked: a daemon put in its place before the engine check (a new build
    // copied in) is asked itself, and the check goes on with its version.
    void failedAnswerAskedAheadIsDroppedForAnotherDaemon_data() { aheadFailures(); }
    void failedAnswerAskedAheadIsDroppedForAnotherDaemon()
    {
        QFETCH(AheadFailed, how);
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        QVERIFY(prepare().installed);
        const QString daemon = support() + QStringLiteral("/korveld");
        const QString conf = support() + QStringLiteral("/korveld.conf");
        makeAskingFail(how, daemon, conf);
        if (QTest::currentTestFailed())
            return;
        AppConfig app;
        EngineVersionCache versions;
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        {
            EngineVersionAhead ahead;
            ahead.handTo(versions);
        }
        QVERIFY(versions.answer);
        QVERIFY(!versions.answer->answered());

        if (how == AheadFailed::TimedOut)
            QVERIFY(QFile::remove(conf));
        QVERIFY(QFile::remove(daemon));
        writeFile(daemon, "#!/bin/sh\necho korveld 0.2.9\n");
        QVERIFY(QFile::setPermissions(daemon, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_shell.commands.clear();
        const SupportFolderReport r = prepare(app, versions);
        QVERIFY2(r.message.isEmpty(), qPrintable(r.message));
        QVERIFY(!r.upgraded);
        QCOMPARE(m_shell.runsOf(daemon), 1);
        bool known = false;
        QCOMPARE(versionWord(engineVersionOutput(app, versions, m_shell, &known)).trimmed(), QStringLiteral("0.2.9"));
        QVERIFY(known);
        QCOMPARE(m_shell.runsOf(daemon), 1);
    }

    // A daemon that could not be started is asked again once it can start,
    // though its file stayed the same (its interpreter came back): its
    // failed answer is never taken for its version. Asked ahead where the
    // start-up's check did not run (no packaged archive to compare with), or
    // asked after the start.
    void notStartedIsAskedAgainOnceMended_data()
    {
        QTest::addColumn<bool>("askedAhead");
        QTest::newRow("asked ahead, no archive at the start") << true;
        QTest::newRow("asked after the start") << false;
    }
    void notStartedIsAskedAgainOnceMended()
    {
        QFETCH(bool, askedAhead);
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        QVERIFY(prepare().installed);
        const QString daemon = support() + QStringLiteral("/korveld");
        QTemporaryDir plain;
        const QString interpreter = plain.filePath(QStringLiteral("sh"));
        QVERIFY(QFile::remove(daemon));
        writeFile(daemon, "#!" + QFile::encodeName(interpreter) + "\necho korveld 0.3.0\n");
        QVERIFY(QFile::setPermissions(daemon, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const ino_t daemonInode = statOf(daemon).st_ino;
        AppConfig app;
        EngineVersionCache versions;
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        if (askedAhead) {
            QVERIFY(QFile::remove(packagedArchive()));
            EngineVersionAhead ahead;
            ahead.handTo(versions);
        }
        prepare(app, versions);
        bool known = true;
        if (!askedAhead) {
            engineVersionOutput(app, versions, m_shell, &known);
            QVERIFY(!known);
        }

        QVERIFY(QFile::link(QStringLiteral("/bin/sh"), interpreter));
        m_shell.commands.clear();
        QCOMPARE(versionWord(engineVersionOutput(app, versions, m_shell, &known)).trimmed(), QStringLiteral("0.3.0"));
        QVERIFY(known);
        QCOMPARE(m_shell.runsOf(daemon), 1);
        QCOMPARE(statOf(daemon).st_ino, daemonInode);
    }

    // An installed daemon whose "-V" fails is told about at every start, but
    // the packaged archive is unpacked and its daemon run only at the first
    // of them: the record keeps what it brings for the starts that follow.
    void failingDaemonUnpacksTheArchiveOnce_data()
    {
        QTest::addColumn<DaemonAnswer>("answer");
        QTest::newRow("timed out") << timedOutAnswer();
        QTest::newRow("not started") << notStartedAnswer();
    }
    void failingDaemonUnpacksTheArchiveOnce()
    {
        QFETCH(DaemonAnswer, answer);
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        QVERIFY(prepare().installed);
        QVERIFY(QFile::remove(record()));
        const QString daemon = support() + QStringLiteral("/korveld");
        const QString staged = support() + QStringLiteral("/tmp/korveld");
        m_shell.answer = [&](const ShellCommand& c) -> std::optional<ShellResult> {
            if (c.program != daemon)
                return std::nullopt;
            return answer;
        };
        for (const int start : {1, 2, 3}) {
            m_shell.commands.clear();
            const SupportFolderReport r = prepare();
            QVERIFY2(!r.message.isEmpty(), qPrintable(QString::number(start)));
            QCOMPARE(r.message, startupEngineUncheckedText(r.problem, daemon));
            QCOMPARE(m_shell.runsOf(daemon), 1);
            QCOMPARE(m_shell.runsOf(staged), start == 1 ? 1 : 0);
            QVERIFY(QFileInfo::exists(record()));
        }
        m_shell.answer = nullptr;
    }

    // A daemon just moved in keeps the answer it gave where it was unpacked,
    // also one that ran past its time limit there: not a known version, and
    // not waited for again.
    void rememberedAnswerIsKept_data()
    {
        QTest::addColumn<bool>("inTime");
        QTest::newRow("answered in time") << true;
        QTest::newRow("ran past its time limit") << false;
    }
    void rememberedAnswerIsKept()
    {
        QFETCH(bool, inTime);
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        AppConfig app;
        EngineVersionCache versions;
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        QVERIFY(PrepareSupportFolder(app, versions, m_shell).installed);
        const QString daemon = support() + QStringLiteral("/korveld");
        rememberEngineVersion(app, versions, QStringLiteral("korveld 7.7.7\r"), inTime);
        m_shell.commands.clear();
        bool known = !inTime;
        const QString output = engineVersionOutput(app, versions, m_shell, &known);
        QCOMPARE(m_shell.runsOf(daemon), 0);
        QCOMPARE(known, inTime);
        QCOMPARE(output, QStringLiteral("korveld 7.7.7\r"));
    }

    // The kept answer is taken only while the daemon file is the one that
    // gave it: the same size, modification and change times, inode and
    // device. A file rewritten in place with its time put back, or another
    // renamed over it with the same size and time, is asked again, and so is
    // one that differs from the answer's record in any one of these alone.
    void answerKeptWhileTheDaemonFileIsTheSame_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("asked");
        QTest::newRow("nothing changed") << "none" << 0;
        QTest::newRow("rewritten in place, its time put back") << "rewritten" << 1;
        QTest::newRow("another renamed over it, the same size and time") << "renamed" << 1;
        QTest::newRow("the record's file otherwise") << "file" << 1;
        QTest::newRow("the record's size otherwise") << "size" << 1;
        QTest::newRow("the record's modification time otherwise") << "modified" << 1;
        QTest::newRow("the record's change time otherwise") << "changed" << 1;
        QTest::newRow("the record's inode otherwise") << "inode" << 1;
        QTest::newRow("the record's device otherwise") << "device" << 1;
    }
    void answerKeptWhileTheDaemonFileIsTheSame()
    {
        QFETCH(QString, change);
        QFETCH(int, asked);
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        AppConfig app;
        EngineVersionCache versions;
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        QVERIFY(PrepareSupportFolder(app, versions, m_shell).installed);
        const QString daemon = support() + QStringLiteral("/korveld");
        QVERIFY(QFile::remove(daemon));
        writeFile(daemon, "#!/bin/sh\necho korveld 0.3.0\n");
        QVERIFY(QFile::setPermissions(daemon, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(versionWord(engineVersionOutput(app, versions, m_shell)).trimmed(), QStringLiteral("0.3.0"));
        QVERIFY(versions.answer);
        EngineVersionAnswer& kept = *versions.answer;
        const QByteArray newer = "#!/bin/sh\necho korveld 0.3.1\n";
        if (change == QLatin1String("rewritten"))
            rewriteKeepingTime(daemon, newer);
        else if (change == QLatin1String("renamed"))
            renameCopyOver(daemon, newer);
        else if (change == QLatin1String("file"))
            kept.file += QStringLiteral(".old");
        else if (change == QLatin1String("size"))
            ++kept.size;
        else if (change == QLatin1String("modified"))
            ++kept.modified;
        else if (change == QLatin1String("changed"))
            ++kept.changed;
        else if (change == QLatin1String("inode"))
            ++kept.inode;
        else if (change == QLatin1String("device"))
            ++kept.device;
        m_shell.commands.clear();
        const QString word = versionWord(engineVersionOutput(app, versions, m_shell)).trimmed();
        QCOMPARE(m_shell.runsOf(daemon), asked);
        const bool rewritten = change == QLatin1String("rewritten") || change == QLatin1String("renamed");
        QCOMPARE(word, rewritten ? QStringLiteral("0.3.1") : QStringLiteral("0.3.0"));
    }

    // Only a regular file of at most 4096 bytes is read as the record of the
    // last archive. A FIFO (which must not hold up the start), a link, a
    // folder or a bigger file in its place is no record: the archive is
    // unpacked and checked again, and a new record takes the entry's place,
    // never written through a link. The new record serves the next start.
    void recordOfAnotherKindIsNoRecord_data()
    {
        QTest::addColumn<RecordEntry>("kind");
        QTest::addColumn<bool>("unpacked");
        QTest::newRow("a FIFO") << RecordEntry{RecordEntry::Fifo} << true;
        QTest::newRow("a link to a record, the archive copied anew") << RecordEntry{RecordEntry::Link} << true;
        QTest::newRow("a folder") << RecordEntry{RecordEntry::Folder} << true;
        QTest::newRow("a record of 4096 bytes") << RecordEntry{RecordEntry::Sized, 4096} << false;
        QTest::newRow("a record of 4097 bytes") << RecordEntry{RecordEntry::Sized, 4097} << true;
    }
    void recordOfAnotherKindIsNoRecord()
    {
        QFETCH(RecordEntry, kind);
        QFETCH(bool, unpacked);
        writeFile(m_config + QStringLiteral("/Preferenze Orvanta 2"), "");
        QVERIFY(prepare().installed);
        const QByteArray good = readAll(record());
        QVERIFY(recordOf(good).contains("sha256"));
        const QString elsewhere = m_root.path() + QStringLiteral("/a record elsewhere");
        std::unique_ptr<orvtest::FifoWatchdog> fifo;
        switch (kind.kind) {
        case RecordEntry::Fifo:
            QVERIFY(QFile::remove(record()));
            fifo = std::make_unique<orvtest::FifoWatchdog>(record());
            QVERIFY(fifo->made());
            break;
        case RecordEntry::Link: {
            QVERIFY(QFile::remove(record()));
            writeFile(elsewhere, good);
            QVERIFY(QFile::link(elsewhere, record()));
            // A copy with another time: a record that is taken is brought up to date.
            QVERIFY(QFile::remove(packagedArchive()));
            QVERIFY(QFile::copy(m_archive, packagedArchive()));
            QFile f(packagedArchive());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
            break;
        }
        case RecordEntry::Folder:
            QVERIFY(QFile::remove(record()));
            writeFile(record() + QStringLiteral("/inside"), good);
            break;
        case RecordEntry::Sized:
            // The record and a line that is no field, to the size.
            writeFile(record(), good + '#' + QByteArray(kind.size - good.size() - 2, 'x') + '\n');
            QCOMPARE(QFileInfo(record()).size(), qint64(kind.size));
            break;
        }
        m_shell.commands.clear();
        const SupportFolderReport r = prepare();
        if (fifo)
            QVERIFY2(!fifo->end(), "the start waited on a FIFO in the record's place");
        QVERIFY2(r.message.isEmpty(), qPrintable(r.message));
        QVERIFY(!r.upgraded);
        QCOMPARE(m_shell.runsOf(support() + QStringLiteral("/tmp/korveld")), unpacked ? 1 : 0);
        QVERIFY(S_ISREG(statOf(record()).st_mode));
        QVERIFY(recordOf(readAll(record())).contains("sha256"));
        if (kind.kind == RecordEntry::Link)
            QCOMPARE(readAll(elsewhere), good);

        m_shell.commands.clear();
        QVERIFY(prepare().message.isEmpty());
        QCOMPARE(m_shell.runsOf(support() + QStringLiteral("/tmp/korveld")), 0);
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
