#pragma once
// Reading and emptying the daemon log without any outside program.
//
// The tail is read backwards from the end of the file in blocks, so its cost
// depends on the lines asked for, not on the size of the file: the last 100
// lines of a 1 GiB log cost the same as those of a 1 MiB one.
#include <QList>
#include <QString>
#include <QtGlobal>

namespace orv {

struct LogTail {
    // False when the path is not a regular file that could be read (missing,
    // a folder, a device, a pipe, unreadable): the viewer then shows nothing.
    bool ok = false;
    // The file's size in bytes when it was read; -1 when it was not.
    qint64 size = -1;
    // The last lines, decoded as UTF-8, line ends as LF, long lines cut.
    QString text;
    // True when the byte limit cut the tail short of the lines asked for.
    bool limited = false;
    // Where each whole line (one that ends in a line break in the file) ends
    // in text, just after its LF; a last line without a break has no entry.
    QList<qsizetype> lineEnds;
    // The file offset just after the last line break read: where the lines
    // that come later, or the rest of the last line, begin.
    qint64 wholeEnd = -1;
    // The bytes this read took from the file.
    qint64 bytesRead = 0;
};

// The most bytes one tail read takes from the end of the file, whatever the
// number of lines asked for (a log without line breaks would otherwise be
// read whole). It keeps the text the viewer lays out small enough to show
// at once.
inline constexpr qint64 kLogTailByteLimit = 4 * 1024 * 1024;

// The most bytes of one line the tail shows; a longer line is cut there and
// ends with kLogLineCutMarker. Laying out one very long line takes the text
// field seconds to minutes.
inline constexpr qsizetype kLogLineWidthLimit = 2000;
inline constexpr char kLogLineCutMarker[] = " [\u2026]";

// The last `lines` lines of the file at `path`, as `tail -n` gives them: a
// final line without a line break counts as a line; each line cut to
// kLogLineWidthLimit bytes. Never blocks on a pipe or a device: only a
// regular file is read, and never through a link.
LogTail readLogTail(const QString& path, int lines, qint64 byteLimit = kLogTailByteLimit);

// What the file at `path` holds from offset `from` (the wholeEnd of an
// earlier read) to its end, shown as readLogTail shows lines. Not ok when
// the file is no regular file, is shorter than `from`, holds no line break
// just before `from`, or holds more than byteLimit bytes after it.
LogTail readLogFrom(const QString& path, qint64 from, qint64 byteLimit = kLogTailByteLimit);

// A size as `du -h` writes it: bytes below 1024 as a plain number, otherwise
// powers of 1024 rounded up, with one decimal below 10 ("1.5K", "12K", "3.0M").
QString humanReadableSize(qint64 bytes);

// Replaces the whole content of the log file `fileName` in `supportFolder`
// with the line "Logfile deleted.", creating the file when it is missing.
// Refuses (returns false, writes nothing) a name that is not a plain file
// name, a support folder that is not an absolute path, and anything but a
// regular file in the log's place: a link, a folder, a pipe, a device.
bool emptyLogFile(const QString& supportFolder, const QString& fileName);

// The line an emptied log holds.
inline constexpr char kLogDeletedLine[] = "Logfile deleted.";

} // namespace orv
