#include "platform/SecretStore.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#endif

namespace orv {

namespace {

// Runs a keychain job to its end, with a time limit so a stuck keyring never
// freezes the program.
QKeychain::Error runJob(QKeychain::Job& job)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished ? job.error() : QKeychain::OtherError;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

bool KeychainSecretStore::isAvailable()
{
    if (m_available < 0) {
#if defined(Q_OS_LINUX)
        // Without a session bus or a Secret Service there is no keyring to ask.
        QDBusConnection bus = QDBusConnection::sessionBus();
        bool ok = bus.isConnected() && bus.interface();
        if (ok) {
            const auto names = bus.interface()->registeredServiceNames().value();
            const auto activatable = bus.interface()->activatableServiceNames().value();
            ok = names.contains(QStringLiteral("org.freedesktop.secrets"))
                || activatable.contains(QStringLiteral("org.freedesktop.secrets"))
                || names.contains(QStringLiteral("org.kde.kwalletd5"))
                || names.contains(QStringLiteral("org.kde.kwalletd6"));
        }
        m_available = ok ? 1 : 0;
#else
        m_available = 1;
#endif
    }
    return m_available == 1;
}

SecretRead KeychainSecretStore::read(const QString& key)
{
    if (!isAvailable())
        return {};
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    switch (runJob(job)) {
    case QKeychain::NoError:
        return {SecretRead::Status::Found, job.textData()};
    case QKeychain::EntryNotFound:
        return {SecretRead::Status::Absent, QString()};
    default:
        return {};
    }
}

bool KeychainSecretStore::write(const QString& key, const QString& value)
{
    if (!isAvailable())
        return false;
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    const bool ok = runJob(job) == QKeychain::NoError;
    if (!ok)
        m_available = 0;
    return ok;
}

bool KeychainSecretStore::remove(const QString& key)
{
    if (!isAvailable())
        return false;
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    const QKeychain::Error e = runJob(job);
    return e == QKeychain::NoError || e == QKeychain::EntryNotFound;
}

} // namespace orv
