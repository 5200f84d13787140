#include "platform/SecretStore.h"
#include "platform/LastingThread.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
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

// What the QKeychain::Error a write's or a removal's job ended with means.
// The user's "no" is a refusal; a removal that finds no entry has done its
// work. The Secret Service reports a cancelled prompt to make a keyring as
// an error of its own (libsecret then finds no keyring to write to), which
// QtKeychain passes on as OtherError: it is a failure here, and the program
// asks such a keyring no more than one that refused.
SecretWrite writeResult(int error, bool removal)
{
    switch (error) {
    case QKeychain::NoError: return SecretWrite::Written;
    case QKeychain::EntryNotFound: return removal ? SecretWrite::Written : SecretWrite::Failed;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied: return SecretWrite::Refused;
    default: return SecretWrite::Failed;
    }
}

// The keyring's own read: a QtKeychain job, which deletes itself once finished.
void readThroughKeychain(const QString& service, const QString& key, std::function<void(const SecretRead&)> found)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, found = std::move(found)] { found(readResult(*job)); });
    job->start();
}

// The keyring's own write or removal: a QtKeychain job, which deletes itself
// once finished. Why the keyring did not do it goes to the log (its text
// names the keyring's objects, never the secret).
void writeThroughKeychain(const QString& service, const QString& key, const std::optional<QString>& value,
                          std::function<void(int)> done)
{
    QKeychain::Job* job = nullptr;
    if (value) {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setKey(key);
        write->setTextData(*value);
        job = write;
    } else {
        auto* removal = new QKeychain::DeletePasswordJob(service);
        removal->setKey(key);
        job = removal;
    }
    QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
        if (job->error() != QKeychain::NoError)
            qCWarning(lcPreferences).noquote()
                << QStringLiteral("the keyring answered %1 (%2)").arg(int(job->error())).arg(job->errorString());
        done(int(job->error()));
    });
    job->start();
}

} // namespace

struct KeychainSecretStore::PendingWrite {
    QPointer<QObject> context;
    SecretWriteAnswer answer;
    bool removal = false;
};

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service)),
      m_reader(readThroughKeychain),
      m_writer(writeThroughKeychain),
      m_timeLimitMs(kTimeLimitMs),
      m_self(std::make_shared<KeychainSecretStore*>(this))
{}

KeychainSecretStore::KeychainSecretStore(QString service, Reader reader, Writer writer, int timeLimitMs)
    : m_service(std::move(service)),
      m_reader(std::move(reader)),
      m_writer(std::move(writer)),
      m_timeLimitMs(timeLimitMs),
      m_available(1),
      m_throughSeams(true),
      m_self(std::make_shared<KeychainSecretStore*>(this))
{}

KeychainSecretStore::~KeychainSecretStore()
{
    *m_self = nullptr;
}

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

bool KeychainSecretStore::isOpen()
{
    if (!isAvailable())
        return false;
    if (m_throughSeams)
        return true;
#if defined(Q_OS_LINUX)
    // The Secret Service writes to the collection its "default" alias names:
    // without one, a write has it prompt the user to make a keyring; locked,
    // to unlock it. Other keyrings (KWallet) are taken as open.
    const QString secrets = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection bus = QDBusConnection::sessionBus();
    const auto activatable = bus.interface()->activatableServiceNames().value();
    if (!bus.interface()->isServiceRegistered(secrets).value() && !activatable.contains(secrets))
        return true;
    QDBusMessage readAlias =
        QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    const QDBusMessage alias = bus.call(readAlias, QDBus::Block, m_timeLimitMs);
    if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty())
        return false;
    const QString collection = qvariant_cast<QDBusObjectPath>(alias.arguments().constFirst()).path();
    if (collection.isEmpty() || collection == QLatin1String("/"))
        return false;
    QDBusMessage lockedAsked = QDBusMessage::createMethodCall(
        secrets, collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    lockedAsked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage locked = bus.call(lockedAsked, QDBus::Block, m_timeLimitMs);
    if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty())
        return false;
    return !qvariant_cast<QDBusVariant>(locked.arguments().constFirst()).variant().toBool();
#else
    return true;
#endif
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

void KeychainSecretStore::writeLater(const QString& key, const QString& value, QObject* context,
                                     SecretWriteAnswer answer)
{
    ask(key, value, context, std::move(answer));
}

void KeychainSecretStore::removeLater(const QString& key, QObject* context, SecretWriteAnswer answer)
{
    ask(key, std::nullopt, context, std::move(answer));
}

void KeychainSecretStore::ask(const QString& key, const std::optional<QString>& value, QObject* context,
                              SecretWriteAnswer answer)
{
    auto write = std::make_shared<PendingWrite>(PendingWrite{context, std::move(answer), !value});
    m_writes << write;
    const std::weak_ptr<KeychainSecretStore*> store = m_self;
    // The store's answer for `write`, given on the program's thread while the store lasts.
    auto answerWith = [store, write](SecretWrite result) {
        if (const auto self = store.lock(); self && *self)
            (*self)->give(write, result);
    };
    if (!isAvailable()) {
        keyringThread().answer([answerWith] { answerWith(SecretWrite::Failed); });
        return;
    }
    keyringThread().run([writer = m_writer, service = m_service, key, value, answerWith] {
        writer(service, key, value, [answerWith, removal = !value](int error) {
            const SecretWrite result = writeResult(error, removal);
            keyringThread().answer([answerWith, result] { answerWith(result); });
        });
    });
}

void KeychainSecretStore::give(const std::shared_ptr<PendingWrite>& write, SecretWrite result)
{
    if (!m_writes.removeOne(write))
        return; // answered already: the wait for it has ended
    // A keyring that did not keep a secret, or did not answer in time, is
    // not asked again in this run.
    if (result != SecretWrite::Written && !write->removal)
        m_available = 0;
    if (write->context)
        write->answer(result);
}

void KeychainSecretStore::waitForWrites()
{
    if (m_writes.isEmpty())
        return;
    const std::weak_ptr<KeychainSecretStore*> store = m_self;
    const QDeadlineTimer limit(m_timeLimitMs);
    // Wakes the wait at its limit when nothing else comes.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(m_timeLimitMs);
    while (!m_writes.isEmpty() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
        // An answer's receiver may have replaced the store meanwhile.
        if (const auto self = store.lock(); !self || !*self)
            return;
    }
    const QList<std::shared_ptr<PendingWrite>> late = m_writes;
    for (const std::shared_ptr<PendingWrite>& write : late)
        give(write, SecretWrite::Failed);
}

} // namespace orv
