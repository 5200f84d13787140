// The engine update: downloading the archive from the local test server and
// installing it over an installed stand-in engine. A good archive replaces the
// engine; every failed download, bad or hostile archive and failed swap leaves
// the support folder exactly as it was, with the text the window shows.
#include "core/AppConfig.h"
#include "core/EngineDownload.h"
#include "core/SafeArchive.h"
#include "core/SupportFolder.h"
#include "core/Versions.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "support/DeepFolder.h"
#include "support/Files.h"
#include "support/TestArchive.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/WithoutRootFileRights.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTimer>
#include <functional>

#include <sys/stat.h>

using namespace orv;
using orvtest::itemsOf;
using orvtest::makeArchive;
using orvtest::TestHttpServer;
using orvtest::writeFile;
using Item = orvtest::ArchiveItem; // 'f', 'd', 'l', 'h'; "@OUT@" is the folder beside the support folder

namespace {

// The archive's path on the test server; the URLs and the proxy's absolute targets are built from
// it.
const QString kArchivePath = QStringLiteral("/orvanta/online_update/version_2.1/korvel_engine_osx.tar.gz");
// The user name holds a space and the password a colon, so the Basic credentials must keep both:
// only the first colon splits user from password.
const QByteArray kProxyUser = "proxy user";
const QByteArray kProxyPassword = "s3cret:pw";

// Everything below folder: path, kind, mode, content digest, link target.
QStringList snapshot(const QString& folder)
{
    // Each line holds the relative path, the lstat mode in octal, a SHA-1 of the content for
    // regular files only, and the link target.
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QByteArray digest;
        if (S_ISREG(st.st_mode)) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            digest = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
        }
        // The octal mode includes the file-type bits, so a file turned into a folder or link
        // changes its line even when the permissions stay the same.
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(QDir(folder).relativeFilePath(path))
                     .arg(st.st_mode, 0, 8)
                     .arg(QString::fromLatin1(digest), QFile::symLinkTarget(path));
    }
    // Sorted, so the order in which QDirIterator walks the tree cannot make two equal trees
    // differ.
    lines.sort();
    return lines;
}

QByteArray basic(const QByteArray& user, const QByteArray& password)
{
    // For the proxy user and password this encodes "proxy user:s3cret:pw" after "Basic ".
    return "Basic " + (user + ':' + password).toBase64();
}

// What the update window would show at the end of a download and install.
struct Outcome {
    bool downloaded = false;
    // Stays -1 until the finished signal sets it; 0 is what the closed port and no-answer rows
    // report.
    int status = -1;
    QString downloadText;
    EngineInstallResult install;
    bool installed = false;
    int connectedCount = 0;
    // One (received, total) pair for each progress signal; total is -1 when the server announces
    // no length.
    QList<QPair<qint64, qint64>> progress;
};

// How the server answers the archive's download, given the archive.
using Answer = std::function<void(TestHttpServer::Response&, const QByteArray& archive)>;

Answer statusAnswer(int status)
{
    // The HTML body replaces the archive, so these answers send no archive at all.
    return [status](TestHttpServer::Response& response, const QByteArray&) {
        response.status = status;
        response.body = "<html><body>no</body></html>\n";
    };
}

// What an earlier installation left in the work folder's place.
enum class Leftover { Nothing, DeepFolder, HostileArchive };

} // namespace

Q_DECLARE_METATYPE(Item)

class TestEngineDownload : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp{QDir::tempPath() + QStringLiteral("/orvanta dl 'q $x-XXXXXX")};
    // The folder name holds a space, a quote and "$HOME", so a path split apart or expanded by a
    // shell would miss it.
    QString m_support;       // the support folder, with an older stand-in engine installed
    QString m_outside;       // a folder beside it, with a sentinel
    QList<Item> m_newEngine; // the stand-in engine reporting version 9.9.9
    QByteArray m_newArchive;
    // Taken by init after the older engine is set up; failedSwapRestoresEngine takes it again
    // after adding its own files.
    QStringList m_before;
    QStringList m_outsideBefore;
    ProcessShell m_shell;
    std::unique_ptr<AppConfig> m_app;

    // Same name as the URL's last part, in the support folder.
    QString downloadedFile() const { return m_support + QStringLiteral("/korvel_engine_osx.tar.gz"); }

    QString installedVersion()
    {
        // versionWord picks the version out of the daemon's answer: "korveld 9.9.9" gives "9.9.9".
        return versionWord(askDaemonVersion(m_shell, m_support + QStringLiteral("/korveld"), m_support)).trimmed();
    }

    // Downloads url into the support folder as the window does and, when that
    // worked, installs the archive.
    void downloadAndInstall(Outcome* out, const QString& url, const Options& proxy = {}, int stallMs = 30000,
                            int limitMs = 600000)
    {
        EngineDownload download;
        // Defaults of 30 s and 10 min here; the failing rows pass 300 ms and 1.5 s so that stalls
        // and trickles end quickly.
        download.setStallTimeout(stallMs);
        download.setTimeLimit(limitMs);
        connect(&download, &EngineDownload::connected, this, [out] { ++out->connectedCount; });
        connect(&download, &EngineDownload::progress, this, [out](qint64 received, qint64 total) {
            out->progress.append({received, total});
        });
        QSignalSpy finished(&download, &EngineDownload::finished);
        download.start(url, downloadedFile(), proxy);
        QVERIFY(finished.wait(30000)); // a watchdog: the download's own limits end it far sooner
        QCOMPARE(finished.count(), 1);
        QVERIFY(!download.isRunning());
        // finished carries, in order, whether the download worked, the HTTP status and the text
        // the window shows.
        out->downloaded = finished.at(0).at(0).toBool();
        out->status = finished.at(0).at(1).toInt();
        out->downloadText = finished.at(0).at(2).toString();
        // The partial file never stays, whether the download worked or failed.
        QVERIFY(!QFileInfo::exists(download.partFilePath()));
        // The finished archive exists exactly when the download worked.
        QCOMPARE(QFileInfo::exists(downloadedFile()), out->downloaded);
        if (out->downloaded) {
            QVERIFY(out->downloadText.isEmpty());
            // Installs synchronously, with the daemon run through m_shell.
            out->install = installEngineArchive(downloadedFile(), m_support, QStringLiteral("korveld"), m_shell);
            out->installed = out->install.ok;
        }
    }

    void verifyEngineUntouched()
    {
        QCOMPARE(snapshot(m_support), m_before); // no archive, ".part" or work folder left either
        // 0.0.1 is the version init writes, so the older engine still answers.
        QCOMPARE(installedVersion(), QStringLiteral("0.0.1"));
        QCOMPARE(snapshot(m_outside), m_outsideBefore);
    }

    static QString keptText()
    {
        // Every install failure text starts with this sentence and its CR, and the error follows.
        return Bi("The new Korvel engine could not be installed; the installed engine was left as it was.",
                  "Impossibile installare il nuovo Korvel engine; il motore installato non è stato modificato.")
               + QString(CR);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_app = std::make_unique<AppConfig>();
        // The real engine archive from the build tree is the base for every archive used here.
        const QString packaged = QStringLiteral(ORVANTA_BUILD_DIR "/korvel_engine_osx.tar.gz");
        QVERIFY2(QFileInfo::exists(packaged), qPrintable(packaged));

        // The same engine, repacked as a newer version with one more plug-in.
        const QString unpacked = m_tmp.path() + QStringLiteral("/new engine");
        const ExtractResult r = extractArchiveSafely(packaged, unpacked);
        QVERIFY2(r.ok, qPrintable(r.error));
        // The daemon answers with the version in korveld.conf (init's 0.0.1 is read back the same
        // way), so this makes the repacked engine report 9.9.9.
        writeFile(unpacked + QStringLiteral("/korveld.conf"), "version=9.9.9\n");
        writeFile(unpacked + QStringLiteral("/src/lua/new_plugin.lua"), "-- new\n");
        m_newEngine = itemsOf(unpacked);
        // An empty second argument leaves any "@OUT@" as it is; only the hostile archives put the
        // outside folder in its place.
        m_newArchive = makeArchive(m_newEngine, {});
        // The support and outside folders share one parent, which init removes and rebuilds for
        // every test.
        m_support = m_tmp.path() + QStringLiteral("/data 'q $HOME/Orvanta");
        m_outside = m_tmp.path() + QStringLiteral("/data 'q $HOME/outside");
    }

    void init()
    {
        // Removing the parent clears both the support folder and the outside folder of anything
        // the previous test left.
        removeEntryTree(QFileInfo(m_support).absolutePath());
        const ExtractResult r =
            extractArchiveSafely(QStringLiteral(ORVANTA_BUILD_DIR "/korvel_engine_osx.tar.gz"), m_support);
        QVERIFY2(r.ok, qPrintable(r.error));
        writeFile(m_support + QStringLiteral("/korveld.conf"), "version=0.0.1\n");
        // A module the archive does not hold: a good install must remove it, as the modules folder
        // is replaced whole.
        writeFile(m_support + QStringLiteral("/modules/fetched_module.lua"), "-- fetched\n");
        // The log is no part of the engine and must survive a good install.
        writeFile(m_support + QStringLiteral("/korveld.log"), "a log line\n");
        writeFile(m_outside + QStringLiteral("/sentinel.txt"), "untouched");
        QCOMPARE(installedVersion(), QStringLiteral("0.0.1"));
        m_before = snapshot(m_support);
        m_outsideBefore = snapshot(m_outside);
        // The outside folder holds only the sentinel.
        QCOMPARE(m_outsideBefore.size(), 1);
    }

    void goodArchiveReplacesEngine_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::newRow("announced length") << true;
        QTest::newRow("no Content-Length") << false;
    }
    void goodArchiveReplacesEngine()
    {
        QFETCH(bool, withLength);
        TestHttpServer server;
        QVERIFY(server.listen());
        TestHttpServer::Response response;
        response.body = m_newArchive;
        // Without Content-Length the body ends when the connection closes, and every progress
        // total is -1.
        response.omitContentLength = !withLength;
        response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-gzip")));
        server.setResponse(kArchivePath, response);

        Outcome o;
        downloadAndInstall(&o, server.url(kArchivePath));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(o.downloaded);
        QCOMPARE(o.status, 200);
        QVERIFY2(o.installed, qPrintable(o.install.error));
        QCOMPARE(o.install.versionText, QStringLiteral("korveld 9.9.9"));
        QCOMPARE(o.connectedCount, 1);
        QVERIFY(!o.progress.isEmpty());
        // The last progress report has received the whole archive.
        QCOMPARE(o.progress.last().first, qint64(m_newArchive.size()));
        for (const auto& p : std::as_const(o.progress))
            QCOMPARE(p.second, withLength ? qint64(m_newArchive.size()) : qint64(-1));
        // Without a length the body ends with the connection, and Qt's client
        // may then send the request once more; the archive is still read once.
        if (withLength)
            QCOMPARE(server.requests().size(), 1);
        QVERIFY(!server.requests().isEmpty());
        // Asks for the body without transfer compression, so the bytes saved are the archive
        // exactly as served.
        QCOMPARE(server.requests().at(0).header("Accept-Encoding"), QByteArray("identity"));

        // The new engine is in place, the old engine's parts are gone, other files stay.
        QCOMPARE(installedVersion(), QStringLiteral("9.9.9"));
        QVERIFY(QFileInfo::exists(m_support + QStringLiteral("/src/lua/new_plugin.lua")));
        // Gone because the engine's folders are replaced whole; http.lua comes back from the new
        // archive.
        QVERIFY(!QFileInfo::exists(m_support + QStringLiteral("/modules/fetched_module.lua")));
        QVERIFY(QFileInfo::exists(m_support + QStringLiteral("/modules/include/http.lua")));
        QVERIFY(QFileInfo::exists(m_support + QStringLiteral("/korveld.log")));
        QVERIFY(QFileInfo(m_support + QStringLiteral("/korveld")).isExecutable());
        QVERIFY(!QFileInfo::exists(downloadedFile()));
        // The work folder used during the swap is removed after success.
        QVERIFY(!QFileInfo::exists(m_support + QStringLiteral("/.engine-update")));
    }

    void failedDownloadKeepsEngine_data()
    {
        QTest::addColumn<Answer>("answer");
        // When true the server is closed after its URL is taken, so the port refuses the
        // connection.
        QTest::addColumn<bool>("closed"); // the port closed before the download
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // Leaves the good archive response unchanged; only the closed port makes that row fail.
        const Answer asIs = [](TestHttpServer::Response&, const QByteArray&) {};
        QTest::newRow("404") << statusAnswer(404) << false << 404 << "A connection error occurred!!! (404)";
        QTest::newRow("403") << statusAnswer(403) << false << 403 << "A connection error occurred!!! (403)";
        QTest::newRow("500") << statusAnswer(500) << false << 500 << "A connection error occurred!!! (500)";
        QTest::newRow("closed port") << asIs << true << 0 << "A connection error occurred!!! (1)";
        QTest::newRow("body cut short") << Answer([](TestHttpServer::Response& response, const QByteArray& archive) {
            // The status and half the body are sent before the connection is cut, so the status is
            // still 200.
            response.truncateAt = int(archive.size() / 2);
        }) << false << 200 << "A connection error occurred!!! (2)";
        // The body ends cleanly, so Qt sees no error: only the download's own
        // comparison with the announced length finds it short.
        QTest::newRow("body ends cleanly before its length")
            << Answer([](TestHttpServer::Response& response, const QByteArray& archive) {
                   const QByteArray half = archive.left(archive.size() / 2);
                   // A single chunk of half the archive, with its size in hex, then the closing
                   // zero chunk: a complete chunked body.
                   response.body = QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n0\r\n\r\n";
                   response.omitContentLength = true;
                   // Content-Length is added by hand next to chunked encoding and announces the
                   // whole archive, twice what arrives.
                   response.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(archive.size())));
                   response.headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
               })
            << false << 200 << "A connection error occurred!!! (2)";
        QTest::newRow("no answer") << Answer([](TestHttpServer::Response& response, const QByteArray&) {
            response.neverAnswer = true;
        }) << false << 0 << "A connection error occurred!!! (4)";
        QTest::newRow("stalls within the body") << Answer([](TestHttpServer::Response& response, const QByteArray&) {
            // 64 KiB and then a 5 s wait, far past the 300 ms stall timeout passed below.
            response.slowChunk = 64 * 1024;
            response.slowIntervalMs = 5000;
        }) << false << 200 << "A connection error occurred!!! (4)";
        // Never a stall, never an end: the download's own time limit ends it.
        QTest::newRow("trickles for ever") << Answer([](TestHttpServer::Response& response, const QByteArray&) {
            // One byte every 50 ms never goes 300 ms without data, so only the 1.5 s time limit
            // ends it.
            response.slowChunk = 1;
            response.slowIntervalMs = 50;
        }) << false << 200 << "A connection error occurred!!! (4)";
    }
    void failedDownloadKeepsEngine()
    {
        QFETCH(Answer, answer);
        QFETCH(bool, closed);
        QFETCH(int, status);
        QFETCH(QString, text);
        TestHttpServer server;
        QVERIFY(server.listen());
        TestHttpServer::Response response;
        response.body = m_newArchive;
        answer(response, m_newArchive);
        server.setResponse(kArchivePath, response);
        QString url = server.url(kArchivePath);
        if (closed)
            server.close();

        Outcome o;
        // 300 ms stall timeout and 1.5 s time limit.
        downloadAndInstall(&o, url, {}, 300, 1500);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!o.downloaded);
        QCOMPARE(o.status, status);
        QCOMPARE(o.downloadText, text);
        verifyEngineUntouched();
    }

    void badArchiveKeepsEngine_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason"); // a part of the error text

        QTest::newRow("HTML page") << QByteArray("<html><body>Welcome</body></html>\n")
                                   << Bi("not a gzip", "non è un archivio del motore compresso con gzip");
        QTest::newRow("not an archive") << QByteArray("\x1f\x8b\x08 broken", 10)
                                        << Bi("cannot be read", "Impossibile leggere l'archivio");
        // A full new engine plus the hostile entries, with "@OUT@" replaced by the outside
        // folder's path.
        const auto hostile = [this](const QList<Item>& extra) {
            return makeArchive(m_newEngine + extra, QFile::encodeName(m_outside));
        };
        // The reason is the bad entry's name as quoted in the error text.
        QTest::newRow("../x") << hostile({{'f', "../x", "evil"}}) << "\"../x\"";
        QTest::newRow("absolute path") << hostile({{'f', "@OUT@/abs.txt", "evil"}}) << Bi("absolute", "assoluto");
        // From support/src, "../../outside" reaches the outside folder, and the second entry would
        // then overwrite its sentinel through the link.
        QTest::newRow("link then write through it")
            << hostile({{'l', "src/out", {}, 0777, "../../outside"}, {'f', "src/out/sentinel.txt", "evil"}})
            << "src/out";
        QTest::newRow("link out absolute") << hostile({{'l', "modules/out", {}, 0777, "@OUT@"}}) << "modules/out";
        // A hard link naming the outside sentinel, which would make the engine's file share the
        // sentinel's data.
        QTest::newRow("hard link out") << hostile({{'h', "src/lua/hl", {}, 0644, "../outside/sentinel.txt"}})
                                       << "src/lua/hl";
        // The new engine without its daemon, used by the daemon rows.
        QList<Item> noDaemon = m_newEngine;
        noDaemon.removeIf([](const Item& i) { return i.path == "korveld"; });
        QTest::newRow("no daemon") << makeArchive(noDaemon, {}) << Bi("no daemon", "non contiene il daemon");
        // The daemon is there but has mode 0644.
        QTest::newRow("daemon not executable")
            << makeArchive(noDaemon + QList<Item>{{'f', "korveld", "#!/bin/sh\necho korveld 9.9.9\n", 0644}}, {})
            << Bi("not executable", "non è eseguibile");
        // The script's interpreter does not exist, so the daemon is executable but cannot start.
        QTest::newRow("daemon cannot be started") << makeArchive(
            noDaemon + QList<Item>{{'f', "korveld", "#!/nonexistent/sh\necho korveld 9.9.9\n", 0755}}, {})
                                                  << Bi("cannot be started", "Impossibile avviare");
        // Zero bytes pack a thousandfold: far more than an engine's archive unpacks to.
        QTest::newRow("over the size bound") << makeArchive(
            m_newEngine + QList<Item>{{'f', "src/lua/zeros.bin", QByteArray(32 * 1024 * 1024, '\0')}}, {})
                                             << Bi("would unpack to", "occuperebbe");
        // A link named korveld counts as no daemon at all.
        QTest::newRow("daemon is a link")
            << makeArchive(noDaemon + QList<Item>{{'l', "korveld", {}, 0777, "updater.lua"}}, {})
            << Bi("no daemon", "non contiene il daemon");
        // An entry under the work folder's name could mix with the previous engine kept there
        // during the swap; it is refused.
        QTest::newRow("uses the work folder's name")
            << hostile({{'f', ".engine-update/previous/korveld", "#!/bin/sh\necho korveld 6.6.6\n", 0755}})
            << ".engine-update";
        // A later update may work in a numbered folder beside the first.
        QTest::newRow("uses a numbered work folder's name, the second")
            << hostile({{'f', ".engine-update-2/korveld", "#!/bin/sh\necho korveld 6.6.6\n", 0755}})
            << ".engine-update-2";
        // Even a plain file that takes a numbered work folder's name is refused.
        QTest::newRow("uses a numbered work folder's name, the last")
            << hostile({{'f', ".engine-update-16", "x", 0644}}) << ".engine-update-16";
    }
    void badArchiveKeepsEngine()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setResponse(kArchivePath, 200, body);

        Outcome o;
        downloadAndInstall(&o, server.url(kArchivePath));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(o.downloaded);
        QVERIFY(!o.installed);
        QVERIFY2(o.install.error.contains(reason), qPrintable(o.install.error));
        // false: the previous engine was left whole.
        QVERIFY(!o.install.previousEngineIncomplete);
        // The failure text is the kept sentence followed by the error.
        QCOMPARE(installFailureText(o.install), keptText() + o.install.error);
        verifyEngineUntouched();
    }

    // A daemon name that is no plain file name of the support folder is
    // refused before anything is unpacked, even when the archive holds a
    // daemon at that place.
    void unusableDaemonNameKeepsEngine_data()
    {
        QTest::addColumn<QString>("daemonName");
        QTest::newRow("empty") << "";
        QTest::newRow("with a folder") << "bin/korveld";
        QTest::newRow(".") << ".";
        QTest::newRow("..") << "..";
        // Refused although it is a plain name, because it is the work folder's name.
        QTest::newRow("the work folder's name") << ".engine-update";
    }
    void unusableDaemonNameKeepsEngine()
    {
        QFETCH(QString, daemonName);
        const QByteArray daemon = "#!/bin/sh\necho korveld 9.9.9\n";
        // The archive holds a daemon at bin/korveld, so the "with a folder" row would find one if
        // that name were accepted.
        writeFile(downloadedFile(), makeArchive(m_newEngine + QList<Item>{{'f', "bin/korveld", daemon, 0755}}, {}));
        // Installs directly, with no download.
        const EngineInstallResult r = installEngineArchive(downloadedFile(), m_support, daemonName, m_shell);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, Bi("The daemon's name is not usable.", "Il nome del daemon non è utilizzabile."));
        QVERIFY(!r.previousEngineIncomplete);
        verifyEngineUntouched();
    }

    // A daemon that starts is installed whatever its "-V" exits with.
    void daemonThatStartsIsInstalled_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("versionText");
        // A non-zero exit still gives the printed version text.
        QTest::newRow("exits 1") << QByteArray("#!/bin/sh\necho korveld 9.9.9\nexit 1\n") << "korveld 9.9.9";
        // Output on standard error alone leaves the version text empty, yet the daemon is
        // installed.
        QTest::newRow("prints on standard error") << QByteArray("#!/bin/sh\necho korveld 9.9.9 >&2\n") << "";
    }
    void daemonThatStartsIsInstalled()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, versionText);
        QList<Item> items = m_newEngine;
        items.removeIf([](const Item& i) { return i.path == "korveld"; });
        items.append({'f', "korveld", script, 0755});
        writeFile(downloadedFile(), makeArchive(items, {}));
        const EngineInstallResult r =
            installEngineArchive(downloadedFile(), m_support, QStringLiteral("korveld"), m_shell);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.versionText, versionText);
        QVERIFY(QFileInfo::exists(m_support + QStringLiteral("/src/lua/new_plugin.lua")));
        // The installed daemon answers as the install result said it would.
        QCOMPARE(versionWord(askDaemonVersion(m_shell, m_support + QStringLiteral("/korveld"), m_support)).trimmed(),
                 versionWord(versionText).trimmed());
    }

    // The installation on a thread of its own: while the staged daemon (the
    // stand-in, told to wait before it answers "-V") takes its time, the
    // event loop that started it keeps answering; the result comes from that
    // loop once the engine has been swapped. Gone before its answer, the
    // installation still ends whole, and its result is dropped.
    void installationBesideTheEventLoop_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("answered from the event loop") << false;
        QTest::newRow("gone before its answer") << true;
    }
    void installationBesideTheEventLoop()
    {
        QFETCH(bool, dropped);
        QList<Item> items = m_newEngine;
        items.removeIf([](const Item& i) { return i.path == "korveld.conf"; });
        // version_delay_ms makes the daemon wait 2 s before it answers "-V".
        items.append({'f', "korveld.conf", "version=9.9.9\nversion_delay_ms=2000\n"});
        writeFile(downloadedFile(), makeArchive(items, {}));

        int delivered = 0;
        EngineInstallResult result;
        // Held in a unique_ptr so that the dropped row can destroy it while it is running.
        auto installation = std::make_unique<EngineInstallation>();
        connect(installation.get(), &EngineInstallation::finished, this, [&](const EngineInstallResult& r) {
            ++delivered;
            result = r;
        });
        // Takes no shell: the installation runs the daemon on its own thread.
        installation->start(downloadedFile(), m_support, QStringLiteral("korveld"));
        QVERIFY(installation->isRunning());
        if (dropped) {
            installation.reset();
            // Lets any queued result arrive; none may, since its receiver is gone.
            QCoreApplication::processEvents();
            QCOMPARE(delivered, 0);
        } else {
            bool fired = false;
            bool runningWhenFired = false;
            int deliveredWhenFired = -1;
            // A zero-delay timer that fires while the daemon is still waiting proves the event
            // loop was not blocked.
            QTimer::singleShot(0, this, [&] {
                fired = true;
                runningWhenFired = installation->isRunning();
                deliveredWhenFired = delivered;
            });
            QVERIFY(QTest::qWaitFor([&] { return fired; }, 30000));
            QVERIFY(runningWhenFired);
            QCOMPARE(deliveredWhenFired, 0);
            QVERIFY(QTest::qWaitFor([&] { return delivered > 0; }, 30000));
            QCOMPARE(delivered, 1);
            QVERIFY(!installation->isRunning());
            QVERIFY2(result.ok, qPrintable(result.error));
            QCOMPARE(result.versionText, QStringLiteral("korveld 9.9.9"));
            // The raw output keeps its line end, here as CR, while versionText is trimmed.
            QCOMPARE(result.versionOutput, QStringLiteral("korveld 9.9.9\r"));
            QVERIFY(result.versionInTime);
        }
        // In the dropped row these hold right after reset, so destroying the installation lets its
        // work finish before it is gone.
        QCOMPARE(installedVersion(), QStringLiteral("9.9.9"));
        QVERIFY(QFileInfo::exists(m_support + QStringLiteral("/src/lua/new_plugin.lua")));
        QVERIFY(!QFileInfo::exists(m_support + QStringLiteral("/.engine-update")));
        QVERIFY(!QFileInfo::exists(downloadedFile()));
    }

    // A hostile archive whose folders go 1,100 deep is refused, and its
    // work folder goes with it: the next update works. An earlier update's
    // work folder goes however deep it is; one that cannot be removed stays,
    // the update works in a fresh folder beside it, and the texts name every
    // folder left for the user to delete. The updates are held to the
    // folders' modes as the user is, also when the suite runs as root.
    void earlierWorkFolder_data()
    {
        QTest::addColumn<Leftover>("leftover");
        QTest::addColumn<QStringList>("stuck"); // earlier work folders that cannot be removed
        QTest::addColumn<bool>("good");         // the archive installs
        QTest::newRow("a hostile archive 1,100 folders deep, then a good one")
            << Leftover::HostileArchive << QStringList() << true;
        QTest::newRow("a work folder deeper than PATH_MAX") << Leftover::DeepFolder << QStringList() << true;
        QTest::newRow("a work folder that cannot be removed")
            << Leftover::Nothing << QStringList{".engine-update"} << true;
        QTest::newRow("two that cannot be removed")
            << Leftover::DeepFolder << QStringList{".engine-update", ".engine-update-2"} << true;
        QTest::newRow("one that cannot be removed, then a bad archive")
            << Leftover::Nothing << QStringList{".engine-update"} << false;
    }
    void earlierWorkFolder()
    {
        QFETCH(Leftover, leftover);
        QFETCH(QStringList, stuck);
        QFETCH(bool, good);
        const QString work = m_support + QStringLiteral("/.engine-update");
        QStringList stuckPaths;
        // Each stuck folder gets locked/kept.txt, and locked is made read-and-enter only, so
        // kept.txt cannot be deleted and neither can its folder.
        for (const QString& name : std::as_const(stuck)) {
            stuckPaths << m_support + QLatin1Char('/') + name;
            writeFile(stuckPaths.last() + QStringLiteral("/locked/kept.txt"), "kept");
            QVERIFY(QFile::setPermissions(stuckPaths.last() + QStringLiteral("/locked"),
                                          QFile::ReadOwner | QFile::ExeOwner));
        }
        if (leftover == Leftover::DeepFolder) {
            QVERIFY(QDir().mkpath(work));
            // Returns an open descriptor of the bottom folder, negative on failure; the file is
            // written relative to it because its full path is longer than PATH_MAX.
            const int bottom = orvtest::makeFolderChain(work, 1500); // "abc/" each: 6,000 bytes of path
            QVERIFY(bottom >= 0);
            QVERIFY(orvtest::writeFileAt(bottom, "deep.txt", "deep"));
            ::close(bottom);
        }
        EngineInstallResult r;
        {
            // While this is in scope, the folders' modes hold even when the suite runs as root.
            orvtest::WithoutRootFileRights user;
            QVERIFY2(user.holds(), "root's file rights could not be set aside");
            if (leftover == Leftover::HostileArchive) {
                QByteArray chain;
                for (int level = 0; level < 1100; ++level) // 4,400 bytes of path: past PATH_MAX
                    chain += "abc/";
                writeFile(downloadedFile(), makeArchive({{'d', chain, {}, 0755}, {'f', chain + "x.txt", "x"}}, {}));
                const EngineInstallResult refused =
                    installEngineArchive(downloadedFile(), m_support, QStringLiteral("korveld"), m_shell);
                QVERIFY(!refused.ok);
                // The refused archive's own work folder was removed, so it lists none.
                QVERIFY2(refused.workFoldersLeft.isEmpty(), qPrintable(refused.workFoldersLeft.join(' ')));
                QVERIFY(!QFileInfo::exists(work));
            }
            // The good row installs the real new archive; the bad row installs bytes that are no
            // archive.
            writeFile(downloadedFile(), good ? m_newArchive : QByteArray("not an archive"));
            r = installEngineArchive(downloadedFile(), m_support, QStringLiteral("korveld"), m_shell);
        }
        QCOMPARE(r.ok, good);
        // Exactly the stuck folders are listed, in the order they were made.
        QCOMPARE(r.workFoldersLeft, stuckPaths);
        QCOMPARE(installedVersion(), good ? QStringLiteral("9.9.9") : QStringLiteral("0.0.1"));
        for (const QString& path : std::as_const(stuckPaths)) {
            // Each left folder appears in the text after a CR.
            QVERIFY2(workFoldersLeftText(r).contains(QString(CR) + path), qPrintable(workFoldersLeftText(r)));
            QVERIFY(QFileInfo::exists(path + QStringLiteral("/locked/kept.txt")));
        }
        if (!good)
            QCOMPARE(installFailureText(r), keptText() + r.error + workFoldersLeftText(r));
        // No work folder but the ones that could not be removed is left.
        const QStringList entries = QDir(m_support).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : entries)
            QVERIFY2(!name.startsWith(QLatin1String(".engine-update")) || stuck.contains(name), qPrintable(name));
        // Gives write access back so the next init can remove the tree.
        for (const QString& path : std::as_const(stuckPaths))
            QVERIFY(QFile::setPermissions(path + QStringLiteral("/locked"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // A download that receives nothing for 30 seconds fails, and so does one
    // still running 30 minutes after it began.
    void downloadLimits()
    {
        EngineDownload download;
        // 30000 ms without data is a stall, and 1800000 ms (30 minutes) is the whole download's
        // limit.
        QCOMPARE(download.stallTimeout(), 30000);
        QCOMPARE(download.timeLimit(), 1800000);
    }

    // A disk too full for the new engine: the previous one stays whole and
    // the window shows why.
    void fullDiskKeepsEngine_data()
    {
        QTest::addColumn<qint64>("freeSpace");
        QTest::addColumn<qint64>("writable");
        QTest::addColumn<QString>("reason");
        // The daemon fits and starts; the plug-ins after it do not fit.
        qint64 daemonSize = 0;
        for (const Item& i : std::as_const(m_newEngine))
            if (i.path == "korveld")
                daemonSize = i.data.size();
        // The daemon's size is taken from the archive items, so the write limit below lets it fit.
        QVERIFY(daemonSize > 0);
        QTest::newRow("disk full while unpacking")
            << qint64(-1) << daemonSize + 10 << Bi("cannot be written", "non può essere scritta");
        QTest::newRow("no room for the engine")
            << kFreeSpaceMargin + 64 * 1024 << qint64(-1) << Bi("would unpack to", "occuperebbe");
    }
    void fullDiskKeepsEngine()
    {
        QFETCH(qint64, freeSpace);
        QFETCH(qint64, writable);
        QFETCH(QString, reason);
        writeFile(downloadedFile(), m_newArchive);
        setTestDisk(freeSpace, writable);
        const EngineInstallResult r =
            installEngineArchive(downloadedFile(), m_support, QStringLiteral("korveld"), m_shell);
        // Reset before any check, because a failing QVERIFY would return early and leave the test
        // disk in place for later tests.
        setTestDisk(-1, -1);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
        QCOMPARE(installFailureText(r), keptText() + r.error);
        verifyEngineUntouched();
    }

    // The swap itself fails after the new engine was moved in: the previous
    // engine comes back whole, files the archive replaced included.
    void failedSwapRestoresEngine()
    {
        // An updater file and a fetched plug-in are added, and m_before is retaken, so the restore
        // is checked for files the archive replaces as well as for files it lacks.
        writeFile(m_support + QStringLiteral("/updater.lua"), "-- the installed updater\n");
        writeFile(m_support + QStringLiteral("/src/lua/fetched_plugin.lua"), "-- fetched\n");
        // A relative link inside modules; the snapshot records its target, so it must come back
        // unchanged.
        QVERIFY(QFile::link(QStringLiteral("include/http.lua"), m_support + QStringLiteral("/modules/current")));
        m_before = snapshot(m_support);
        writeFile(downloadedFile(), m_newArchive);

        EngineInstallOptions options;
        // Makes the swap fail after the new engine has been moved in.
        options.failSwapForTesting = true;
        const EngineInstallResult r =
            installEngineArchive(downloadedFile(), m_support, QStringLiteral("korveld"), m_shell, options);
        QVERIFY(!r.ok);
        QVERIFY(!r.previousEngineIncomplete);
        QVERIFY(!r.error.isEmpty());
        verifyEngineUntouched();
    }

    void progressTexts_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("numbers");
        QTest::addColumn<int>("percent");
        // 512 of 1024 bytes is 0.5 of 1 KBytes and 50 percent; the English numbers end with a
        // space, the Italian ones do not.
        QTest::newRow("half of 1 KB") << qint64(512) << qint64(1024) << Bi("0.5 of 1 KBytes ", "0,5 di 1 KBytes") << 50;
        // 1572864 bytes is 1536 KB and 3145728 is 3072 KB, with the locale's thousands separator.
        QTest::newRow("half of 3 MB") << qint64(1572864) << qint64(3145728)
                                      << Bi("1,536.0 of 3,072 KBytes ", "1.536,0 di 3.072 KBytes") << 50;
        // 2 of 3 bytes: the total shows as 0 whole KBytes, and the percent is 66, cut rather than
        // rounded.
        QTest::newRow("fraction dropped") << qint64(2) << qint64(3) << Bi("0.0 of 0 KBytes ", "0,0 di 0 KBytes") << 66;
        // With no known total only the received amount is shown, and the percent is -1.
        QTest::newRow("unknown total") << qint64(2048) << qint64(-1) << Bi("2.0 KBytes ", "2,0 KBytes") << -1;
        // A zero total is shown like an unknown one, with no percent.
        QTest::newRow("zero total") << qint64(1536) << qint64(0) << Bi("1.5 KBytes ", "1,5 KBytes") << -1;
    }
    void progressTexts()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, numbers);
        QFETCH(int, percent);
        // The text is CR, the heading, CR, then the numbers.
        QCOMPARE(EngineDownload::progressText(received, total),
                 QString(CR) + Bi("Downloading new version...", "Scaricamento della nuova versione in corso...")
                     + QString(CR) + numbers);
        QCOMPARE(EngineDownload::progressPercent(received, total), percent);
    }

    // The proxy's 407 is answered once, with the proxy credentials, and only
    // when the credentials option is on.
    void proxyAuthentication_data()
    {
        QTest::addColumn<bool>("useAuth");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("requests");
        // The first request gets 407; the second carries the credentials and succeeds.
        QTest::newRow("answered") << true << kProxyPassword << true << 2;
        // The wrong credentials are refused once more and not tried a third time.
        QTest::newRow("wrong password, asked again") << true << QByteArray("wrong") << false << 2;
        // The 407 is not answered, so there is one request and the download fails with it.
        QTest::newRow("credentials option off") << false << kProxyPassword << false << 1;
    }
    void proxyAuthentication()
    {
        QFETCH(bool, useAuth);
        QFETCH(QByteArray, password);
        QFETCH(bool, ok);
        QFETCH(int, requests);
        TestHttpServer proxy;
        QVERIFY(proxy.listen());
        proxy.requireProxyCredentials(QString::fromUtf8(kProxyUser), QString::fromUtf8(kProxyPassword));
        proxy.setResponse(kArchivePath, 200, m_newArchive);

        Options settings;
        settings.useProxy = true;
        settings.proxyAddress = QStringLiteral("127.0.0.1");
        settings.proxyPort = QString::number(proxy.port());
        settings.proxyAuth = useAuth;
        settings.proxyUsername = QString::fromUtf8(kProxyUser);
        settings.proxyPassword = QString::fromUtf8(password);
        Outcome o;
        // The .invalid host is never looked up; the request goes to the proxy with the full URL as
        // its target.
        downloadAndInstall(&o, QStringLiteral("http://updates.orvanta.invalid") + kArchivePath, settings);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(o.downloaded, ok);
        QCOMPARE(proxy.requests().size(), requests);
        // The first request never carries credentials before the proxy asks for them.
        QVERIFY(proxy.requests().at(0).header("Proxy-Authorization").isEmpty());
        for (const TestHttpServer::Request& r : proxy.requests()) {
            QVERIFY(r.absoluteForm);
            QCOMPARE(r.target, QByteArray("http://updates.orvanta.invalid") + kArchivePath.toUtf8());
            QVERIFY(r.header("Authorization").isEmpty());
        }
        if (requests == 2)
            QCOMPARE(proxy.requests().at(1).header("Proxy-Authorization"), basic(kProxyUser, password));
        if (ok) {
            QVERIFY2(o.installed, qPrintable(o.install.error));
            QCOMPARE(installedVersion(), QStringLiteral("9.9.9"));
        } else {
            QCOMPARE(o.status, 407);
            QCOMPARE(o.downloadText, QStringLiteral("A connection error occurred!!! (407)"));
            verifyEngineUntouched();
        }
    }

    // A 401 from the update server is never answered, not even with the proxy
    // credentials, which here would be accepted.
    void serverNeverGetsProxyCredentials_data()
    {
        QTest::addColumn<bool>("useProxy");
        QTest::newRow("direct, credentials option on") << false;
        QTest::newRow("through the proxy") << true;
    }
    void serverNeverGetsProxyCredentials()
    {
        QFETCH(bool, useProxy);
        TestHttpServer server;
        QVERIFY(server.listen());
        // The server asks for the same user and password that the proxy settings hold.
        server.requireCredentials(QString::fromUtf8(kProxyUser), QString::fromUtf8(kProxyPassword));
        if (useProxy)
            server.requireProxyCredentials(QString::fromUtf8(kProxyUser), QString::fromUtf8(kProxyPassword));
        server.setResponse(kArchivePath, 200, m_newArchive);

        Options settings;
        settings.useProxy = useProxy;
        settings.proxyAddress = QStringLiteral("127.0.0.1");
        // The proxy port is the server's own port, so in the proxy row one server plays both
        // parts.
        settings.proxyPort = QString::number(server.port());
        settings.proxyAuth = true;
        settings.proxyUsername = QString::fromUtf8(kProxyUser);
        settings.proxyPassword = QString::fromUtf8(kProxyPassword);
        Outcome o;
        downloadAndInstall(&o, server.url(kArchivePath), settings);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(!o.downloaded);
        QCOMPARE(o.status, 401);
        QCOMPARE(o.downloadText, QStringLiteral("A connection error occurred!!! (401)"));
        // Through the proxy: a 407 that is answered, then the 401, so two requests; direct: only
        // the 401.
        QCOMPARE(server.requests().size(), useProxy ? 2 : 1);
        for (const TestHttpServer::Request& r : server.requests())
            QVERIFY(r.header("Authorization").isEmpty());
        if (!useProxy)
            QVERIFY(server.requests().at(0).header("Proxy-Authorization").isEmpty());
        verifyEngineUntouched();
    }

    void cancelLeavesNoFile()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        TestHttpServer::Response response;
        response.body = m_newArchive;
        // 16 KiB every 20 ms keeps the download running long enough to be cancelled partway.
        response.slowChunk = 16 * 1024;
        response.slowIntervalMs = 20;
        server.setResponse(kArchivePath, response);

        EngineDownload download;
        QSignalSpy progress(&download, &EngineDownload::progress);
        QSignalSpy finished(&download, &EngineDownload::finished);
        download.start(server.url(kArchivePath), downloadedFile(), {});
        // After the first progress report the partial file is on disk.
        QVERIFY(progress.wait(30000));
        QVERIFY(QFileInfo::exists(download.partFilePath()));
        // cancel() stops the download before it returns.
        download.cancel();
        QVERIFY(!download.isRunning());
        // Waits 200 ms so that a late finished signal would be counted.
        QTest::qWait(200);
        QCOMPARE(finished.count(), 0);
        // The partial file is gone and the engine is unchanged.
        verifyEngineUntouched();
    }
};

ORVANTA_TEST_MAIN(TestEngineDownload)
#include "tst_enginedownload.moc"
