// The proxy password in the system keyring: read when the preferences are
// read, given to the keyring when the user has changed it, and kept in the
// preferences file only where no keyring keeps it. The user is told so once
// the keyring has answered, not while it is asked (its prompt may be on
// screen); at a write of the preferences, once the wait for it has ended.
#include "app/App.h"
#include "core/ProxyPasswordGate.h"
#include "gui/WindowCtrl.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "platform/Text.h"

#include <QDir>
#include <QTimer>

#include <utility>

namespace orv {

namespace {

// The key under which the proxy password is kept in the system keyring.
const QString kPasswordKey = QStringLiteral("ProxyPassword");

} // namespace

void OrvantaApp::watchProxyPassword(WindowCtrl* window)
{
    // A new main window's field is empty until the preferences fill it.
    m_settledPassword.clear();
    window->onProxyPasswordLeft(this, [this, window] {
        if (mainWindow() == window)
            proxyPasswordChanged();
    });
}

void OrvantaApp::proxyPasswordChanged()
{
    WindowCtrl* w = mainWindow();
    if (!w || w->proxyPassword() == m_settledPassword)
        return;
    // One question at a time: the change is taken once the keyring has answered.
    if (m_keyringAsked) {
        m_askAgain = true;
        return;
    }
    m_settledPassword = w->proxyPassword();
    keepPassword(m_settledPassword, true);
}

void OrvantaApp::keepPassword(const QString& password, bool typed)
{
    // The keyring entry is changed only against a content known: the one
    // read (from the keyring, or none, with the password in an older file),
    // or the one the keyring has been given since; a password typed while
    // the keyring had not answered yet replaces it. A keyring that could not
    // be read keeps its entry, and the file keeps the password, as it does
    // without a keyring, or with one that has not kept it in this run.
    const bool keyring =
        !m_keyringDeclined && m_keyringPassword != KeyringPassword::Failed && Platform::secrets().isAvailable();
    if (keyring) {
        if (m_keyringPassword == KeyringPassword::Known && password == m_knownPassword)
            return; // it holds it already
        if (!password.isEmpty()
            || (m_keyringPassword != KeyringPassword::NotRead && m_keyringPassword != KeyringPassword::Pending))
            askKeyring(password, typed);
        return;
    }
    if (typed && !password.isEmpty())
        passwordGoesToFile();
}

void OrvantaApp::askKeyring(const QString& password, bool typed)
{
    m_keyringAsked = true;
    m_askedPassword = password;
    m_askedTyped = typed;
    const quint64 ask = ++m_keyringAsk;
    auto answered = [this, ask](SecretWrite result) { takeKeyringReply(ask, result); };
    if (password.isEmpty())
        Platform::secrets().removeLater(kPasswordKey, this, answered);
    else
        Platform::secrets().writeLater(kPasswordKey, password, this, answered);
}

void OrvantaApp::takeKeyringReply(quint64 ask, SecretWrite result)
{
    if (!m_keyringAsked || ask != m_keyringAsk)
        return; // given up on already
    m_keyringAsked = false;
    if (result == SecretWrite::Written) {
        // The keyring holds the password now: a read's answer still to come
        // no longer fills the field.
        if (m_keyringPassword == KeyringPassword::Pending && mainWindow())
            services().passwordGate.setPasswordToCome(false);
        m_keyringPassword = KeyringPassword::Known;
        m_knownPassword = m_askedPassword;
    } else if (!m_askedPassword.isEmpty()) {
        // Refused (a cancelled prompt) or failed: asked no more in this run.
        m_keyringDeclined = true;
        qCWarning(lcPreferences) << "the keyring did not keep the proxy password:"
                                 << (result == SecretWrite::Refused ? "refused" : "failed");
        if (m_askedTyped)
            passwordGoesToFile();
    }
    if (std::exchange(m_askAgain, false))
        proxyPasswordChanged();
}

void OrvantaApp::passwordGoesToFile()
{
    m_passwordToTell = true;
    if (m_writingPreferences)
        return;
    const QString path = preferencesFilePath();
    // Without a place for the file the quit tells that the settings are not saved.
    if (!path.isEmpty())
        tellPasswordKept(path);
}

void OrvantaApp::tellPasswordKept(const QString& path)
{
    m_passwordToTell = false;
    if (std::exchange(m_passwordInFileTold, true))
        return;
    qCWarning(lcPreferences).noquote() << "the proxy password is kept in the preferences file" << path
                                       << ": no keyring keeps it";
    tellAboutSettings(Bi("No keyring could keep the proxy password, so Orvanta keeps it in its settings file \"%1\", "
                         "which only you can read (mode 0600).",
                         "Nessun portachiavi ha potuto custodire la password del proxy, quindi Orvanta la conserva "
                         "nel suo file delle impostazioni \"%1\", che solo tu puoi leggere (modo 0600).")
                          .arg(QDir::toNativeSeparators(path)),
                      MessageBoxRequest::Icon::Warning);
}

void OrvantaApp::keepProxyPassword(QString& storedPassword)
{
    WindowCtrl* w = mainWindow();
    if (!w)
        return;
    const bool writing = std::exchange(m_writingPreferences, true);
    // A password still being typed is a change too. One the file kept, and
    // the user left as it was, moves to the keyring when that asks nothing
    // of the user: no prompt comes up for what the user did not do.
    if (storedPassword != m_settledPassword) {
        proxyPasswordChanged();
    } else if (!m_keyringAsked && m_keyringPassword == KeyringPassword::InFile && !storedPassword.isEmpty()
               && !m_keyringDeclined && Platform::secrets().isOpen()) {
        keepPassword(storedPassword, false);
    }
    // The keyring's answer, awaited within its time limit; its prompt may be
    // waiting for the user, who answers it meanwhile. What it would tell is
    // told once the file is written.
    if (m_keyringAsked)
        Platform::secrets().waitForWrites();
    if (m_keyringAsked) {
        // A store that broke its word: its answer is given up on.
        takeKeyringReply(m_keyringAsk, SecretWrite::Failed);
    }
    m_writingPreferences = writing;
    // The file's line stays empty when the keyring holds the password.
    if (m_keyringPassword == KeyringPassword::Known && storedPassword == m_knownPassword)
        storedPassword.clear();
}

void OrvantaApp::tellPasswordInFile(const QString& path)
{
    if (m_passwordToTell)
        tellPasswordKept(path);
}

void OrvantaApp::readKeyringPassword()
{
    WindowCtrl* w = mainWindow();
    if (!w)
        return;
    const quint64 read = m_keyringRead;
    if (m_keyringDeclined) {
        // The keyring did not keep the password in this run: it is not asked
        // again, and, as far as this run knows, holds none.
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
    // The proxy password's gate tells a failed read when something waited
    // for it, then runs what was held; the answer is taken first.
    services().passwordGate.answered(stored.status == SecretRead::Status::Failed, [this, w, &stored] {
        // A password given to the keyring meanwhile is what it holds.
        if (m_keyringPassword != KeyringPassword::Pending)
            return;
        m_keyringPassword =
            stored.status == SecretRead::Status::Failed ? KeyringPassword::Failed : KeyringPassword::Known;
        m_knownPassword = stored.value;
        // A password the user typed meanwhile is the one in force.
        if (!m_passwordTyped) {
            w->setProxyPassword(stored.value);
            m_settledPassword = stored.value;
        }
    });
}

} // namespace orv
