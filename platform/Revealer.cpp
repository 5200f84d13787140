#include "platform/Revealer.h"

#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/Text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace orv {

namespace {

bool toldWhenNotShown(bool shown, const QString& what, const QString& where)
{
    if (!shown)
        Platform::dialogs().message(what + CR + where);
    return shown;
}

} // namespace

bool openUrlOrTell(const QUrl& url)
{
    return toldWhenNotShown(Platform::revealer().openUrl(url),
                            Bi("No program was found to open the web address:",
                               "Non è stato trovato alcun programma per aprire l'indirizzo web:"),
                            url.toString());
}

bool openFolderOrTell(const QString& absolutePath)
{
    return toldWhenNotShown(Platform::revealer().openFolder(absolutePath),
                            Bi("No program was found to show the folder:",
                               "Non è stato trovato alcun programma per mostrare la cartella:"),
                            QDir::toNativeSeparators(absolutePath));
}

bool revealFileOrTell(const QString& absolutePath)
{
    return toldWhenNotShown(Platform::revealer().revealFile(absolutePath),
                            Bi("No program was found to show the file:",
                               "Non è stato trovato alcun programma per mostrare il file:"),
                            QDir::toNativeSeparators(absolutePath));
}

bool DesktopRevealer::revealFile(const QString& absolutePath)
{
    const QFileInfo info(absolutePath);
#if defined(Q_OS_LINUX)
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
#endif
    return openFolder(info.absolutePath());
}

bool DesktopRevealer::openFolder(const QString& absolutePath)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(absolutePath));
}

bool DesktopRevealer::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace orv
