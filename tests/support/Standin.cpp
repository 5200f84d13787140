#include "support/Standin.h"

#include <QCoreApplication>
#include <QFile>

namespace orvtest {

QString ownDaemonName(const QString& tag)
{
    return QStringLiteral("korveld-%1-%2").arg(tag).arg(QCoreApplication::applicationPid());
}

QString installStandin(const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    // QFile::copy refuses an existing target, so any earlier copy is removed first.
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(ORVANTA_STANDIN_EXE), path))
        return QString();
    // Adds owner execute to whatever bits the copy kept.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

} // namespace orvtest
