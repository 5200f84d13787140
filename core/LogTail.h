#pragma once
// Reading and emptying the daemon log without any outside program.
//
// The tail is read backwards from the end of the file in blocks, so its cost
// depends on the lines asked for, not on the size of the file: the last 100
// lines of a 1 GiB log cost the same as those of a 1 MiB one.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

class QObject;

namespace orv {

struct LogTail {
    // False when the path is not a regular file that could be read (missing,
    // a folder, a device, a pipe, unreadable): the viewer then shows nothing.
    bool ok = false;
    // The file's size in bytes when it was read; -1 when it was not.
    qint64 size = -1;
    // The last lines, decoded as UTF-8, line ends as LF, long lines cut.
    // A line ends at LF, CR LF or CR alone.
    QString text;
    // True when the byte limit cut the tail short of the lines asked for.
    bool limited = false;
    // When limited: how many of the lines asked for the tail leaves out, the
    // lines before its first one (counted back from there, up to the lines
    // asked for or the file's start, within another byte limit; where that
    // limit stops the count first, linesLeftOutAtLeast says that more than
    // linesLeftOut were left out). -1 when the tail begins inside a line
    // longer than the limit: no line is counted then.
    qint64 linesLeftOut = 0;
    bool linesLeftOutAtLeast = false;
    // Where each whole line (one that ends in a line end in the file) ends
    // in text, just after its LF; a last line without a line end has no entry.
    QList<qsizetype> lineEnds;
    // Where each of these whole lines begins in the file.
    QList<qint64> lineStarts;
    // The file offset just after the last line end read: where the lines
    // that come later, or the rest of the last line, begin.
    qint64 wholeEnd = -1;
    // The file read (its device and inode), and the last bytes read before
    // wholeEnd, at most kLogGrowthProofBytes: a later read takes the file
    // as grown only when it is the same file and these bytes are unchanged.
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray beforeWholeEnd;
    // The bytes this read took from the file.
    qint64 bytesRead = 0;
};

// The most bytes one tail read takes from the end of the file, whatever the
// number of lines asked for (a log without line breaks would otherwise be
// read whole). 100,000 lines of up to 124 bytes and a line break fit ("all
// lines" of an ordinary log); the text the viewer lays out stays bounded.
inline constexpr qint64 kLogTailByteLimit = 12 * 1024 * 1024;

// The most bytes of one line the tail shows; a longer line is cut there and
// ends with kLogLineCutMarker. Laying out one very long line takes the text
// field seconds to minutes.
inline constexpr qsizetype kLogLineWidthLimit = 2000;
inline constexpr char kLogLineCutMarker[] = " [\u2026]";

// How many bytes before the end of the whole lines read are kept to prove
// that a file only grew since (LogTail::beforeWholeEnd).
inline constexpr qsizetype kLogGrowthProofBytes = 4096;

// The last `lines` lines of the file at `path`, as `tail -n` gives them with
// CR alone and CR LF as line ends besides LF: a final line without a line
// end counts as a line; each line cut to kLogLineWidthLimit bytes. Never
// blocks on a pipe or a device: only a regular file is read, and never
// through a link.
LogTail readLogTail(const QString& path, int lines, qint64 byteLimit = kLogTailByteLimit);

// What the file at `path` holds after what the read `last` took as whole
// lines (from its wholeEnd to the end), shown as readLogTail shows lines.
// Not ok unless this is provably the file `last` read, only grown: the same
// device and inode, a size not smaller, and the bytes before wholeEnd kept
// in `last` unchanged; nor when more than byteLimit bytes were added. The
// bytes kept are read and compared first: a file written anew costs no
// more than them.
LogTail readLogFrom(const QString& path, const LogTail& last, qint64 byteLimit = kLogTailByteLimit);

// readLogTail() on the program's log-reading thread: the answer is given
// once, later, from the event loop of the thread that asked (the program's),
// never from inside this call, and dropped when `context` has gone by then.
// Reads are made one after the other.
void readLogTailLater(const QString& path, int lines, QObject* context, std::function<void(const LogTail&)> answer);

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
