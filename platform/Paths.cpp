/*
 * Finds the folders the program reads from and writes to: the executable's folder, which a stored
 * override can replace, the packaged engine archive, and the user's config and data folders. Both
 * writable folders go through one helper that refuses empty or relative locations, creates the
 * folder, and returns its cleaned path.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace orv::Paths {

namespace {
QString& executableOverride()
{
    // A function-local static, so the override exists before its first use; empty means the real
    // application folder is used.
    static QString dir;
    return dir;
}

QString writableFolder(QStandardPaths::StandardLocation where)
{
    const QString dir = QStandardPaths::writableLocation(where);
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return QString();
    QDir().mkpath(dir);
    return QDir::cleanPath(dir);
}
} // namespace

QString executableDir()
{
    if (!executableOverride().isEmpty())
        return executableOverride();
    return QCoreApplication::applicationDirPath();
}

QString engineArchive(const QString& fileName)
{
    const QDir exe(executableDir());
    // Tried in order, so a copy beside the executable takes precedence; for example, /opt/x/bin
    // and "e.zip" try /opt/x/bin/e.zip, then /opt/x/bin/../share/orvanta/e.zip, which is returned
    // cleaned as /opt/x/share/orvanta/e.zip.
    for (const QString& candidate :
         {exe.absoluteFilePath(fileName), exe.absoluteFilePath(QStringLiteral("../share/orvanta/") + fileName)}) {
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return QString();
}

QString preferencesDir()
{
    return writableFolder(QStandardPaths::GenericConfigLocation);
}

QString applicationSupportDir()
{
    return writableFolder(QStandardPaths::GenericDataLocation);
}

void setExecutableDirOverride(const QString& dir)
{
    executableOverride() = dir;
}

} // namespace orv::Paths
