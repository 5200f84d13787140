#include "core/SafeArchive.h"

#include "platform/OutsideFile.h"
#include "platform/Text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStorageInfo>

#include <archive.h>
#include <archive_entry.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace orv {

namespace {

constexpr size_t kBlockSize = 64 * 1024;

// The disk that setTestDisk() plays; -1: the real one.
qint64 g_testFreeSpace = -1;
qint64 g_testWritable = -1;
TestDiskFault g_testFault = TestDiskFault::None;
// What setTestBetweenReadings() runs between the two readings.
std::function<void()> g_testBetweenReadings;
// What setTestDuringRemoval() runs at each step of a removal.
std::function<void(RemovalStep, int)> g_testDuringRemoval;

// Writes one block of an entry's data. On the disk of setTestDisk(), what
// does not fit is refused the way libarchive reports a full disk: the part
// that fits is written, then the write fails with a warning.
la_ssize_t writeBlock(archive* out, const void* buffer, size_t size, la_int64_t offset)
{
    if (g_testWritable < 0)
        return archive_write_data_block(out, buffer, size, offset);
    const size_t fits = size_t(std::min<qint64>(g_testWritable, qint64(size)));
    g_testWritable -= qint64(fits);
    if (fits > 0) {
        const la_ssize_t r = archive_write_data_block(out, buffer, fits, offset);
        if (r != ARCHIVE_OK || fits == size)
            return r;
    }
    archive_set_error(out, ENOSPC, "Write failed");
    return ARCHIVE_WARN;
}
// Finishes the entry being written. On the disk of setTestDiskFault(), the
// finishing fails as it does where a file's size or mode cannot be set.
int finishEntry(archive* out)
{
    const int r = archive_write_finish_entry(out);
    if (r != ARCHIVE_OK || g_testFault != TestDiskFault::FailsAtFinish)
        return r;
    archive_set_error(out, EIO, "Input/output error");
    return ARCHIVE_WARN;
}

// On the disk of setTestDiskFault(), a file written whole loses its last byte.
void loseLastByte(const QByteArray& path, qint64 size)
{
    if (g_testFault == TestDiskFault::LosesLastByte && size > 0)
        (void)::truncate(path.constData(), off_t(size - 1));
}

constexpr int kMaxLinkHops = 40; // as the kernel's own limit

// ---- resolving paths part by part -----------------------------------------

// Follows base + rest the way the kernel does: "." is skipped, ".." steps back,
// and every prefix that readLink reports as a link is replaced by its target.
// Jailed, base is relative to a folder that must not be left: ".." above it or
// an absolute target gives nothing. Otherwise base is absolute and ".." stays
// at "/". Nothing as well for a link loop.
template <class ReadLink>
std::optional<QByteArrayList> resolveParts(QByteArrayList base, const QByteArrayList& rest, bool jailed,
                                           ReadLink readLink)
{
    std::deque<QByteArray> todo(rest.begin(), rest.end());
    int hops = 0;
    while (!todo.empty()) {
        const QByteArray part = todo.front();
        todo.pop_front();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!base.isEmpty())
                base.removeLast();
            else if (jailed)
                return std::nullopt;
            continue;
        }
        base.append(part);
        const std::optional<QByteArray> target = readLink(base);
        if (!target)
            continue;
        if (++hops > kMaxLinkHops)
            return std::nullopt;
        base.removeLast();
        if (target->startsWith('/')) {
            if (jailed)
                return std::nullopt;
            base.clear();
        }
        const QByteArrayList targetParts = target->split('/');
        for (auto it = targetParts.rbegin(); it != targetParts.rend(); ++it)
            todo.push_front(*it);
    }
    return base;
}

QByteArray joinParts(const QByteArrayList& parts)
{
    return parts.join('/');
}

// ---- the archive's entries -------------------------------------------------

enum class Kind { Folder, File, HardLink, SymLink };

struct Entry {
    QByteArray path; // normalised, relative to the destination; empty for the destination itself
    Kind kind = Kind::File;
    QByteArray link; // hard link: normalised target; symbolic link: the target as stored
    qint64 size = 0; // file: the size its header gives
};

QString shown(const QByteArray& raw)
{
    return QString::fromLocal8Bit(raw);
}

QString entryError(const QByteArray& raw, const QString& what)
{
    return Bi("The archive entry \"%1\" %2", "La voce \"%1\" dell'archivio %2").arg(shown(raw), what);
}

// Splits an entry's path into its parts without "." and empty parts. Refuses
// absolute paths and any ".." part.
std::optional<QByteArrayList> entryParts(const QByteArray& raw, QString* error)
{
    if (raw.isEmpty()) {
        *error = Bi("The archive holds an entry without a name.", "L'archivio contiene una voce senza nome.");
        return std::nullopt;
    }
    if (raw.startsWith('/')) {
        *error = entryError(raw, Bi("has an absolute path.", "ha un percorso assoluto."));
        return std::nullopt;
    }
    QByteArrayList parts;
    for (const QByteArray& part : raw.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            *error = entryError(raw, Bi("climbs out with \"..\".", "esce dalla cartella con \"..\"."));
            return std::nullopt;
        }
        parts.append(part);
    }
    return parts;
}

// Reads one header's entry into e, checking what can be checked from the
// entry alone.
bool describeEntry(archive_entry* ae, Entry* e, QString* error)
{
    const char* name = archive_entry_pathname(ae);
    if (!name) {
        *error = Bi("The archive holds an entry whose name cannot be read.",
                    "L'archivio contiene una voce il cui nome non è leggibile.");
        return false;
    }
    const QByteArray raw(name);
    const std::optional<QByteArrayList> parts = entryParts(raw, error);
    if (!parts)
        return false;
    e->path = joinParts(*parts);
    e->link.clear();

    if (const char* hard = archive_entry_hardlink(ae)) {
        const QByteArray target(hard);
        if (target.startsWith('/') || target.split('/').contains("..") || target.isEmpty()) {
            *error = entryError(raw, Bi("is a hard link to \"%1\" outside the folder.",
                                        "è un collegamento fisico a \"%1\" fuori dalla cartella.")
                                         .arg(shown(target)));
            return false;
        }
        QString ignored;
        e->kind = Kind::HardLink;
        e->link = joinParts(*entryParts(target, &ignored));
        if (e->link.isEmpty() || e->link == e->path) {
            *error = entryError(
                raw, Bi("is a hard link to \"%1\".", "è un collegamento fisico a \"%1\".").arg(shown(target)));
            return false;
        }
    } else {
        switch (archive_entry_filetype(ae)) {
        case AE_IFREG:
            e->kind = Kind::File;
            e->size = archive_entry_size_is_set(ae) ? qint64(archive_entry_size(ae)) : 0;
            if (e->size < 0) {
                *error = entryError(raw, Bi("has a negative size.", "ha una dimensione negativa."));
                return false;
            }
            break;
        case AE_IFDIR: e->kind = Kind::Folder; break;
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(ae);
            e->kind = Kind::SymLink;
            e->link = target ? QByteArray(target) : QByteArray();
            if (e->link.isEmpty()) {
                *error = entryError(raw, Bi("is a link without a target.", "è un collegamento senza destinazione."));
                return false;
            }
            if (e->link.startsWith('/')) {
                *error = entryError(
                    raw, Bi("is a link to the absolute path \"%1\".", "è un collegamento al percorso assoluto \"%1\".")
                             .arg(shown(e->link)));
                return false;
            }
            break;
        }
        case AE_IFCHR:
        case AE_IFBLK: *error = entryError(raw, Bi("is a device.", "è un dispositivo.")); return false;
        case AE_IFIFO: *error = entryError(raw, Bi("is a FIFO.", "è una FIFO.")); return false;
        case AE_IFSOCK: *error = entryError(raw, Bi("is a socket.", "è un socket.")); return false;
        default: *error = entryError(raw, Bi("has an unknown type.", "è di un tipo sconosciuto.")); return false;
        }
    }
    if (e->path.isEmpty() && e->kind != Kind::Folder) {
        *error = entryError(raw, Bi("would replace the folder itself.", "sostituirebbe la cartella stessa."));
        return false;
    }
    return true;
}

bool isFileLike(Kind k)
{
    return k == Kind::File || k == Kind::HardLink;
}

// Checks the entries against each other, as they will stand once all are
// written: no path changes its kind or holds a link twice, nothing lies below
// a link or a file, every hard link points at a file written before it, and
// every link resolves inside the folder through the archive's other links.
bool checkTogether(const std::vector<Entry>& entries, QString* error)
{
    QHash<QByteArray, const Entry*> byPath;
    QSet<QByteArray> filesSoFar;
    byPath.reserve(qsizetype(entries.size()));
    for (const Entry& e : entries) {
        if (e.kind == Kind::HardLink && !filesSoFar.contains(e.link)) {
            *error =
                entryError(e.path, Bi("is a hard link to \"%1\", which is not a file unpacked before it.",
                                      "è un collegamento fisico a \"%1\", che non è un file estratto prima di essa.")
                                       .arg(shown(e.link)));
            return false;
        }
        if (const Entry* before = byPath.value(e.path)) {
            const bool same = (before->kind == Kind::Folder && e.kind == Kind::Folder)
                              || (isFileLike(before->kind) && isFileLike(e.kind));
            if (!same) {
                *error = entryError(e.path,
                                    Bi("appears twice with different kinds.", "compare due volte con tipi diversi."));
                return false;
            }
        }
        byPath.insert(e.path, &e);
        if (isFileLike(e.kind))
            filesSoFar.insert(e.path);
    }

    for (const Entry& e : entries) {
        for (qsizetype slash = e.path.indexOf('/'); slash > 0; slash = e.path.indexOf('/', slash + 1)) {
            const QByteArray prefix = e.path.left(slash);
            const Entry* above = byPath.value(prefix);
            if (!above || above->kind == Kind::Folder)
                continue;
            *error =
                above->kind == Kind::SymLink
                    ? entryError(e.path, Bi("would be written through the link \"%1\".",
                                            "verrebbe scritta attraverso il collegamento \"%1\".")
                                             .arg(shown(prefix)))
                    : entryError(
                        e.path, Bi("lies below the file \"%1\".", "si trova sotto il file \"%1\".").arg(shown(prefix)));
            return false;
        }
    }

    const auto readLink = [&byPath](const QByteArrayList& parts) -> std::optional<QByteArray> {
        const Entry* e = byPath.value(joinParts(parts));
        if (e && e->kind == Kind::SymLink)
            return e->link;
        return std::nullopt;
    };
    for (const Entry& e : entries) {
        if (e.kind != Kind::SymLink)
            continue;
        QByteArrayList parent = e.path.split('/');
        parent.removeLast();
        if (!resolveParts(parent, e.link.split('/'), true, readLink)) {
            *error = entryError(e.path, Bi("is a link to \"%1\" outside the folder.",
                                           "è un collegamento a \"%1\" fuori dalla cartella.")
                                            .arg(shown(e.link)));
            return false;
        }
    }
    return true;
}

// ---- libarchive plumbing ---------------------------------------------------

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadFree>;
using Writer = std::unique_ptr<archive, WriteFree>;

QString libError(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : Bi("unknown error", "errore sconosciuto");
}

// The archive file, opened once as a regular file (never a FIFO or a
// device, which could block or never end); every reading of the archive
// reads that open file.
struct Source {
    int fd = -1;
    qint64 fileSize = 0;

    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// CRC-32 as gzip uses it (reflected, polynomial 0xEDB88320), eight bytes a step.
struct CrcTables {
    quint32 t[8][256];
    constexpr CrcTables() : t{}
    {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (int s = 1; s < 8; ++s)
            for (int i = 0; i < 256; ++i)
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xff];
    }
};
constexpr CrcTables kCrc;

// Carries the CRC of the data before over data[0, n): start with 0.
quint32 crc32(quint32 crc, const char* data, size_t n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    quint32 c = crc ^ 0xffffffffu;
    for (; n >= 8; n -= 8, p += 8) {
        const quint32 a = c ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        c = kCrc.t[7][a & 0xff] ^ kCrc.t[6][(a >> 8) & 0xff] ^ kCrc.t[5][(a >> 16) & 0xff] ^ kCrc.t[4][a >> 24]
            ^ kCrc.t[3][p[4]] ^ kCrc.t[2][p[5]] ^ kCrc.t[1][p[6]] ^ kCrc.t[0][p[7]];
    }
    while (n--)
        c = kCrc.t[0][(c ^ *p++) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

quint32 le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

// libarchive does not check gzip's checksum, so damage that keeps the stream
// readable would pass unnoticed. The trailer at the end of the file holds the
// CRC and the length of the data; writers that fill the last block may put
// zero bytes after it. When a trailer's length matches the data (one gzip
// member), its CRC must match too; a file of several members is not checked.
// Reads up to size bytes of the open file from offset.
QByteArray readAt(int fd, qint64 offset, qint64 size)
{
    QByteArray bytes(qsizetype(size), '\0');
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(qsizetype(done));
    return bytes;
}

bool gzipTrailerMatches(const Source& src, qint64 dataSize, quint32 dataCrc)
{
    const qint64 tailSize = qMin<qint64>(src.fileSize, 64 * 1024 + 8);
    const QByteArray tail = readAt(src.fd, src.fileSize - tailSize, tailSize);
    const quint32 size = quint32(quint64(dataSize) & 0xffffffffu);
    bool sizeSeen = false;
    for (qsizetype end = tail.size(); end >= 8; --end) {
        if (le32(tail.constData() + end - 4) == size) {
            sizeSeen = true;
            if (le32(tail.constData() + end - 8) == dataCrc)
                return true;
        }
        if (tail[end - 1] != '\0')
            break;
    }
    return !sizeSeen;
}

QString damaged(archive* a)
{
    return Bi("The archive is damaged: %1", "L'archivio è danneggiato: %1").arg(libError(a));
}

// With a bound on what the files may add up to, every reading of the tar
// stream (the files' data with their headers and padding) stops once it is
// past twice the bound and kStreamSlack, and the archive is refused. The
// headers and padding of an engine's few hundred entries take a small part
// of that slack.
constexpr qint64 kStreamSlack = qint64(16) * 1024 * 1024;

QString pastBoundError(qint64 size, qint64 maximumSize)
{
    return Bi("The archive would unpack to more than %1 bytes, more than the %2 bytes it may take here.",
              "Estratto, l'archivio occuperebbe più di %1 byte, più dei %2 byte che può occupare qui.")
        .arg(size)
        .arg(maximumSize);
}

// One reading of the archive's tar stream. A reader of the file's raw bytes
// decompresses it, and the tar reader takes the stream from there a block at
// a time: every byte of the stream passes here, so that the reading is
// bounded as it goes and the gzip checksum is computed on the way, while no
// more than a block of it is held.
class TarStream {
public:
    TarStream(const Source& src, qint64 maximumSize, qint64* decompressed)
        : m_src(src),
          m_maximumSize(maximumSize),
          m_limit(maximumSize < 0 || maximumSize > (std::numeric_limits<qint64>::max() - kStreamSlack) / 2
                      ? -1
                      : 2 * maximumSize + kStreamSlack),
          m_decompressed(decompressed)
    {}
    TarStream(const TarStream&) = delete;
    TarStream& operator=(const TarStream&) = delete;

    // Opens both readers at the start of the file.
    bool open(QString* error, bool* tooLarge)
    {
        m_raw.reset(archive_read_new());
        m_tar.reset(archive_read_new());
        if (!m_raw || !m_tar) {
            *error =
                Bi("The archive cannot be read: out of memory.", "Impossibile leggere l'archivio: memoria esaurita.");
            return false;
        }
        archive_read_support_filter_all(m_raw.get());
        archive_read_support_format_raw(m_raw.get());
        if (::lseek(m_src.fd, 0, SEEK_SET) != 0
            || archive_read_open_fd(m_raw.get(), m_src.fd, kBlockSize) != ARCHIVE_OK) {
            *error =
                Bi("The archive cannot be read: %1", "Impossibile leggere l'archivio: %1").arg(libError(m_raw.get()));
            return false;
        }
        archive_entry* ae = nullptr;
        const int h = archive_read_next_header(m_raw.get(), &ae);
        if (h == ARCHIVE_EOF) {
            *error = Bi("The archive holds no entries.", "L'archivio non contiene alcuna voce.");
            return false;
        }
        if (h < ARCHIVE_WARN) {
            *error = damaged(m_raw.get());
            return false;
        }
        m_gzip = archive_filter_count(m_raw.get()) == 2 && archive_filter_code(m_raw.get(), 0) == ARCHIVE_FILTER_GZIP;
        archive_read_support_format_tar(m_tar.get());
        if (archive_read_open(m_tar.get(), this, nullptr, &TarStream::readBlock, nullptr) != ARCHIVE_OK) {
            *error = m_pastLimit || !m_rawError.isEmpty()
                         ? failure(tooLarge)
                         : Bi("The archive cannot be read: %1", "Impossibile leggere l'archivio: %1")
                               .arg(libError(m_tar.get()));
            return false;
        }
        return true;
    }

    archive* tar() const { return m_tar.get(); }

    // Why the tar reader failed: the stream's own reason when the stream
    // failed under it (past its bound, or damaged), else the tar reader's.
    QString failure(bool* tooLarge) const
    {
        if (m_pastLimit) {
            *tooLarge = true;
            return pastBoundError(m_total, m_maximumSize);
        }
        if (!m_rawError.isEmpty())
            return m_rawError;
        return damaged(m_tar.get());
    }

    // Once the tar reader has found the archive's end: reads the stream on
    // to the end of the file, still bounded, and checks it against the gzip
    // trailer.
    bool finish(QString* error, bool* tooLarge)
    {
        const void* buffer = nullptr;
        la_ssize_t n;
        while ((n = next(&buffer)) > 0) {
        }
        if (n < 0) {
            *error = failure(tooLarge);
            return false;
        }
        if (m_gzip && !gzipTrailerMatches(m_src, m_total, m_crc)) {
            *error = Bi("The archive is damaged: its checksum does not match its contents.",
                        "L'archivio è danneggiato: il suo checksum non corrisponde al contenuto.");
            return false;
        }
        return true;
    }

    qint64 total() const { return m_total; }
    quint32 crc() const { return m_crc; }

private:
    static la_ssize_t readBlock(archive*, void* self, const void** buffer)
    {
        return static_cast<TarStream*>(self)->next(buffer);
    }

    // The next block of the stream; 0 at its end, -1 on a failure.
    la_ssize_t next(const void** buffer)
    {
        while (!m_ended) {
            size_t size = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(m_raw.get(), buffer, &size, &offset);
            if (r == ARCHIVE_EOF) {
                m_ended = true;
                break;
            }
            if (r != ARCHIVE_OK) {
                m_rawError = damaged(m_raw.get());
                return -1;
            }
            if (size == 0)
                continue;
            m_total += qint64(size);
            *m_decompressed += qint64(size);
            if (m_gzip)
                m_crc = crc32(m_crc, static_cast<const char*>(*buffer), size);
            if (m_limit >= 0 && m_total > m_limit) {
                m_pastLimit = true;
                return -1;
            }
            return la_ssize_t(size);
        }
        return 0;
    }

    const Source& m_src;
    const qint64 m_maximumSize;
    const qint64 m_limit; // -1: none
    qint64* m_decompressed;
    Reader m_raw;
    Reader m_tar;
    bool m_gzip = false;
    bool m_ended = false;
    bool m_pastLimit = false;
    QString m_rawError;
    qint64 m_total = 0;
    quint32 m_crc = 0;
};

// What the first reading found the whole stream to be; the second must
// find the same.
struct StreamSeen {
    qint64 size = 0;
    quint32 crc = 0;
};

// First pass: reads every header, skipping the data, and checks the entries
// and what their files add up to, as they come: the archive is refused at
// the first header that takes the files past maximumSize, before its data
// is read. Then reads the stream to its end and checks it whole.
bool scanArchive(const Source& src, qint64 maximumSize, std::vector<Entry>* entries, StreamSeen* seen,
                 qint64* decompressed, QString* error, bool* tooLarge)
{
    TarStream stream(src, maximumSize, decompressed);
    if (!stream.open(error, tooLarge))
        return false;
    archive* in = stream.tar();
    qint64 total = 0;
    archive_entry* ae = nullptr;
    for (;;) {
        const int r = archive_read_next_header(in, &ae);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            *error = stream.failure(tooLarge);
            return false;
        }
        Entry e;
        if (!describeEntry(ae, &e, error))
            return false;
        total =
            e.size > std::numeric_limits<qint64>::max() - total ? std::numeric_limits<qint64>::max() : total + e.size;
        if (maximumSize >= 0 && total > maximumSize) {
            *tooLarge = true;
            *error = Bi("The archive would unpack to at least %1 bytes, more than the %2 bytes it may take here.",
                        "Estratto, l'archivio occuperebbe almeno %1 byte, più dei %2 byte che può occupare qui.")
                         .arg(total)
                         .arg(maximumSize);
            return false;
        }
        entries->push_back(std::move(e));
        if (archive_read_data_skip(in) < ARCHIVE_WARN) {
            *error = stream.failure(tooLarge);
            return false;
        }
    }
    if (entries->empty()) {
        *error = Bi("The archive holds no entries.", "L'archivio non contiene alcuna voce.");
        return false;
    }
    if (!stream.finish(error, tooLarge))
        return false;
    seen->size = stream.total();
    seen->crc = stream.crc();
    return checkTogether(*entries, error);
}

// Second pass: writes the entries checked by the first pass below prefix,
// reading the file again. What it reads must be what the first pass read;
// the files written may add up to maximumSize at most.
bool writeArchive(const Source& src, qint64 maximumSize, const QByteArray& prefix, const std::vector<Entry>& checked,
                  const StreamSeen& seen, int* written, qint64* decompressed, QString* error, bool* tooLarge)
{
    TarStream stream(src, maximumSize, decompressed);
    if (!stream.open(error, tooLarge))
        return false;
    archive* in = stream.tar();
    Writer out(archive_write_disk_new());
    if (!out) {
        *error =
            Bi("The archive cannot be unpacked: out of memory.", "Impossibile estrarre l'archivio: memoria esaurita.");
        return false;
    }
    // The destination prefix makes every path absolute, so libarchive's own
    // absolute-path refusal cannot be used here; entries were refused for that
    // in the first pass, before the prefix was put in front of them.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                  | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM);

    const mode_t mask = ::umask(0);
    ::umask(mask);

    const QString changed =
        Bi("The archive changed while it was being unpacked.", "L'archivio è cambiato durante l'estrazione.");
    size_t index = 0;
    qint64 total = 0;
    archive_entry* ae = nullptr;
    for (;;) {
        int r = archive_read_next_header(in, &ae);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            *error = stream.failure(tooLarge);
            return false;
        }
        if (index >= checked.size()) {
            *error = changed;
            return false;
        }
        const Entry& e = checked[index++];
        // Read from the file again: it must still hold what was checked.
        Entry again;
        if (!describeEntry(ae, &again, error))
            return false;
        if (again.path != e.path || again.kind != e.kind || again.link != e.link || again.size != e.size) {
            *error = changed;
            return false;
        }
        if (e.path.isEmpty())
            continue; // the destination folder itself: already there

        archive_entry_set_pathname(ae, (prefix + e.path).constData());
        if (e.kind == Kind::HardLink)
            archive_entry_set_hardlink(ae, (prefix + e.link).constData());
        const mode_t owner = e.kind == Kind::Folder ? 0700 : 0600;
        archive_entry_set_perm(ae, ((archive_entry_perm(ae) & 0777) & ~mask) | owner);

        // libarchive only warns when a write fails (a full disk), and would
        // then fill the file up to its size with zero bytes: anything but
        // success is a failure here.
        const auto cannotWrite = [&] {
            *error =
                entryError(e.path, Bi("cannot be written: %1", "non può essere scritta: %1").arg(libError(out.get())));
            return false;
        };
        if (archive_write_header(out.get(), ae) != ARCHIVE_OK)
            return cannotWrite();
        const void* buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        qint64 data = 0;
        while ((r = archive_read_data_block(in, &buffer, &size, &offset)) == ARCHIVE_OK) {
            total += qint64(size);
            if (maximumSize >= 0 && total > maximumSize) {
                *tooLarge = true;
                *error = pastBoundError(total, maximumSize);
                return false;
            }
            if (writeBlock(out.get(), buffer, size, offset) != ARCHIVE_OK)
                return cannotWrite();
            data += qint64(size);
        }
        if (r != ARCHIVE_EOF) {
            *error = stream.failure(tooLarge);
            return false;
        }
        if (e.kind == Kind::File)
            loseLastByte(prefix + e.path, e.size);
        if (finishEntry(out.get()) != ARCHIVE_OK)
            return cannotWrite();
        if (e.kind == Kind::File) {
            struct stat st;
            if (data != e.size || ::lstat((prefix + e.path).constData(), &st) != 0 || !S_ISREG(st.st_mode)
                || qint64(st.st_size) != e.size) {
                *error = entryError(e.path, Bi("was not written whole.", "non è stata scritta per intero."));
                return false;
            }
        }
        ++*written;
    }
    if (index != checked.size()) {
        *error = changed;
        return false;
    }
    if (!stream.finish(error, tooLarge))
        return false;
    if (stream.total() != seen.size || stream.crc() != seen.crc) {
        *error = changed;
        return false;
    }
    // Closing applies the folders' own modes and times.
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        *error =
            Bi("The archive cannot be unpacked: %1", "Impossibile estrarre l'archivio: %1").arg(libError(out.get()));
        return false;
    }
    return true;
}

// Removes everything inside folder; links are removed, never followed.
void emptyFolder(const QString& folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        removeEntryTree(it.next());
    }
}

} // namespace

ExtractResult extractArchiveSafely(const QString& archivePath, const QString& destDir, qint64 maximumSize)
{
    ExtractResult result;
    if (destDir.isEmpty()) {
        result.error = Bi("No destination folder was given.", "Non è stata indicata alcuna cartella di destinazione.");
        return result;
    }
    const QFileInfo destInfo(QDir::cleanPath(QDir::current().absoluteFilePath(destDir)));
    bool created = false;
    if (destInfo.exists() || destInfo.isSymLink()) {
        if (!destInfo.isDir()) {
            result.error = Bi("The destination \"%1\" is not a folder.", "La destinazione \"%1\" non è una cartella.")
                               .arg(destDir);
            return result;
        }
        if (!QDir(destInfo.absoluteFilePath())
                 .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            result.error =
                Bi("The destination folder \"%1\" is not empty.", "La cartella di destinazione \"%1\" non è vuota.")
                    .arg(destDir);
            return result;
        }
    } else {
        if (!QDir().mkpath(destInfo.absoluteFilePath())) {
            result.error = Bi("The destination folder \"%1\" cannot be created.",
                              "Impossibile creare la cartella di destinazione \"%1\".")
                               .arg(destDir);
            return result;
        }
        created = true;
    }
    // The real path, so that no link in the destination's own path trips the
    // check for links while writing.
    const QString dest = destInfo.canonicalFilePath();
    const auto fail = [&](const QString& error) {
        if (created && !dest.isEmpty())
            removeEntryTree(dest);
        else if (!dest.isEmpty())
            emptyFolder(dest);
        result = ExtractResult{};
        result.error = error;
        return result;
    };
    if (dest.isEmpty())
        return fail(Bi("The destination folder \"%1\" cannot be found.",
                       "Impossibile trovare la cartella di destinazione \"%1\".")
                        .arg(destDir));

    Source source;
    struct stat st {};
    source.fd = openRegularFile(QFileInfo(archivePath).absoluteFilePath(), Links::Follow, &st);
    if (source.fd < 0)
        return fail(Bi("The archive cannot be read: it is missing or not a regular file.",
                       "Impossibile leggere l'archivio: non c'è o non è un file normale."));
    source.fileSize = st.st_size;

    std::vector<Entry> entries;
    StreamSeen seen;
    qint64 decompressed = 0;
    QString error;
    bool tooLarge = false;
    int written = 0;
    const bool scanned = scanArchive(source, maximumSize, &entries, &seen, &decompressed, &error, &tooLarge);
    if (scanned && g_testBetweenReadings)
        g_testBetweenReadings();
    if (!scanned
        || !writeArchive(source, maximumSize, QFile::encodeName(dest) + '/', entries, seen, &written, &decompressed,
                         &error, &tooLarge)) {
        fail(error);
        result.tooLarge = tooLarge;
        result.decompressed = decompressed;
        return result;
    }
    result.ok = true;
    result.files = written;
    result.decompressed = decompressed;
    return result;
}

qint64 engineUnpackBound(const QString& archivePath, const QString& folder)
{
    const QFileInfo archive(archivePath);
    if (!archive.isFile())
        return -1;
    qint64 bound = archive.size() > std::numeric_limits<qint64>::max() / kUnpackFactor
                       ? std::numeric_limits<qint64>::max()
                       : archive.size() * kUnpackFactor;
    qint64 free = g_testFreeSpace;
    if (free < 0) {
        const QStorageInfo storage(folder);
        free = storage.isValid() ? storage.bytesAvailable() : -1;
    }
    if (free >= 0)
        bound = std::min(bound, std::max<qint64>(0, free - kFreeSpaceMargin));
    return bound;
}

void setTestDisk(qint64 freeSpace, qint64 writable)
{
    g_testFreeSpace = freeSpace;
    g_testWritable = writable;
}

void setTestDiskFault(TestDiskFault fault)
{
    g_testFault = fault;
}

void setTestBetweenReadings(std::function<void()> change)
{
    g_testBetweenReadings = std::move(change);
}

void setTestDuringRemoval(std::function<void(RemovalStep, int)> change)
{
    g_testDuringRemoval = std::move(change);
}

namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// How many times a folder's names are read, at most: one still not empty once
// its last reading is worked through keeps being filled by someone else, or
// holds what cannot be removed, and is passed over. So is one whose reading
// finds more names than the reading before it: it is filled faster than the
// walk empties it.
constexpr int kFolderReadings = 3;

void testStep(RemovalStep step, int folder)
{
    if (g_testDuringRemoval)
        g_testDuringRemoval(step, folder);
}

// A folder as the file system knows it: its device and inode.
using FolderId = std::pair<dev_t, ino_t>;

// A folder the walk has gone down into.
struct Level {
    FolderId id{};
    QByteArray name{};    // in the folder above
    QByteArray names{};   // those of its latest reading, each ended by a NUL
    qsizetype count = -1; // names in its latest reading; -1 before the first
    qsizetype next = 0;   // where the names not yet worked through begin
    // Its readings, counting those of the folder above made before it was found.
    int readings = 0;
    bool read = false; // since the walk last came down into it
};

// Opens the folder name in the folder open as at, never through a link, and
// only when it is the folder id: -1 for anything else (a folder moved or put
// in its place meanwhile).
int openSameFolder(int at, const char* name, const FolderId& id)
{
    const int fd = ::openat(at, name, kFolderOpenFlags);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == id.first && st.st_ino == id.second)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// The deepest of levels opened again from the folder open as top, through
// the names gone down by, each folder on the way checked to be the one gone
// down into: -1 when one is not.
int reopenFromTop(int top, const std::vector<Level>& levels)
{
    int fd = -1;
    for (const Level& level : levels) {
        const int next = openSameFolder(fd < 0 ? top : fd, level.name.constData(), level.id);
        if (fd >= 0)
            ::close(fd);
        if (next < 0)
            return -1;
        fd = next;
    }
    return fd;
}

// The names in the folder open as fd, "." and ".." left out, each ended by a
// NUL, and how many there are; nullopt when the folder cannot be read
// through. When most is not negative, the reading stops at the first name
// past it: the count then says there are more.
std::optional<QByteArray> readNames(int fd, qsizetype most, qsizetype* count)
{
    // The copy shares its place in the folder with fd: back to the start,
    // wherever fd was left.
    const int listFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd < 0 || ::lseek(listFd, 0, SEEK_SET) != 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return std::nullopt;
    }
    QByteArray names;
    *count = 0;
    bool whole = true;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            whole = errno == 0;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        ++*count;
        if (most >= 0 && *count > most)
            break;
        names.append(e->d_name, qsizetype(std::strlen(e->d_name)) + 1);
    }
    ::closedir(dir);
    if (!whole)
        return std::nullopt;
    return names;
}

// Removes the folder name in the folder open as parentFd, with everything in
// it, however deep. The tree is walked one folder at a time, each opened
// relative to the one above it and never through a link, so that no path is
// ever longer than one name and, but for a moment, only one folder is open.
// Going down is an openat() of the entry, which must be the folder looked at
// (device and inode); coming back up an openat() of "..", which must be the
// folder left: else the tree was moved under the walk, and it stops there.
// Where ".." cannot be opened (in a folder that can be read but not
// searched), the folder above is found again from the top, through the names
// gone down by, each folder on the way checked the same way.
//
// A folder's names are read once and worked through in order, however often
// the walk goes down from it and back, so that the work grows with the
// entries and no faster. A folder still not empty once they are done
// (something was added to it meanwhile, or could not be removed) is gone
// down into again and read anew, until it is removed or has been read
// kFolderReadings times, counting the readings of the folder above made
// before it was found there (so that a writer following the walk down cannot
// keep it going either). A reading that finds more names than the one before
// it ends there: the folder is filled faster than the walk empties it. An
// entry that cannot be removed, a folder that cannot be opened, read or
// searched, one still not empty after its last reading and one filled
// faster than it is emptied are passed over, and the walk goes on with the
// rest.
bool removeFolderAt(int parentFd, const QByteArray& name)
{
    std::vector<Level> levels;
    std::set<FolderId> passedOver;
    bool ok = true;

    int fd = ::openat(parentFd, name.constData(), kFolderOpenFlags);
    struct stat st {};
    if (fd < 0)
        return false;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    levels.push_back({.id = {st.st_dev, st.st_ino}, .name = name});
    for (;;) {
        Level& here = levels.back();
        if (!here.read) {
            // A reading again is to hold no more names than the one before it.
            const qsizetype most = here.count;
            here.read = true;
            ++here.readings;
            std::optional<QByteArray> names = readNames(fd, most, &here.count);
            here.names = names.value_or(QByteArray());
            here.next = 0;
            if (names)
                testStep(RemovalStep::Listed, fd);
            if (!names || (most >= 0 && here.count > most)) {
                // Unreadable, or filled faster than it is emptied: passed over.
                here.names.clear();
                here.readings = kFolderReadings;
                ok = false;
            }
            continue;
        }
        if (here.next < here.names.size()) {
            const char* entry = here.names.constData() + here.next;
            here.next += qsizetype(std::strlen(entry)) + 1;
            struct stat es {};
            if (::fstatat(fd, entry, &es, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == EACCES) {
                    // The folder cannot be searched: nothing in it can be reached.
                    here.next = here.names.size();
                    here.readings = kFolderReadings;
                    ok = false;
                } else if (errno != ENOENT) {
                    ok = false;
                }
                continue;
            }
            testStep(RemovalStep::Looked, fd);
            if (!S_ISDIR(es.st_mode)) {
                if (::unlinkat(fd, entry, 0) != 0 && errno != ENOENT)
                    ok = false;
                continue;
            }
            const FolderId id{es.st_dev, es.st_ino};
            if (passedOver.count(id))
                continue;
            // An empty folder goes at once; any other is gone down into.
            if (::unlinkat(fd, entry, AT_REMOVEDIR) == 0 || errno == ENOENT)
                continue;
            const int child = openSameFolder(fd, entry, id);
            if (child < 0) {
                passedOver.insert(id);
                ok = false;
                continue;
            }
            Level below{.id = id, .name = QByteArray(entry), .readings = here.readings - 1};
            levels.push_back(std::move(below));
            ::close(fd);
            fd = child;
            continue;
        }

        // Every name read is worked through: up, and the folder with it.
        Level done = std::move(levels.back());
        levels.pop_back();
        int above = parentFd;
        if (!levels.empty()) {
            above = ::openat(fd, "..", kFolderOpenFlags);
            struct stat us {};
            if (above >= 0 && (::fstat(above, &us) != 0 || FolderId{us.st_dev, us.st_ino} != levels.back().id)) {
                ::close(above);
                ::close(fd);
                return false;
            }
            if (above < 0)
                above = reopenFromTop(parentFd, levels);
        }
        ::close(fd);
        if (above < 0)
            return false;
        if (::unlinkat(above, done.name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            const bool filled = errno == ENOTEMPTY || errno == EEXIST;
            const int again =
                filled && done.readings < kFolderReadings ? openSameFolder(above, done.name.constData(), done.id) : -1;
            if (again >= 0) {
                done.read = false;
                levels.push_back(std::move(done));
                if (above != parentFd)
                    ::close(above);
                fd = again;
                continue;
            }
            if (levels.empty())
                return false;
            passedOver.insert(done.id);
            ok = false;
        }
        if (levels.empty())
            return ok;
        fd = above;
    }
}

} // namespace

bool removeEntryTree(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    const int parentFd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    bool ok = true;
    struct stat st {};
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        ok = errno == ENOENT;
    else if (!S_ISDIR(st.st_mode))
        ok = ::unlinkat(parentFd, name.constData(), 0) == 0;
    else
        ok = removeFolderAt(parentFd, name);
    ::close(parentFd);
    return ok;
}

bool isInsideFolder(const QString& root, const QString& path)
{
    if (root.isEmpty() || path.isEmpty())
        return false;
    const QString rootReal = QFileInfo(root).canonicalFilePath();
    if (rootReal.isEmpty() || !QFileInfo(rootReal).isDir())
        return false;
    const auto splitAbsolute = [](const QString& p) {
        QByteArrayList parts = QFile::encodeName(p).split('/');
        parts.removeAll(QByteArray());
        return parts;
    };
    const auto readLink = [](const QByteArrayList& parts) -> std::optional<QByteArray> {
        const QByteArray p = '/' + joinParts(parts);
        struct stat st;
        if (::lstat(p.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return std::nullopt;
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        const ssize_t n = ::readlink(p.constData(), target.data(), target.size());
        if (n <= 0)
            return std::nullopt;
        target.truncate(n);
        return target;
    };
    const QByteArrayList rootParts = splitAbsolute(rootReal);
    const std::optional<QByteArrayList> resolved =
        resolveParts({}, splitAbsolute(QDir::current().absoluteFilePath(path)), false, readLink);
    if (!resolved || resolved->size() <= rootParts.size())
        return false;
    for (qsizetype i = 0; i < rootParts.size(); ++i)
        if ((*resolved)[i] != rootParts[i])
            return false;
    return true;
}

} // namespace orv
