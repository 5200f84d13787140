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

// Appends bytes [from, end) of one shown line, cut at kLogLineWidthLimit
// bytes on a character boundary with the marker after it.
void appendCut(QByteArray& shown, const QByteArray& bytes, qsizetype from, qsizetype end)
{
    if (end - from <= kLogLineWidthLimit) {
        shown.append(bytes.constData() + from, end - from);
        return;
    }
    qsizetype cut = from + kLogLineWidthLimit;
    while (cut > from && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
        --cut; // never inside a UTF-8 sequence
    shown.append(bytes.constData() + from, cut - from);
    shown.append(kLogLineCutMarker);
}

// Line ends as LF (CRLF and a lone CR too), each shown line at most
// kLogLineWidthLimit bytes, decoded as UTF-8. Each line of the file that
// ends in a LF has its end in the text appended to lineEnds.
QString toDisplayText(const QByteArray& bytes, QList<qsizetype>* lineEnds)
{
    QString text;
    text.reserve(bytes.size());
    QByteArray shown;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', from);
        const qsizetype end = lf < 0 ? bytes.size() : lf;
        qsizetype stop = end;
        if (lf >= 0 && stop > from && bytes.at(stop - 1) == '\r')
            --stop; // CRLF
        shown.clear();
        for (qsizetype at = from;;) {
            const qsizetype cr = bytes.indexOf('\r', at);
            if (cr < 0 || cr >= stop) {
                appendCut(shown, bytes, at, stop);
                break;
            }
            appendCut(shown, bytes, at, cr);
            shown.append('\n');
            at = cr + 1;
        }
        if (lf >= 0)
            shown.append('\n');
        text += QString::fromUtf8(shown);
        if (lf < 0)
            break;
        lineEnds->append(text.size());
        from = lf + 1;
    }
    return text;
}

// Opens a regular file for reading without following a link or blocking.
bool openRegular(const QString& path, Descriptor* file, qint64* size)
{
    if (path.isEmpty())
        return false;
    file->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file->fd < 0)
        return false;
    struct stat info {};
    if (::fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    *size = info.st_size;
    return true;
}

} // namespace

LogTail readLogTail(const QString& path, int lines, qint64 byteLimit)
{
    LogTail result;
    // Only a regular file is read: the open neither follows a link nor
    // blocks on a pipe, and the type is checked on the descriptor.
    Descriptor file;
    qint64 end = 0;
    if (!openRegular(path, &file, &end))
        return result;
    result.size = end;
    result.ok = true;
    result.wholeEnd = end;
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
        result.bytesRead += got;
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
    const qsizetype lastBreak = tail.lastIndexOf('\n');
    result.wholeEnd = start + (lastBreak < 0 ? 0 : lastBreak + 1);
    result.text = toDisplayText(tail, &result.lineEnds);
    return result;
}

LogTail readLogFrom(const QString& path, qint64 from, qint64 byteLimit)
{
    LogTail result;
    Descriptor file;
    qint64 end = 0;
    if (from < 0 || !openRegular(path, &file, &end) || end < from || end - from > byteLimit)
        return result;
    if (from > 0) {
        char before = 0;
        qint64 got = 0;
        if (!readAt(file.fd, &before, 1, from - 1, &got))
            return result;
        result.bytesRead += got;
        if (got != 1 || before != '\n')
            return result; // not the file read before
    }
    QByteArray bytes(end - from, Qt::Uninitialized);
    qint64 got = 0;
    if (!readAt(file.fd, bytes.data(), bytes.size(), from, &got) || got != bytes.size())
        return result;
    result.bytesRead += got;
    result.ok = true;
    result.size = end;
    const qsizetype lastBreak = bytes.lastIndexOf('\n');
    result.wholeEnd = from + (lastBreak < 0 ? 0 : lastBreak + 1);
    result.text = toDisplayText(bytes, &result.lineEnds);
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
