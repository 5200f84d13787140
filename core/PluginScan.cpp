// The engine's plug-ins: the scan of the plug-ins folder and the values read
// out of a plug-in file.
#include "core/PluginScan.h"

#include "core/AppConfig.h"
#include "core/Versions.h"
#include "platform/OutsideFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orv {

QString AppConfig::GetPlugInFileValue(const QString& text, const QString& key)
{
    // The first double-quoted text after the key's first occurrence, whatever
    // stands between them. The key is matched case-sensitively. With fewer
    // than two double quotes after the key the value is "", like an absent key.
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return QString();
    const qsizetype open = text.indexOf(QLatin1Char('"'), at);
    if (open < 0)
        return QString();
    const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return QString();
    return text.mid(open + 1, close - open - 1);
}

bool holdsPluginMarker(const QByteArray& bytes)
{
    return bytes.contains("PLUGIN_VERSION");
}

QString pluginsFolderPath()
{
    const AppConfig& app = Config();
    if (app.WorkingMacDir.isEmpty())
        return QString();
    return app.WorkingMacDir + QStringLiteral("/src/lua");
}

QList<PluginRow> scanPluginFolder(const QString& folder, const QString& engineVersion, bool* folderFound)
{
    QList<PluginRow> rows;
    const bool found = !folder.isEmpty() && QFileInfo(folder).isDir();
    if (folderFound)
        *folderFound = found;
    if (!found)
        return rows;

    // Files and links, readable, in name order.
    const QFileInfoList items =
        QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& item : items) {
        // The listing lets links through whatever they lead to: only a
        // regular file is read, and a pipe or a device never blocks the scan.
        const std::optional<QByteArray> bytes = readRegularFile(item.filePath(), kMaxPluginFileSize, Links::Follow);
        if (!bytes || !holdsPluginMarker(*bytes))
            continue;
        const QString text = QString::fromUtf8(*bytes);
        PluginRow row;
        row.name = AppConfig::GetPlugInFileValue(text, QStringLiteral("PLUGIN_NAME"));
        row.file = item.fileName();
        row.version = AppConfig::GetPlugInFileValue(text, QStringLiteral("PLUGIN_VERSION"));
        const QString required = AppConfig::GetPlugInFileValue(text, QStringLiteral("PLUGIN_REQUIRE_VERSION"));
        row.flag = CheckNewVersion_3Level(engineVersion, required) ? QStringLiteral("0") : QStringLiteral("1");
        rows << row;
    }
    return rows;
}

} // namespace orv
