/*
 * Serves canned HTTP/1.1 responses on the loopback interface for tests. Each connection's bytes
 * gather in a per-socket buffer until a full head and its Content-Length body have arrived; the
 * request is then parsed, recorded in m_requests, announced by requestReceived and answered.
 * answer() applies the proxy and server Basic-auth checks first, then the response registered for
 * the path, and otherwise a 404. send() writes the response whole, truncated or in timed chunks,
 * and disconnects once the body is out.
 */
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace orvtest {

namespace {

// A request whose buffered bytes pass 1 MiB before it is complete is aborted.
constexpr int kMaxRequestSize = 1 << 20;

} // namespace

// Header names match case-insensitively; the first match wins, and an absent header reads as
// empty.
QByteArray TestHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
}

TestHttpServer::~TestHttpServer()
{
    close();
}

bool TestHttpServer::listen(quint16 port)
{
    // Loopback only; port 0 lets the system choose, and port() then reports the choice.
    return m_server.listen(QHostAddress::LocalHost, port);
}

void TestHttpServer::close()
{
    m_server.close();
    // Sockets already deleted read as null and are skipped. Disconnecting this first keeps the
    // abort from running the disconnected handler against maps about to be cleared.
    for (const QPointer<QTcpSocket>& s : std::as_const(m_sockets)) {
        if (s) {
            s->disconnect(this);
            s->abort();
            s->deleteLater();
        }
    }
    m_sockets.clear();
    m_buffers.clear();
}

quint16 TestHttpServer::port() const
{
    return m_server.serverPort();
}

QString TestHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString TestHttpServer::url(const QString& path) const
{
    return baseUrl() + path;
}

void TestHttpServer::setResponse(const QString& path, const Response& response)
{
    // Keyed by the path alone, without the query, the same key answer() looks up; a later call for
    // the same path replaces the response.
    m_responses[path.toUtf8()] = response;
}

void TestHttpServer::setResponse(const QString& path, int status, const QByteArray& body)
{
    Response r;
    r.status = status;
    r.body = body;
    setResponse(path, r);
}

void TestHttpServer::removeResponse(const QString& path)
{
    m_responses.remove(path.toUtf8());
}

void TestHttpServer::requireCredentials(const QString& user, const QString& password)
{
    // The exact header value expected, compared byte for byte: user u and password p give Basic
    // dTpw.
    m_basicAuth = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

void TestHttpServer::requireProxyCredentials(const QString& user, const QString& password)
{
    m_proxyBasicAuth = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

bool TestHttpServer::waitForRequests(int n, int timeoutMs)
{
    // Spins the event loop in 20 ms slices; n is compared with the whole of m_requests, not with
    // the requests that arrive after the call.
    QDeadlineTimer deadline(timeoutMs);
    while (m_requests.size() < n && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return m_requests.size() >= n;
}

QByteArray TestHttpServer::reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

void TestHttpServer::onNewConnection()
{
    // Takes every pending connection, since one signal can stand for several.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_sockets << socket;
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Once the socket is deleted, its QPointer in m_sockets reads as null, which close()
        // relies on.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadyRead(QTcpSocket* socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    if (buffer.size() > kMaxRequestSize) {
        socket->abort();
        return;
    }
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    request.requestLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = request.requestLine.split(' ');
    request.method = parts.value(0);
    request.target = parts.value(1);
    request.version = parts.value(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    }
    // A missing or unparsable Content-Length reads as 0, so the head alone completes the request.
    const qsizetype length = request.header("Content-Length").toLongLong();
    if (buffer.size() < headEnd + 4 + length)
        return; // the body is still coming
    request.body = buffer.mid(headEnd + 4, length);
    // The buffer is cleared after one request, so any bytes beyond its body are dropped.
    buffer.clear();

    QByteArray target = request.target;
    if (target.startsWith("http://") || target.startsWith("https://")) {
        request.absoluteForm = true;
        const QUrl u(QString::fromUtf8(target));
        target = u.path(QUrl::FullyEncoded).toUtf8();
        if (target.isEmpty())
            target = "/";
    }
    const qsizetype query = target.indexOf('?');
    request.path = query >= 0 ? target.left(query) : target;
    m_requests << request;
    emit requestReceived(request);
    answer(socket, request);
}

void TestHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    Response r;
    // Proxy credentials are checked before server credentials, and both before the configured
    // response, so a wrong proxy header decides a 407 before the path is looked up.
    if (!m_proxyBasicAuth.isEmpty() && request.header("Proxy-Authorization") != m_proxyBasicAuth) {
        r.status = 407;
        r.body = "proxy credentials required\n";
        r.headers.append(qMakePair(QByteArray("Proxy-Authenticate"), QByteArray("Basic realm=\"test proxy\"")));
    } else if (!m_basicAuth.isEmpty() && request.header("Authorization") != m_basicAuth) {
        r.status = 401;
        r.body = "credentials required\n";
        r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"test\"")));
    } else if (m_responses.contains(request.path)) {
        r = m_responses.value(request.path);
    } else {
        r.status = 404;
        r.body = "<html><body>404 Not Found</body></html>\n";
    }
    // Neither answered nor closed: the client waits until it gives up or the server closes.
    if (m_neverAnswer || r.neverAnswer)
        return;
    if (r.delayMs > 0) {
        // The guard drops the delayed send if the socket is deleted first; r is copied into the
        // lambda.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(r.delayMs, this, [this, guard, r] {
            if (guard)
                send(guard, r);
        });
        return;
    }
    send(socket, r);
}

void TestHttpServer::send(QTcpSocket* socket, const Response& r)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
    bool hasType = false;
    for (const auto& h : r.headers) {
        head += h.first + ": " + h.second + "\r\n";
        if (h.first.compare("Content-Type", Qt::CaseInsensitive) == 0)
            hasType = true;
    }
    if (!hasType)
        head += "Content-Type: text/plain\r\n";
    if (!r.omitContentLength)
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    // Content-Length still reports the full body: a 100-byte body cut at 40 promises 100 bytes and
    // delivers 40.
    const QByteArray body = r.truncateAt >= 0 ? r.body.left(r.truncateAt) : r.body;
    // Writes chunk bytes on each tick and disconnects after the tick that reaches the end: a
    // 10-byte body in chunks of 4 goes out as 4, 4 and 2. The timer is a child of the socket, and
    // the offset is shared so that the copied lambda can advance it.
    if (r.slowChunk > 0 && r.slowIntervalMs > 0 && !body.isEmpty()) {
        QPointer<QTcpSocket> guard(socket);
        auto* timer = new QTimer(socket);
        auto offset = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [guard, timer, body, offset, chunk = r.slowChunk] {
            if (!guard)
                return;
            guard->write(body.mid(*offset, chunk));
            *offset += chunk;
            if (*offset >= body.size()) {
                timer->stop();
                guard->disconnectFromHost();
            }
        });
        timer->start(r.slowIntervalMs);
        return;
    }
    socket->write(body);
    socket->disconnectFromHost();
}

} // namespace orvtest
