#pragma once
// One Orvanta per user: the first instance listens on a private local socket;
// a later launch asks it to bring its main window to the front, then exits.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLocalServer;

namespace orv {

// The user id of the process at the other end of a connected local socket;
// nullopt when it can't be told.
std::optional<uint> peerUser(qintptr socketDescriptor);

// Where the socket lies: in the user's runtime folder when there is one,
// else in a folder of the user's own (mode 0700) in the temporary folder,
// else in one in the user's cache folder; empty when no such folder can be
// had.
QString singleInstanceSocketPath(const QString& runtimeFolder, const QString& tempFolder, const QString& cacheFolder);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    using PeerUserCheck = std::function<std::optional<uint>(qintptr socketDescriptor)>;

    // socketPath empty: the socket of singleInstanceSocketPath() for this user.
    explicit SingleInstance(QString socketPath = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // How the user at the other end of a connection is told (peerUser unless
    // set otherwise).
    void setPeerUserCheck(PeerUserCheck check) { m_peerUser = std::move(check); }

    // True when another instance of this user answered and was asked to come
    // to the front: this one should exit. False when this is the first
    // instance (it then listens for later launches).
    bool forwardToRunningInstance();

    QString socketPath() const { return m_path; }

signals:
    // A later launch asked for the main window.
    void raiseRequested();

private:
    void acceptConnections();

    bool fromThisUser(qintptr socketDescriptor) const;

    QString m_path;
    QLocalServer* m_server = nullptr;
    PeerUserCheck m_peerUser = peerUser;
};

// Brings the main window to the front, shown again if it was hidden.
void raiseMainWindow();

} // namespace orv
