#pragma once
// Recording fakes for the platform seams.
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Dock.h"
#include "platform/Processes.h"
#include "platform/Revealer.h"
#include "platform/SecretStore.h"
#include "platform/Shell.h"
#include "platform/Tray.h"

#include <QFile>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace orvtest {

// Synchronous shell that answers from a script and records every command.
class FakeShell final : public orv::Shell {
public:
    using Handler = std::function<std::optional<orv::ShellResult>(const orv::ShellCommand&)>;

    using orv::Shell::run;
    orv::ShellResult run(const orv::ShellCommand& command) override;

    // Answers for a program (matched by its file name); later entries win.
    void answer(const QString& programName, int exitCode, const QString& output);
    // A free-form handler tried before the table; nullopt falls through.
    void setHandler(Handler h) { m_handler = std::move(h); }
    // Runs everything not answered through the real runner instead of failing with 127.
    void passThroughUnanswered(bool on) { m_passThrough = on; }

    QList<orv::ShellCommand> commands;

private:
    QMap<QString, orv::ShellResult> m_answers;
    Handler m_handler;
    bool m_passThrough = false;
};

// Asynchronous shell whose completions the test triggers.
class FakeAsyncShell final : public orv::AsyncShell {
    Q_OBJECT
public:
    void execute(const orv::ShellCommand& command) override;
    bool isRunning() const override { return m_running; }
    qint64 processId() const override { return m_running ? 4242 : 0; }
    void close() override;

    // Completes the running command (no-op when none runs).
    void complete(int exitCode, const QString& output);

    QList<orv::ShellCommand> commands;
    int closes = 0;

private:
    bool m_running = false;
};

// Modal boxes answered from a queue; every text is recorded.
class FakeDialogs final : public orv::Dialogs {
public:
    void message(const QString& text,
                 orv::MessageBoxRequest::Icon kind = orv::MessageBoxRequest::Icon::Information) override
    {
        messages << text;
        kinds << kind;
        if (onMessage)
            onMessage(text);
    }
    std::function<void(const QString&)> onMessage; // runs while a message is "shown"
    int ask(const orv::MessageBoxRequest& request) override;
    int showModal(QDialog& dialog) override;

    QStringList messages; // texts of message() and ask(), in order
    QList<orv::MessageBoxRequest> asked;
    QList<orv::MessageBoxRequest::Icon> kinds; // the kind of each text in messages
    std::deque<int> answers;                   // indexes to answer ask() with; empty: the escape (else default) button
    std::function<int(QDialog&)> onModal;      // runs while a window is "shown"; default answers rejected
    QStringList modalWindows;                  // objectName of each window shown modally
};

class FakeRevealer final : public orv::Revealer {
public:
    bool revealFile(const QString& p) override
    {
        revealed << p;
        return works;
    }
    bool revealNativeFile(const QByteArray& p) override
    {
        revealedNative << p;
        revealed << QFile::decodeName(p);
        return works;
    }
    bool openFolder(const QString& p) override
    {
        folders << p;
        return works;
    }
    bool openUrl(const QUrl& u) override
    {
        urls << u;
        return works;
    }
    bool works = true; // false: the desktop has no program for it
    QStringList revealed, folders;
    QList<QByteArray> revealedNative; // the paths given as bytes, also in revealed as decoded
    QList<QUrl> urls;
};

// A keyring whose every answer comes from the event loop, never from inside
// the question. A test may hold the answers to give them when it chooses.
class FakeSecretStore final : public orv::SecretStore {
public:
    FakeSecretStore();
    ~FakeSecretStore() override;
    bool isAvailable() override { return available; }
    bool isOpen() override { return available && open; }
    void readLater(const QString& key, QObject* context, orv::SecretAnswer answer) override;
    void writeLater(const QString& key, const QString& value, QObject* context, orv::SecretWriteAnswer answer) override;
    void removeLater(const QString& key, QObject* context, orv::SecretWriteAnswer answer) override;
    // Runs the event loop until every write and removal is answered; those
    // held past a pass of the event loop that brought no answer are
    // answered Failed, as the keyring's time limit answers them.
    void waitForWrites() override;
    // Answers every read not answered yet (held ones too), now.
    void answerReads();
    // Answers the earliest read not answered yet, now.
    void answerEarliestRead();
    // Reads asked and not answered yet.
    int pendingReads() const { return int(m_pending.size()); }
    // Answers every write and removal not answered yet (held ones too), now.
    void answerWrites();
    // Writes and removals asked and not answered yet.
    int pendingWrites() const { return int(m_pendingWrites.size()); }

    bool available = true;
    // The keyring takes a secret without a prompt: one has been made, and it is unlocked.
    bool open = true;
    bool failReads = false; // a locked keyring, or one that does not answer in time
    // The user cancels the keyring's prompt ("create a default keyring") at each write.
    bool refuseWrites = false;
    // The keyring fails each write (an error of its own).
    bool failWrites = false;
    // A keyring that answers late: the answers wait for answerReads().
    bool holdReads = false;
    // A keyring whose prompt waits for the user: the answers to writes and
    // removals wait for answerWrites(), or for the end of waitForWrites().
    bool holdWrites = false;
    // Runs inside each read, once it is asked: the test's moment "while the keyring is asked".
    std::function<void()> onRead;
    // Runs inside each write and removal, once it is asked.
    std::function<void()> onWrite;
    QMap<QString, QString> values;
    int reads = 0;
    int writes = 0;
    int removes = 0;
    int waits = 0; // calls of waitForWrites() while something waited for its answer

private:
    struct Read;
    struct Write;
    void give(const std::shared_ptr<Read>& read);
    void give(const std::shared_ptr<Write>& write, std::optional<orv::SecretWrite> result = std::nullopt);
    void ask(const std::shared_ptr<Write>& write);
    QList<std::shared_ptr<Read>> m_pending;
    QList<std::shared_ptr<Write>> m_pendingWrites;
    int m_writesAnswered = 0;
    std::shared_ptr<FakeSecretStore*> m_self; // cleared when the store goes
};

// A keyring store in front of another (the program's own, say), which counts
// what the program asks of it as it asks it.
class CountingSecretStore final : public orv::SecretStore {
public:
    explicit CountingSecretStore(std::unique_ptr<orv::SecretStore> inner) : m_inner(std::move(inner)) {}
    bool isAvailable() override { return m_inner->isAvailable(); }
    bool isOpen() override { return m_inner->isOpen(); }
    void readLater(const QString& key, QObject* context, orv::SecretAnswer answer) override
    {
        ++reads;
        m_inner->readLater(key, context, std::move(answer));
    }
    void writeLater(const QString& key, const QString& value, QObject* context, orv::SecretWriteAnswer answer) override
    {
        ++writes;
        m_inner->writeLater(key, value, context, std::move(answer));
    }
    void removeLater(const QString& key, QObject* context, orv::SecretWriteAnswer answer) override
    {
        ++removes;
        m_inner->removeLater(key, context, std::move(answer));
    }
    void waitForWrites() override { m_inner->waitForWrites(); }
    int reads = 0;
    int writes = 0;
    int removes = 0;

private:
    std::unique_ptr<orv::SecretStore> m_inner;
};

class FakeTrayItem final : public orv::TrayItem {
    Q_OBJECT
public:
    bool isAvailable() const override { return available; }
    void setImage(const QPixmap& image) override
    {
        this->image = image;
        ++imageSets;
    }
    void setToolTip(const QString& text) override { toolTip = text; }
    void setMenu(QMenu* m) override { menu = m; }
    void show() override { shown = true; }
    void close() override
    {
        shown = false;
        ++closes;
    }
    quintptr handle() const override { return shown ? 1 : 0; }

    bool available = true;
    bool shown = false;
    int closes = 0;
    int imageSets = 0;
    QPixmap image;
    QString toolTip;
    QMenu* menu = nullptr;
};

class FakeDock final : public orv::DockTile {
public:
    void setOverlay(const QPixmap& p) override
    {
        overlay = p;
        ++overlays;
    }
    void restore() override
    {
        ++restores;
        overlay = QPixmap();
    }
    QPixmap overlay;
    int overlays = 0;
    int restores = 0;
};

// A process table the test fills; terminate() removes the process.
class FakeProcessTable final : public orv::ProcessTable {
public:
    QList<orv::ProcessInfo> processes() override
    {
        ++lookups;
        return table;
    }
    // One process read alone: not a look-up of the whole table.
    std::optional<orv::ProcessInfo> process(qint64 pid) override
    {
        ++singleReads;
        for (const orv::ProcessInfo& p : std::as_const(table))
            if (p.pid == pid)
                return p;
        return std::nullopt;
    }
    bool terminate(qint64 pid) override;
    uint currentUser() const override { return 1000; }

    // Adds a running daemon of this user (its program the support folder's
    // daemon file); returns its pid.
    qint64 addDaemon(const QString& name = QStringLiteral("korveld"), const QStringList& args = {});
    // Adds a process of this user running the program file `executable`.
    qint64 addProcess(const QString& executable, const QStringList& args = {});
    void removeAll() { table.clear(); }

    QList<orv::ProcessInfo> table;
    QList<qint64> terminated;
    qint64 nextPid = 5000;
    int lookups = 0;
    int singleReads = 0;
};

// Records detached starts; each one adds a daemon to the linked table.
class FakeLauncher final : public orv::ProgramLauncher {
public:
    qint64 startDetached(const orv::DetachedStart& start) override;
    QList<orv::DetachedStart> starts;
    FakeProcessTable* table = nullptr; // when set, a start makes the daemon appear there
};

// A clock that moves only when the test moves it: the test keeps a pointer
// to it after handing it to Platform::setClock().
class FakeClock final : public orv::MonotonicClock {
public:
    qint64 nowMs() const override { return now; }
    void advance(qint64 ms) { now += ms; }
    qint64 now = 1000000;
};

// Puts a fake clock in the clock's seam (Platform::reset() takes it back);
// the test moves it through the pointer returned.
FakeClock* installFakeClock();

} // namespace orvtest
