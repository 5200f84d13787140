// The proxy password against a real Secret Service (gnome-keyring), checked
// from outside the program with secret-tool. Run by keyring_session.sh, which
// gives each run a private D-Bus session: with the keyring ("service") for the
// first three cases, without any Secret Service ("none") for the last.
#include "gui/WindowCtrl.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "app/App.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <sys/stat.h>

using namespace orv;
using orvtest::WindowFixture;

namespace {

const char* const kPassword = "s3cret pass";
// Each keyring call of the program gives up after 10 s; one start reads once.
constexpr qint64 kTimeLimitMs = 15000;
constexpr int kAnswerWaitMs = 15000;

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
    const QString name = QStringLiteral("org.freedesktop.secrets");
    return bus.interface()->isServiceRegistered(name).value()
        || bus.interface()->activatableServiceNames().value().contains(name);
}

// A quit through the close path ends the event loops; the next case starts
// as a new program would.
void forgetQuit()
{
    WindowCtrl::resetQuitRequest();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

// Opens the main window with the real keyring behind it.
WindowCtrl* openWithKeyring(WindowFixture& f)
{
    Platform::setSecrets(nullptr); // the program's own store, asked afresh
    f.secrets = nullptr;
    return f.open();
}

// The close the user makes: the whole close path, the preferences written.
// Its keyring calls handle no event of the program's thread meanwhile: a
// zero-time timer armed before the close has not fired when it returns.
void closeForReal(WindowCtrl* w)
{
    bool fired = false;
    QTimer::singleShot(0, qApp, [&fired] { fired = true; });
    w->close();
    QVERIFY2(!fired, "the close ran the event loop");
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
        QCOMPARE(w->FieldProxyPassword->text(), QString::fromUtf8(kPassword));
        closeForReal(w);

        const auto [found, secret] = storedEntry();
        QVERIFY(found);
        QCOMPARE(secret, QByteArray(kPassword));
        const QByteArray written = f.readPreferences();
        QCOMPARE(written.count('\n'), 28);
        QCOMPARE(passwordLine(written), QByteArray("<ProxyPassword=>"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(f.preferencesPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);

        // The keyring's answer comes from the event loop, after the opening.
        WindowCtrl* again = openWithKeyring(f);
        QCOMPARE(again->FieldProxyPassword->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(again->FieldProxyPassword->text(), QString::fromUtf8(kPassword), kAnswerWaitMs);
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
        QTRY_COMPARE_WITH_TIMEOUT(w->FieldProxyPassword->text(), QString::fromUtf8(kPassword), kAnswerWaitMs);
        w->FieldProxyPassword->clear();
        closeForReal(w);
        const auto [found, secret] = storedEntry();
        QVERIFY2(!found, secret.constData());
        QCOMPARE(passwordLine(f.readPreferences()), QByteArray("<ProxyPassword=>"));
    }

    // A locked collection and nobody to answer its unlock prompt: the start
    // and the close end within the program's time limit, the stored password
    // stays as it was, and nothing is written in clear; also when the
    // keyring has been unlocked by the time the program closes.
    void lockedKeyringKeepsEntry_data()
    {
        QTest::addColumn<bool>("unlockedBeforeClose");
        QTest::newRow("locked to the end") << false;
        QTest::newRow("unlocked before the close") << true;
    }
    void lockedKeyringKeepsEntry()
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

        QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"));
        const QDBusObjectPath login(QStringLiteral("/org/freedesktop/secrets/collection/login"));
        const QDBusMessage locked = service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{login}));
        QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));
        QDBusInterface collection(QStringLiteral("org.freedesktop.secrets"), login.path(),
                                  QStringLiteral("org.freedesktop.Secret.Collection"));
        QCOMPARE(collection.property("Locked").toBool(), true);

        QElapsedTimer clock;
        clock.start();
        WindowCtrl* w = openWithKeyring(f);
        QVERIFY2(clock.elapsed() < kTimeLimitMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(w->FieldProxyPassword->text(), QString()); // not read: shown empty
        if (unlockedBeforeClose) {
            QCOMPARE(unlockKeyring(unlockPassword), QString());
            QTRY_VERIFY_WITH_TIMEOUT(!collection.property("Locked").toBool(), 10000);
        }
        clock.restart();
        closeForReal(w);
        QVERIFY2(clock.elapsed() < kTimeLimitMs, qPrintable(QString::number(clock.elapsed())));

        const QByteArray after = f.readPreferences();
        QCOMPARE(passwordLine(after), QByteArray("<ProxyPassword=>"));
        QVERIFY(!after.contains(kPassword));
        QCOMPARE(after.size(), before.size());

        // Unlocked from outside: the entry is the one stored before.
        if (!unlockedBeforeClose)
            QCOMPARE(unlockKeyring(unlockPassword), QString());
        QTRY_COMPARE_WITH_TIMEOUT(storedEntry(), std::make_pair(true, QByteArray(kPassword)), 10000);
    }

    // No Secret Service on the bus: the password stays in the file.
    void noSecretServiceKeepsFile()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus");
        QVERIFY2(!secretServiceOnBus(), "a Secret Service is on the session bus");
        WindowFixture f;
        f.writePreferences(oldFile(kPassword));
        WindowCtrl* w = openWithKeyring(f);
        QCOMPARE(w->FieldProxyPassword->text(), QString::fromUtf8(kPassword));
        closeForReal(w);
        QCOMPARE(passwordLine(f.readPreferences()), QByteArray("<ProxyPassword=") + kPassword + ">");
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(f.preferencesPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        WindowCtrl* again = openWithKeyring(f);
        QCOMPARE(again->FieldProxyPassword->text(), QString::fromUtf8(kPassword));
    }
};

ORVANTA_TEST_MAIN(TestKeyring)
#include "tst_keyring.moc"
