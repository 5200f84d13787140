/*
 * Downloads an engine archive over HTTP or HTTPS, optionally through an HTTP proxy, into a part
 * file that is renamed to its destination only when a status-200 body arrived whole, and builds
 * the progress and failure texts shown meanwhile. A start ends with a finished signal that comes
 * after start has returned, unless cancel or another start comes first; a serial number drops
 * failures queued for a download that was cancelled. installEngineArchive unpacks the archive into
 * a work folder inside the support folder, checks the staged daemon, moves the installed engine's
 * parts aside and the staged tree in, and puts the previous engine back when that swap fails.
 * EngineInstallation runs it on a worker thread, counts installations under way across all its
 * objects, and delivers the result on its own thread.
 */
#include "core/EngineDownload.h"

#include "core/AppConfig.h"
#include "core/SafeArchive.h"
#include "core/SupportFolder.h"
#include "core/Versions.h"
#include "platform/OutsideFile.h"
#include "platform/Shell.h"
#include "platform/Text.h"

#include <QAuthenticator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace orv {

namespace {

// Passed to setMaximumRedirectsAllowed: a longer redirect chain ends the request with a network
// error.
constexpr int kMaxRedirects = 5;

// Numbers in the progress text are written the way the edition's readers
// write them, whatever the system's own settings.
QLocale editionLocale()
{
    return kItalianEdition ? QLocale(QLocale::Italian, QLocale::Italy)
                           : QLocale(QLocale::English, QLocale::UnitedStates);
}

// With POSIX rename an existing file at to is replaced in one step, and a move to another file
// system fails.
bool renamePath(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

// ---- texts ------------------------------------------------------------------

QString EngineDownload::startText()
{
    return QString(CR) + Bi("Downloading new version ...", "Scaricamento della nuova versione in corso...");
}

// Example: 1536 bytes received of 204800 gives "1.5 of 200 KBytes" in the English edition and "1,5
// di 200" in the Italian one; with total unknown (zero or less) only the received amount is shown.
QString EngineDownload::progressText(qint64 received, qint64 total)
{
    const QLocale locale = editionLocale();
    const QString receivedKB = locale.toString(double(received) / 1024.0, 'f', 1);
    QString text = QString(CR) + Bi("Downloading new version...", "Scaricamento della nuova versione in corso...")
                   + QString(CR) + receivedKB;
    if (total > 0)
        text += Bi(" of ", " di ") + locale.toString(double(total) / 1024.0, 'f', 0);
    return text + Bi(" KBytes ", " KBytes");
}

// Truncated and clamped: 199 of 200 bytes gives 99, and more bytes than announced still give 100;
// -1 means no percentage can be shown.
int EngineDownload::progressPercent(qint64 received, qint64 total)
{
    if (total <= 0)
        return -1;
    const double percent = double(received) / double(total) * 100.0;
    return std::clamp(int(percent), 0, 100);
}

// The HTTP status is shown when there is one other than 200, else the network error number; a
// timeout during a status-200 body shows the timeout's error number. The text is the same in both
// editions.
QString EngineDownload::failureText(int httpStatus, int networkError)
{
    const int code = httpStatus > 0 && httpStatus != 200 ? httpStatus : networkError;
    return QStringLiteral("A connection error occurred!!! (") + QString::number(code) + QLatin1Char(')');
}

QString EngineDownload::saveFailureText()
{
    return Bi("The downloaded file could not be saved in the support folder.",
              "Impossibile salvare il file scaricato nella cartella di supporto.");
}

QString EngineDownload::tooLargeText()
{
    return Bi("The download was stopped: the file is far larger than an engine archive.",
              "Lo scaricamento è stato interrotto: il file è molto più grande di un archivio del motore.");
}

QString EngineDownload::installingText()
{
    return Bi("Decompressing and installing new version...", "Decomprimo ed installo la nuova versione...");
}

QString EngineDownload::installedText()
{
    return QString(CR)
           + Bi("Korvel engine update completed successfully.",
                "Aggiornamento di Korvel engine completato con successo.");
}

QString EngineDownload::closeCaption()
{
    return QStringLiteral("Close");
}

// ---- the download -------------------------------------------------------------

EngineDownload::EngineDownload(QObject* parent) : QObject(parent)
{
    // Both timers are single-shot and end the download the same way: the stall timer is restarted
    // by every header or data arrival, the limit timer bounds the whole download from its start.
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &EngineDownload::onTimedOut);
    m_limitTimer.setSingleShot(true);
    connect(&m_limitTimer, &QTimer::timeout, this, &EngineDownload::onTimedOut);
}

EngineDownload::~EngineDownload()
{
    // An unfinished download is aborted and its part file removed; no finished signal is sent.
    cancel();
}

void EngineDownload::start(const QString& url, const QString& destinationFile, const Options& proxy)
{
    // A download still running is dropped first, with its part file, and without a finished
    // signal.
    cancel();
    // A new serial makes any failure queued for an earlier start stale, even one queued when the
    // earlier download was not cancelled.
    ++m_serial;
    m_destination = destinationFile;
    m_proxy = proxy;
    m_received = 0;
    // -1 means the length is unknown, so progressPercent reports -1 and progressText omits the
    // total.
    m_total = -1;
    m_error = 0;
    m_connected = false;
    m_proxyAnswered = false;
    m_running = true;

    // Only http and https addresses with a host are fetched; a file: address or one without a host
    // fails before anything is sent, still through the queued failure.
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        failLater(QNetworkReply::ProtocolUnknownError, failureText(0, QNetworkReply::ProtocolUnknownError));
        return;
    }
    if (destinationFile.isEmpty() || !QDir::isAbsolutePath(destinationFile)) {
        failLater(0, saveFailureText());
        return;
    }

    QNetworkProxy networkProxy(QNetworkProxy::NoProxy);
    if (proxy.useProxy) {
        QString host = proxy.proxyAddress.trimmed();
        if (host.contains(QLatin1String("://")))
            host = QUrl(host).host();
        bool portOk = false;
        const uint port = proxy.proxyPort.trimmed().toUInt(&portOk);
        // The port must parse as 1 to 65535 after trimming: an empty field, "0" or "70000" ends
        // the download as a proxy-not-found failure.
        if (host.isEmpty() || !portOk || port == 0 || port > 65535) {
            failLater(QNetworkReply::ProxyNotFoundError, failureText(0, QNetworkReply::ProxyNotFoundError));
            return;
        }
        // No credentials on the proxy object: they are given only when the
        // proxy asks, and only once.
        networkProxy = QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(port));
    }

    // Removed before opening with truncation, so bytes of an earlier attempt never mix into this
    // one.
    QFile::remove(partFilePath());
    m_file.setFileName(partFilePath());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failLater(0, saveFailureText());
        return;
    }

    // A fresh manager per download, so a proxy or credentials of an earlier download are not
    // carried over.
    m_manager = std::make_unique<QNetworkAccessManager>();
    m_manager->setProxy(networkProxy);
    m_manager->setCookieJar(nullptr);
    connect(m_manager.get(), &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &EngineDownload::onProxyAuthentication);
    // authenticationRequired (a 401 from the server) is left unanswered on
    // purpose: the download then ends with status 401.

    QNetworkRequest request(address);
    // Identity encoding keeps the written bytes equal to those the Content-Length counts; caching
    // is off both ways, and redirects are followed only when they do not go from HTTPS to HTTP.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, AppExists() && !Config().AppVersion.isEmpty()
                                                            ? QStringLiteral("Orvanta/") + Config().AppVersion
                                                            : QStringLiteral("Orvanta"));

    // The reply stays set until release; every slot checks it, and m_running, because a signal may
    // already be queued when the download ends.
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &EngineDownload::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &EngineDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &EngineDownload::onFinished);
    // Restarted by onMetaData and onReadyRead, so it fires only when nothing arrives for that
    // long.
    m_stallTimer.start(m_stallTimeoutMs);
    m_limitTimer.start(m_timeLimitMs);
}

void EngineDownload::cancel()
{
    // Nothing to undo while idle: the serial is left as it is.
    if (!m_running)
        return;
    ++m_serial; // a queued failure of this download must not arrive later
    release();
    m_file.close();
    QFile::remove(partFilePath());
    m_running = false;
}

int EngineDownload::currentStatus() const
{
    // 0 when there is no reply or no status has arrived yet, since an invalid attribute converts
    // to 0.
    return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

void EngineDownload::onProxyAuthentication(const QNetworkProxy&, QAuthenticator* authenticator)
{
    // Credentials are answered at most once per download: when the proxy asks again they were
    // refused, and leaving the request unanswered ends the download with status 407 instead of
    // asking in a loop.
    if (!m_proxy.proxyAuth || m_proxyAnswered)
        return; // unanswered: the download ends with status 407
    m_proxyAnswered = true;
    authenticator->setUser(m_proxy.proxyUsername);
    authenticator->setPassword(m_proxy.proxyPassword);
}

void EngineDownload::onMetaData()
{
    if (!m_running || !m_reply)
        return;
    m_stallTimer.start(m_stallTimeoutMs);
    const int status = currentStatus();
    // A redirect's headers neither set the length nor count as the connection; the answer at the
    // redirect's target comes as another metadata signal.
    if (status >= 300 && status < 400 && m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
        return; // followed by the network layer; the real answer comes next
    if (status == 200) {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 announced = length.isValid() ? length.toLongLong() : -1;
        // Only a status-200 answer sets the length; a missing or zero Content-Length leaves it
        // unknown (-1).
        m_total = announced > 0 ? announced : -1;
    }
    // connected is emitted once per download, for the first answer that is not a redirect, error
    // statuses included.
    if (!m_connected) {
        m_connected = true;
        emit connected();
    }
}

bool EngineDownload::writeBody(const QByteArray& data)
{
    if (data.isEmpty())
        return true;
    // Checked before writing, so the part file never grows past m_maximumSize; finish has already
    // run when this returns false, and the caller must leave the reply alone.
    if (m_received + data.size() > m_maximumSize) {
        finish(false, currentStatus(), tooLargeText());
        return false;
    }
    if (m_file.write(data) != data.size()) {
        finish(false, currentStatus(), saveFailureText());
        return false;
    }
    m_received += data.size();
    emit progress(m_received, m_total);
    return true;
}

void EngineDownload::onReadyRead()
{
    if (!m_running || !m_reply)
        return;
    m_stallTimer.start(m_stallTimeoutMs);
    // Read even when dropped, so the reply's buffer does not fill with an error page.
    const QByteArray data = m_reply->readAll();
    // Only the body of a good answer is kept: error pages are read and dropped.
    if (currentStatus() != 200)
        return;
    writeBody(data);
}

void EngineDownload::onFinished()
{
    if (!m_running || !m_reply)
        return;
    const int status = currentStatus();
    // The body's last bytes may come only with finished, so they are written before the result is
    // judged.
    const QByteArray rest = m_reply->readAll();
    if (status == 200 && !writeBody(rest))
        return;
    int error = m_reply->error();
    int reportedStatus = status;
    // A proxy or server that refused credentials can leave no status; 407 or 401 is reported in
    // its place.
    if (reportedStatus == 0 && error == QNetworkReply::ProxyAuthenticationRequiredError)
        reportedStatus = 407;
    if (reportedStatus == 0 && error == QNetworkReply::AuthenticationRequiredError)
        reportedStatus = 401;
    // Example: Content-Length announced 1000 bytes and 900 arrived with no error: the download
    // fails as closed by the remote host.
    if (error == QNetworkReply::NoError && status == 200 && m_total > 0 && m_received != m_total)
        error = QNetworkReply::RemoteHostClosedError; // the body was cut short
    // Status 0 with no error means no answer at all: an error is set so it is not reported as
    // success or as status 0.
    if (error == QNetworkReply::NoError && status != 200 && reportedStatus == 0)
        error = QNetworkReply::UnknownNetworkError;
    m_error = error;

    if (error != QNetworkReply::NoError || status != 200) {
        finish(false, reportedStatus, failureText(reportedStatus, error));
        return;
    }
    finish(true, status, QString());
}

void EngineDownload::onTimedOut()
{
    // Either timer; one that fired after the download ended does nothing.
    if (!m_running)
        return;
    m_error = QNetworkReply::TimeoutError;
    const int status = currentStatus();
    finish(false, status, failureText(status, QNetworkReply::TimeoutError));
}

void EngineDownload::release()
{
    // Timers stop first so neither can end a download that is being taken down.
    m_stallTimer.stop();
    m_limitTimer.stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        // Disconnected before abort, so the abort's own finished signal never reaches onFinished;
        // deleteLater because release may run inside a slot called by this reply or its manager.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_manager) {
        m_manager->disconnect(this);
        m_manager.release()->deleteLater();
    }
}

void EngineDownload::finish(bool ok, int httpStatus, const QString& errorText)
{
    // finish is where each download ends: network objects go first, then the part file is flushed,
    // closed and renamed, and any failure there turns success into a save failure.
    release();
    QString text = errorText;
    if (ok) {
        const bool flushed = m_file.flush();
        m_file.close();
        if (!flushed || m_file.error() != QFileDevice::NoError || !renamePath(partFilePath(), m_destination)) {
            ok = false;
            text = saveFailureText();
        }
    }
    m_file.close();
    // The part file is removed after any failure and never left beside the destination.
    if (!ok)
        QFile::remove(partFilePath());
    // Cleared before the signal, so a slot connected to finished may start the next download.
    m_running = false;
    emit finished(ok, httpStatus, text);
}

void EngineDownload::failLater(int networkError, const QString& errorText)
{
    m_error = networkError;
    const quint64 serial = m_serial;
    // Deferred to the event loop, so the failure arrives after start has returned; the captured
    // serial drops it when cancel or another start came in between.
    QTimer::singleShot(0, this, [this, serial, errorText] {
        if (serial != m_serial || !m_running)
            return;
        finish(false, 0, errorText);
    });
}

// ---- the installation ---------------------------------------------------------

namespace {

// A hidden folder inside the support folder, named so that it cannot clash with the archive's
// top-level entries, which are checked against it.
const QString kWorkFolder = QStringLiteral(".engine-update");
// When an earlier update's work folder cannot be removed, the update works in
// a fresh one beside it: ".engine-update-2", "-3" and so on, up to this many.
constexpr int kWorkFolderChoices = 16;

// 1 gives ".engine-update", 3 gives ".engine-update-3".
QString workFolderName(int number)
{
    return number == 1 ? kWorkFolder : kWorkFolder + QLatin1Char('-') + QString::number(number);
}

// Whether name is one that a work folder may have.
bool isWorkFolderName(const QString& name)
{
    // ".engine-update-7" is a work folder name, ".engine-update-x" is not; any suffix that parses
    // as an integer counts.
    if (name == kWorkFolder)
        return true;
    if (!name.startsWith(kWorkFolder + QLatin1Char('-')))
        return false;
    bool number = false;
    name.mid(kWorkFolder.size() + 1).toInt(&number);
    return number;
}

// Read only when it is a regular file: a FIFO put in its place never blocks.
bool isGzipFile(const QString& path)
{
    // A file shorter than two bytes, or that cannot be opened as a regular file, is not gzip.
    const int fd = openRegularFile(path, Links::Follow);
    if (fd < 0)
        return false;
    unsigned char magic[2] = {0, 0};
    const ssize_t n = ::read(fd, magic, 2);
    ::close(fd);
    return n == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

// The entry itself, never what a link points at.
struct Present {
    bool exists = false;
    bool realFolder = false;
};
Present lookAt(const QString& path)
{
    // lstat: a link to a folder exists but is not a real folder, and a path that cannot be
    // examined counts as absent.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, S_ISDIR(st.st_mode)};
}

bool hasAncestorIn(const QString& rel, const QSet<QString>& set)
{
    // Checks each prefix that ends before a slash: for "a/b/c", "a" then "a/b".
    for (qsizetype slash = rel.indexOf(QLatin1Char('/')); slash > 0; slash = rel.indexOf(QLatin1Char('/'), slash + 1))
        if (set.contains(rel.left(slash)))
            return true;
    return false;
}

// What must leave the support folder before the staged tree can be moved in:
// the engine's own parts and whatever stands where the archive puts a file,
// or where it puts a folder but something else than a folder is there.
// Relative paths, parents before their children, none below another.
QStringList partsToMoveAside(const QString& support, const QString& staged, const QString& daemonName)
{
    QStringList staging;
    QDirIterator it(staged, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        staging << QDir(staged).relativeFilePath(it.next());
    // Sorting puts each folder before its contents, so a folder already set aside hides the
    // entries below it.
    std::sort(staging.begin(), staging.end());

    QSet<QString> aside;
    for (const QString& rel : std::as_const(staging)) {
        if (hasAncestorIn(rel, aside))
            continue;
        const Present installed = lookAt(support + QLatin1Char('/') + rel);
        if (!installed.exists)
            continue;
        // Both real folders: nothing moves, and the entries inside are judged one by one; a staged
        // "src/x" meeting an installed "src/x" is set aside.
        if (installed.realFolder && lookAt(staged + QLatin1Char('/') + rel).realFolder)
            continue; // the two folders are merged
        aside.insert(rel);
    }
    // The engine's own parts always go aside when installed, even when the archive lacks them, so
    // no part of the old engine is left mixed with the new.
    for (const QString& rel :
         {QStringLiteral("modules"), QStringLiteral("src/lua"), QStringLiteral("src/lua_updates"), daemonName}) {
        if (lookAt(support + QLatin1Char('/') + rel).exists)
            aside.insert(rel);
    }
    // The fixed parts can lie below entries set aside earlier: with "src" and "src/lua" both set
    // aside, only "src" is kept.
    QStringList result(aside.begin(), aside.end());
    std::sort(result.begin(), result.end());
    QStringList outermost;
    QSet<QString> kept;
    for (const QString& rel : std::as_const(result)) {
        if (!hasAncestorIn(rel, kept)) {
            outermost << rel;
            kept.insert(rel);
        }
    }
    return outermost;
}

// Moves support/rel to previous/rel. The folder it lies in must be the
// support folder or a real folder inside it.
bool moveAside(const QString& support, const QString& previous, const QString& rel, QString* error)
{
    const QString from = support + QLatin1Char('/') + rel;
    const QString parent = QFileInfo(from).absolutePath();
    // A folder that fails isInsideFolder against the support folder stops the move before anything
    // is renamed.
    if (parent != support && !isInsideFolder(support, parent)) {
        *error = Bi("The installed engine's folder \"%1\" leads outside the support folder.",
                    "La cartella \"%1\" del motore installato porta fuori dalla cartella di supporto.")
                     .arg(QDir(support).relativeFilePath(parent));
        return false;
    }
    const QString to = previous + QLatin1Char('/') + rel;
    // The same relative folders are made under previous, so "src/lua" lands in previous/src/lua
    // and can be moved back to its place.
    if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !renamePath(from, to)) {
        *error =
            Bi("The installed \"%1\" could not be moved aside.", "Impossibile spostare da parte \"%1\" installato.")
                .arg(rel);
        return false;
    }
    return true;
}

// Undoes a swap: removes what was moved in, then moves the previous engine back.
bool putBack(const QString& support, const QString& previous, const QStringList& movedIn)
{
    bool ok = true;
    // Taken in the reverse of the order moveTreeOver gave; a failure is noted and the rest still
    // removed, and the previous tree is moved back even when something new could not go.
    for (auto it = movedIn.crbegin(); it != movedIn.crend(); ++it) {
        const Present p = lookAt(*it);
        if (!p.exists)
            continue;
        ok = (p.realFolder ? removeTreeInside(support, *it) : QFile::remove(*it)) && ok;
    }
    if (lookAt(previous).exists)
        ok = moveTreeOver(support, previous, support) && ok;
    return ok;
}

// Removes every earlier update's work folder that can go, and names the
// work folder of this run: the first of the choices that is free. The ones
// that stay are added to left. Empty when none is free.
QString freeWorkFolder(const QString& support, QStringList* left)
{
    QString chosen;
    // Every choice is looked at, also after one was picked, so each earlier work folder that can
    // be removed is removed: with number 1 stuck and number 2 free, ".engine-update-2" is chosen
    // and number 1 is listed in left.
    for (int number = 1; number <= kWorkFolderChoices; ++number) {
        const QString folder = support + QLatin1Char('/') + workFolderName(number);
        if (lookAt(folder).exists && (!removeTreeInside(support, folder) || lookAt(folder).exists)) {
            left->append(folder);
            continue;
        }
        if (chosen.isEmpty())
            chosen = folder;
    }
    return chosen;
}

QString oneLine(QString text)
{
    // "x\r\ny" becomes "xy": the breaks are dropped, not replaced by spaces.
    text.remove(QChar(13));
    text.remove(QChar(10));
    return text;
}

} // namespace

EngineInstallResult installEngineArchive(const QString& archivePath, const QString& supportDir,
                                         const QString& daemonName, Shell& shell, const EngineInstallOptions& options)
{
    EngineInstallResult result;
    // Empty when the folder does not exist; the canonical path is the bound for every removal and
    // move below.
    const QString support = QFileInfo(supportDir).canonicalFilePath();
    if (supportDir.isEmpty() || !QDir::isAbsolutePath(supportDir) || support.isEmpty() || !QFileInfo(support).isDir()) {
        result.error = Bi("The support folder could not be found.", "Impossibile trovare la cartella di supporto.");
        return result;
    }
    QString work;
    QString staged;
    QString previous;
    // keepPrevious removes only the staged tree, so the work folder with the previous engine stays
    // for the user; any folder that cannot go is listed for the failure text.
    const auto cleanUp = [&](bool keepPrevious) {
        if (!work.isEmpty()) {
            const QString done = keepPrevious ? staged : work;
            if (!removeTreeInside(support, done) || lookAt(done).exists)
                result.workFoldersLeft.append(done);
        }
        // The downloaded archive is handed to removeTreeInside on every path out, success and
        // failure alike.
        removeTreeInside(support, QFileInfo(archivePath).absoluteFilePath());
    };
    // Removes the whole work folder, previous engine included, so it fits only while the installed
    // engine is in place.
    const auto fail = [&](const QString& error) {
        cleanUp(false);
        result.ok = false;
        result.error = error;
        return result;
    };

    // The name is joined to the staged and support paths and moved aside as a single entry, so a
    // path, "." or "..", or a work folder name is refused.
    if (daemonName.isEmpty() || daemonName.contains(QLatin1Char('/')) || daemonName == QLatin1String(".")
        || daemonName == QLatin1String("..") || isWorkFolderName(daemonName))
        return fail(Bi("The daemon's name is not usable.", "Il nome del daemon non è utilizzabile."));
    // An earlier update's work folder that cannot be removed stays where it
    // is, for the user to delete, and this update works in a fresh one.
    QStringList earlierLeft;
    work = freeWorkFolder(support, &earlierLeft);
    // Set before any failure can return, so folders of earlier updates that stayed are reported
    // either way.
    result.workFoldersLeft = earlierLeft;
    if (work.isEmpty())
        return fail(Bi("An earlier update's work folder could not be removed.",
                       "Impossibile rimuovere la cartella di lavoro di un aggiornamento precedente."));
    staged = work + QStringLiteral("/staged");
    previous = work + QStringLiteral("/previous");

    // 1. Unpack into the staging folder, refusing anything unsafe.
    if (!QFileInfo(archivePath).isFile())
        return fail(Bi("The downloaded archive is missing.", "L'archivio scaricato non c'è."));
    if (!isGzipFile(archivePath))
        return fail(Bi("The downloaded file is not a gzip-compressed engine archive.",
                       "Il file scaricato non è un archivio del motore compresso con gzip."));
    const ExtractResult unpacked = extractArchiveSafely(archivePath, staged, engineUnpackBound(archivePath, support));
    if (!unpacked.ok)
        return fail(unpacked.error);
    const QStringList topLevel =
        QDir(staged).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : topLevel) {
        // An entry with a work folder's name would be moved into the support folder and taken for
        // a work folder by later updates.
        if (isWorkFolderName(name))
            return fail(Bi("The archive holds an entry named \"%1\", which the update needs for itself.",
                           "L'archivio contiene una voce di nome \"%1\", che serve all'aggiornamento stesso.")
                            .arg(name));
    }

    // 2. The staged daemon must be there and start.
    QString versionText;
    QString error;
    if (!checkStagedDaemon(shell, staged + QLatin1Char('/') + daemonName, staged, &versionText, &error,
                           &result.versionInTime))
        return fail(error);
    // The version output is kept as written, and joined into one line for the status text.
    result.versionOutput = versionText;
    result.versionText = oneLine(versionText);

    // 3. The swap: the previous engine aside, the new one in.
    QStringList movedAside;
    bool swapped = true;
    for (const QString& rel : partsToMoveAside(support, staged, daemonName)) {
        // Stops at the first part that cannot move: the swap then counts as failed and putBack
        // restores what went aside.
        if (!moveAside(support, previous, rel, &error)) {
            swapped = false;
            break;
        }
        movedAside << rel;
    }
    QStringList movedIn;
    if (swapped) {
        // movedIn receives what was moved, which putBack removes when the swap fails.
        swapped = moveTreeOver(support, staged, support, &movedIn);
        if (!swapped)
            error = Bi("The new engine could not be moved into the support folder.",
                       "Impossibile spostare il nuovo motore nella cartella di supporto.");
        // Turns a swap that succeeded into a failure, so the put-back path runs.
        if (swapped && options.failSwapForTesting) {
            swapped = false;
            error = QStringLiteral("The swap was made to fail for testing.");
        }
    }
    if (!swapped) {
        // When the previous engine cannot be restored whole, its folder is kept and named in the
        // result.
        if (!putBack(support, previous, movedIn)) {
            result.previousEngineIncomplete = true;
            result.keptPreviousEngine = previous;
            cleanUp(true);
            result.error = error;
            return result;
        }
        return fail(error);
    }

    // 4. Done: nothing of the work or the download stays behind.
    cleanUp(false);
    result.ok = true;
    return result;
}

EngineInstallation::EngineInstallation(QObject* parent) : QObject(parent) {}

// Installations started and not yet delivered, across all objects; changed only on this objects'
// thread, in start, deliver and the destructor.
int EngineInstallation::s_underWay = 0;

EngineInstallation::~EngineInstallation()
{
    // The worker is joined first; a result not yet delivered still takes its installation off the
    // count.
    wait();
    if (m_running) {
        m_running = false;
        --s_underWay;
    }
}

void EngineInstallation::start(const QString& archivePath, const QString& supportDir, const QString& daemonName,
                               const EngineInstallOptions& options)
{
    // One installation per object: a second call does nothing, also after the first has finished.
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    ++s_underWay;
    // The work has its own copies of everything it uses; it hands its result
    // to this object's thread, and this object outlives the work.
    const auto work = [this, archivePath, supportDir, daemonName, options] {
        OffThreadShell shell;
        const EngineInstallResult result = installEngineArchive(archivePath, supportDir, daemonName, shell, options);
        // Queued, so the result reaches deliver on this object's thread after start has returned.
        QMetaObject::invokeMethod(
            this, [this, result] { deliver(result); }, Qt::QueuedConnection);
    };
    try {
        m_thread = std::thread(work);
    } catch (const std::system_error&) {
        // std::thread reports a thread that cannot be made with std::system_error; the work then
        // runs here, and its result still arrives queued.
        work(); // no thread to be had: done here, delivered all the same
    }
}

void EngineInstallation::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void EngineInstallation::deliver(const EngineInstallResult& result)
{
    // The worker has posted its result and is ending; the join lets the next start or the
    // destructor find no running thread.
    wait();
    // The count drops once, whether deliver or the destructor comes first.
    if (m_running) {
        m_running = false;
        --s_underWay;
    }
    emit finished(result);
}

QString installFailureText(const EngineInstallResult& result)
{
    // Two cases: the previous engine could not be put back whole, and the text names where its
    // remains are kept; or the installed engine is unchanged.
    if (result.previousEngineIncomplete)
        return Bi("The new Korvel engine could not be installed, and the previous one could not be put back whole; "
                  "what is left of it is kept in:",
                  "Impossibile installare il nuovo Korvel engine, e non è stato possibile ripristinare del tutto "
                  "quello precedente; ciò che ne resta è conservato in:")
               + QString(CR) + result.keptPreviousEngine + QString(CR) + result.error + workFoldersLeftText(result);
    return Bi("The new Korvel engine could not be installed; the installed engine was left as it was.",
              "Impossibile installare il nuovo Korvel engine; il motore installato non è stato modificato.")
           + QString(CR) + result.error + workFoldersLeftText(result);
}

QString workFoldersLeftText(const EngineInstallResult& result)
{
    // Empty when nothing stayed; else each folder on its own line, after a line telling the user
    // to delete them.
    if (result.workFoldersLeft.isEmpty())
        return QString();
    return QString(CR)
           + Bi("An update's work folder could not be removed; delete it yourself:",
                "Impossibile rimuovere la cartella di lavoro di un aggiornamento; eliminala tu:")
           + QString(CR) + result.workFoldersLeft.join(QString(CR));
}

} // namespace orv
