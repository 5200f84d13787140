// The preferences file "Preferenze Orvanta 2": one "<key=value>" entry a line,
// an application section and a daemon section.
#include "app/App.h"
#include "core/PreferencesFormat.h"
#include "gui/WindowCtrl.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "platform/OutsideFile.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "platform/Text.h"

#include <QDir>
#include <QPointer>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <climits>

namespace orv {

namespace {

// The key under which the proxy password is kept in the system keyring.
const QString kPasswordKey = QStringLiteral("ProxyPassword");

// Files the program writes are a few hundred bytes; anything bigger is not ours.
constexpr qint64 kMaxPreferencesSize = 1 << 20;
// Window positions are kept within this many pixels of the origin.
constexpr int kMaxCoordinate = 1 << 20;

QString escapeValue(const QString& value)
{
    return escapePreferenceValue(value);
}

// A text read as a number: its leading whole number, 0 without one.
int leadingInteger(const QString& v)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([-+]?\\d+)"));
    const QRegularExpressionMatch m = number.match(v);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const qlonglong n = m.captured(1).toLongLong(&ok);
    if (!ok)
        return m.captured(1).startsWith(QLatin1Char('-')) ? INT_MIN : INT_MAX;
    return static_cast<int>(std::clamp<qlonglong>(n, INT_MIN, INT_MAX));
}

QString entry(const QString& key, const QString& value)
{
    return QLatin1Char('<') + key + QLatin1Char('=') + value + QLatin1Char('>');
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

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
    WindowCtrl* w = WindowCtrl::existing();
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

    // The password goes to the keyring when there is one; its line then stays
    // empty. The keyring entry is changed only when the user changed a
    // password that was read (from the keyring or from an older file), or
    // typed one while the keyring had not answered yet; a keyring that could
    // not be read keeps its entry, and a password typed meanwhile stays in
    // the file, as it does without a keyring.
    QString storedPassword = w->FieldProxyPassword->text();
    SecretStore& secrets = Platform::secrets();
    if (secrets.isAvailable() && m_keyringPassword != KeyringPassword::Failed) {
        if (m_keyringPassword == KeyringPassword::Known && storedPassword == m_knownPassword) {
            storedPassword.clear(); // the keyring holds it already
        } else if (!storedPassword.isEmpty()) {
            if (secrets.write(kPasswordKey, storedPassword)) {
                m_keyringPassword = KeyringPassword::Known;
                m_knownPassword = storedPassword;
                storedPassword.clear();
            }
        } else if (m_keyringPassword != KeyringPassword::NotRead && m_keyringPassword != KeyringPassword::Pending
                   && secrets.remove(kPasswordKey)) {
            m_keyringPassword = KeyringPassword::Known;
            m_knownPassword.clear();
        }
    }

    const int tag = w->MenuFormatoResoconto->ListIndex();
    const QStringList lines{
        QStringLiteral("<Orvanta section>"),
        entry(PrefKey::Win_X, QString::number(w->userPosition().x())),
        entry(PrefKey::Win_Y, QString::number(w->userPosition().y())),
        entry(PrefKey::AutoStart, flag(w->CheckAvvioAuto->Value())),
        entry(PrefKey::AutoCloseApp, flag(w->CheckChiudiAppDopoAvvio->Value())),
        entry(PrefKey::AutoStop, flag(w->CheckArrestoAuto->Value())),
        entry(PrefKey::CrashSafe, flag(w->CheckRiavvioAuto->Value())),
        entry(PrefKey::HideWin, flag(w->CheckNascondiFinestra->Value())),
        entry(PrefKey::MenuBar, flag(w->CheckVisualizzaMenu->Value())),
        entry(PrefKey::DisableAutoUpdateCheck, flag(!w->CheckDisabilitaSegnalazioneAggiornamenti->Value())),
        entry(PrefKey::DisableDonationWindow, flag(DisableDonationWindow)),
        QStringLiteral("</Orvanta section>"),
        QStringLiteral("<korveld section>"),
        entry(PrefKey::Address, escapeValue(w->FieldIndirizzo->text())),
        entry(PrefKey::Port, escapeValue(w->FieldPorta->text())),
        entry(PrefKey::UserAgent, escapeValue(w->FieldIdentificazione->text())),
        entry(PrefKey::MaxConnections, escapeValue(w->FieldMaxConnessioni->text())),
        entry(PrefKey::UseLog, flag(w->CheckFormatoResoconto->Value())),
        entry(PrefKey::LogFormat, escapeValue(tag >= 0 ? w->MenuFormatoResoconto->RowTag(tag) : QString())),
        entry(PrefKey::UseProxy, flag(w->CheckProxy->Value())),
        entry(PrefKey::ProxyAddress, escapeValue(w->FieldProxyAddress->text())),
        entry(PrefKey::ProxyPort, escapeValue(w->FieldProxyPort->text())),
        entry(PrefKey::ProxyAuth, flag(w->CheckProxyAuth->Value())),
        entry(PrefKey::ProxyUsername, escapeValue(w->FieldProxyUsername->text())),
        entry(PrefKey::ProxyPassword, escapeValue(storedPassword)),
        entry(PrefKey::UseCustomParam, flag(w->CheckCustomParam->Value())),
        entry(PrefKey::CustomParam, escapeValue(w->FieldCustomParam->text())),
        QStringLiteral("</korveld section>"),
    };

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
    const QByteArray data = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    // The data must reach the disk before the new file takes the old one's
    // place: a full disk shows only when the buffer is flushed.
    if (file.write(data) != data.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failure(reason);
    }
    if (!file.commit())
        return failure(file.errorString());
    return QString();
}

void OrvantaApp::readKeyringPassword()
{
    WindowCtrl* w = WindowCtrl::existing();
    if (!w)
        return;
    const quint64 read = m_keyringRead;
    Platform::secrets().readLater(kPasswordKey, w,
                                  [this, read](const SecretRead& stored) { takeKeyringAnswer(read, stored); });
}

void OrvantaApp::takeKeyringAnswer(quint64 read, const SecretRead& stored)
{
    WindowCtrl* w = WindowCtrl::existing();
    // The answer for a window that has closed since, or for an earlier read.
    if (!w || read != m_keyringRead)
        return;
    disconnect(m_passwordTyping);
    // A start or an update check waits for this answer: without it they use
    // the proxy without its password, which the user must hear.
    const bool awaited = w->proxyPasswordAwaited();
    // A password the writer has put in the keyring meanwhile is what it holds.
    if (m_keyringPassword == KeyringPassword::Pending) {
        m_keyringPassword =
            stored.status == SecretRead::Status::Failed ? KeyringPassword::Failed : KeyringPassword::Known;
        m_knownPassword = stored.value;
        // A password the user typed meanwhile is the one in force.
        if (!m_passwordTyped)
            w->FieldProxyPassword->setText(stored.value);
    }
    if (awaited && stored.status == SecretRead::Status::Failed) {
        QPointer<WindowCtrl> window(w);
        Platform::dialogs().message(
            Bi("The proxy password could not be read from the system keyring: until you type it again in the "
               "options of the korveld service, the proxy is used without it.",
               "Impossibile leggere la password del proxy dal portachiavi di sistema: finché non la digiti di nuovo "
               "nelle opzioni del servizio korveld, il proxy viene usato senza password."),
            MessageBoxRequest::Icon::Warning);
        // A quit asked while the message was shown has closed the window.
        if (!window || WindowCtrl::existing() != window)
            return;
    }
    w->proxyPasswordAnswered();
}

bool OrvantaApp::proxyPasswordAwaited() const
{
    const WindowCtrl* w = WindowCtrl::existing();
    return w && m_keyringPassword == KeyringPassword::Pending && w->FieldProxyPassword->text().isEmpty();
}

void OrvantaApp::LeggiPreferenze()
{
    m_keyringPassword = KeyringPassword::NotRead;
    m_keyringReadPending = false;
    ++m_keyringRead; // an answer still on its way belongs to an earlier window
    disconnect(m_passwordTyping);
    WindowCtrl* w = WindowCtrl::existing();
    const QString path = preferencesFilePath();
    if (!w || path.isEmpty())
        return;
    // Only a regular file of a sensible size is read, in the folder or where
    // a link leads (files kept elsewhere and linked in), when it is the
    // user's own. Anything else in its place (a pipe, a device, a folder, a
    // link that leads nowhere) counts as no file, and the writer leaves it.
    const std::optional<QByteArray> content = readRegularFile(path, kMaxPreferencesSize, Links::FollowOwn);
    m_preferencesLeftAlone = !content && !noEntryAt(path);
    if (!content) {
        w->CheckDisabilitaSegnalazioneAggiornamenti->setValue(true);
        return;
    }
    const QString text = QString::fromUtf8(*content);

    auto v = [&text](const char* key) { return GetParam(text, QString::fromLatin1(key)); };
    auto withDefault = [&](const char* key, const QString& fallback, DeactivableEditField* field,
                           DeactivableCheckBox* box) {
        const QString value = v(key);
        if (value != fallback) {
            field->setText(value);
            box->setValue(true);
        }
    };

    // The position is that of the window's content, as it was written; the
    // frame around it is the window manager's. Far beyond any screen is no
    // position a window had: kept in a range where the geometry's arithmetic
    // cannot overflow.
    w->placeAt(QPoint(std::clamp(leadingInteger(v(PrefKey::Win_X)), -kMaxCoordinate, kMaxCoordinate),
                      std::clamp(leadingInteger(v(PrefKey::Win_Y)), -kMaxCoordinate, kMaxCoordinate)));
    withDefault(PrefKey::Address, QStringLiteral("0.0.0.0"), w->FieldIndirizzo, w->CheckIndirizzo);
    withDefault(PrefKey::Port, QStringLiteral("2000"), w->FieldPorta, w->CheckPorta);
    withDefault(PrefKey::UserAgent, w->MenuIdentificazione->List(0), w->FieldIdentificazione, w->CheckIdentificazione);
    withDefault(PrefKey::MaxConnections, QStringLiteral("5"), w->FieldMaxConnessioni, w->CheckMaxConnessioni);
    w->CheckFormatoResoconto->setValue(v(PrefKey::UseLog) == QLatin1String("1"));
    w->MenuFormatoResoconto->setListIndex(v(PrefKey::LogFormat) == w->MenuFormatoResoconto->RowTag(0) ? 0 : 1);
    w->CheckProxy->setValue(v(PrefKey::UseProxy) == QLatin1String("1"));
    w->FieldProxyAddress->setText(v(PrefKey::ProxyAddress));
    w->FieldProxyPort->setText(v(PrefKey::ProxyPort));
    w->CheckProxyAuth->setValue(v(PrefKey::ProxyAuth) == QLatin1String("1"));
    w->FieldProxyUsername->setText(v(PrefKey::ProxyUsername));
    // An older file keeps the password itself; otherwise it is in the keyring,
    // asked now when the proxy uses it (a daemon started while the window
    // opens needs it, and waits for the answer), else once the window has
    // been drawn. Either way the answer comes later, from the event loop: a
    // keyring can take its time. What the user types meanwhile is kept.
    const QString password = v(PrefKey::ProxyPassword);
    w->FieldProxyPassword->setText(password);
    if (!password.isEmpty()) {
        m_keyringPassword = KeyringPassword::InFile;
    } else {
        m_keyringPassword = KeyringPassword::Pending;
        m_passwordTyped = false;
        m_passwordTyping =
            connect(w->FieldProxyPassword, &QLineEdit::textEdited, this, [this] { m_passwordTyped = true; });
        if (w->CheckProxy->Value() && w->CheckProxyAuth->Value())
            readKeyringPassword();
        else
            m_keyringReadPending = true;
    }
    w->CheckCustomParam->setValue(v(PrefKey::UseCustomParam) == QLatin1String("1"));
    w->FieldCustomParam->setText(v(PrefKey::CustomParam));
    w->CheckAvvioAuto->setValue(v(PrefKey::AutoStart) == QLatin1String("1"));
    w->CheckChiudiAppDopoAvvio->setValue(v(PrefKey::AutoCloseApp) == QLatin1String("1"));
    w->CheckArrestoAuto->setValue(v(PrefKey::AutoStop) == QLatin1String("1"));
    w->CheckRiavvioAuto->setValue(v(PrefKey::CrashSafe) == QLatin1String("1"));
    w->CheckNascondiFinestra->setValue(v(PrefKey::HideWin) == QLatin1String("1"));
    // The status-bar menu is built by the status display that follows, not here.
    m_readingPreferences = true;
    w->CheckVisualizzaMenu->setValue(v(PrefKey::MenuBar) == QLatin1String("1"));
    m_readingPreferences = false;
    w->CheckDisabilitaSegnalazioneAggiornamenti->setValue(v(PrefKey::DisableAutoUpdateCheck) != QLatin1String("1"));
    DisableDonationWindow = v(PrefKey::DisableDonationWindow) == QLatin1String("1");
}

} // namespace orv
