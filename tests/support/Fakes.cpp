/*
 * Implements the recording fakes declared in Fakes.h. Each one logs what it is asked, and the test
 * then reads the logs or triggers the answers. FakeSecretStore queues every read, write and
 * removal. It answers them later either through events posted to the request's context object, or
 * when the test calls the answer or wait methods. Whichever path comes first removes the request
 * from its pending list, so each request gets at most one answer. FakeLauncher adds the processes
 * it starts to a linked FakeProcessTable, and installFakeClock gives Platform a clock that only
 * the test moves.
 */
#include "support/Fakes.h"

#include "platform/Platform.h"

#include "core/AppConfig.h"
#include "core/DaemonControl.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace orvtest {

orv::ShellResult FakeShell::run(const orv::ShellCommand& command)
{
    // Records the command before any answer is chosen, including commands the handler answers.
    commands << command;
    if (m_handler) {
        // Tries answers in this order: the handler, then the table, then the real runner if
        // pass-through is on, then a default ShellResult.
        if (auto r = m_handler(command))
            return *r;
    }
    // Matches by file name, so "/bin/sh" and "sh" both use the answer given for "sh".
    const QString name = QFileInfo(command.program).fileName();
    auto it = m_answers.find(name);
    if (it != m_answers.end())
        return *it;
    if (m_passThrough) {
        orv::ProcessShell real;
        return real.run(command);
    }
    return orv::ShellResult{};
}

void FakeShell::answer(const QString& programName, int exitCode, const QString& output)
{
    orv::ShellResult r;
    r.exitCode = exitCode;
    r.output = output;
    // A second answer for the same program replaces the first.
    m_answers[programName] = r;
}

void FakeAsyncShell::execute(const orv::ShellCommand& command)
{
    commands << command;
    // Nothing completes here; the command stays running until the test calls complete() or
    // close().
    m_running = true;
}

void FakeAsyncShell::close()
{
    ++closes;
    m_running = false;
}

void FakeAsyncShell::complete(int exitCode, const QString& output)
{
    // After close(), or after a second complete(), nothing is emitted.
    if (!m_running)
        return;
    // Cleared before the emit, so a slot that calls execute() again leaves that new command
    // running.
    m_running = false;
    emit completed(exitCode, output);
}

struct FakeSecretStore::Read {
    QString key;
    QPointer<QObject> context;
    orv::SecretAnswer answer;
};

// The queued answer lambdas hold only a weak_ptr to this cell, so they never keep the store alive.
FakeSecretStore::FakeSecretStore() : m_self(std::make_shared<FakeSecretStore*>(this)) {}

FakeSecretStore::~FakeSecretStore()
{
    *m_self = nullptr;
}

void FakeSecretStore::readLater(const QString& key, QObject* context, orv::SecretAnswer answer)
{
    ++reads;
    auto read = std::make_shared<Read>(Read{key, context, std::move(answer)});
    // Queued before onRead runs, so pendingReads() already counts this read inside onRead.
    m_pending << read;
    if (!holdReads) {
        QMetaObject::invokeMethod(
            context,
            [self = std::weak_ptr<FakeSecretStore*>(m_self), read] {
                if (auto store = self.lock(); store && *store)
                    (*store)->give(read);
            },
            Qt::QueuedConnection);
    }
    if (onRead)
        onRead();
}

void FakeSecretStore::answerReads()
{
    // Copies the list because give() removes entries from m_pending.
    const QList<std::shared_ptr<Read>> reads = m_pending;
    for (const std::shared_ptr<Read>& read : reads)
        give(read);
}

void FakeSecretStore::answerEarliestRead()
{
    // A copy: give() takes the read out of the list that holds it.
    if (!m_pending.isEmpty()) {
        const std::shared_ptr<Read> earliest = m_pending.first();
        give(earliest);
    }
}

void FakeSecretStore::give(const std::shared_ptr<Read>& read)
{
    // Stops here when this read was already answered by another path, for example answerReads()
    // before its posted event.
    if (!m_pending.removeOne(read))
        return; // answered already
    orv::SecretRead result;
    // When the store is unavailable or failReads is set, the answer is a default-constructed
    // SecretRead.
    if (available && !failReads) {
        result = values.contains(read->key) ? orv::SecretRead{orv::SecretRead::Status::Found, values.value(read->key)}
                                            : orv::SecretRead{orv::SecretRead::Status::Absent, QString()};
    }
    // The QPointer becomes null once the context object is destroyed, and then no answer is
    // called.
    if (read->context)
        read->answer(result);
}

struct FakeSecretStore::Write {
    QString key;
    std::optional<QString> value; // none: a removal
    QPointer<QObject> context;
    orv::SecretWriteAnswer answer;
};

void FakeSecretStore::writeLater(const QString& key, const QString& value, QObject* context,
                                 orv::SecretWriteAnswer answer)
{
    ++writes;
    ask(std::make_shared<Write>(Write{key, value, context, std::move(answer)}));
}

void FakeSecretStore::removeLater(const QString& key, QObject* context, orv::SecretWriteAnswer answer)
{
    ++removes;
    ask(std::make_shared<Write>(Write{key, std::nullopt, context, std::move(answer)}));
}

void FakeSecretStore::ask(const std::shared_ptr<Write>& write)
{
    m_pendingWrites << write;
    if (!holdWrites) {
        QMetaObject::invokeMethod(
            write->context.data(),
            [self = std::weak_ptr<FakeSecretStore*>(m_self), write] {
                if (auto store = self.lock(); store && *store)
                    (*store)->give(write);
            },
            Qt::QueuedConnection);
    }
    if (onWrite)
        onWrite();
}

void FakeSecretStore::answerWrites()
{
    const QList<std::shared_ptr<Write>> asked = m_pendingWrites;
    for (const std::shared_ptr<Write>& write : asked)
        give(write);
}

void FakeSecretStore::give(const std::shared_ptr<Write>& write, std::optional<orv::SecretWrite> result)
{
    if (!m_pendingWrites.removeOne(write))
        return; // answered already
    // Counts every answer, even one whose context is gone, because waitForWrites uses this count
    // to see progress.
    ++m_writesAnswered;
    if (!result) {
        // An unavailable store fails removals too, but failWrites and refuseWrites apply only to
        // writes that carry a value.
        if (!available || (write->value && failWrites))
            result = orv::SecretWrite::Failed;
        else if (write->value && refuseWrites)
            result = orv::SecretWrite::Refused;
        else
            result = orv::SecretWrite::Written;
    }
    // Only a Written result changes values.
    if (*result == orv::SecretWrite::Written) {
        if (write->value)
            values[write->key] = *write->value;
        else
            values.remove(write->key);
    }
    if (write->context)
        write->answer(*result);
}

void FakeSecretStore::waitForWrites()
{
    if (m_pendingWrites.isEmpty())
        return;
    ++waits;
    // Passes of the event loop while they bring answers; a keyring that
    // holds its answers brings none, and its time limit passes.
    while (!m_pendingWrites.isEmpty()) {
        const int answered = m_writesAnswered;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        if (m_writesAnswered == answered)
            break;
    }
    const QList<std::shared_ptr<Write>> late = m_pendingWrites;
    for (const std::shared_ptr<Write>& write : late)
        give(write, orv::SecretWrite::Failed);
}

bool FakeProcessTable::terminate(qint64 pid)
{
    // Records the pid even when no process in the table has it.
    terminated << pid;
    for (int i = 0; i < table.size(); ++i) {
        if (table.at(i).pid == pid) {
            table.removeAt(i);
            return true;
        }
    }
    return false;
}

qint64 FakeProcessTable::addDaemon(const QString& name, const QStringList& args)
{
    // Without a running application, the folder is empty.
    const QString folder = orv::AppExists() ? orv::Config().WorkingMacDir : QString();
    return addProcess(orv::daemonFileForLookUp(folder, name), args);
}

qint64 FakeProcessTable::addProcess(const QString& executable, const QStringList& args)
{
    const QString name = QFileInfo(executable).fileName();
    orv::ProcessInfo p;
    // Pids count up from nextPid, and the uid matches currentUser(), so the process belongs to
    // this user.
    p.pid = nextPid++;
    p.uid = 1000;
    p.executable = executable;
    // The arguments start with "./" and the program's file name, as argv[0] would.
    p.arguments = QStringList{QStringLiteral("./") + name} + args;
    table << p;
    return p.pid;
}

qint64 FakeLauncher::startDetached(const orv::DetachedStart& start)
{
    starts << start;
    // Without a linked table, the start is only recorded, and the pid is 0.
    if (!table)
        return 0;
    const QFileInfo program(start.program);
    // Builds the executable path with daemonFileForLookUp, as addDaemon does, but from the start's
    // own folder and file name.
    return table->addProcess(orv::daemonFileForLookUp(program.path(), program.fileName()), start.arguments);
}

FakeClock* installFakeClock()
{
    auto clock = std::make_unique<FakeClock>();
    // Platform now owns the clock, so this pointer stays valid only while Platform keeps it.
    FakeClock* kept = clock.get();
    orv::Platform::setClock(std::move(clock));
    return kept;
}

} // namespace orvtest
