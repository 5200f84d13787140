// The tests' local HTTP server, seen from Qt's HTTP client: its answer
// modes, credentials, and its use as a proxy.
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>

using orvtest::TestHttpServer;

namespace {

// What one GET produced, read after the reply finishes: status stays 0 when no HTTP answer
// arrived, and contentLength stays empty when the header was absent.
struct Fetched {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Counts only downloadProgress signals that report some bytes received, so a body delivered in
    // several pieces gives a count of at least two.
    int progressSignals = 0;
    QByteArray contentLength;
};

// Runs one GET and blocks until the reply finishes or the spy gives up; nothing is read from the
// reply before that point.
Fetched fetch(QNetworkAccessManager& nam, const QString& url, int timeoutMs = 5000)
{
    QNetworkRequest request{QUrl(url)};
    // Qt aborts the transfer if no data moves for this long, which is how a server that never
    // answers ends with an error instead of hanging the test.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = nam.get(request);
    Fetched out;
    // The reply is the connection's context, so the connection goes away with the reply.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&out](qint64 received, qint64) {
        if (received > 0)
            ++out.progressSignals;
    });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Waits two seconds longer than the transfer timeout, leaving room for Qt's own timeout to
    // abort a silent server and emit finished first.
    finished.wait(timeoutMs + 2000);
    // A reply aborted without any HTTP answer has no status attribute, and toInt then gives 0.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.error = reply->error();
    out.contentLength = reply->rawHeader("Content-Length");
    // The reply belongs to the manager; deleteLater frees it once control returns to the event
    // loop.
    reply->deleteLater();
    return out;
}

} // namespace

class TestTestHttpServer : public QObject {
    Q_OBJECT
private slots:
    // The mode numbers are matched by the switch in answerModes; mode 5 registers no response at
    // all, and mode 8 expects status 0 because no answer ever comes.
    void answerModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("plain") << 0 << 200 << QByteArray("0123456789");
        QTest::newRow("no Content-Length") << 1 << 200 << QByteArray("0123456789");
        QTest::newRow("truncated") << 2 << 200 << QByteArray("0123");
        QTest::newRow("slow") << 3 << 200 << QByteArray("0123456789");
        QTest::newRow("delayed") << 4 << 200 << QByteArray("0123456789");
        QTest::newRow("not in the map") << 5 << 404 << QByteArray();
        QTest::newRow("server error") << 6 << 500 << QByteArray("0123456789");
        QTest::newRow("forbidden") << 7 << 403 << QByteArray("0123456789");
        QTest::newRow("never answers") << 8 << 0 << QByteArray();
    }
    void answerModes()
    {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        TestHttpServer server;
        QVERIFY(server.listen());
        TestHttpServer::Response r;
        r.body = "0123456789";
        // Each mode changes one field of the same ten-byte response; for example mode 2 stops the
        // body after 4 bytes while the header still announces 10.
        switch (mode) {
        case 1: r.omitContentLength = true; break;
        case 2: r.truncateAt = 4; break;
        case 3:
            r.slowChunk = 3;
            r.slowIntervalMs = 30;
            break;
        case 4: r.delayMs = 150; break;
        case 6: r.status = 500; break;
        case 7: r.status = 403; break;
        case 8: r.neverAnswer = true; break;
        default: break;
        }
        if (mode != 5)
            server.setResponse(QStringLiteral("/file.bin"), r);
        QNetworkAccessManager nam;
        // The query string must not affect lookup, since the response is registered under the bare
        // path; mode 8 gets a 300 ms transfer timeout so the row doesn't wait five seconds.
        const Fetched got = fetch(nam, server.url(QStringLiteral("/file.bin?x=1")), mode == 8 ? 300 : 5000);
        QCOMPARE(got.status, status);
        if (mode != 5)
            QCOMPARE(got.body, body);
        // Every answer but a whole one is an error for the client. Qt does
        // not always report a body cut short as one (the engine download
        // compares the length itself); the server's part there is the
        // announced length and the short body.
        if (mode != 2)
            QCOMPARE(got.error != QNetworkReply::NoError, status != 200);
        if (mode == 1)
            QVERIFY(got.contentLength.isEmpty());
        if (mode == 2)
            QCOMPARE(got.contentLength, QByteArray("10"));
        // Ten bytes sent in three-byte pieces 30 ms apart reach the client as several reads, each
        // raising a progress signal with data.
        if (mode == 3)
            QVERIFY(got.progressSignals >= 2);
        // Where the body ends with the connection, Qt's client may send the
        // request once more when the close reaches it; every copy is the same.
        if (mode != 1 && mode != 2)
            QCOMPARE(server.requests().size(), 1);
        QVERIFY(!server.requests().isEmpty());
        // Each recorded request, any repeated copy included, keeps the path without the query and
        // the target with it.
        for (const TestHttpServer::Request& request : server.requests()) {
            QCOMPARE(request.path, QByteArray("/file.bin"));
            QCOMPARE(request.target, QByteArray("/file.bin?x=1"));
        }
    }

    // asked must be exactly 1: the client is challenged once, supplies the credentials from the
    // handler, and the retry carrying them gets the body.
    void credentials()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setResponse(QStringLiteral("/a"), 200, "secret");
        server.requireCredentials(QStringLiteral("me"), QStringLiteral("pw"));
        QNetworkAccessManager nam;
        int asked = 0;
        connect(&nam, &QNetworkAccessManager::authenticationRequired, this, [&](QNetworkReply*, QAuthenticator* a) {
            ++asked;
            a->setUser(QStringLiteral("me"));
            a->setPassword(QStringLiteral("pw"));
        });
        const Fetched got = fetch(nam, server.url(QStringLiteral("/a")));
        QCOMPARE(asked, 1);
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body, QByteArray("secret"));
        // The last request is the one that carried the credentials; its header is compared byte
        // for byte with what the client built from them.
        QCOMPARE(server.requests().last().header("authorization"), QByteArray("Basic bWU6cHc="));
    }

    // As a proxy it takes requests in absolute form and answers by their path.
    void asAProxy()
    {
        TestHttpServer proxy;
        QVERIFY(proxy.listen());
        proxy.setResponse(QStringLiteral("/dir/f.txt"), 200, "via proxy");
        proxy.requireProxyCredentials(QStringLiteral("u"), QStringLiteral("p"));
        QNetworkAccessManager nam;
        // Every request of this manager goes to the local server as an HTTP proxy, so the host
        // named in the URL only has to appear in the request target.
        nam.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
        int asked = 0;
        connect(&nam, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                [&](const QNetworkProxy&, QAuthenticator* a) {
                    ++asked;
                    a->setUser(QStringLiteral("u"));
                    a->setPassword(QStringLiteral("p"));
                });
        const Fetched got = fetch(nam, QStringLiteral("http://updates.orvanta.test/dir/f.txt"));
        QCOMPARE(got.body, QByteArray("via proxy"));
        QCOMPARE(asked, 1);
        const TestHttpServer::Request last = proxy.requests().last();
        // The client sends the whole URL as the target, which the server records as absolute form
        // while still picking the response by its path.
        QVERIFY(last.absoluteForm);
        QCOMPARE(last.target, QByteArray("http://updates.orvanta.test/dir/f.txt"));
        QCOMPARE(last.header("Proxy-Authorization"), QByteArray("Basic dTpw"));
    }
};

ORVANTA_TEST_MAIN(TestTestHttpServer)
#include "tst_testhttpserver.moc"
