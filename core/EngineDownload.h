#pragma once
// Downloading a new engine archive from the update server and installing it
// into the support folder.
//
// The update window drives both: on its Update button it starts an
// EngineDownload of Config().EngineVersionDownloadURL +
// Config().EngineVersionDownloadFileName into the support folder file of that
// name, shows the texts below as the signals arrive, and once the download has
// finished well it starts an EngineInstallation of the file, which runs
// installEngineArchive() beside the event loop. Only when that succeeds does
// it keep the new daemon's version (rememberEngineVersion()) and tell the
// application object (AppHost::markEngineUpdated(): the main window is
// reopened after the update window closes and shows the donation window again).
//
// Everything downloaded is untrusted: the archive is unpacked into a staging
// folder with extractArchiveSafely(), its daemon must start, and only
// then is the installed engine replaced. On any failure the installed engine
// stays as it was and the caller gets a text to show.
#include "core/KR_Updater.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <thread>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkProxy;
class QNetworkReply;

namespace orv {

class Shell;

// One download of a file over HTTP(S) into a local file.
//
// The body is written to destinationFile + ".part" and renamed to
// destinationFile only when the whole answer has arrived: status 200 and, when
// the server announced a length, exactly that many bytes. Any other outcome
// (another status, a body cut short, a connection error, a stall, a local
// write error, cancel()) deletes the ".part" file and leaves destinationFile as
// it was.
//
// Requests ask for "Accept-Encoding: identity" over HTTP/1.1, follow at most a
// few redirects that do not go from https to http, and never use a cache or
// the system's proxy configuration. With proxy.useProxy the request goes
// through that HTTP proxy; a 407 from the proxy is answered once with
// proxy.proxyUsername/proxy.proxyPassword when proxy.proxyAuth is set (a second 407 ends
// the download). The proxy credentials are never given to the server itself: a
// 401 from the server ends the download with status 401.
class EngineDownload : public QObject {
    Q_OBJECT
public:
    explicit EngineDownload(QObject* parent = nullptr);
    // Cancels a download still running (see cancel()).
    ~EngineDownload() override;

    // Starts the download and returns at once; finished() follows in every
    // case, also when the download cannot even start (from the event loop
    // then, never inside start()). A download still running is cancelled first.
    void start(const QString& url, const QString& destinationFile, const Options& proxy);
    // Ends a running download at once and deletes its ".part" file. No
    // finished() follows. Does nothing when none runs.
    void cancel();
    bool isRunning() const { return m_running; }

    // A download that receives nothing for this long (connecting, waiting for
    // the answer, or between two pieces of the body) fails with
    // QNetworkReply::TimeoutError. 30 s unless set; takes effect at start().
    void setStallTimeout(int ms) { m_stallTimeoutMs = ms; }
    int stallTimeout() const { return m_stallTimeoutMs; }
    // A download still running this long after it started fails with
    // QNetworkReply::TimeoutError, however steadily it goes on. 30 minutes
    // unless set; takes effect at start().
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }
    int timeLimit() const { return m_timeLimitMs; }
    // A body larger than this fails. 256 MiB unless set.
    void setMaximumSize(qint64 bytes) { m_maximumSize = bytes; }

    // Bytes of the body written so far, and the length the server announced
    // (-1 when it announced none or 0).
    qint64 bytesReceived() const { return m_received; }
    qint64 totalBytes() const { return m_total; }
    // The QNetworkReply::NetworkError of the last download (0 when none).
    int networkError() const { return m_error; }
    QString partFilePath() const { return m_destination + QStringLiteral(".part"); }

    // ---- texts of the update window, exactly as shown ----
    // When the download starts: CR + "Downloading new version ...".
    static QString startText();
    // While the body arrives: CR + "Downloading new version..." + CR +
    // received KB (one decimal) + " of " + total KB (no decimals) + " KBytes ",
    // with thousands separators (1 KB = 1024 bytes). With no total known
    // (total <= 0) only the received amount: ... + CR + received + " KBytes ".
    static QString progressText(qint64 received, qint64 total);
    // The bar's value, received / total as a whole percent (fraction dropped,
    // kept within 0..100); -1 when no total is known: keep the bar indeterminate.
    static int progressPercent(qint64 received, qint64 total);
    // A failed download: "A connection error occurred!!! (" + the HTTP status
    // when there is one other than 200, else the QNetworkReply::NetworkError
    // code, + ")".
    static QString failureText(int httpStatus, int networkError);
    // The ".part" file cannot be written or renamed.
    static QString saveFailureText();
    // The server sends more than setMaximumSize() allows.
    static QString tooLargeText();
    // Before installEngineArchive(): "Decompressing and installing new version...".
    static QString installingText();
    // After a successful installation: CR + "Korvel engine update completed successfully.".
    static QString installedText();
    // The Cancel button's caption once the download has ended: "Close".
    static QString closeCaption();

signals:
    // The server's answer has begun (its headers are in). Once per download.
    void connected();
    // A piece of the body has been written: bytes so far and the announced
    // length (-1 when unknown or 0: keep the bar indeterminate).
    void progress(qint64 received, qint64 total);
    // The download has ended. ok: destinationFile holds the whole body.
    // httpStatus: the final answer's status, 0 when none arrived. errorText:
    // the text to show when !ok (failureText(), saveFailureText() or
    // tooLargeText()), empty when ok.
    void finished(bool ok, int httpStatus, const QString& errorText);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onTimedOut();
    void onProxyAuthentication(const QNetworkProxy& proxy, QAuthenticator* authenticator);
    bool writeBody(const QByteArray& data);
    int currentStatus() const;
    void finish(bool ok, int httpStatus, const QString& errorText);
    void failLater(int networkError, const QString& errorText);
    void release();

    QString m_destination;
    Options m_proxy;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    QTimer m_stallTimer;
    int m_stallTimeoutMs = 30000;
    QTimer m_limitTimer;
    int m_timeLimitMs = 30 * 60 * 1000;
    qint64 m_maximumSize = qint64(256) * 1024 * 1024;
    qint64 m_received = 0;
    qint64 m_total = -1;
    int m_error = 0;
    quint64 m_serial = 0; // tells a queued failure of an earlier start from the current one
    bool m_running = false;
    bool m_connected = false;
    bool m_proxyAnswered = false;
};

// ---- installation ----------------------------------------------------------

struct EngineInstallResult {
    bool ok = false;
    // The new daemon's answer to "-V" ("korveld 0.3.0"), line ends removed.
    QString versionText;
    // The same answer as the daemon gave it (CR line ends), and whether it
    // came within its time limit.
    QString versionOutput;
    bool versionInTime = false;
    // Why the installation failed, in the edition's language; empty when ok.
    QString error;
    // The swap failed and the previous engine could not be put back whole:
    // what is left of it stays in keptPreviousEngine.
    bool previousEngineIncomplete = false;
    QString keptPreviousEngine;
    // Work folders, of this update or of earlier ones, that could not be
    // removed: they stay for the user to delete (workFoldersLeftText()).
    QStringList workFoldersLeft;
};

struct EngineInstallOptions {
    // For tests: treat the swap as failed once everything has been moved, so
    // that the previous engine must be put back.
    bool failSwapForTesting = false;
};

// Installs the engine archive at archivePath (a gzip-compressed tar) into the
// support folder supportDir, whose daemon is named daemonName. Synchronous:
// the work of a few seconds, and up to the time limit of the daemon's "-V".
// It touches no configuration, so it may run on a thread of its own, with a
// shell that needs no event loop there (EngineInstallation does so).
//
// 1. The archive is unpacked into a work folder (".engine-update/staged")
//    inside supportDir (when an earlier update's ".engine-update" cannot be
//    removed, the first free of ".engine-update-2" to "-16" beside it; the
//    one left is named in workFoldersLeft) with extractArchiveSafely(), bounded by
//    engineUnpackBound(); it is refused when it is not a gzip file, holds
//    anything unsafe, would unpack to more than the bound, cannot be written
//    whole (a full disk), or uses a work folder's name.
// 2. The staged daemon must be an executable regular file at the top level
//    that starts (checkStagedDaemon(), run through shell, working folder the
//    staging folder); its "-V" output is taken whatever it exits with.
// 3. Only then is the engine replaced: the installed "modules/", "src/lua",
//    "src/lua_updates/" and daemon, and every installed file that the archive
//    holds too, are moved aside into ".engine-update/previous"; the staged tree
//    is moved over the support folder (other files, such as the daemon's log,
//    stay). When that fails, everything moved in is removed and the previous
//    engine is moved back.
// 4. The work folder is removed, and so is the archive when it lies inside the
//    support folder, whatever the outcome.
//
// The caller shows EngineDownload::installedText() and tells the application
// object (AppHost::markEngineUpdated()) on success, installFailureText() otherwise. Leftovers of
// an interrupted earlier run in the work folder are removed first.
EngineInstallResult installEngineArchive(const QString& archivePath, const QString& supportDir,
                                         const QString& daemonName, Shell& shell,
                                         const EngineInstallOptions& options = {});

// One installEngineArchive() run on a thread of its own, so that the event
// loop of the thread that starts it goes on while the archive is unpacked,
// the staged daemon answers "-V" and the engine is swapped. The daemon is
// asked through runOffThread() (OffThreadShell), never through Qt's process
// machinery, which needs an event loop.
class EngineInstallation : public QObject {
    Q_OBJECT
public:
    explicit EngineInstallation(QObject* parent = nullptr);
    // Waits for the work still under way, as wait() does; a result not yet
    // delivered is dropped.
    ~EngineInstallation() override;

    // Begins the installation and returns at once; finished() follows from
    // the event loop of the thread that called start(). Once per object.
    void start(const QString& archivePath, const QString& supportDir, const QString& daemonName,
               const EngineInstallOptions& options = {});
    // From start() until finished() has been emitted.
    bool isRunning() const { return m_running; }
    // Whether any installation is running: its engine may be half swapped,
    // so no daemon is started from the support folder meanwhile.
    static bool anyUnderWay() { return s_underWay > 0; }
    // Waits, without handling events, until the work has ended, the swap
    // included. finished() still follows from the event loop.
    void wait();

signals:
    void finished(const orv::EngineInstallResult& result);

private:
    void deliver(const EngineInstallResult& result);

    std::thread m_thread;
    bool m_started = false;
    bool m_running = false;
    static int s_underWay; // on the main thread only
};

// The text to show when the installation failed: the installed engine was left
// as it was (or, rarely, could not be put back whole), with the reason, and
// workFoldersLeftText().
QString installFailureText(const EngineInstallResult& result);
// The lines that name the work folders the user must delete, each on a line
// of its own, after a line break; empty when none was left.
QString workFoldersLeftText(const EngineInstallResult& result);

} // namespace orv
