// The proxy password and the keyring while the program runs: the keyring is
// asked when the user has changed the password, the user is told once the
// keyring has answered that the preferences file keeps it, and the quit waits
// for an answer still to come.
#include "app/App.h"
#include "core/ProxyPasswordGate.h"
#include "gui/WindowCtrl.h"
#include "platform/SecretStore.h"
#include "platform/Text.h"
#include "support/Control.h"
#include "support/TestMain.h"
#include "support/Watchdog.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QMenu>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

using namespace orv;
using orvtest::CountingSecretStore;
using orvtest::WindowFixture;

namespace {

const QString kKey = QStringLiteral("ProxyPassword");

QByteArray file(const QList<const char*>& entries)
{
    QByteArray out = "<Orvanta section>\n";
    for (const char* e : entries)
        out += QByteArray(e) + '\n';
    return out + "</korveld section>\n";
}

// The proxy with its password, which the keyring is asked for.
QByteArray proxyFile(const char* passwordLine = "<ProxyPassword=>")
{
    return file({"<DisableAutoUpdateCheck=1>", "<UseProxy=1>", "<ProxyAddress=proxy.example>", "<ProxyPort=3128>",
                 "<ProxyAuth=1>", "<ProxyUsername=me>", passwordLine});
}

QByteArray passwordLine(const QByteArray& preferences)
{
    for (const QByteArray& line : preferences.split('\n'))
        if (line.startsWith("<ProxyPassword="))
            return line;
    return QByteArray();
}

// What the keyring does with a write.
enum class KeyringAnswer { Written, Refused, Failed, NeverAnswers, NoKeyring };

// How the user leaves the password field.
enum class Leave { Return, FocusElsewhere };

// The keyring's answers to writes from now on (set once it has answered the
// window's read: without a keyring, that read would fail and be told).
void setUpKeyring(WindowFixture& f, KeyringAnswer answer)
{
    f.secrets->available = answer != KeyringAnswer::NoKeyring;
    f.secrets->refuseWrites = answer == KeyringAnswer::Refused;
    f.secrets->failWrites = answer == KeyringAnswer::Failed;
}

DeactivableEditField* passwordField(WindowCtrl* w)
{
    return controlNamed<DeactivableEditField>(w, "FieldProxyPassword");
}

// The window active, the password field in sight with the focus.
bool focusPasswordField(WindowCtrl* w)
{
    w->setOptionsViewOpen(true);
    w->setOptionsTab(1);
    w->show();
    w->raise();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        return false;
    passwordField(w)->setFocus();
    return passwordField(w)->hasFocus();
}

// The user types `password` in place of the field's text (not leaving it).
void typePassword(WindowCtrl* w, const QString& password)
{
    passwordField(w)->selectAll();
    if (password.isEmpty())
        QTest::keyClick(passwordField(w), Qt::Key_Backspace);
    else
        QTest::keyClicks(passwordField(w), password);
}

// The user types `password` and leaves the field with Return.
void changePassword(WindowCtrl* w, const QString& password)
{
    typePassword(w, password);
    QTest::keyClick(passwordField(w), Qt::Key_Return);
}

void closeWindow(WindowCtrl* w)
{
    orvtest::Watchdog watchdog(60, "the close");
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The notice that the preferences file keeps the password names the file and its mode.
void checkNotice(const WindowFixture& f, const QString& text)
{
    QVERIFY2(text.contains(QDir::toNativeSeparators(f.preferencesPath())), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("0600")), qPrintable(text));
    QVERIFY2(text.startsWith(Bi("No keyring could keep the proxy password", "Nessun portachiavi ha potuto")),
             qPrintable(text));
}

// Counts the focus leaving a control, with its reasons.
class FocusOuts final : public QObject {
public:
    QList<Qt::FocusReason> reasons;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            reasons << static_cast<QFocusEvent*>(event)->reason();
        return false;
    }
};

} // namespace

class TestProxyPassword : public QObject {
    Q_OBJECT
private slots:
    // The user types a password and leaves the field: the keyring is asked
    // then, not at each keystroke, and the user hears nothing while it is
    // asked (its prompt may be on screen). Once it has answered: kept, nothing
    // is told; refused (its prompt cancelled) or failed, the user is told that
    // the file keeps the password. Without any keyring that is told at once.
    // A keyring that never answers is given up at the quit, which tells it.
    // The quit tells nothing more and asks nothing more.
    void toldOnceTheKeyringHasAnswered_data()
    {
        QTest::addColumn<KeyringAnswer>("answer");
        QTest::addColumn<Leave>("leave");
        QTest::addColumn<int>("toldOnLeaving");
        QTest::addColumn<int>("toldOnAnswer");
        QTest::addColumn<int>("toldAtQuit"); // in all, once the quit is over
        QTest::addColumn<QString>("lineAfter");
        QTest::addColumn<QString>("entryAfter"); // "(none)": no entry
        QTest::newRow("kept, the field left with Return")
            << KeyringAnswer::Written << Leave::Return << 0 << 0 << 0 << ""
            << "mine";
        QTest::newRow("kept, the focus moved elsewhere")
            << KeyringAnswer::Written << Leave::FocusElsewhere << 0 << 0 << 0 << ""
            << "mine";
        QTest::newRow("refused: its prompt cancelled")
            << KeyringAnswer::Refused << Leave::Return << 0 << 1 << 1 << "mine"
            << "(none)";
        QTest::newRow("refused, the focus moved elsewhere")
            << KeyringAnswer::Refused << Leave::FocusElsewhere << 0 << 1 << 1 << "mine"
            << "(none)";
        QTest::newRow("failed") << KeyringAnswer::Failed << Leave::Return << 0 << 1 << 1 << "mine"
                                << "(none)";
        QTest::newRow("never answers") << KeyringAnswer::NeverAnswers << Leave::Return << 0 << 0 << 1 << "mine"
                                       << "(none)";
        QTest::newRow("no keyring at all") << KeyringAnswer::NoKeyring << Leave::Return << 1 << 1 << 1 << "mine"
                                           << "(none)";
    }
    void toldOnceTheKeyringHasAnswered()
    {
        QFETCH(KeyringAnswer, answer);
        QFETCH(Leave, leave);
        QFETCH(int, toldOnLeaving);
        QFETCH(int, toldOnAnswer);
        QFETCH(int, toldAtQuit);
        QFETCH(QString, lineAfter);
        QFETCH(QString, entryAfter);
        WindowFixture f;
        f.writePreferences(proxyFile());
        WindowCtrl* w = f.open(); // the keyring read: no entry
        setUpKeyring(f, answer);
        f.secrets->holdWrites = true;
        int toldWhenAsked = -1;
        f.secrets->onWrite = [&] { toldWhenAsked = int(f.dialogs->messages.size()); };

        if (leave == Leave::FocusElsewhere)
            QVERIFY(focusPasswordField(w));
        typePassword(w, QStringLiteral("mine"));
        QCOMPARE(f.secrets->writes, 0); // not at each keystroke
        if (leave == Leave::Return)
            QTest::keyClick(passwordField(w), Qt::Key_Return);
        else
            controlNamed<DeactivableEditField>(w, "FieldProxyUsername")->setFocus();
        const bool asked = answer != KeyringAnswer::NoKeyring;
        QCOMPARE(f.secrets->writes, asked ? 1 : 0);
        QCOMPARE(f.secrets->pendingWrites(), asked ? 1 : 0);
        QCOMPARE(f.dialogs->messages.size(), toldOnLeaving);
        if (asked) {
            QCOMPARE(toldWhenAsked, 0);
            // The program goes on meanwhile and tells nothing while the keyring is asked.
            QTest::qWait(0);
            QCOMPARE(f.dialogs->messages.size(), 0);
            if (answer != KeyringAnswer::NeverAnswers)
                f.secrets->answerWrites();
        }
        QCOMPARE(f.dialogs->messages.size(), toldOnAnswer);

        closeWindow(w);
        QCOMPARE(f.secrets->pendingWrites(), 0);
        QCOMPARE(f.secrets->writes, asked ? 1 : 0);
        QCOMPARE(f.dialogs->messages.size(), toldAtQuit);
        if (toldAtQuit > 0)
            checkNotice(f, f.dialogs->messages.first());
        QCOMPARE(passwordLine(f.readPreferences()), "<ProxyPassword=" + lineAfter.toUtf8() + ">");
        if (entryAfter == QLatin1String("(none)"))
            QVERIFY(!f.secrets->values.contains(kKey));
        else
            QCOMPARE(f.secrets->values.value(kKey), entryAfter);
    }

    // A menu opened over the password field (the tray's, say) takes the
    // focus for a moment: the user has not left the field, and nothing is
    // asked or told while the menu is open.
    void menuOverTheFieldIsNotLeavingIt()
    {
        WindowFixture f;
        f.writePreferences(proxyFile());
        WindowCtrl* w = f.open();
        f.secrets->available = false;
        QVERIFY(focusPasswordField(w));
        typePassword(w, QStringLiteral("mine"));
        FocusOuts focusOuts;
        passwordField(w)->installEventFilter(&focusOuts);
        QMenu menu;
        menu.addAction(QStringLiteral("an item"));
        menu.popup(w->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QCOMPARE(focusOuts.reasons, QList<Qt::FocusReason>{Qt::PopupFocusReason});
        QCOMPARE(f.dialogs->messages.size(), 0);
        menu.close();
        QTest::keyClick(passwordField(w), Qt::Key_Return);
        QCOMPARE(f.dialogs->messages.size(), 1);
    }

    // The quit waits for the keyring's answer to a password the user has
    // left, or asks it for one still in the field, handling events meanwhile
    // (the keyring's prompt is answered while the program waits), and leaves
    // nothing pending. A keyring that does not answer within the wait's limit
    // is given up. The file then holds the password only when the keyring did
    // not take it; what the quit tells comes after the keyring's answer, in a
    // box, or on standard error for a quit nobody asked for in a window.
    void quitWaitsForTheKeyring_data()
    {
        QTest::addColumn<bool>("leftField");
        QTest::addColumn<KeyringAnswer>("answer");
        QTest::addColumn<bool>("bySignal");
        QTest::addColumn<QString>("lineAfter");
        QTest::addColumn<int>("told");
        QTest::newRow("field left, kept during the wait") << true << KeyringAnswer::Written << false << "" << 0;
        QTest::newRow("field left, refused during the wait") << true << KeyringAnswer::Refused << false << "mine" << 1;
        QTest::newRow("field left, no answer within the limit")
            << true << KeyringAnswer::NeverAnswers << false << "mine" << 1;
        QTest::newRow("still in the field, kept during the wait")
            << false << KeyringAnswer::Written << false << "" << 0;
        QTest::newRow("still in the field, refused during the wait")
            << false << KeyringAnswer::Refused << false << "mine" << 1;
        QTest::newRow("quit by a signal, refused during the wait")
            << true << KeyringAnswer::Refused << true << "mine" << 0;
    }
    void quitWaitsForTheKeyring()
    {
        QFETCH(bool, leftField);
        QFETCH(KeyringAnswer, answer);
        QFETCH(bool, bySignal);
        QFETCH(QString, lineAfter);
        QFETCH(int, told);
        WindowFixture f;
        f.writePreferences(proxyFile());
        WindowCtrl* w = f.open();
        setUpKeyring(f, answer);
        f.secrets->holdWrites = true;
        if (leftField)
            changePassword(w, QStringLiteral("mine"));
        else
            typePassword(w, QStringLiteral("mine"));
        QCOMPARE(f.secrets->pendingWrites(), leftField ? 1 : 0);

        // Armed before the quit: it fires only when the quit's wait handles events.
        bool answeredInTheWait = false;
        if (answer != KeyringAnswer::NeverAnswers) {
            QTimer::singleShot(0, [&f, &answeredInTheWait] {
                answeredInTheWait = f.secrets->pendingWrites() == 1;
                f.secrets->answerWrites();
            });
        }
        {
            orvtest::Watchdog watchdog(60, "the quit");
            if (bySignal)
                quitWithoutAsking();
            else
                w->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!WindowCtrl::existing());
        QCOMPARE(f.secrets->writes, 1);
        QCOMPARE(f.secrets->pendingWrites(), 0);
        QCOMPARE(f.secrets->waits, 1);
        QCOMPARE(answeredInTheWait, answer != KeyringAnswer::NeverAnswers);
        QCOMPARE(passwordLine(f.readPreferences()), "<ProxyPassword=" + lineAfter.toUtf8() + ">");
        QCOMPARE(f.dialogs->messages.size(), told);
        if (told > 0)
            checkNotice(f, f.dialogs->messages.first());
    }

    // A password the user typed is told once; a quit, or a later run, with a
    // password the file already keeps because no keyring took it tells
    // nothing, even where the quit offers it to the keyring again.
    void toldOncePerTypedPassword_data()
    {
        QTest::addColumn<KeyringAnswer>("answer");
        QTest::addColumn<int>("askedInTheNextRun");
        QTest::newRow("no keyring") << KeyringAnswer::NoKeyring << 0;
        QTest::newRow("refused each time") << KeyringAnswer::Refused << 1;
        QTest::newRow("failing each time") << KeyringAnswer::Failed << 1;
    }
    void toldOncePerTypedPassword()
    {
        QFETCH(KeyringAnswer, answer);
        QFETCH(int, askedInTheNextRun);
        QByteArray kept;
        {
            WindowFixture f;
            f.writePreferences(proxyFile());
            WindowCtrl* w = f.open();
            setUpKeyring(f, answer);
            changePassword(w, QStringLiteral("first"));
            QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->messages.size(), 1, orvtest::kEventWaitMs);
            // The run has told it: another password the file keeps is not told again.
            changePassword(w, QStringLiteral("second"));
            QCoreApplication::sendPostedEvents();
            closeWindow(w);
            QCOMPARE(f.dialogs->messages.size(), 1);
            QCOMPARE(f.secrets->writes, answer == KeyringAnswer::NoKeyring ? 0 : 1);
            kept = f.readPreferences();
            QCOMPARE(passwordLine(kept), QByteArray("<ProxyPassword=second>"));
        }
        // The next run.
        WindowFixture f;
        setUpKeyring(f, answer);
        f.writePreferences(kept);
        WindowCtrl* w = f.open();
        QCOMPARE(passwordField(w)->text(), QStringLiteral("second"));
        closeWindow(w);
        QCOMPARE(f.secrets->writes, askedInTheNextRun);
        QCOMPARE(f.dialogs->messages, QStringList());
        QCOMPARE(f.readPreferences(), kept);
    }

    // A password the file keeps, and the user leaves as it is, moves to the
    // keyring at the write only when the keyring takes it without a prompt
    // (one made, and unlocked): the user did nothing that would call for a
    // prompt. Nothing is told either way.
    void filePasswordMovesOnlyToAnOpenKeyring_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("lineAfter");
        QTest::newRow("an open keyring") << true << "";
        QTest::newRow("no keyring made yet, or a locked one") << false << "kept";
    }
    void filePasswordMovesOnlyToAnOpenKeyring()
    {
        QFETCH(bool, open);
        QFETCH(QString, lineAfter);
        WindowFixture f;
        f.secrets->open = open;
        f.writePreferences(proxyFile("<ProxyPassword=kept>"));
        WindowCtrl* w = f.open();
        QCOMPARE(passwordField(w)->text(), QStringLiteral("kept"));
        closeWindow(w);
        QCOMPARE(f.secrets->writes, open ? 1 : 0);
        QCOMPARE(passwordLine(f.readPreferences()), "<ProxyPassword=" + lineAfter.toUtf8() + ">");
        QCOMPARE(f.secrets->values.value(kKey), open ? QStringLiteral("kept") : QString());
        QCOMPARE(f.dialogs->messages, QStringList());
    }

    // The store's own mapping of the keyring's answer: a keyring that did not
    // keep the password (the user denied it, or cancelled its prompt to make
    // a keyring) is told once and asked nothing more in the run: neither for
    // the next password, nor to read it when the main window reopens after an
    // engine update, nor at the quit.
    void declinedKeyringNotAskedAgain_data()
    {
        QTest::addColumn<int>("keychainError"); // QKeychain::Error of the write
        QTest::newRow("denied by the user") << int(QKeychain::AccessDeniedByUser);
        QTest::newRow("access denied") << int(QKeychain::AccessDenied);
        QTest::newRow("its prompt to make a keyring cancelled") << int(QKeychain::OtherError);
    }
    void declinedKeyringNotAskedAgain()
    {
        QFETCH(int, keychainError);
        WindowFixture f;
        auto counting = std::make_unique<CountingSecretStore>(std::make_unique<KeychainSecretStore>(
            QStringLiteral("orvanta-test"),
            [](const QString&, const QString&, std::function<void(const SecretRead&)> found) {
                found({SecretRead::Status::Absent, QString()});
            },
            [keychainError](const QString&, const QString&, const std::optional<QString>&,
                            std::function<void(int)> done) { done(keychainError); },
            600000));
        CountingSecretStore* keyring = counting.get();
        Platform::setSecrets(std::move(counting));
        f.secrets = nullptr;
        f.writePreferences(proxyFile());
        WindowCtrl* w = f.open();
        QTRY_VERIFY_WITH_TIMEOUT(!App().services().passwordGate.passwordAwaited(),
                                 orvtest::kEventWaitMs); // read: no entry
        QCOMPARE(keyring->reads, 1);

        changePassword(w, QStringLiteral("mine"));
        QCOMPARE(keyring->writes, 1);
        QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->messages.size(), 1, orvtest::kEventWaitMs);
        checkNotice(f, f.dialogs->messages.first());
        // Cleared, then another password: nothing is asked.
        changePassword(w, QString());
        changePassword(w, QStringLiteral("other"));
        changePassword(w, QString());

        // The main window reopens after an engine update; its file keeps no
        // password, so the keyring would be read, but is not.
        WindowCtrl* reopened = f.reopenAfterEngineUpdate();
        QVERIFY(reopened && reopened != w);
        f.app.finishOpening();
        QTRY_VERIFY_WITH_TIMEOUT(!App().services().passwordGate.passwordAwaited(), orvtest::kEventWaitMs);
        changePassword(reopened, QStringLiteral("later"));
        closeWindow(reopened);

        QCOMPARE(keyring->reads, 1);
        QCOMPARE(keyring->writes, 1);
        QCOMPARE(keyring->removes, 0);
        QCOMPARE(f.dialogs->messages.size(), 1);
        QCOMPARE(passwordLine(f.readPreferences()), QByteArray("<ProxyPassword=later>"));
    }
};

ORVANTA_TEST_MAIN(TestProxyPassword)
#include "tst_proxypassword.moc"
