#pragma once
// Secrets (the proxy password) live in the system keyring when there is one.
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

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

// What a write to the keyring (or the removal of an entry) came to.
enum class SecretWrite {
    Written,
    Refused, // the user said no: denied the keyring's access, or cancelled its prompt
    Failed,  // no keyring, an error, or no answer within the wait for it
};

using SecretWriteAnswer = std::function<void(SecretWrite)>;

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // False when no keyring service answers; callers then keep the secret themselves.
    virtual bool isAvailable() = 0;
    // True when the keyring takes a secret without a prompt of its own: one
    // has been made, and it is unlocked. False when there is none, or when a
    // write would have it ask the user (to make a keyring, to unlock one).
    virtual bool isOpen() = 0;
    // Asks for the stored secret, or that there is none, or that the keyring
    // could not tell. The answer is given once, always later, from the event
    // loop of the program's thread, never from inside this call; it is
    // dropped when `context` is gone by then. A keyring that has not answered
    // within its time limit (10 s) answers Failed.
    virtual void readLater(const QString& key, QObject* context, SecretAnswer answer) = 0;
    // Asks the keyring to keep `value` under `key`, or to remove the entry.
    // The answer is given once, always later, from the event loop of the
    // program's thread, never from inside the call; it is dropped when
    // `context` is gone by then. It comes when the keyring answers, however
    // long that takes: the keyring may be showing the user a prompt (to make
    // a keyring, to unlock one) meanwhile. waitForWrites() bounds the wait.
    virtual void writeLater(const QString& key, const QString& value, QObject* context, SecretWriteAnswer answer) = 0;
    virtual void removeLater(const QString& key, QObject* context, SecretWriteAnswer answer) = 0;
    // Waits until every write and removal asked so far has been answered, at
    // most the keyring's time limit (10 s), handling the events of the
    // program's thread meanwhile, the user's input aside: the keyring's
    // prompt is answered in its own window while the program waits. Those
    // the keyring has not answered by then are answered Failed, before this
    // returns. A write asked while it waits (from an answer) is waited for
    // within the same limit.
    virtual void waitForWrites() = 0;
};

// The system keyring through QtKeychain (Secret Service on Linux, Keychain on macOS).
class KeychainSecretStore final : public SecretStore {
public:
    // How a read reaches the keyring: runs on the keyring's thread, asks for
    // key and hands what it found to `found`, once, from any thread; a
    // keyring that does not answer never calls it.
    using Reader =
        std::function<void(const QString& service, const QString& key, std::function<void(const SecretRead&)> found)>;
    // How a write or a removal reaches the keyring: runs on the keyring's
    // thread, asks it to keep `value` under `key` (no value: to remove the
    // entry) and hands the QKeychain::Error its job ended with to `done`,
    // once, from any thread; a keyring that does not answer never calls it.
    using Writer = std::function<void(const QString& service, const QString& key, const std::optional<QString>& value,
                                      std::function<void(int keychainError)> done)>;

    explicit KeychainSecretStore(QString service);
    // For tests: a keyring taken as there, whose reads go through `reader`
    // and writes through `writer`, and whose every call is given
    // timeLimitMs instead of the 10 s.
    KeychainSecretStore(QString service, Reader reader, Writer writer, int timeLimitMs);
    ~KeychainSecretStore() override;
    bool isAvailable() override;
    bool isOpen() override;
    void readLater(const QString& key, QObject* context, SecretAnswer answer) override;
    void writeLater(const QString& key, const QString& value, QObject* context, SecretWriteAnswer answer) override;
    void removeLater(const QString& key, QObject* context, SecretWriteAnswer answer) override;
    void waitForWrites() override;

private:
    struct PendingWrite;
    void ask(const QString& key, const std::optional<QString>& value, QObject* context, SecretWriteAnswer answer);
    void give(const std::shared_ptr<PendingWrite>& write, SecretWrite result);
    QString m_service;
    Reader m_reader;
    Writer m_writer;
    int m_timeLimitMs;
    int m_available = -1;        // -1 not known yet
    bool m_throughSeams = false; // the tests' keyring: taken as there, and open
    // The writes and removals asked and not answered yet.
    QList<std::shared_ptr<PendingWrite>> m_writes;
    // Cleared when the store goes: an answer that comes later finds no store.
    std::shared_ptr<KeychainSecretStore*> m_self;
};

} // namespace orv
