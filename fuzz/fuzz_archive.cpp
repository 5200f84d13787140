// The archive extractor over any bytes: it must never write outside the
// folder it unpacks into, whatever the archive holds.
#include "FuzzSupport.h"
#include "core/SafeArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

ORVFUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QTemporaryDir top;
    if (!top.isValid())
        return 0;
    const QString archive = top.filePath(QStringLiteral("engine.tar.gz"));
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const QString dest = top.filePath(QStringLiteral("dest"));
    const orv::ExtractResult r = orv::extractArchiveSafely(archive, dest);
    if (!r.ok && QDir(dest).exists() && !QDir(dest).isEmpty())
        orvfuzz::fail("a refused archive left files behind", r.error);
    // Beside the archive and its folder there is nothing.
    const QStringList beside =
        QDir(top.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : beside) {
        if (name != QLatin1String("engine.tar.gz") && name != QLatin1String("dest"))
            orvfuzz::fail("the extractor wrote beside its folder", name);
    }
    // Every link inside stays inside.
    QDirIterator it(dest, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (info.isSymLink() && !orv::isInsideFolder(dest, path))
            orvfuzz::fail("a link leaving the folder", path);
    }
    return 0;
}
