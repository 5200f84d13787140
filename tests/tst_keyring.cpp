// The proxy password against a real Secret Service (gnome-keyring), checked
// from outside the program with secret-tool. Run by keyring_session.sh, which
// gives each run a private D-Bus session: with the keyring ("service") for the
// first five cases, without any Secret Service ("none") for the sixth. The
// last case, the answers' owners across a reopening, keeps the fake keyring
// and runs in the first session.
#include "app/App.h"
#include "core/ProxyPasswordGate.h"
#include "gui/WindowCtrl.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "platform/Text.h"
#include "support/Control.h"
#include "support/PreferencesFile.h"
#include "support/TestMain.h"
#include "support/Watchdog.h"
#include "support/WindowFixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <optional>
#include <sys/stat.h>

using namespace orv;
using orvtest::WindowFixture;

namespace {

const char* const kPassword = "s3cret pass";
// Each keyring call of the program gives up after 10 s, so its answer always
// comes: waiting longer than that is a watchdog, which only a hang reaches.
constexpr int kAnswerWaitMs = 30000;
const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");

QByteArray oldFile(const char* password)
{
    return QByteArray("<Orvanta section>\n<DisableAutoUpdateCheck=1>\n<DisableDonationWindow=1>\n</Orvanta section>\n"
                      "<korveld section>\n<UseProxy=1>\n<ProxyAddress=proxy.example>\n<ProxyPort=3128>\n"
                      "<ProxyAuth=1>\n<ProxyUsername=me>\n<ProxyPassword=")
           + password + ">\n</korveld section>\n";
}

struct ToolRun {
    int exitCode = -1;
    QByteArray output;
};

// Runs a tool of the test's keyring session; a tool that cannot run fails the test.
ToolRun runTool(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString keyringHome = qEnvironmentVariable("ORVANTA_TEST_KEYRING_HOME");
    if (!keyringHome.isEmpty()) {
        // The keyring's files are in the session's HOME, not in this program's private one.
        env.insert(QStringLiteral("HOME"), keyringHome);
        env.insert(QStringLiteral("XDG_DATA_HOME"), keyringHome + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), qEnvironmentVariable("ORVANTA_TEST_KEYRING_RUNTIME"));
    }
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForStarted(5000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

// The program's entry as secret-tool sees it: (found, secret).
std::pair<bool, QByteArray> storedEntry()
{
    const ToolRun r = runTool(QStringLiteral("secret-tool"),
                              {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Orvanta"),
                               QStringLiteral("user"), QStringLiteral("ProxyPassword")});
    return {r.exitCode == 0, r.output};
}

// A secret as the Secret Service passes it: (session, parameters, value, content type).
struct DBusSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& a, const DBusSecret& s)
{
    a.beginStructure();
    a << s.session << s.parameters << s.value << s.contentType;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, DBusSecret& s)
{
    a.beginStructure();
    a >> s.session >> s.parameters >> s.value >> s.contentType;
    a.endStructure();
    return a;
}

} // namespace
Q_DECLARE_METATYPE(DBusSecret)
namespace {

// Unlocks the login keyring with its password, as a desktop session's login
// does, through gnome-keyring's own unlock call (no prompt). Empty when done.
QString unlockKeyring(const QByteArray& password)
{
    qDBusRegisterMetaType<DBusSecret>();
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    const QDBusMessage opened = service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                                             QVariant::fromValue(QDBusVariant(QString())));
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
        return opened.errorMessage();
    const auto session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
    QDBusInterface internal(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                            QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"));
    const DBusSecret secret{session, QByteArray(), password, QStringLiteral("text/plain")};
    const QDBusMessage unlocked =
        internal.call(QStringLiteral("UnlockWithMasterPassword"),
                      QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))),
                      QVariant::fromValue(secret));
    return unlocked.type() == QDBusMessage::ReplyMessage ? QString() : unlocked.errorMessage();
}

bool secretServiceOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(kSecretsName).value()
           || bus.interface()->activatableServiceNames().value().contains(kSecretsName);
}

// The unique name on the session bus that holds the Secret Service's name now.
QString secretServiceOwner()
{
    return QDBusConnection::sessionBus().interface()->serviceOwner(kSecretsName).value();
}

// Starts gnome-keyring's Secret Service again, as keyring_session.sh does,
// its login keyring unlocked with `password`. True once it holds the name.
bool startKeyring(const QByteArray& password)
{
    const ToolRun started = runTool(QStringLiteral("gnome-keyring-daemon"),
                                    {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")}, password);
    return started.exitCode == 0 && QTest::qWaitFor([] { return !secretServiceOwner().isEmpty(); }, kAnswerWaitMs);
}

// A Secret Service of the test's own that answers every call with an error.
// It waits in the queue for the service's name while the real service holds
// it, and takes it once that one is gone. It answers on a bus connection and
// a thread of its own, also while the program's thread waits for the keyring
// without handling events.
class FailingSecretService {
public:
    FailingSecretService()
    {
        m_registered = m_bus.isConnected()
                       && m_bus.registerVirtualObject(QStringLiteral("/"), &m_answerer, QDBusConnection::SubPath);
        m_thread.start();
        m_answerer.moveToThread(&m_thread);
        if (m_registered) {
            const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> queued =
                m_bus.interface()->registerService(kSecretsName, QDBusConnectionInterface::QueueService,
                                                   QDBusConnectionInterface::DontAllowReplacement);
            m_registered = queued.isValid();
        }
    }
    ~FailingSecretService()
    {
        leave();
        m_thread.quit();
        m_thread.wait();
    }
    FailingSecretService(const FailingSecretService&) = delete;
    FailingSecretService& operator=(const FailingSecretService&) = delete;

    // On the bus, in the queue for the service's name.
    bool waiting() const { return m_registered; }
    bool holdsName() const { return m_registered && secretServiceOwner() == m_bus.baseService(); }
    // The calls it has answered with an error so far.
    int failedCalls() const { return m_answerer.calls.load(); }
    // Gives the name up and leaves the bus.
    void leave()
    {
        if (!m_registered)
            return;
        m_registered = false;
        m_bus.interface()->unregisterService(kSecretsName);
        m_bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(kBusName);
    }

private:
    class Answerer final : public QDBusVirtualObject {
    public:
        std::atomic<int> calls{0};
        QString introspect(const QString&) const override { return QString(); }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
        {
            ++calls;
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("the keyring failed")));
            return true;
        }
    };
    static inline const QString kBusName = QStringLiteral("orvanta-failing-secret-service");
    QThread m_thread;
    Answerer m_answerer;
    QDBusConnection m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kBusName);
    bool m_registered = false;
};

// The program's own store's answer for the proxy password (empty when none
// came, which the store's own time limit rules out).
std::optional<SecretRead> readThroughStore(QObject* context)
{
    auto answer = std::make_shared<std::optional<SecretRead>>();
    Platform::secrets().readLater(QStringLiteral("ProxyPassword"), context,
                                  [answer](const SecretRead& read) { *answer = read; });
    if (!QTest::qWaitFor([&answer] { return answer->has_value(); }, kAnswerWaitMs))
        return std::nullopt;
    return *answer;
}

// A quit through the close path ends the event loops; the next case starts
// as a new program would.
void forgetQuit()
{
    WindowCtrl::resetQuitRequest();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

// Opens the main window with the real keyring behind it. The opening does
// not wait for the keyring: only an opening that hangs meets the watchdog.
WindowCtrl* openWithKeyring(WindowFixture& f)
{
    Platform::setSecrets(nullptr); // the program's own store, asked afresh
    f.secrets = nullptr;
    orvtest::Watchdog watchdog(60, "the opening");
    return f.open();
}

// The close the user makes: the whole close path, the preferences written.
// A write to the keyring is waited for, events handled meanwhile, and each
// gives up at the keyring's time limit: only a close that waits for ever
// meets the watchdog.
void closeForReal(WindowCtrl* w)
{
    {
        orvtest::Watchdog watchdog(60, "the close");
        w->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!WindowCtrl::existing());
    forgetQuit();
}

QByteArray passwordLine(const QByteArray& file)
{
    for (const QByteArray& line : file.split('\n'))
        if (line.startsWith("<ProxyPassword="))
            return line;
    return QByteArray();
}

} // namespace

class TestKeyring : public QObject {
    Q_OBJECT

private slots:
    void init() { forgetQuit(); }

    // An older preferences file with the password: the close moves it into
    // the keyring; the next start shows it again.
    void passwordMovesToKeyring()
    {
        QVERIFY2(secretServiceOnBus(), "no Secret Service on the session bus");
        WindowFixture f;
        f.writePreferences(oldFile(kPassword));
        WindowCtrl* w = openWithKeyring(f);
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(), QString::fromUtf8(kPassword));
        closeForReal(w);

        const auto [found, secret] = storedEntry();
        QVERIFY(found);
        QCOMPARE(secret, QByteArray(kPassword));
        const QByteArray written = f.readPreferences();
        QCOMPARE(orvtest::lineKeys(written), orvtest::writtenLineKeys());
        QCOMPARE(passwordLine(written), QByteArray("<ProxyPassword=>"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(f.preferencesPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);

        // The keyring's answer comes from the event loop, after the opening.
        WindowCtrl* again = openWithKeyring(f);
        QCOMPARE(controlNamed<DeactivableEditField>(again, "FieldProxyPassword")->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(controlNamed<DeactivableEditField>(again, "FieldProxyPassword")->text(),
                                  QString::fromUtf8(kPassword), kAnswerWaitMs);
    }

    // A password the user types goes to the keyring as the field is left,
    // before any close, and nothing is told; the close leaves the file's
    // line empty.
    void typedPasswordKeptAtOnce()
    {
        QVERIFY2(secretServiceOnBus(), "no Secret Service on the session bus");
        WindowFixture f;
        f.writePreferences(oldFile(""));
        WindowCtrl* w = openWithKeyring(f);
        QTRY_VERIFY_WITH_TIMEOUT(!App().services().passwordGate.passwordAwaited(), kAnswerWaitMs);
        auto* field = controlNamed<DeactivableEditField>(w, "FieldProxyPassword");
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("typed at once"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(storedEntry(), std::make_pair(true, QByteArray("typed at once")), kAnswerWaitMs);
        QCOMPARE(f.dialogs->messages, QStringList());
        closeForReal(w);
        QCOMPARE(passwordLine(f.readPreferences()), QByteArray("<ProxyPassword=>"));
        QCOMPARE(storedEntry(), std::make_pair(true, QByteArray("typed at once")));
        QCOMPARE(f.dialogs->messages, QStringList());
    }

    // The user clears the password: after the close the entry is gone.
    void clearedPasswordLeavesKeyring()
    {
        QVERIFY2(secretServiceOnBus(), "no Secret Service on the session bus");
        WindowFixture f;
        f.writePreferences(oldFile(kPassword));
        closeForReal(openWithKeyring(f)); // the entry is made
        QVERIFY(storedEntry().first);

        WindowCtrl* w = openWithKeyring(f);
        QTRY_COMPARE_WITH_TIMEOUT(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(),
                                  QString::fromUtf8(kPassword), kAnswerWaitMs);
        controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->clear();
        closeForReal(w);
        const auto [found, secret] = storedEntry();
        QVERIFY2(!found, secret.constData());
        QCOMPARE(passwordLine(f.readPreferences()), QByteArray("<ProxyPassword=>"));
    }

    // A locked collection and nobody to answer its unlock prompt: gnome-keyring
    // answers the read as if there were no entry. The field stays empty, and
    // the close, its field unchanged, leaves the keyring alone: the stored
    // password stays as it was, and nothing is written in clear; also when
    // the keyring has been unlocked by the time the program closes.
    void lockedKeyringReadsAsNoEntry_data()
    {
        QTest::addColumn<bool>("unlockedBeforeClose");
        QTest::newRow("locked to the end") << false;
        QTest::newRow("unlocked before the close") << true;
    }
    void lockedKeyringReadsAsNoEntry()
    {
        QFETCH(bool, unlockedBeforeClose);
        QVERIFY2(secretServiceOnBus(), "no Secret Service on the session bus");
        const QByteArray unlockPassword = qgetenv("ORVANTA_TEST_KEYRING_PASSWORD");
        QVERIFY2(!unlockPassword.isEmpty(), "run through keyring_session.sh");
        WindowFixture f;
        f.writePreferences(oldFile(kPassword));
        closeForReal(openWithKeyring(f));
        QCOMPARE(storedEntry(), std::make_pair(true, QByteArray(kPassword)));
        const QByteArray before = f.readPreferences();

        QDBusInterface service(kSecretsName, QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"));
        const QDBusObjectPath login(QStringLiteral("/org/freedesktop/secrets/collection/login"));
        const QDBusMessage locked =
            service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{login}));
        QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));
        QDBusInterface collection(kSecretsName, login.path(), QStringLiteral("org.freedesktop.Secret.Collection"));
        QCOMPARE(collection.property("Locked").toBool(), true);

        WindowCtrl* w = openWithKeyring(f);
        // The keyring's answer has come before the close: no entry.
        QTRY_VERIFY_WITH_TIMEOUT(!App().services().passwordGate.passwordAwaited(), kAnswerWaitMs);
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(), QString());
        const std::optional<SecretRead> read = readThroughStore(w);
        QVERIFY(read);
        QCOMPARE(int(read->status), int(SecretRead::Status::Absent));
        if (unlockedBeforeClose) {
            QCOMPARE(unlockKeyring(unlockPassword), QString());
            QTRY_VERIFY_WITH_TIMEOUT(!collection.property("Locked").toBool(), kAnswerWaitMs);
        }
        closeForReal(w);

        const QByteArray after = f.readPreferences();
        QCOMPARE(passwordLine(after), QByteArray("<ProxyPassword=>"));
        QVERIFY(!after.contains(kPassword));
        QCOMPARE(after.size(), before.size());

        // Unlocked from outside: the entry is the one stored before.
        if (!unlockedBeforeClose)
            QCOMPARE(unlockKeyring(unlockPassword), QString());
        QTRY_COMPARE_WITH_TIMEOUT(storedEntry(), std::make_pair(true, QByteArray(kPassword)), kAnswerWaitMs);
    }

    // A password the file keeps goes to the keyring at the close only when
    // that asks nothing of the user: with no default keyring (a write would
    // prompt to make one) or with its collection locked (a write would prompt
    // to unlock it), the close leaves the keyring alone and the file keeps
    // the password; nothing is told.
    void filePasswordStaysOutOfAClosedKeyring_data()
    {
        QTest::addColumn<bool>("noDefault"); // else: locked
        QTest::newRow("no default keyring") << true;
        QTest::newRow("the default keyring locked") << false;
    }
    void filePasswordStaysOutOfAClosedKeyring()
    {
        QFETCH(bool, noDefault);
        QVERIFY2(secretServiceOnBus(), "no Secret Service on the session bus");
        const QByteArray unlockPassword = qgetenv("ORVANTA_TEST_KEYRING_PASSWORD");
        QVERIFY2(!unlockPassword.isEmpty(), "run through keyring_session.sh");
        WindowFixture f;
        f.writePreferences(oldFile(kPassword));
        closeForReal(openWithKeyring(f));
        QCOMPARE(storedEntry(), std::make_pair(true, QByteArray(kPassword)));

        QDBusInterface service(kSecretsName, QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"));
        const QDBusObjectPath login(QStringLiteral("/org/freedesktop/secrets/collection/login"));
        const QDBusMessage closed =
            noDefault ? service.call(QStringLiteral("SetAlias"), QStringLiteral("default"),
                                     QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))))
                      : service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{login}));
        QVERIFY2(closed.type() == QDBusMessage::ReplyMessage, qPrintable(closed.errorMessage()));
        // Whatever happens, the keyring is as it was for what follows.
        auto openAgain = [&service, &login, &unlockPassword] {
            service.call(QStringLiteral("SetAlias"), QStringLiteral("default"), QVariant::fromValue(login));
            return unlockKeyring(unlockPassword);
        };
        const auto openedAtTheEnd = qScopeGuard(openAgain);

        f.writePreferences(oldFile("from the file"));
        auto counting = std::make_unique<orvtest::CountingSecretStore>(
            std::make_unique<KeychainSecretStore>(QStringLiteral("Orvanta")));
        orvtest::CountingSecretStore* keyring = counting.get();
        Platform::setSecrets(std::move(counting));
        f.secrets = nullptr;
        WindowCtrl* w = nullptr;
        {
            orvtest::Watchdog watchdog(60, "the opening");
            w = f.open();
        }
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(), QStringLiteral("from the file"));
        closeForReal(w);
        QCOMPARE(keyring->writes + keyring->removes, 0);
        QCOMPARE(passwordLine(f.readPreferences()), QByteArray("<ProxyPassword=from the file>"));
        QCOMPARE(f.dialogs->messages, QStringList());
        QCOMPARE(openAgain(), QString());
        QCOMPARE(storedEntry(), std::make_pair(true, QByteArray(kPassword)));
    }

    // The keyring fails the read itself: its service goes away during the
    // session, and one that answers every call with an error takes its place.
    // The read is a failure, not "no entry": the start that waits for the
    // password is told so and goes on without it. The close, with the real
    // keyring back, leaves its entry as it was (the empty field is not a
    // password cleared) and writes no password into the file.
    void failedReadKeepsEntry()
    {
        QVERIFY2(secretServiceOnBus(), "no Secret Service on the session bus");
        const QByteArray unlockPassword = qgetenv("ORVANTA_TEST_KEYRING_PASSWORD");
        QVERIFY2(!unlockPassword.isEmpty(), "run through keyring_session.sh");
        WindowFixture f;
        f.writePreferences(oldFile(kPassword));
        WindowCtrl* first = openWithKeyring(f);
        controlNamed<RuleCheckBox>(first, "CheckAvvioAuto")->setValue(true); // the next start waits for the password
        closeForReal(first);
        QCOMPARE(storedEntry(), std::make_pair(true, QByteArray(kPassword)));

        FailingSecretService failing;
        QVERIFY2(failing.waiting(), "the failing service is not on the bus");
        // Whatever happens, the real keyring is back for what follows.
        const auto backAgain = qScopeGuard([&failing, &unlockPassword] {
            if (failing.holdsName() || secretServiceOwner().isEmpty()) {
                failing.leave();
                startKeyring(unlockPassword);
            }
        });
        const uint keyring = QDBusConnection::sessionBus().interface()->servicePid(kSecretsName).value();
        QVERIFY(keyring > 1);
        QCOMPARE(::kill(pid_t(keyring), SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(failing.holdsName(), kAnswerWaitMs);

        WindowCtrl* w = openWithKeyring(f);
        QCOMPARE(f.launcher->starts.size(), 0); // the start waits for the keyring's answer
        QTRY_COMPARE_WITH_TIMEOUT(f.launcher->starts.size(), 1, kAnswerWaitMs);
        QCOMPARE(f.dialogs->messages,
                 QStringList{Bi("The proxy password could not be read from the system keyring: until you type it "
                                "again in the options of the korveld service, the proxy is used without it.",
                                "Impossibile leggere la password del proxy dal portachiavi di sistema: finché non la "
                                "digiti di nuovo nelle opzioni del servizio korveld, il proxy viene usato senza "
                                "password.")});
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(), QString());
        // The store's own word: the keyring's errors make a failed read.
        const std::optional<SecretRead> read = readThroughStore(w);
        QVERIFY(read);
        QCOMPARE(int(read->status), int(SecretRead::Status::Failed));
        QVERIFY(failing.failedCalls() > 0);

        // The real keyring back, unlocked, before the close.
        failing.leave();
        QVERIFY(startKeyring(unlockPassword));
        QCOMPARE(storedEntry(), std::make_pair(true, QByteArray(kPassword)));
        closeForReal(w);
        QCOMPARE(passwordLine(f.readPreferences()), QByteArray("<ProxyPassword=>"));
        QCOMPARE(storedEntry(), std::make_pair(true, QByteArray(kPassword)));
    }

    // No Secret Service on the bus: the password stays in the file. The user
    // is told so once, when the field is left after typing a password, not at
    // the close of one the file kept already.
    void noSecretServiceKeepsFile()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus");
        QVERIFY2(!secretServiceOnBus(), "a Secret Service is on the session bus");
        WindowFixture f;
        f.writePreferences(oldFile(kPassword));
        WindowCtrl* w = openWithKeyring(f);
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(), QString::fromUtf8(kPassword));
        closeForReal(w);
        QCOMPARE(passwordLine(f.readPreferences()), QByteArray("<ProxyPassword=") + kPassword + ">");
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(f.preferencesPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(f.dialogs->messages, QStringList());

        WindowCtrl* again = openWithKeyring(f);
        auto* field = controlNamed<DeactivableEditField>(again, "FieldProxyPassword");
        QCOMPARE(field->text(), QString::fromUtf8(kPassword));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("typed"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f.dialogs->messages.size(), 1);
        QVERIFY2(f.dialogs->messages.first().contains(QStringLiteral("0600")), qPrintable(f.dialogs->messages.first()));
        closeForReal(again);
        QCOMPARE(passwordLine(f.readPreferences()), QByteArray("<ProxyPassword=typed>"));
        QCOMPARE(f.dialogs->messages.size(), 1);
    }

    // The window is closed and the next one opened (as after an engine
    // update) while the keyring has not answered the read asked for the
    // first: that answer, when it comes, is not the next window's, which
    // waits for the answer to its own read.
    void answerForAnEarlierWindow()
    {
        WindowFixture f;
        const QString key = QStringLiteral("ProxyPassword");
        f.secrets->holdReads = true;
        f.writePreferences(oldFile("")); // the password in the keyring, and the proxy uses it
        const QPointer<WindowCtrl> first = f.open();
        QCOMPARE(f.secrets->pendingReads(), 1);
        f.app.setReopenWindow(true); // a close that neither writes nor quits
        first->close();
        WindowCtrl* next = f.open();
        f.app.setReopenWindow(false);
        QVERIFY(next != first);
        QVERIFY2(first, "the first window is gone before its answer: its answer would be dropped with it");
        QCOMPARE(f.secrets->pendingReads(), 2);

        f.secrets->values[key] = QStringLiteral("for the first window");
        f.secrets->answerEarliestRead();
        QCOMPARE(controlNamed<DeactivableEditField>(next, "FieldProxyPassword")->text(), QString());
        f.secrets->values[key] = QStringLiteral("for the next window");
        f.secrets->answerReads();
        QCOMPARE(controlNamed<DeactivableEditField>(next, "FieldProxyPassword")->text(),
                 QStringLiteral("for the next window"));
    }
};

ORVANTA_TEST_MAIN(TestKeyring)
#include "tst_keyring.moc"
