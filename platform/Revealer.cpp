/*
 * Shows files through the freedesktop FileManager1 service over D-Bus on Linux, falling back to
 * opening the containing folder through QDesktopServices. On other systems showItem always answers
 * false, so only the folder opens. revealNativeFile handles paths whose bytes do not survive a
 * round trip through QString by percent-encoding the raw bytes into a file address.
 */
#include "platform/Revealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>

namespace orv {

namespace {

// Asks the file manager to show the item at the address; false when none answers.
bool showItem([[maybe_unused]] const QString& uri)
{
#if defined(Q_OS_LINUX)
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{uri} << QString();
        // Waits up to 3000 ms; an error reply or a timeout counts as not shown.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
#endif
    return false;
}

} // namespace

bool DesktopRevealer::revealFile(const QString& absolutePath)
{
    const QFileInfo info(absolutePath);
    return showItem(QUrl::fromLocalFile(info.absoluteFilePath()).toString()) || openFolder(info.absolutePath());
}

bool DesktopRevealer::revealNativeFile(const QByteArray& absolutePath)
{
    // Bytes that decode and re-encode unchanged can take the ordinary QString path without losing
    // the name.
    if (QFile::encodeName(QFile::decodeName(absolutePath)) == absolutePath)
        return revealFile(QFile::decodeName(absolutePath));
    // The address carries the name's bytes percent-encoded, as they stand.
    const QString uri = QStringLiteral("file://") + QString::fromLatin1(absolutePath.toPercentEncoding("/"));
    const qsizetype slash = absolutePath.lastIndexOf('/');
    // The parent is cut at the last slash; for a file directly under the root, such as /x, the
    // slash is at 0, so / is opened.
    return showItem(uri) || openFolder(QFile::decodeName(slash > 0 ? absolutePath.left(slash) : QByteArray("/")));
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
