#pragma once
// One Orvanta per user: the first instance listens on a private local socket;
// a later launch asks it to bring its main window to the front, then exits.
#include <QObject>
#include <QString>

class QLocalServer;

namespace orv {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // socketPath empty: a socket in the user's runtime folder.
    explicit SingleInstance(QString socketPath = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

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

    QString m_path;
    QLocalServer* m_server = nullptr;
};

// Brings the main window to the front, shown again if it was hidden.
void raiseMainWindow();

} // namespace orv
