#include "support/Fakes.h"

#include "platform/Platform.h"

#include "core/AppConfig.h"
#include "core/DaemonControl.h"

#include <QFileInfo>
#include <QPointer>

namespace orvtest {

orv::ShellResult FakeShell::run(const orv::ShellCommand& command)
{
    commands << command;
    if (m_handler) {
        if (auto r = m_handler(command))
            return *r;
    }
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
    m_answers[programName] = r;
}

void FakeAsyncShell::execute(const orv::ShellCommand& command)
{
    commands << command;
    m_running = true;
}

void FakeAsyncShell::close()
{
    ++closes;
    m_running = false;
}

void FakeAsyncShell::complete(int exitCode, const QString& output)
{
    if (!m_running)
        return;
    m_running = false;
    emit completed(exitCode, output);
}

struct FakeSecretStore::Read {
    QString key;
    QPointer<QObject> context;
    orv::SecretAnswer answer;
};

FakeSecretStore::FakeSecretStore() : m_self(std::make_shared<FakeSecretStore*>(this)) {}

FakeSecretStore::~FakeSecretStore()
{
    *m_self = nullptr;
}

void FakeSecretStore::readLater(const QString& key, QObject* context, orv::SecretAnswer answer)
{
    ++reads;
    auto read = std::make_shared<Read>(Read{key, context, std::move(answer)});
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
    if (!m_pending.removeOne(read))
        return; // answered already
    orv::SecretRead result;
    if (available && !failReads) {
        result = values.contains(read->key) ? orv::SecretRead{orv::SecretRead::Status::Found, values.value(read->key)}
                                            : orv::SecretRead{orv::SecretRead::Status::Absent, QString()};
    }
    if (read->context)
        read->answer(result);
}

orv::SecretWrite FakeSecretStore::write(const QString& key, const QString& value)
{
    ++writes;
    if (!available)
        return orv::SecretWrite::Failed;
    if (refuseWrites)
        return orv::SecretWrite::Refused;
    values[key] = value;
    return orv::SecretWrite::Written;
}

bool FakeSecretStore::remove(const QString& key)
{
    ++removes;
    values.remove(key);
    return available;
}

bool FakeProcessTable::terminate(qint64 pid)
{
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
    const QString folder = orv::AppExists() ? orv::Config().WorkingMacDir : QString();
    return addProcess(orv::daemonFileForLookUp(folder, name), args);
}

qint64 FakeProcessTable::addProcess(const QString& executable, const QStringList& args)
{
    const QString name = QFileInfo(executable).fileName();
    orv::ProcessInfo p;
    p.pid = nextPid++;
    p.uid = 1000;
    p.executable = executable;
    p.arguments = QStringList{QStringLiteral("./") + name} + args;
    table << p;
    return p.pid;
}

qint64 FakeLauncher::startDetached(const orv::DetachedStart& start)
{
    starts << start;
    if (!table)
        return 0;
    const QFileInfo program(start.program);
    return table->addProcess(orv::daemonFileForLookUp(program.path(), program.fileName()), start.arguments);
}

FakeClock* installFakeClock()
{
    auto clock = std::make_unique<FakeClock>();
    FakeClock* kept = clock.get();
    orv::Platform::setClock(std::move(clock));
    return kept;
}

} // namespace orvtest
