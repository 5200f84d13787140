// The engine's plug-ins: the scan of the plug-ins folder and the values read
// out of a plug-in file.
#include "core/PluginScan.h"

#include "core/AppConfig.h"
#include "core/Versions.h"
#include "platform/OutsideFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

#include <dirent.h>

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

namespace {

// The entries of the folder that may be plug-in files, in name order whatever
// the capitals (then by the exact name): not "." or "..", no hidden name, no
// sub-folder the listing tells apart. Each name is looked at once, when it is
// read; nothing else is asked of the file system on the way.
QStringList candidateNames(const QString& folder)
{
    std::vector<std::pair<QString, QString>> keyed;
    if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || entry->d_type == DT_DIR)
                continue;
            const QString name = QFile::decodeName(entry->d_name);
            keyed.emplace_back(name.toLower(), name);
        }
        ::closedir(dir);
    }
    std::sort(keyed.begin(), keyed.end());
    QStringList names;
    names.reserve(qsizetype(keyed.size()));
    for (auto& [key, name] : keyed)
        names << std::move(name);
    return names;
}

} // namespace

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

    const QString base = folder + QLatin1Char('/');
    for (const QString& name : candidateNames(folder)) {
        // Only a regular file (a link's target) that opens is read, and a
        // pipe or a device never blocks the scan.
        const std::optional<QByteArray> bytes = readRegularFile(base + name, kMaxPluginFileSize, Links::Follow);
        if (!bytes || !holdsPluginMarker(*bytes))
            continue;
        const QString text = QString::fromUtf8(*bytes);
        PluginRow row;
        row.name = AppConfig::GetPlugInFileValue(text, QStringLiteral("PLUGIN_NAME"));
        row.file = name;
        row.version = AppConfig::GetPlugInFileValue(text, QStringLiteral("PLUGIN_VERSION"));
        const QString required = AppConfig::GetPlugInFileValue(text, QStringLiteral("PLUGIN_REQUIRE_VERSION"));
        row.flag = CheckNewVersion_3Level(engineVersion, required) ? QStringLiteral("0") : QStringLiteral("1");
        rows << row;
    }
    return rows;
}

} // namespace orv
