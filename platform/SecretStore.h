#pragma once
// Secrets (the proxy password) live in the system keyring when there is one.
#include <QString>

#include <functional>

class QObject;

namespace orv {

// What a read of the keyring found. A keyring that could not be read (locked,
// no answer in time, an error) is no answer at all, never an empty secret.
struct SecretRead {
    enum class Status { Found, Absent, Failed };
    Status status = Status::Failed;
    QString value; // the secret, when found
};

using SecretAnswer = std::function<void(const SecretRead&)>;

// What a write to the keyring came to.
enum class SecretWrite {
    Written,
    Refused, // the user said no: cancelled the keyring's prompt (to make a keyring, to unlock one)
    Failed,  // no keyring, an error, or no answer in time
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // False when no keyring service answers; callers then keep the secret themselves.
    virtual bool isAvailable() = 0;
    // Asks for the stored secret, or that there is none, or that the keyring
    // could not tell. The answer is given once, always later, from the event
    // loop of the program's thread, never from inside this call; it is
    // dropped when `context` is gone by then. A keyring that has not answered
    // within its time limit (10 s) answers Failed.
    virtual void readLater(const QString& key, QObject* context, SecretAnswer answer) = 0;
    // These two wait for the keyring, within the same time limit, without
    // handling any event of the calling thread meanwhile.
    virtual SecretWrite write(const QString& key, const QString& value) = 0;
    virtual bool remove(const QString& key) = 0;
};

// The system keyring through QtKeychain (Secret Service on Linux, Keychain on macOS).
class KeychainSecretStore final : public SecretStore {
public:
    // How a read reaches the keyring: runs on the keyring's thread, asks for
    // key and hands what it found to `found`, once, from any thread; a
    // keyring that does not answer never calls it.
    using Reader =
        std::function<void(const QString& service, const QString& key, std::function<void(const SecretRead&)> found)>;

    explicit KeychainSecretStore(QString service);
    // For tests: a keyring taken as there, whose reads go through `reader`
    // and whose every call is given timeLimitMs instead of the 10 s.
    KeychainSecretStore(QString service, Reader reader, int timeLimitMs);
    bool isAvailable() override;
    void readLater(const QString& key, QObject* context, SecretAnswer answer) override;
    SecretWrite write(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;

private:
    QString m_service;
    Reader m_reader;
    int m_timeLimitMs;
    int m_available = -1; // -1 not known yet
};

} // namespace orv
