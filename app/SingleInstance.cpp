#include "app/SingleInstance.h"

#include "app/App.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowCtrl.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace orv {

namespace {

const QByteArray kRaise = "raise\n";

QString defaultSocketPath()
{
    return singleInstanceSocketPath(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), QDir::tempPath(),
                                    QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

} // namespace

std::optional<uint> peerUser(qintptr socketDescriptor)
{
#if defined(SO_PEERCRED)
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return uint(cred.uid);
#elif defined(Q_OS_MACOS) || defined(Q_OS_FREEBSD)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(static_cast<int>(socketDescriptor), &uid, &gid) != 0)
        return std::nullopt;
    return uint(uid);
#else
    Q_UNUSED(socketDescriptor);
    return std::nullopt;
#endif
}

namespace {

// The folder at `path`, made when missing: true when it is a real folder
// (no link) of this user that nobody else may enter, its mode set so when
// it was open to others.
bool privateFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

QString singleInstanceSocketPath(const QString& runtimeFolder, const QString& tempFolder, const QString& cacheFolder)
{
    // The runtime folder is the user's own by definition.
    if (!runtimeFolder.isEmpty())
        return runtimeFolder + QStringLiteral("/orvanta-%1.socket").arg(::getuid());
    // A shared folder such as /tmp only through a folder of our own: another
    // user could otherwise listen there first.
    for (const QString& base : {tempFolder, cacheFolder}) {
        if (base.isEmpty())
            continue;
        const QString folder = base + QStringLiteral("/orvanta-%1").arg(::getuid());
        if (privateFolder(folder))
            return folder + QStringLiteral("/orvanta.socket");
    }
    return QString();
}

bool SingleInstance::fromThisUser(qintptr socketDescriptor) const
{
    const std::optional<uint> user = m_peerUser(socketDescriptor);
    return user && *user == ::getuid();
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), m_path(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::forwardToRunningInstance()
{
    if (m_path.isEmpty())
        return false; // nowhere safe to meet: this instance runs on its own
    {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        // Only an instance of this user is asked; a listener of another user
        // is no Orvanta of ours and is ignored.
        if (probe.waitForConnected(1000) && fromThisUser(probe.socketDescriptor())) {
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
        // Only a client running as this user may talk to us.
        if (!fromThisUser(socket->socketDescriptor())) {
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
    WindowCtrl* w = App().mainWindow();
    if (!w)
        return;
    if (!w->isShownToUser()) {
        // As "Show/Hide Window" does: the mail-client panel comes back with
        // the window when the daemon runs.
        if (w->GetPID() != -1)
            WindowClientSetting::showWithMainWindow();
        w->showWindow();
        App().CreaMenuStato();
    }
    w->raise();
    w->activateWindow();
}

} // namespace orv
