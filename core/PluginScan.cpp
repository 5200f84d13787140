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

// The entries of a folder that may be plug-in files, in name order whatever
// the capitals (then by the exact name, then by its bytes): not "." or "..",
// no hidden name, no sub-folder the listing tells apart. Each name is looked
// at once, when it is read; nothing else is asked of the file system on the
// way. A folder of a million entries is held as one block of their names'
// bytes and a few numbers for each.
class Candidates {
public:
    explicit Candidates(const QString& folder)
    {
        if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
            while (const dirent* entry = ::readdir(dir)) {
                if (entry->d_name[0] == '.' || entry->d_type == DT_DIR)
                    continue;
                const QByteArrayView name(entry->d_name);
                m_starts.push_back(m_bytes.size());
                m_bytes.append(name);
                // A name of ASCII alone is compared by its bytes; any other
                // by its decoded text, made once here.
                const bool ascii = std::none_of(name.begin(), name.end(), [](char c) { return uchar(c) >= 0x80; });
                m_decoded.push_back(ascii ? -1 : qint32(m_texts.size()));
                if (!ascii) {
                    QString text = QFile::decodeName(name.toByteArray());
                    QString key = text.toLower();
                    m_texts.push_back({std::move(key), std::move(text)});
                }
            }
            ::closedir(dir);
        }
        m_starts.push_back(m_bytes.size());
        m_order.resize(m_decoded.size());
        for (size_t i = 0; i < m_order.size(); ++i)
            m_order[i] = quint32(i);
        std::sort(m_order.begin(), m_order.end(), [this](quint32 a, quint32 b) { return before(a, b); });
    }

    size_t size() const { return m_order.size(); }
    // The bytes of the name at `place` in name order.
    QByteArrayView bytes(size_t place) const { return bytesOf(m_order[place]); }

private:
    QByteArrayView bytesOf(quint32 entry) const
    {
        return QByteArrayView(m_bytes.constData() + m_starts[entry], m_starts[entry + 1] - m_starts[entry]);
    }

    // The name's key (its text in small letters) and its text.
    std::pair<QString, QString> textsOf(quint32 entry) const
    {
        if (m_decoded[entry] >= 0)
            return m_texts[size_t(m_decoded[entry])];
        const QString text = QString::fromLatin1(bytesOf(entry));
        return {text.toLower(), text};
    }

    // By the key, then the text, then the bytes. For names of ASCII alone
    // the bytes in small letters are the key, and the bytes the text.
    bool before(quint32 a, quint32 b) const
    {
        const QByteArrayView x = bytesOf(a), y = bytesOf(b);
        if (m_decoded[a] < 0 && m_decoded[b] < 0) {
            const qsizetype common = qMin(x.size(), y.size());
            for (qsizetype i = 0; i < common; ++i) {
                const char p = asciiLower(x[i]), q = asciiLower(y[i]);
                if (p != q)
                    return uchar(p) < uchar(q);
            }
            if (x.size() != y.size())
                return x.size() < y.size();
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                [](char p, char q) { return uchar(p) < uchar(q); });
        }
        const std::pair<QString, QString> s = textsOf(a), t = textsOf(b);
        if (s.first != t.first)
            return s.first < t.first;
        if (s.second != t.second)
            return s.second < t.second;
        return x.toByteArray() < y.toByteArray();
    }

    static char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

    QByteArray m_bytes;
    std::vector<qsizetype> m_starts;
    std::vector<qint32> m_decoded; // for each entry: its place in m_texts, or -1 for a name of ASCII alone
    std::vector<std::pair<QString, QString>> m_texts;
    std::vector<quint32> m_order;
};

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

QByteArrayView PluginRecords::nameUtf8(qsizetype row) const
{
    const Record& r = m_records[size_t(row)];
    return QByteArrayView(m_text.constData() + r.at, r.nameSize);
}

QByteArrayView PluginRecords::fileUtf8(qsizetype row) const
{
    const Record& r = m_records[size_t(row)];
    return QByteArrayView(m_text.constData() + r.at + r.nameSize, r.fileSize);
}

QByteArrayView PluginRecords::versionUtf8(qsizetype row) const
{
    const Record& r = m_records[size_t(row)];
    return QByteArrayView(m_text.constData() + r.at + r.nameSize + r.fileSize, r.versionSize);
}

QByteArray PluginRecords::fileBytes(qsizetype row) const
{
    return m_fileBytes.value(row);
}

PluginRow PluginRecords::row(qsizetype row) const
{
    return PluginRow{name(row), file(row), version(row), usable(row) ? QStringLiteral("1") : QStringLiteral("0"),
                     fileBytes(row)};
}

QList<PluginRow> PluginRecords::rows() const
{
    QList<PluginRow> out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out << row(i);
    return out;
}

void PluginRecords::append(const PluginRow& row)
{
    Record r;
    r.at = m_text.size();
    const QByteArray name = row.name.toUtf8(), file = row.file.toUtf8(), version = row.version.toUtf8();
    r.nameSize = quint32(name.size());
    r.fileSize = quint32(file.size());
    r.versionSize = quint32(version.size());
    r.usable = row.flag != QLatin1String("0");
    m_text += name;
    m_text += file;
    m_text += version;
    if (!row.fileBytes.isEmpty())
        m_fileBytes.insert(size(), row.fileBytes);
    m_records.push_back(r);
}

PluginRecords scanPluginRecords(const QString& folder, const QString& engineVersion, bool* folderFound,
                                const std::function<bool()>& goOn)
{
    PluginRecords records;
    const bool found = !folder.isEmpty() && QFileInfo(folder).isDir();
    if (folderFound)
        *folderFound = found;
    if (!found)
        return records;

    // Each file is reached by the bytes of its name, also when they are no
    // valid UTF-8 and so do not come back from the name shown.
    const QByteArray base = QFile::encodeName(folder) + '/';
    const Candidates entries(folder);
    QByteArray path = base;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (goOn && !goOn())
            break;
        const QByteArray bytes = entries.bytes(i).toByteArray();
        path.truncate(base.size());
        path += bytes;
        const std::optional<PluginFileValues> values = readPluginFile(path);
        if (!values)
            continue;
        PluginRow row;
        row.name = values->name;
        row.file = QFile::decodeName(bytes);
        row.version = values->version;
        row.flag = CheckNewVersion_3Level(engineVersion, values->required) ? QStringLiteral("0") : QStringLiteral("1");
        if (QFile::encodeName(row.file) != bytes)
            row.fileBytes = bytes;
        records.append(row);
    }
    return records;
}

QList<PluginRow> scanPluginFolder(const QString& folder, const QString& engineVersion, bool* folderFound,
                                  const std::function<bool()>& goOn)
{
    return scanPluginRecords(folder, engineVersion, folderFound, goOn).rows();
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
                           std::function<void(std::shared_ptr<const PluginRecords>)> answer)
{
    PluginScanThread& scanner = PluginScanThread::instance();
    const quint64 number = ++scanner.latest;
    QPointer<QObject> target(context);
    scanner.thread.run([&scanner, number, folder, engineVersion, target, answer = std::move(answer)]() mutable {
        // Held by a pointer: the rows of a large folder are never copied on their way.
        auto records = std::make_shared<const PluginRecords>(
            scanPluginRecords(folder, engineVersion, nullptr, [&scanner, number] { return scanner.latest == number; }));
        if (scanner.latest != number)
            return; // a newer scan was asked for
        scanner.thread.answer([&scanner, number, target, answer = std::move(answer), records = std::move(records)] {
            if (target && scanner.latest == number)
                answer(records);
        });
    });
}

} // namespace orv
