#include "app/SingleInstance.h"

#include "gui/WindowCtrl.h"
#include "app/App.h"
#include "gui/WindowClientSetting.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace orv {

namespace {

const QByteArray kRaise = "raise\n";

QString defaultSocketPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/orvanta-%1.socket").arg(::getuid());
}

// Only a client running as this user may talk to us.
bool sameUser(QLocalSocket* socket)
{
#if defined(SO_PEERCRED)
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
#elif defined(Q_OS_MACOS) || defined(Q_OS_FREEBSD)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(static_cast<int>(socket->socketDescriptor()), &uid, &gid) != 0)
        return false;
    return uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), m_path(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::forwardToRunningInstance()
{
    {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(1000)) {
            probe.write(kRaise);
            probe.flush();
            probe.waitForBytesWritten(1000);
            // Wait for the answer, so the request has been read before we exit.
            probe.waitForReadyRead(2000);
            probe.disconnectFromServer();
            return true;
        }
    }
    // Nobody answers: a socket left by an instance that ended is removed.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(m_path))
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return false;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!sameUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray line = socket->readLine(64);
            if (line == kRaise) {
                socket->write("ok\n");
                socket->flush();
                emit raiseRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

void raiseMainWindow()
{
    WindowCtrl* w = WindowCtrl::existing();
    if (!w)
        return;
    if (!w->isShownToUser()) {
        // As "Show/Hide Window" does: the mail-client panel comes back with
        // the window when the daemon runs.
        if (w->GetPID() != -1)
            if (WindowClientSetting* panel = WindowClientSetting::existing())
                panel->Show();
        w->showWindow();
        App().CreaMenuStato();
    }
    w->raise();
    w->activateWindow();
}

} // namespace orv
