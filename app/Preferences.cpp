// The preferences file "Preferenze Orvanta 2": one "<key=value>" entry a line,
// an application section and a daemon section.
#include "app/App.h"
#include "core/PreferencesFormat.h"
#include "gui/WindowCtrl.h"
#include "platform/Log.h"
#include "platform/OutsideFile.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace orv {

namespace {

// Files the program writes are a few hundred bytes; anything bigger is not ours.
constexpr qint64 kMaxPreferencesSize = 1 << 20;

} // namespace

QString OrvantaApp::preferencesFilePath() const
{
    const QString dir = Paths::preferencesDir();
    if (dir.isEmpty())
        return QString();
    return QDir(dir).absoluteFilePath(AppPreferencesFileName);
}

QString OrvantaApp::RegistraPreferenze()
{
    WindowCtrl* w = mainWindow();
    if (!w)
        return QString();
    const QString path = preferencesFilePath();
    if (path.isEmpty()) {
        return Bi("Orvanta could not save its settings: the user's configuration folder could not be found.",
                  "Orvanta non ha potuto salvare le impostazioni: impossibile trovare la cartella di "
                  "configurazione dell'utente.");
    }
    // Written where the reader read, or where nothing is. Anything else in
    // the file's place (a link that leads nowhere or to a file of somebody
    // else's, a pipe, a folder, a file that cannot be read or is far too big)
    // is left as it is, as it was found by the reader or as it is now: the
    // options it holds were not read, and the window's must not replace them.
    QString target = path;
    if (!noEntryAt(path))
        target = regularFileBehind(path, kMaxPreferencesSize, Links::FollowOwn);
    if (m_preferencesLeftAlone || target.isEmpty()) {
        qCWarning(lcPreferences).noquote()
            << "the preferences file" << path
            << "could not be written: what is in its place is not a file the program reads, and was left as it is";
        return Bi("Orvanta did not save its settings in \"%1\": what is there is not a file Orvanta can read (a "
                  "regular file of at most 1 MiB, or a link to such a file of the user's), so it was left as it is.",
                  "Orvanta non ha salvato le impostazioni in \"%1\": ciò che vi si trova non è un file che Orvanta "
                  "possa leggere (un file normale di al massimo 1 MiB, o un collegamento a un tale file "
                  "dell'utente), quindi è stato lasciato com'è.")
            .arg(QDir::toNativeSeparators(path));
    }
    // Only the file the reader read, found through the same links, is
    // replaced (or, where nothing was, only nothing): a link re-pointed
    // meanwhile, or the file swapped for a link or for another file, may
    // lead to a file of the user's that is no preferences file at all.
    if ((noEntryAt(path) ? EntryIdentity() : entryIdentity(path)) != m_preferencesRead) {
        qCWarning(lcPreferences).noquote()
            << "the preferences file" << path
            << "could not be written: what is in its place is no longer what the program read there, and was left "
               "as it is";
        return Bi("Orvanta did not save its settings in \"%1\": what is there is no longer what Orvanta found "
                  "there when it started (the file was replaced, or a link changed, meanwhile), so it was left "
                  "as it is.",
                  "Orvanta non ha salvato le impostazioni in \"%1\": ciò che vi si trova non è più ciò che "
                  "Orvanta vi ha trovato all'avvio (il file è stato sostituito, o un collegamento è cambiato, "
                  "nel frattempo), quindi è stato lasciato com'è.")
            .arg(QDir::toNativeSeparators(path));
    }

    Preferences preferences = w->settings();
    preferences.disableDonationWindow = DisableDonationWindow;
    keepProxyPassword(preferences.proxyPassword);

    // What the close tells the user when the file cannot be written: where and why.
    auto failure = [&path](const QString& reason) {
        qCWarning(lcPreferences).noquote() << "the preferences file" << path << "could not be written:" << reason;
        return Bi("Orvanta could not save its settings in \"%1\": %2.",
                  "Orvanta non ha potuto salvare le impostazioni in \"%1\": %2.")
            .arg(QDir::toNativeSeparators(path), reason);
    };
    // Written whole to a new file that then takes the old one's place, so a
    // failed write (a full disk, say) leaves the previous file as it was. A
    // link keeps its place: the file it leads to is the one replaced.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray data = writePreferences(preferences);
    // The data must reach the disk before the new file takes the old one's
    // place: a full disk shows only when the buffer is flushed.
    if (file.write(data) != data.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failure(reason);
    }
    if (!file.commit())
        return failure(file.errorString());
    // The file written is the one the next write replaces.
    m_preferencesRead = entryIdentity(path);
    if (!preferences.proxyPassword.isEmpty())
        tellPasswordInFile(path);
    return QString();
}

void OrvantaApp::LeggiPreferenze()
{
    m_keyringPassword = KeyringPassword::NotRead;
    m_keyringReadPending = false;
    ++m_keyringRead; // an answer still on its way belongs to an earlier window
    disconnect(m_passwordTyping);
    m_preferencesRead = EntryIdentity();
    WindowCtrl* w = mainWindow();
    const QString path = preferencesFilePath();
    if (!w || path.isEmpty())
        return;
    // Only a regular file of a sensible size is read, in the folder or where
    // a link leads (files kept elsewhere and linked in), when it is the
    // user's own. Anything else in its place (a pipe, a device, a folder, a
    // link that leads nowhere) counts as no file, and the writer leaves it.
    struct stat read {};
    const std::optional<QByteArray> content = readRegularFile(path, kMaxPreferencesSize, Links::FollowOwn, &read);
    m_preferencesLeftAlone = !content && !noEntryAt(path);
    if (content)
        m_preferencesRead = entryIdentity(path, &read);
    if (!content) {
        w->setUpdateNotification(true);
        return;
    }
    const Preferences preferences = readPreferences(QString::fromUtf8(*content));

    // An older file keeps the password itself; otherwise it is in the keyring,
    // asked now when the proxy uses it (a daemon started while the window
    // opens needs it, and waits for the answer), else once the window has
    // been drawn. Either way the answer comes later, from the event loop: a
    // keyring can take its time. What the user types meanwhile is kept.
    // The status-bar menu is built by the status display that follows, not
    // while the controls are set.
    m_readingPreferences = true;
    w->applySettings(preferences, [this, w, &preferences] {
        if (!preferences.proxyPassword.isEmpty()) {
            m_keyringPassword = KeyringPassword::InFile;
            m_settledPassword = preferences.proxyPassword;
        } else {
            m_keyringPassword = KeyringPassword::Pending;
            m_passwordTyped = false;
            m_passwordTyping = w->onProxyPasswordTyped(this, [this] { m_passwordTyped = true; });
            w->setProxyPasswordToCome(true);
            if (w->proxyUsesPassword())
                readKeyringPassword();
            else
                m_keyringReadPending = true;
        }
    });
    m_readingPreferences = false;
    DisableDonationWindow = preferences.disableDonationWindow;
}

} // namespace orv
