// One instance per user: who may raise the window, whose listener a launch
// trusts, and where the socket lies when there is no runtime folder.
#include "app/SingleInstance.h"
#include "support/TestMain.h"
#include "support/Watchdog.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace orv;

namespace {

// The user id the tests use for "another user".
constexpr uint kNobody = 65534;

// A listener on `path` run by a child process as user `uid`, answering every
// connection with "ok" the way a running Orvanta does. Ended when destroyed.
class Squatter {
public:
    Squatter(const QString& path, uint uid)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return;
        }
        int ready[2];
        if (::pipe(ready) != 0) {
            ::close(fd);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls from here on.
            if (uid != ::getuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0))
                ::_exit(1);
            if (::listen(fd, 8) != 0) // the peer's credentials are taken here
                ::_exit(1);
            [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
            for (;;) {
                const int client = ::accept(fd, nullptr, nullptr);
                if (client < 0)
                    continue;
                char buffer[64];
                n = ::read(client, buffer, sizeof buffer);
                n = ::write(client, "ok\n", 3);
                ::close(client);
            }
        }
        ::close(fd);
        ::close(ready[1]);
        char c = 0;
        m_ready = m_pid > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~Squatter()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

// What the start finds: a runtime folder, or none and in the temporary
// folder nothing, our folder open to others, a link, a file or another
// user's folder in our folder's place.
enum class Found { Runtime, NoRuntime, Loose, Link, File, OtherUser };
// Where the socket is made.
enum class SocketIn { Runtime, Temp, Cache };

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    // The first instance raises its window only for a client of its own user.
    void onlyThisUserRaisesTheWindow_data()
    {
        QTest::addColumn<int>("peer"); // -1: the real check; -2: can't be told; else the uid reported
        QTest::addColumn<bool>("raised");
        QTest::newRow("this user, the real check") << -1 << true;
        QTest::newRow("this user") << int(::getuid()) << true;
        QTest::newRow("another user") << int(kNobody) << false;
        QTest::newRow("root, when this is not root") << (::getuid() == 0 ? int(kNobody) : 0) << false;
        QTest::newRow("the user can't be told") << -2 << false;
    }
    void onlyThisUserRaisesTheWindow()
    {
        QFETCH(int, peer);
        QFETCH(bool, raised);
        QTemporaryDir dir;
        SingleInstance first(dir.path() + QStringLiteral("/s.socket"));
        if (peer != -1) {
            first.setPeerUserCheck([peer](qintptr) -> std::optional<uint> {
                if (peer == -2)
                    return std::nullopt;
                return uint(peer);
            });
        }
        QVERIFY(!first.forwardToRunningInstance());
        QSignalSpy spy(&first, &SingleInstance::raiseRequested);

        QLocalSocket client;
        client.connectToServer(first.socketPath());
        QVERIFY(client.waitForConnected(1000));
        client.write("raise\n");
        client.flush();
        if (raised) {
            QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, orvtest::kEventWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine(), orvtest::kEventWaitMs);
            QCOMPARE(client.readLine(), QByteArray("ok\n"));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, orvtest::kEventWaitMs);
            QCOMPARE(spy.count(), 0);
        }
    }

    // A launch hands over to a listener of its own user only; a listener of
    // another user is ignored and this launch goes on as the first instance.
    void launchTrustsOnlyItsOwnUser_data()
    {
        QTest::addColumn<bool>("realOtherUser"); // a listener really run as another user
        QTest::addColumn<int>("reported");       // else the user the peer check reports, -1: the real check
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("listener of this user") << false << -1 << true;
        QTest::newRow("listener of another user") << true << -1 << false;
        QTest::newRow("listener reported as another user") << false << int(kNobody) << false;
    }
    void launchTrustsOnlyItsOwnUser()
    {
        QFETCH(bool, realOtherUser);
        QFETCH(int, reported);
        QFETCH(bool, handedOver);
        if (realOtherUser && ::getuid() != 0)
            QSKIP("needs root to listen as another user; the reported row covers the check");
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/s.socket");
        Squatter squatter(path, realOtherUser ? kNobody : ::getuid());
        QVERIFY(squatter.ready());

        SingleInstance launch(path);
        if (reported >= 0) {
            // The listener met first is reported so; later peers as they are.
            auto first = std::make_shared<bool>(true);
            launch.setPeerUserCheck([reported, first](qintptr fd) {
                if (!std::exchange(*first, false))
                    return peerUser(fd);
                return std::optional<uint>(uint(reported));
            });
        }
        QCOMPARE(launch.forwardToRunningInstance(), handedOver);
        if (!handedOver) {
            // It listens itself now: a later launch of this user reaches it.
            QSignalSpy spy(&launch, &SingleInstance::raiseRequested);
            QLocalSocket client;
            client.connectToServer(path);
            QVERIFY(client.waitForConnected(1000));
            client.write("raise\n");
            client.flush();
            QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, orvtest::kEventWaitMs);
        }
    }

    // Without a runtime folder the socket lies in a folder of the user's own
    // that nobody else can enter; a folder that can't be made so is passed
    // over for one in the cache folder.
    void fallbackFolder_data()
    {
        QTest::addColumn<Found>("setup");
        QTest::addColumn<SocketIn>("expectedIn");
        QTest::newRow("runtime folder") << Found::Runtime << SocketIn::Runtime;
        QTest::newRow("no runtime folder") << Found::NoRuntime << SocketIn::Temp;
        QTest::newRow("our folder, open to others") << Found::Loose << SocketIn::Temp;
        QTest::newRow("a link in the folder's place") << Found::Link << SocketIn::Cache;
        QTest::newRow("a file in the folder's place") << Found::File << SocketIn::Cache;
        QTest::newRow("another user's folder") << Found::OtherUser << SocketIn::Cache;
    }
    void fallbackFolder()
    {
        QFETCH(Found, setup);
        QFETCH(SocketIn, expectedIn);
        if (setup == Found::OtherUser && ::getuid() != 0)
            QSKIP("needs root to give a folder to another user");
        QTemporaryDir runtime, temp, cache, elsewhere;
        // The temporary folder is everybody's, as /tmp is.
        QCOMPARE(::chmod(QFile::encodeName(temp.path()).constData(), 01777), 0);
        const QString folder = temp.path() + QStringLiteral("/orvanta-%1").arg(::getuid());
        const QByteArray folderName = QFile::encodeName(folder);
        switch (setup) {
        case Found::Runtime:
        case Found::NoRuntime: break;
        case Found::Loose:
            QCOMPARE(::mkdir(folderName.constData(), 0777), 0);
            QCOMPARE(::chmod(folderName.constData(), 0777), 0);
            break;
        case Found::Link: QVERIFY(QFile::link(elsewhere.path(), folder)); break;
        case Found::File: {
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
            break;
        }
        case Found::OtherUser:
            QCOMPARE(::mkdir(folderName.constData(), 0700), 0);
            QCOMPARE(::chown(folderName.constData(), kNobody, kNobody), 0);
            break;
        }

        const QString path =
            singleInstanceSocketPath(setup == Found::Runtime ? runtime.path() : QString(), temp.path(), cache.path());
        const QString in = expectedIn == SocketIn::Runtime ? runtime.path()
                           : expectedIn == SocketIn::Temp  ? temp.path()
                                                           : cache.path();
        QVERIFY2(path.startsWith(in + QLatin1Char('/')), qPrintable(path));
        if (expectedIn == SocketIn::Runtime)
            return;
        // The socket's folder: this user's, a real folder, closed to others.
        const QByteArray socketFolder = QFile::encodeName(QFileInfo(path).path());
        struct stat st {};
        QCOMPARE(::lstat(socketFolder.constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(uint(st.st_uid), uint(::getuid()));
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        // And the socket works there.
        SingleInstance first(path);
        QVERIFY(!first.forwardToRunningInstance());
        QLocalSocket client;
        client.connectToServer(path);
        QVERIFY(client.waitForConnected(1000));
    }
};

ORVANTA_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
