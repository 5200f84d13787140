#include "core/LogTail.h"
#include "platform/LastingThread.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPointer>

#include <cerrno>
#include <cmath>
#include <cstring>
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

// Appends one line's bytes, cut at kLogLineWidthLimit bytes on a character
// boundary with the marker after it.
void appendCut(QString& text, const char* line, qsizetype length)
{
    if (length <= kLogLineWidthLimit) {
        text += QString::fromUtf8(line, length);
        return;
    }
    qsizetype cut = kLogLineWidthLimit;
    while (cut > 0 && (uchar(line[cut]) & 0xC0) == 0x80)
        --cut; // never inside a UTF-8 sequence
    text += QString::fromUtf8(line, cut);
    text += QString::fromUtf8(kLogLineCutMarker);
}

// Whether the byte `c` ends a line: an LF, or a CR that no LF follows (the
// LF of a CR LF ends that line). `next` is the byte after it, -1 when there
// is none.
inline bool endsLine(char c, int next)
{
    return c == '\n' || (c == '\r' && next != '\n');
}

// Where the last byte `c` is in data[0..at], -1 when nowhere.
qsizetype lastAtOrBefore(const char* data, char c, qsizetype at)
{
    const void* found = ::memrchr(data, c, size_t(at + 1));
    return found ? static_cast<const char*>(found) - data : -1;
}

// The offset just after the last line end in `bytes`, 0 without one.
qsizetype afterLastLineEnd(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return 0;
    // The last CR or LF; a CR that comes last has no LF after it.
    const qsizetype last = bytes.size() - 1;
    return qMax(lastAtOrBefore(bytes.data(), '\n', last), lastAtOrBefore(bytes.data(), '\r', last)) + 1;
}

// The text of `bytes`, which begin at file offset `offset`: line ends (LF,
// CR LF, CR alone) as LF, each shown line at most kLogLineWidthLimit bytes,
// decoded as UTF-8. Each line that has a line end in `bytes` has its end in
// the text and its start in the file appended to lineEnds and lineStarts.
void toDisplayText(QByteArrayView bytes, qint64 offset, LogTail* into)
{
    QString& text = into->text;
    text.reserve(bytes.size());
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    // The next LF at or after `from` (size when there is none), looked for
    // again only once passed, so lines ended by CR cost no search to the end.
    qsizetype lf = -1;
    qsizetype from = 0;
    while (from < size) {
        if (lf < from) {
            const void* found = std::memchr(data + from, '\n', size_t(size - from));
            lf = found ? static_cast<const char*>(found) - data : size;
        }
        const void* cr = std::memchr(data + from, '\r', size_t(lf - from));
        const qsizetype stop = cr ? static_cast<const char*>(cr) - data : lf;
        appendCut(text, data + from, stop - from);
        if (stop == size)
            break; // the last line, without a line end
        text += QLatin1Char('\n');
        into->lineEnds.append(text.size());
        into->lineStarts.append(offset + from);
        from = stop + 1;
        if (data[stop] == '\r' && from < size && data[from] == '\n')
            ++from; // CR LF
    }
}

// Opens a regular file for reading without following a link or blocking.
bool openRegular(const QString& path, Descriptor* file, LogTail* into)
{
    if (path.isEmpty())
        return false;
    file->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file->fd < 0)
        return false;
    struct stat info {};
    if (::fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    into->size = info.st_size;
    into->device = quint64(info.st_dev);
    into->inode = quint64(info.st_ino);
    return true;
}

// Counts the lines that end before the tail's first one, back from it, up
// to `wanted` of them or the file's start: first in `before` (the bytes read
// from `offset` up to the tail, whose first byte is `after`), then in at most `byteLimit` bytes more read
// before those. Where the bytes read stop the count first, it is a lower bound.
void countLinesBefore(int fd, QByteArrayView before, int after, qint64 offset, qint64 wanted, qint64 byteLimit,
                      LogTail* into)
{
    qint64 count = 0;
    // The line end just before the tail ends the last line left out; a CR LF
    // counts once, at its LF.
    auto countIn = [&count, wanted](QByteArrayView bytes, int next) {
        for (qsizetype i = bytes.size() - 1; i >= 0 && count < wanted; --i) {
            const char c = bytes[i];
            if (endsLine(c, i + 1 < bytes.size() ? bytes[i + 1] : next))
                ++count;
        }
    };
    if (wanted <= 0) {
        into->linesLeftOut = 0;
        return;
    }
    countIn(before, after);
    int next = before.isEmpty() ? -1 : before[0];
    qint64 blockStart = offset;
    qint64 taken = 0;
    QByteArray block;
    while (count < wanted && blockStart > 0 && taken < byteLimit) {
        const qint64 size = qMin(qMin(kBlockSize, blockStart), byteLimit - taken);
        block.resize(size);
        qint64 got = 0;
        if (!readAt(fd, block.data(), size, blockStart - size, &got) || got != size)
            break;
        into->bytesRead += got;
        taken += got;
        blockStart -= size;
        countIn(block, next);
        next = block[0];
    }
    into->linesLeftOut = count;
    into->linesLeftOutAtLeast = count < wanted && blockStart > 0;
}

} // namespace

LogTail readLogTail(const QString& path, int lines, qint64 byteLimit)
{
    LogTail result;
    // Only a regular file is read: the open neither follows a link nor
    // blocks on a pipe, and the type is checked on the descriptor.
    Descriptor file;
    if (!openRegular(path, &file, &result))
        return LogTail{};
    const qint64 end = result.size;
    result.ok = true;
    result.wholeEnd = end;
    if (lines <= 0 || end == 0)
        return result;
    if (byteLimit <= 0)
        byteLimit = kLogTailByteLimit;

    // Blocks read so far, last block first; `start` is the first byte of the
    // tail. A line end counts when it begins a line after it: the one that
    // ends the file (its last byte) does not.
    QList<QByteArray> blocks;
    qint64 blockStart = end;
    qint64 start = -1;
    int found = 0;
    int next = -1; // the byte after the block being looked at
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
        const char* data = block.constData();
        qsizetype i = block.size() - 1;
        if (blockStart + i == end - 1) {
            next = data[i];
            --i;
        }
        // From one CR or LF to the one before it: the last of each at or
        // before i, each looked for again only once passed.
        qsizetype lf = i + 1;
        qsizetype cr = i + 1;
        while (i >= 0) {
            if (lf > i)
                lf = lastAtOrBefore(data, '\n', i);
            if (cr > i)
                cr = lastAtOrBefore(data, '\r', i);
            const qsizetype at = qMax(lf, cr);
            if (at < 0)
                break;
            if (endsLine(data[at], at + 1 < block.size() ? data[at + 1] : next) && ++found == lines) {
                start = blockStart + at + 1;
                break;
            }
            i = at - 1;
        }
        next = data[0];
        blocks.prepend(block);
    }
    QByteArray read;
    read.reserve(end - blockStart);
    for (const QByteArray& b : std::as_const(blocks))
        read += b;
    blocks.clear();
    if (start < 0 && blockStart == 0) {
        start = 0; // fewer lines than asked for: the whole file
    } else if (start < 0) {
        // Cut short by the byte limit: begin after the first line end of
        // what was read, so the view does not open with half a line.
        result.limited = true;
        start = blockStart;
        const qsizetype lf = read.indexOf('\n');
        const qsizetype cr = read.indexOf('\r');
        // The first CR or LF; a CR LF ends at its LF.
        qsizetype first = cr >= 0 && (lf < 0 || cr < lf) ? cr : lf;
        if (first >= 0 && first == cr && first + 1 < read.size() && read.at(first + 1) == '\n')
            ++first;
        if (first >= 0 && blockStart + first + 1 < end)
            start = blockStart + first + 1;
    }

    const QByteArrayView tail = QByteArrayView(read).sliced(start - blockStart);
    result.wholeEnd = start + afterLastLineEnd(tail);
    const qint64 proofStart = qMax(blockStart, result.wholeEnd - kLogGrowthProofBytes);
    result.beforeWholeEnd = read.sliced(proofStart - blockStart, result.wholeEnd - proofStart);
    toDisplayText(tail, start, &result);
    if (result.limited && start == blockStart) {
        result.linesLeftOut = -1; // the tail begins inside a line: nothing counted
    } else if (result.limited) {
        // The lines left out: those before the first one shown, of the lines asked for.
        const qsizetype wholeLength = result.lineEnds.isEmpty() ? 0 : result.lineEnds.last();
        const qint64 shown = result.lineEnds.size() + (result.text.size() > wholeLength ? 1 : 0);
        countLinesBefore(file.fd, QByteArrayView(read).first(start - blockStart), read.at(start - blockStart),
                         blockStart, qint64(lines) - shown, byteLimit, &result);
    }
    return result;
}

LogTail readLogFrom(const QString& path, const LogTail& last, qint64 byteLimit)
{
    LogTail result;
    Descriptor file;
    const qint64 from = last.wholeEnd;
    const qsizetype proofLength = last.beforeWholeEnd.size();
    if (!last.ok || from < 0 || (from > 0 && proofLength == 0) || !openRegular(path, &file, &result))
        return LogTail{};
    const qint64 end = result.size;
    if (result.device != last.device || result.inode != last.inode || end < last.size || end - from > byteLimit)
        return LogTail{}; // another file, or one that shrank or grew past the limit

    // The bytes kept before wholeEnd, then everything after it.
    QByteArray bytes(proofLength + (end - from), Qt::Uninitialized);
    qint64 got = 0;
    bool complete = readAt(file.fd, bytes.data(), proofLength, from - proofLength, &got) && got == proofLength;
    qint64 bytesRead = got;
    if (complete && QByteArrayView(bytes).first(proofLength) == QByteArrayView(last.beforeWholeEnd)) {
        complete = readAt(file.fd, bytes.data() + proofLength, end - from, from, &got) && got == end - from;
        bytesRead += got;
    } else {
        complete = false;
    }
    if (!complete) {
        LogTail refused; // written anew, or shrank while read
        refused.bytesRead = bytesRead;
        return refused;
    }
    result.ok = true;
    result.bytesRead = bytesRead;
    QByteArrayView added = QByteArrayView(bytes).sliced(proofLength);
    qint64 addedFrom = from;
    if (last.beforeWholeEnd.endsWith('\r') && added.startsWith('\n')) {
        // The LF of a CR LF whose CR ended the last line already read.
        added = added.sliced(1);
        ++addedFrom;
    }
    result.wholeEnd = addedFrom + afterLastLineEnd(added);
    const qsizetype proofEnd = qsizetype(result.wholeEnd - from) + proofLength;
    const qsizetype proofBegin = qMax<qsizetype>(0, proofEnd - kLogGrowthProofBytes);
    result.beforeWholeEnd = bytes.sliced(proofBegin, proofEnd - proofBegin);
    toDisplayText(added, addedFrom, &result);
    return result;
}

namespace {

// The thread the log is read on, made when it is first needed and lasting
// as long as the program: reads run there one after the other. A read under
// way ends by itself within its byte limit.
LastingThread& logReaderThread()
{
    static LastingThread reader(QStringLiteral("log reader"), 5000);
    return reader;
}

} // namespace

void readLogTailLater(const QString& path, int lines, QObject* context, std::function<void(const LogTail&)> answer)
{
    LastingThread& reader = logReaderThread();
    QPointer<QObject> target(context);
    reader.run([&reader, path, lines, target, answer = std::move(answer)]() mutable {
        LogTail tail = readLogTail(path, lines);
        reader.answer([target, answer = std::move(answer), tail = std::move(tail)] {
            if (target)
                answer(tail);
        });
    });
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
    file.fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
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
