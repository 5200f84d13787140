#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: answers from a map of paths,
// records every request, and can stand in for an HTTP proxy (a request line in
// absolute form, "GET http://host/path HTTP/1.1", is answered from the map by
// its path). Every answer closes its connection.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace orvtest {

class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // extra header lines
        int delayMs = 0;                              // wait before the answer starts
        bool omitContentLength = false;               // no Content-Length: the body ends when the connection closes
        int truncateAt = -1;                          // >= 0: announce the whole length, send this many bytes, close
        bool neverAnswer = false;                     // read the request, then stay silent (the connection stays open)
        // Slow mode: the body goes out in pieces of slowChunk bytes every slowIntervalMs.
        int slowChunk = 0;
        int slowIntervalMs = 0;
    };

    struct Request {
        QByteArray method;
        QByteArray target; // as written in the request line (origin or absolute form)
        QByteArray path;   // the path the map is looked up with (query removed)
        QByteArray version;
        QByteArray requestLine;
        QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
        QByteArray body;
        bool absoluteForm = false; // the request came as to a proxy

        // The first header of that name (case-insensitive); empty when none.
        QByteArray header(const QByteArray& name) const;
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1 at a free port (or the given one).
    bool listen(quint16 port = 0);
    void close();
    quint16 port() const;
    // "http://127.0.0.1:PORT"
    QString baseUrl() const;
    QString url(const QString& path) const;

    // The answer for a path ("/a/b.txt"). Paths not in the map get 404.
    void setResponse(const QString& path, const Response& response);
    void setResponse(const QString& path, int status, const QByteArray& body);
    void removeResponse(const QString& path);
    // Every request gets no answer at all (overrides the map).
    void setNeverAnswer(bool on) { m_neverAnswer = on; }
    // Requests without these credentials get 401 (WWW-Authenticate: Basic).
    void requireCredentials(const QString& user, const QString& password);
    // Requests without these proxy credentials get 407 (Proxy-Authenticate: Basic).
    void requireProxyCredentials(const QString& user, const QString& password);

    QList<Request> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until n requests have arrived in all, or the time is up.
    bool waitForRequests(int n, int timeoutMs = 5000);

    static QByteArray reasonPhrase(int status);

signals:
    void requestReceived(const orvtest::TestHttpServer::Request& request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    void send(QTcpSocket* socket, const Response& response);

    QTcpServer m_server;
    QMap<QByteArray, Response> m_responses;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<Request> m_requests;
    QList<QPointer<QTcpSocket>> m_sockets;
    QByteArray m_basicAuth;      // "Basic ..." expected, empty when not required
    QByteArray m_proxyBasicAuth; // the same for the proxy
    bool m_neverAnswer = false;
};

} // namespace orvtest
