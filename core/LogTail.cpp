#include "core/LogTail.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orv {

namespace {

constexpr qint64 kBlockSize = 64 * 1024;

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads exactly `length` bytes at `offset` (fewer only at the end of the file).
bool readAt(int fd, char* into, qint64 length, qint64 offset, qint64* got)
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, into + done, size_t(length - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    *got = done;
    return true;
}

// Line ends as LF, each line at most kLogLineWidthLimit bytes (cut on a
// character boundary, the marker after it), decoded as UTF-8.
QString toDisplayText(QByteArray bytes)
{
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    QByteArray shown;
    shown.reserve(bytes.size());
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype lf = bytes.indexOf('\n', from);
        const qsizetype end = lf < 0 ? bytes.size() : lf;
        if (end - from <= kLogLineWidthLimit) {
            shown.append(bytes.constData() + from, (lf < 0 ? end : end + 1) - from);
        } else {
            qsizetype cut = from + kLogLineWidthLimit;
            while (cut > from && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
                --cut; // never inside a UTF-8 sequence
            shown.append(bytes.constData() + from, cut - from);
            shown.append(kLogLineCutMarker);
            if (lf >= 0)
                shown.append('\n');
        }
        if (lf < 0)
            break;
        from = lf + 1;
    }
    return QString::fromUtf8(shown);
}

} // namespace

LogTail readLogTail(const QString& path, int lines, qint64 byteLimit)
{
    LogTail result;
    // Only a regular file is read: the open neither follows a link nor
    // blocks on a pipe, and the type is checked on the descriptor.
    if (path.isEmpty())
        return result;
    Descriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0)
        return result;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return result;

    const qint64 end = info.st_size;
    result.size = end;
    result.ok = true;
    if (lines <= 0 || end == 0)
        return result;
    if (byteLimit <= 0)
        byteLimit = kLogTailByteLimit;

    // Blocks read so far, last block first; `start` is the first byte of the tail.
    QList<QByteArray> blocks;
    qint64 blockStart = end;
    qint64 start = -1;
    int found = 0;
    bool lastByteChecked = false;
    while (blockStart > 0 && start < 0) {
        const qint64 wanted = qMin(qMin(kBlockSize, blockStart), byteLimit - (end - blockStart));
        if (wanted <= 0)
            break; // the byte limit is reached
        QByteArray block(wanted, Qt::Uninitialized);
        qint64 got = 0;
        if (!readAt(file.fd, block.data(), wanted, blockStart - wanted, &got) || got != wanted)
            return LogTail{}; // the file shrank under us: show nothing this time
        blockStart -= wanted;
        qsizetype i = block.size() - 1;
        if (!lastByteChecked) {
            // The line break ending the last line does not begin a new line.
            lastByteChecked = true;
            if (block.endsWith('\n'))
                --i;
        }
        for (; i >= 0; --i) {
            if (block.at(i) == '\n' && ++found == lines) {
                start = blockStart + i + 1;
                break;
            }
        }
        blocks.prepend(block);
    }
    if (start < 0 && blockStart == 0) {
        start = 0; // fewer lines than asked for: the whole file
    } else if (start < 0) {
        // Cut short by the byte limit: begin after the first line break of
        // what was read, so the view does not open with half a line.
        result.limited = true;
        start = blockStart;
        qint64 at = blockStart;
        for (const QByteArray& b : std::as_const(blocks)) {
            const qsizetype lf = b.indexOf('\n');
            if (lf >= 0) {
                if (at + lf + 1 < end)
                    start = at + lf + 1;
                break;
            }
            at += b.size();
        }
    }

    QByteArray tail;
    tail.reserve(end - start);
    qint64 at = blockStart;
    for (const QByteArray& b : std::as_const(blocks)) {
        const qint64 from = qMax<qint64>(0, start - at);
        if (from < b.size())
            tail.append(b.constData() + from, b.size() - from);
        at += b.size();
    }
    result.text = toDisplayText(tail);
    return result;
}

QString humanReadableSize(qint64 bytes)
{
    if (bytes < 0)
        return QString();
    if (bytes < 1024)
        return QString::number(bytes);
    static const char units[] = {'K', 'M', 'G', 'T', 'P', 'E'};
    int unit = 0;
    double value = double(bytes) / 1024.0;
    while (value >= 1024.0 && unit + 1 < int(sizeof units)) {
        value /= 1024.0;
        ++unit;
    }
    if (value < 10.0) {
        const double tenths = std::ceil(value * 10.0 - 1e-9) / 10.0;
        if (tenths < 10.0)
            return QString::number(tenths, 'f', 1) + QLatin1Char(units[unit]);
        value = tenths;
    }
    double whole = std::ceil(value - 1e-9);
    if (whole >= 1024.0 && unit + 1 < int(sizeof units)) {
        // Rounding up reached the next unit.
        return QStringLiteral("1.0") + QLatin1Char(units[unit + 1]);
    }
    return QString::number(qint64(whole)) + QLatin1Char(units[unit]);
}

bool emptyLogFile(const QString& supportFolder, const QString& fileName)
{
    if (supportFolder.isEmpty() || !QDir::isAbsolutePath(supportFolder) || !QFileInfo(supportFolder).isDir())
        return false;
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || fileName.contains(QLatin1Char('/')))
        return false;
    const QString path = QDir(supportFolder).absoluteFilePath(fileName);
    const QFileInfo entry(path);
    if (entry.isSymLink() || (entry.exists() && !entry.isFile()))
        return false;
    // O_NOFOLLOW: a link put in the log's place after the check is refused
    // by the open itself; the type is checked on the descriptor before the
    // file is cut, so a pipe or a device is never written.
    Descriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     0600);
    if (file.fd < 0)
        return false;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (::ftruncate(file.fd, 0) != 0)
        return false;
    QByteArray line(kLogDeletedLine);
    line += '\n';
    qint64 done = 0;
    while (done < line.size()) {
        const ssize_t n = ::pwrite(file.fd, line.constData() + done, size_t(line.size() - done), off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace orv
