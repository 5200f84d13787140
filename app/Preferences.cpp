// The preferences file "Preferenze Orvanta 2": one "<key=value>" entry a line,
// an application section and a daemon section.
#include "app/App.h"
#include "core/PreferencesFormat.h"
#include "core/ProxyPasswordGate.h"
#include "gui/WindowCtrl.h"
#include "platform/Log.h"
#include "platform/OutsideFile.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>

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
    // What the program will not write over: the user is told where, what is
    // in the way, and what to do about it.
    const auto leftAsItIs = [&path](const char* why, const QString& text) {
        qCWarning(lcPreferences).noquote() << "the preferences file" << path << "could not be written:" << why;
        return text.arg(QDir::toNativeSeparators(path));
    };
    const EntryPlace place = entryPlace(path);
    bool fresh = false; // made where nothing is, else a file of the user's replaced
    if (m_preferencesLeftAlone) {
        // What the start could not read: the window's options must not replace
        // the ones it may hold. Once it is gone, the file is made afresh.
        if (!place.links.isEmpty() || place.holds != EntryPlace::Holds::Nothing) {
            return leftAsItIs(
                "what is in its place is not a file the program reads, and was left as it is",
                Bi("Orvanta did not save its settings in \"%1\": what is there is not a file Orvanta can read (a "
                   "regular file of at most 1 MiB, or a link to such a file of the user's), so it was left as it "
                   "is. Remove it, or mend it and start Orvanta again to read it.",
                   "Orvanta non ha salvato le impostazioni in \"%1\": ciò che vi si trova non è un file che Orvanta "
                   "possa leggere (un file normale di al massimo 1 MiB, o un collegamento a un tale file "
                   "dell'utente), quindi è stato lasciato com'è. Eliminalo, oppure correggilo e avvia di nuovo "
                   "Orvanta perché lo legga."));
        }
        fresh = true;
    } else if (!place.sameWay(m_preferencesPlace)) {
        // The same name through the same links, or nothing: a link added,
        // removed or re-pointed meanwhile may lead to a file of the user's
        // that is no preferences file at all.
        return leftAsItIs(
            "the name no longer leads where it led when the program started, and nothing was written",
            Bi("Orvanta did not save its settings in \"%1\": that name no longer leads where it led when Orvanta "
               "started (a link on the way was added, removed or changed), so nothing was written there. Remove "
               "or mend the link.",
               "Orvanta non ha salvato le impostazioni in \"%1\": quel nome non porta più dove portava all'avvio di "
               "Orvanta (un collegamento lungo il percorso è stato aggiunto, tolto o cambiato), quindi lì non è "
               "stato scritto nulla. Togli o correggi il collegamento."));
    } else {
        // Whatever the file holds now (an editor's save, a sync tool's copy),
        // the window's options replace it, as every quit does.
        switch (place.holds) {
        case EntryPlace::Holds::Nothing: fresh = true; break;
        case EntryPlace::Holds::OwnFile: break;
        case EntryPlace::Holds::OthersFile:
            return leftAsItIs(
                "the file in its place belongs to another user, and was left as it is",
                Bi("Orvanta did not save its settings in \"%1\": the file there now belongs to another user, so "
                   "it was left as it is. Remove it, or make it yours again.",
                   "Orvanta non ha salvato le impostazioni in \"%1\": il file che vi si trova ora appartiene a un "
                   "altro utente, quindi è stato lasciato com'è. Eliminalo, oppure fallo tornare tuo."));
        case EntryPlace::Holds::NoFile:
        case EntryPlace::Holds::Unknown:
            return leftAsItIs(
                "what is in its place is not a regular file, and was left as it is",
                Bi("Orvanta did not save its settings in \"%1\": what is there now is not a regular file (a folder, "
                   "a pipe, a device or a loop of links), or cannot be looked at, so it was left as it is. Remove "
                   "it.",
                   "Orvanta non ha salvato le impostazioni in \"%1\": ciò che vi si trova ora non è un file normale "
                   "(una cartella, una pipe, un dispositivo o un ciclo di collegamenti), o non si può esaminare, "
                   "quindi è stato lasciato com'è. Eliminalo."));
        }
    }

    Preferences preferences = w->settings();
    preferences.disableDonationWindow = disableDonationWindow();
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
    const QString problem = putFileInPlace(place.end, writePreferences(preferences), !fresh);
    if (!problem.isEmpty())
        return failure(problem);
    // The file written is the one the next write replaces.
    m_preferencesLeftAlone = false;
    m_preferencesPlace = entryPlace(path);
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
    m_preferencesPlace = EntryPlace();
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
    // Where the file read was found: the writer writes only there. A file
    // whose place changed while it was read is not written over.
    m_preferencesPlace = entryPlace(path);
    if (content && !m_preferencesPlace.leadsTo(read))
        m_preferencesLeftAlone = true;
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
            services().passwordGate.setPasswordToCome(true);
            if (w->proxyUsesPassword())
                readKeyringPassword();
            else
                m_keyringReadPending = true;
        }
    });
    m_readingPreferences = false;
    setDisableDonationWindow(preferences.disableDonationWindow);
}

} // namespace orv
