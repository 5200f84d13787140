#include "platform/SecretStore.h"
#include "platform/LastingThread.h"

#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <atomic>
#include <memory>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#endif

namespace orv {

namespace {

// How long the keyring is given to answer: a stuck keyring never holds the
// program longer than this.
constexpr int kTimeLimitMs = 10000;

// Every keychain job of the program runs on one thread of its own, in that
// thread's event loop: the program's thread never runs an event loop of its
// own to wait for the keyring, and QtKeychain, which runs its jobs one at a
// time from a queue that is not meant to be shared between threads, only
// ever sees this one thread. The thread lasts as long as the program; jobs
// the keyring never answered are left as they are at the end (the keyring
// library may still hold them).
LastingThread& keyringThread()
{
    static LastingThread keyring(QStringLiteral("keyring"), 2000);
    return keyring;
}

SecretRead readResult(const QKeychain::ReadPasswordJob& job)
{
    switch (job.error()) {
    case QKeychain::NoError: return {SecretRead::Status::Found, job.textData()};
    case QKeychain::EntryNotFound: return {SecretRead::Status::Absent, QString()};
    default: return {};
    }
}

// Runs a job made by `makeJob` on the keyring thread and waits for its end,
// within timeLimitMs, without handling any event of the calling thread.
// A job that has not ended by then goes on alone; its end is not looked at.
QKeychain::Error runAndWait(std::function<QKeychain::Job*()> makeJob, int timeLimitMs)
{
    struct Outcome {
        QSemaphore done;
        std::atomic<int> error{QKeychain::OtherError};
    };
    auto outcome = std::make_shared<Outcome>();
    keyringThread().run([makeJob = std::move(makeJob), outcome] {
        QKeychain::Job* job = makeJob(); // deletes itself once finished
        QObject::connect(job, &QKeychain::Job::finished, job, [job, outcome] {
            outcome->error = job->error();
            outcome->done.release();
        });
        job->start();
    });
    if (!outcome->done.tryAcquire(1, timeLimitMs))
        return QKeychain::OtherError;
    return QKeychain::Error(outcome->error.load());
}

// The keyring's own read: a QtKeychain job, which deletes itself once finished.
void readThroughKeychain(const QString& service, const QString& key, std::function<void(const SecretRead&)> found)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, found = std::move(found)] { found(readResult(*job)); });
    job->start();
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service)), m_reader(readThroughKeychain), m_timeLimitMs(kTimeLimitMs)
{}

KeychainSecretStore::KeychainSecretStore(QString service, Reader reader, int timeLimitMs)
    : m_service(std::move(service)), m_reader(std::move(reader)), m_timeLimitMs(timeLimitMs), m_available(1)
{}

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

void KeychainSecretStore::readLater(const QString& key, QObject* context, SecretAnswer answer)
{
    // The answer is given once, on the program's thread: the keyring's or,
    // when it has not come within the time limit, Failed.
    struct Pending {
        QPointer<QObject> context;
        SecretAnswer answer;
        bool given = false;
        void give(const SecretRead& read)
        {
            if (given || !context)
                return;
            given = true;
            answer(read);
        }
    };
    auto pending = std::make_shared<Pending>(Pending{context, std::move(answer)});
    if (!isAvailable()) {
        QMetaObject::invokeMethod(
            context, [pending] { pending->give({}); }, Qt::QueuedConnection);
        return;
    }
    QTimer::singleShot(m_timeLimitMs, context, [pending] { pending->give({}); });
    keyringThread().run([reader = m_reader, service = m_service, key, pending] {
        reader(service, key,
               [pending](const SecretRead& read) { keyringThread().answer([pending, read] { pending->give(read); }); });
    });
}

SecretWrite KeychainSecretStore::write(const QString& key, const QString& value)
{
    if (!isAvailable())
        return SecretWrite::Failed;
    const QKeychain::Error e = runAndWait(
        [service = m_service, key, value] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(key);
            job->setTextData(value);
            return job;
        },
        m_timeLimitMs);
    if (e == QKeychain::NoError)
        return SecretWrite::Written;
    m_available = 0;
    return e == QKeychain::AccessDeniedByUser || e == QKeychain::AccessDenied ? SecretWrite::Refused
                                                                              : SecretWrite::Failed;
}

bool KeychainSecretStore::remove(const QString& key)
{
    if (!isAvailable())
        return false;
    const QKeychain::Error e = runAndWait(
        [service = m_service, key] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(key);
            return job;
        },
        m_timeLimitMs);
    return e == QKeychain::NoError || e == QKeychain::EntryNotFound;
}

} // namespace orv
