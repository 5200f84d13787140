// The engine's plug-ins: the scan of the plug-ins folder and the values read
// out of a plug-in file.
#include "core/PluginScan.h"

#include "core/AppConfig.h"
#include "core/LogTail.h"
#include "core/Versions.h"
#include "platform/LastingThread.h"
#include "platform/OutsideFile.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

// A value of `length` bytes whose first bytes are `kept` (all of them, or at
// least kPluginValueLimit + 3), bounded to kPluginValueLimit bytes.
QString boundedPluginValue(QByteArrayView kept, qsizetype length)
{
    if (length <= kPluginValueLimit)
        return QString::fromUtf8(kept.first(length));
    // Never inside a UTF-8 sequence: the character across the cut is kept
    // whole (a character has at most three bytes after its first).
    qsizetype cut = kPluginValueLimit;
    for (int more = 0; more < 3 && cut < length && (uchar(kept.at(cut)) & 0xC0) == 0x80; ++more)
        ++cut;
    if (cut == length)
        return QString::fromUtf8(kept.first(cut));
    return QString::fromUtf8(kept.first(cut)) + QString::fromUtf8(kLogLineCutMarker);
}

// The file is read in blocks of this many bytes.
constexpr qsizetype kPluginReadBlock = 64 * 1024;

// One key of a plug-in file looked for as the file is read block by block:
// its first occurrence, the double quote after it, then the value up to the
// next double quote, of which the first bytes are kept.
struct KeyScan {
    QByteArrayView key;
    enum class State { Key, Open, Value, Done } state = State::Key;
    QByteArray kept = {}; // the value's first bytes, at most kPluginValueLimit + 3
    qsizetype length = 0; // the value's length so far
};

// The longest key less one: the bytes of one block kept before the next, so
// that a key across the blocks' end is found.
constexpr qsizetype kPluginKeyOverlap = 21;

// Looks further in `window`: the bytes kept from the block before (which
// the key has already been looked for in, whole), then the new bytes, from
// `fresh` on.
void scanWindow(KeyScan& k, QByteArrayView window, qsizetype fresh)
{
    qsizetype at = fresh;
    if (k.state == KeyScan::State::Key) {
        const qsizetype found = window.indexOf(k.key);
        if (found < 0)
            return;
        at = found + k.key.size();
        k.state = KeyScan::State::Open;
    }
    if (k.state == KeyScan::State::Open) {
        const qsizetype quote = window.indexOf('"', at);
        if (quote < 0)
            return;
        at = quote + 1;
        k.state = KeyScan::State::Value;
    }
    if (k.state == KeyScan::State::Value) {
        const qsizetype close = window.indexOf('"', at);
        const qsizetype end = close < 0 ? window.size() : close;
        const qsizetype room = kPluginValueLimit + 3 - k.kept.size();
        if (room > 0)
            k.kept += window.sliced(at, qMin(room, end - at));
        k.length += end - at;
        if (close >= 0)
            k.state = KeyScan::State::Done;
    }
}

// The value found for a key: empty unless its closing quote was found.
QString valueOf(const KeyScan& k)
{
    return k.state == KeyScan::State::Done ? boundedPluginValue(k.kept, k.length) : QString();
}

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

QString GetPlugInFileValue(QByteArrayView text, QByteArrayView key)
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
    return boundedPluginValue(value, value.size());
}

bool holdsPluginMarker(const QByteArray& bytes)
{
    return bytes.contains("PLUGIN_VERSION");
}

std::optional<PluginFileValues> readPluginFile(const QByteArray& nativePath)
{
    // Only a regular file (a link's target) that opens is read, and a pipe
    // or a device never blocks.
    struct stat st {};
    const int fd = openRegularFile(nativePath, Links::Follow, &st);
    if (fd < 0)
        return std::nullopt;
    if (st.st_size > kMaxPluginFileSize) {
        ::close(fd);
        return std::nullopt;
    }
    KeyScan keys[] = {{"PLUGIN_NAME"}, {"PLUGIN_VERSION"}, {"PLUGIN_REQUIRE_VERSION"}};
    QByteArray window(kPluginKeyOverlap + kPluginReadBlock, Qt::Uninitialized);
    qsizetype kept = 0;
    qint64 total = 0;
    // A file that grows while it is read is read up to the size bound.
    while (total < kMaxPluginFileSize) {
        const ssize_t n =
            ::read(fd, window.data() + kept, size_t(qMin<qint64>(kPluginReadBlock, kMaxPluginFileSize - total)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        total += n;
        const QByteArrayView view(window.constData(), kept + n);
        for (KeyScan& k : keys) {
            if (k.state != KeyScan::State::Done)
                scanWindow(k, view, kept);
        }
        kept = qMin(kPluginKeyOverlap, view.size());
        std::memmove(window.data(), view.data() + view.size() - kept, size_t(kept));
    }
    ::close(fd);
    // The marker is the version's own key.
    if (keys[1].state == KeyScan::State::Key)
        return std::nullopt;
    return PluginFileValues{valueOf(keys[0]), valueOf(keys[1]), valueOf(keys[2])};
}

QString pluginsFolderPath()
{
    const AppConfig& app = Config();
    if (app.WorkingMacDir.isEmpty())
        return QString();
    return app.WorkingMacDir + QStringLiteral("/src/lua");
}

QList<PluginRow> scanPluginFolder(const QString& folder, const QString& engineVersion, bool* folderFound,
                                  const std::function<bool()>& goOn)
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
        if (goOn && !goOn())
            break;
        const std::optional<PluginFileValues> values = readPluginFile(base + entry.bytes);
        if (!values)
            continue;
        PluginRow row;
        row.name = values->name;
        row.file = entry.name;
        row.version = values->version;
        row.flag = CheckNewVersion_3Level(engineVersion, values->required) ? QStringLiteral("0") : QStringLiteral("1");
        if (QFile::encodeName(entry.name) != entry.bytes)
            row.fileBytes = entry.bytes;
        rows << row;
    }
    return rows;
}

namespace {

// The thread the plug-ins folder is scanned on, made when it is first needed
// and lasting as long as the program: scans run there one after the other.
struct PluginScanThread {
    static PluginScanThread& instance()
    {
        static PluginScanThread scanner;
        return scanner;
    }

    ~PluginScanThread()
    {
        // A scan under way stops at its next file; the thread ends after this.
        ++latest;
    }

    // The number of the latest scan asked for: an older one stops.
    std::atomic<quint64> latest{0};
    LastingThread thread{QStringLiteral("plug-in scan"), 5000};
};

} // namespace

void scanPluginFolderLater(const QString& folder, const QString& engineVersion, QObject* context,
                           std::function<void(const QList<PluginRow>&)> answer)
{
    PluginScanThread& scanner = PluginScanThread::instance();
    const quint64 number = ++scanner.latest;
    QPointer<QObject> target(context);
    scanner.thread.run([&scanner, number, folder, engineVersion, target, answer = std::move(answer)]() mutable {
        QList<PluginRow> rows =
            scanPluginFolder(folder, engineVersion, nullptr, [&scanner, number] { return scanner.latest == number; });
        if (scanner.latest != number)
            return; // a newer scan was asked for
        scanner.thread.answer([&scanner, number, target, answer = std::move(answer), rows = std::move(rows)] {
            if (target && scanner.latest == number)
                answer(rows);
        });
    });
}

} // namespace orv
