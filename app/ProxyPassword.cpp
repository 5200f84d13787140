// The proxy password in the system keyring: read when the preferences are
// read, written when they are written, and the user told when the file has
// to keep it.
#include "app/App.h"
#include "gui/WindowCtrl.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "platform/Text.h"

#include <QDir>
#include <QTimer>

#include <memory>

namespace orv {

namespace {

// The key under which the proxy password is kept in the system keyring.
const QString kPasswordKey = QStringLiteral("ProxyPassword");

} // namespace

void OrvantaApp::keepProxyPassword(QString& storedPassword)
{
    WindowCtrl* w = mainWindow();
    if (!w)
        return;
    // The password goes to the keyring when there is one; its line then stays
    // empty. The keyring entry is changed only when the user changed a
    // password that was read (from the keyring or from an older file), or
    // typed one while the keyring had not answered yet; a keyring that could
    // not be read keeps its entry, and a password typed meanwhile stays in
    // the file, as it does without a keyring. A keyring the user refused
    // (its prompt cancelled) is not asked again in this run.
    SecretStore& secrets = Platform::secrets();
    // The keyring's answer, awaited here: its prompt may need the user meanwhile.
    auto answerOf = [this, &secrets](auto ask) {
        auto result = std::make_shared<SecretWrite>(SecretWrite::Failed);
        ask(this, [result](SecretWrite r) { *result = r; });
        secrets.waitForWrites();
        return *result;
    };
    if (!m_keyringRefused && secrets.isAvailable() && m_keyringPassword != KeyringPassword::Failed) {
        if (m_keyringPassword == KeyringPassword::Known && storedPassword == m_knownPassword) {
            storedPassword.clear(); // the keyring holds it already
        } else if (!storedPassword.isEmpty()) {
            const SecretWrite written = answerOf([&](QObject* context, SecretWriteAnswer answer) {
                secrets.writeLater(kPasswordKey, storedPassword, context, std::move(answer));
            });
            if (written == SecretWrite::Written) {
                // The keyring holds the typed password now: an answer still
                // to come no longer fills the field.
                if (m_keyringPassword == KeyringPassword::Pending)
                    w->setProxyPasswordToCome(false);
                m_keyringPassword = KeyringPassword::Known;
                m_knownPassword = storedPassword;
                storedPassword.clear();
            } else if (written == SecretWrite::Refused) {
                m_keyringRefused = true;
            }
        } else if (m_keyringPassword != KeyringPassword::NotRead && m_keyringPassword != KeyringPassword::Pending
                   && answerOf([&](QObject* context, SecretWriteAnswer answer) {
                          secrets.removeLater(kPasswordKey, context, std::move(answer));
                      }) == SecretWrite::Written) {
            m_keyringPassword = KeyringPassword::Known;
            m_knownPassword.clear();
        }
    }
}

void OrvantaApp::tellPasswordInFile(const QString& path)
{
    if (!m_passwordInFileTold) {
        m_passwordInFileTold = true;
        qCWarning(lcPreferences).noquote()
            << "the proxy password is kept in the preferences file" << path << ": no keyring keeps it";
        tellAboutSettings(
            Bi("No keyring could keep the proxy password, so Orvanta keeps it in its settings file \"%1\", which "
               "only you can read (mode 0600).",
               "Nessun portachiavi ha potuto custodire la password del proxy, quindi Orvanta la conserva nel suo "
               "file delle impostazioni \"%1\", che solo tu puoi leggere (modo 0600).")
                .arg(QDir::toNativeSeparators(path)),
            MessageBoxRequest::Icon::Warning);
    }
}

void OrvantaApp::readKeyringPassword()
{
    WindowCtrl* w = mainWindow();
    if (!w)
        return;
    const quint64 read = m_keyringRead;
    if (m_keyringRefused) {
        // The user refused the keyring in this run: it is not asked again,
        // and, as far as this run knows, holds no password.
        QTimer::singleShot(0, w, [this, read] { takeKeyringAnswer(read, {SecretRead::Status::Absent, QString()}); });
        return;
    }
    Platform::secrets().readLater(kPasswordKey, w,
                                  [this, read](const SecretRead& stored) { takeKeyringAnswer(read, stored); });
}

void OrvantaApp::takeKeyringAnswer(quint64 read, const SecretRead& stored)
{
    WindowCtrl* w = mainWindow();
    // The answer for a window that has closed since, or for an earlier read.
    if (!w || read != m_keyringRead)
        return;
    disconnect(m_passwordTyping);
    // The window's supervisor tells a failed read when something waited for
    // it, then runs what was held; the answer is taken first.
    w->proxyPasswordAnswered(stored.status == SecretRead::Status::Failed, [this, w, &stored] {
        // A password the writer has put in the keyring meanwhile is what it holds.
        if (m_keyringPassword != KeyringPassword::Pending)
            return;
        m_keyringPassword =
            stored.status == SecretRead::Status::Failed ? KeyringPassword::Failed : KeyringPassword::Known;
        m_knownPassword = stored.value;
        // A password the user typed meanwhile is the one in force.
        if (!m_passwordTyped)
            w->setProxyPassword(stored.value);
    });
}

} // namespace orv
