// The engine's plug-ins: the scan of the plug-ins folder and the values read
// out of a plug-in file.
#include "core/PluginScan.h"

#include "core/AppConfig.h"
#include "core/LogTail.h"
#include "core/Versions.h"
#include "platform/OutsideFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include <dirent.h>

namespace orv {

QString AppConfig::GetPlugInFileValue(QByteArrayView text, QByteArrayView key)
{
    // The first double-quoted text after the key's first occurrence, whatever
    // stands between them. The key is matched case-sensitively. With fewer
    // than two double quotes after the key the value is "", like an absent key.
    // Keys and quotes are ASCII, so searching the bytes finds what searching
    // the decoded text would.
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return QString();
    const qsizetype open = text.indexOf('"', at);
    if (open < 0)
        return QString();
    const qsizetype close = text.indexOf('"', open + 1);
    if (close < 0)
        return QString();
    const QByteArrayView value = text.sliced(open + 1, close - open - 1);
    if (value.size() <= kPluginValueLimit)
        return QString::fromUtf8(value);
    // Never inside a UTF-8 sequence: the character across the cut is kept
    // whole (a character has at most three bytes after its first).
    qsizetype cut = kPluginValueLimit;
    for (int more = 0; more < 3 && cut < value.size() && (uchar(value.at(cut)) & 0xC0) == 0x80; ++more)
        ++cut;
    if (cut == value.size())
        return QString::fromUtf8(value);
    return QString::fromUtf8(value.first(cut)) + QString::fromUtf8(kLogLineCutMarker);
}

namespace {

// One entry of the folder: its name as the file system gives it, and that
// name decoded for showing.
struct Candidate {
    QByteArray bytes;
    QString name;
};

// The entries of the folder that may be plug-in files, in name order whatever
// the capitals (then by the exact name, then by its bytes): not "." or "..",
// no hidden name, no sub-folder the listing tells apart. Each name is looked
// at once, when it is read; nothing else is asked of the file system on the way.
std::vector<Candidate> candidates(const QString& folder)
{
    struct Keyed {
        QString key;
        Candidate entry;
    };
    std::vector<Keyed> keyed;
    if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || entry->d_type == DT_DIR)
                continue;
            QByteArray bytes(entry->d_name);
            QString name = QFile::decodeName(bytes);
            keyed.push_back({name.toLower(), {std::move(bytes), std::move(name)}});
        }
        ::closedir(dir);
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.key, a.entry.name, a.entry.bytes) < std::tie(b.key, b.entry.name, b.entry.bytes);
    });
    std::vector<Candidate> out;
    out.reserve(keyed.size());
    for (Keyed& k : keyed)
        out.push_back(std::move(k.entry));
    return out;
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

    // Each file is reached by the bytes of its name, also when they are no
    // valid UTF-8 and so do not come back from the name shown.
    const QByteArray base = QFile::encodeName(folder) + '/';
    for (const Candidate& entry : candidates(folder)) {
        // Only a regular file (a link's target) that opens is read, and a
        // pipe or a device never blocks the scan.
        const std::optional<QByteArray> bytes = readRegularFile(base + entry.bytes, kMaxPluginFileSize, Links::Follow);
        if (!bytes || !holdsPluginMarker(*bytes))
            continue;
        PluginRow row;
        row.name = AppConfig::GetPlugInFileValue(*bytes, "PLUGIN_NAME");
        row.file = entry.name;
        row.version = AppConfig::GetPlugInFileValue(*bytes, "PLUGIN_VERSION");
        const QString required = AppConfig::GetPlugInFileValue(*bytes, "PLUGIN_REQUIRE_VERSION");
        row.flag = CheckNewVersion_3Level(engineVersion, required) ? QStringLiteral("0") : QStringLiteral("1");
        if (QFile::encodeName(entry.name) != entry.bytes)
            row.fileBytes = entry.bytes;
        rows << row;
    }
    return rows;
}

} // namespace orv
