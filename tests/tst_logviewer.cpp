// The log viewer: reading the tail of the daemon log (tail's line rules with
// CR as a line end too, only the end of the file read, never a pipe, each
// line's width bounded), the size as du writes it, the window's refresh chain
// and line counts, a log that grew, was emptied, truncated or replaced shown
// as it is, the kept or followed view, emptying the log (never through a
// link) and revealing it.
#include "app/App.h"
#include "core/LogTail.h"
#include "gui/RuleControls.h"
#include "gui/WindowLog.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/Files.h"
#include "support/TestMain.h"
#include "support/Watchdog.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace orv;
using orvtest::readFile;
using orvtest::WindowFixture;
using orvtest::writeFile;

namespace {

// "line 001\n" ... the given number of lines.
QByteArray numberedLines(int count)
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += "line " + QByteArray::number(i).rightJustified(3, '0') + '\n';
    return out;
}

// "LINE 001\n" ...: lines as wide as numberedLines' with another text.
QByteArray otherLines(int count)
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += "LINE " + QByteArray::number(i).rightJustified(3, '0') + '\n';
    return out;
}

// Lines of 100 bytes with their line break: the word and the number, padded.
QByteArray wideLines(const QByteArray& word, int first, int count)
{
    QByteArray out;
    for (int i = first; i < first + count; ++i)
        out += (word + ' ' + QByteArray::number(i)).leftJustified(99, '.') + '\n';
    return out;
}

// The last `count` lines of a log as the viewer is to show them, worked out
// over the whole file: a line ends at LF, CR LF or CR alone; a last line
// without a line end counts; a line longer than 2000 bytes is cut there
// (before a UTF-8 character the cut would split) and marked; every line end
// shows as LF. With a byte limit, only lines that lie within the file's last
// `limit` bytes, the line end before them too, are shown; `leftOut` (when
// given) is how many of the last `count` lines the limit left out.
QString expectedTail(const QByteArray& file, int count, qint64 limit = -1, qint64* leftOut = nullptr)
{
    struct Line {
        QByteArray bytes;
        bool ended = false;
        qint64 start = 0;
    };
    QList<Line> lines;
    QByteArray current;
    qint64 start = 0;
    for (qsizetype i = 0; i < file.size(); ++i) {
        const char c = file.at(i);
        if (c != '\n' && c != '\r') {
            current += c;
            continue;
        }
        lines.append({current, true, start});
        current.clear();
        if (c == '\r' && i + 1 < file.size() && file.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (!current.isEmpty())
        lines.append({current, false, start});
    qsizetype first = qMax<qsizetype>(0, lines.size() - count);
    const qsizetype firstAsked = first;
    while (limit >= 0 && first < lines.size() && lines.at(first).start < file.size() - limit + 1)
        ++first;
    if (leftOut)
        *leftOut = first - firstAsked;
    QString out;
    for (qsizetype i = first; i < lines.size(); ++i) {
        QByteArray shown = lines.at(i).bytes;
        if (shown.size() > 2000) {
            qsizetype cut = 2000;
            while (cut > 0 && (uchar(shown.at(cut)) & 0xC0) == 0x80)
                --cut;
            shown = shown.left(cut) + " [\xe2\x80\xa6]";
        }
        out += QString::fromUtf8(shown);
        if (lines.at(i).ended)
            out += QLatin1Char('\n');
    }
    return out;
}

// The view's first line when the read bound left out `count` earlier lines.
QString cutLine(qint64 count)
{
    const QString number = QLocale(QLocale::Italian).toString(count);
    if (count == 1)
        return Bi("[\u2026] 1 earlier line left out: the view reads at most the log's last 12 MiB",
                  "[\u2026] 1 linea precedente omessa: la vista legge al massimo gli ultimi 12 MiB del resoconto");
    return Bi("[\u2026] %1 earlier lines left out: the view reads at most the log's last 12 MiB",
              "[\u2026] %1 linee precedenti omesse: la vista legge al massimo gli ultimi 12 MiB del resoconto")
        .arg(number);
}

// What the view shows for the last `count` lines of a log whose last
// `limit` bytes a read takes: the cut line when lines were left out, then
// the lines.
QString expectedView(const QByteArray& file, int count, qint64 limit)
{
    qint64 leftOut = 0;
    const QString tail = expectedTail(file, count, limit, &leftOut);
    return leftOut > 0 ? cutLine(leftOut) + QLatin1Char('\n') + tail : tail;
}

// Numbered lines of `width` bytes with their line break, from `first` on.
QByteArray sizedLines(int first, int count, int width)
{
    QByteArray out;
    out.reserve(qsizetype(count) * width);
    for (int i = first; i < first + count; ++i)
        out += ("entry " + QByteArray::number(i)).leftJustified(width - 1, '.') + '\n';
    return out;
}

QString logPath(const WindowFixture& f)
{
    return f.support.path() + QStringLiteral("/korveld.log");
}

// A log viewer opened and shown, its own timer stopped so only the test refreshes.
WindowLog* openViewer()
{
    WindowLog* log = WindowLog::instance();
    log->show();
    controlNamed<ModeTimer>(log, "TimerResoconto")->setMode(ModeTimer::Mode::Off);
    return log;
}

// A refresh made now, waited for to its end: a large text goes into the
// view over several turns of the event loop, and the timer is armed again
// once it is in.
bool refreshToTheEnd(WindowLog* log)
{
    controlNamed<ModeTimer>(log, "TimerResoconto")->setMode(ModeTimer::Mode::Off);
    controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
    return QTest::qWaitFor([log] { return controlNamed<ModeTimer>(log, "TimerResoconto")->isArmed(); }, 30000);
}

void closeViewer()
{
    if (WindowLog* log = WindowLog::existing())
        log->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int firstVisibleLine(QPlainTextEdit* edit)
{
    return edit->cursorForPosition(QPoint(2, 2)).block().blockNumber();
}

// What stands in the log's place when it is no regular file.
enum class LogEntry { Missing, Folder, Pipe, Dangling, LinkOutside };

} // namespace

class TestLogViewer : public QObject {
    Q_OBJECT

private slots:
    // A viewer a failed test left open is closed before the next test.
    void cleanup() { closeViewer(); }

    // ---- reading the tail -----------------------------------------------------

    void tailLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty file") << QByteArray() << 100 << "";
        QTest::newRow("fewer lines than asked") << QByteArray("a\nb\n") << 100 << "a\nb\n";
        QTest::newRow("last two") << QByteArray("a\nb\nc\n") << 2 << "b\nc\n";
        QTest::newRow("last line unterminated counts") << QByteArray("a\nb\nc") << 2 << "b\nc";
        QTest::newRow("one line") << QByteArray("a\nb\nc\n") << 1 << "c\n";
        QTest::newRow("empty lines count") << QByteArray("a\n\n\n") << 2 << "\n\n";
        QTest::newRow("only a line break") << QByteArray("\n") << 1 << "\n";
        QTest::newRow("exactly as many") << QByteArray("a\nb\n") << 2 << "a\nb\n";
        QTest::newRow("CRLF shown as LF") << QByteArray("a\r\nb\r\nc\r\n") << 2 << "b\nc\n";
        QTest::newRow("CR alone ends a line") << QByteArray("a\rb\rc\r") << 2 << "b\nc\n";
        QTest::newRow("CR alone, last line unterminated") << QByteArray("a\rb\rc") << 2 << "b\nc";
        QTest::newRow("CR, CRLF and LF mixed") << QByteArray("a\rb\r\nc\nd\r\re\n") << 4 << "c\nd\n\ne\n";
        QTest::newRow("empty lines ended by CR") << QByteArray("a\r\r\r") << 2 << "\n\n";
        QTest::newRow("UTF-8 kept") << QByteArray("x\n\xc3\xa8 ok\n") << 1 << QString::fromUtf8("\xc3\xa8 ok\n");
        QTest::newRow("markup stays text") << QByteArray("<b>bold</b>\n") << 1 << "<b>bold</b>\n";
        QTest::newRow("zero lines") << QByteArray("a\nb\n") << 0 << "";
        const QByteArray big = numberedLines(150) + QByteArray(70000, 'x') + '\n' + "tail end\n";
        QTest::newRow("lines across read blocks") << big << 2
                                                  << QString(QString(kLogLineWidthLimit, QLatin1Char('x'))
                                                             + QString::fromUtf8(kLogLineCutMarker) + "\ntail end\n");
        // The CR of a CR LF ends one 64 KiB read block, its LF begins the next.
        QTest::newRow("CR LF across read blocks") << "first\r\nsecond\r\n" + QByteArray(65534, 'b') + '\n'
                                                  << 2
                                                  << QString("second\n" + QString(kLogLineWidthLimit, QLatin1Char('b'))
                                                             + QString::fromUtf8(kLogLineCutMarker) + "\n");
        QTest::newRow("150 lines, last 100")
            << numberedLines(150) << 100 << QString::fromLatin1(numberedLines(150).mid(50 * 9));
    }

    void tailLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, lines);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/korveld.log");
        writeFile(path, content);
        const LogTail tail = readLogTail(path, lines);
        QVERIFY(tail.ok);
        QCOMPARE(tail.size, qint64(content.size()));
        QCOMPARE(tail.text, expected);
        QVERIFY(!tail.limited);
    }

    void tailByteLimit()
    {
        // A limit cuts the tail at a line start, never inside a line.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/korveld.log");
        writeFile(path, numberedLines(150));
        const LogTail tail = readLogTail(path, 100, 50);
        QVERIFY(tail.ok);
        QVERIFY(tail.limited);
        QCOMPARE(tail.text, QStringLiteral("line 146\nline 147\nline 148\nline 149\nline 150\n"));
        // The same with lines ended by CR alone, and with the limit falling
        // just before and inside a CR LF.
        writeFile(path, numberedLines(150).replace('\n', '\r'));
        QCOMPARE(readLogTail(path, 100, 50).text, QStringLiteral("line 146\nline 147\nline 148\nline 149\nline 150\n"));
        writeFile(path, "aaaa\r\nbbbb\r\ncccc\r\n");
        QCOMPARE(readLogTail(path, 100, 14).text, QStringLiteral("bbbb\ncccc\n"));
        QCOMPARE(readLogTail(path, 100, 13).text, QStringLiteral("bbbb\ncccc\n"));
        // A single line longer than the limit is shown cut.
        writeFile(path, QByteArray(200, 'y'));
        const LogTail cut = readLogTail(path, 100, 50);
        QVERIFY(cut.limited);
        QCOMPARE(cut.text, QString(50, QLatin1Char('y')));
    }

    // A log written anew since the last read, whatever it grew to, is told
    // from one that grew by the bytes kept from that read alone: nothing
    // after them is read.
    void growthReadRefusesARewrittenLogAtItsProof_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("written anew, 1 MiB larger") << numberedLines(10) << otherLines(10) + QByteArray(1 << 20, 'x');
        QTest::newRow("written anew, 10 bytes larger") << numberedLines(10) << otherLines(10) + "0123456789";
        QTest::newRow("proof of 4 KiB, written anew, 1 MiB larger")
            << wideLines("old", 1, 100) << wideLines("new", 1, 100) + QByteArray(1 << 20, 'x');
    }
    void growthReadRefusesARewrittenLogAtItsProof()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/korveld.log");
        writeFile(path, before);
        const LogTail first = readLogTail(path, 100);
        QVERIFY(first.ok);
        writeFile(path, after);
        const LogTail again = readLogFrom(path, first);
        QVERIFY(!again.ok);
        QCOMPARE(again.bytesRead, qint64(first.beforeWholeEnd.size()));
        QVERIFY(again.bytesRead <= 4096);
    }

    void tailOfHugeSparseFile()
    {
        // Only the end of the file is read: the lines behind a 4 GiB hole take
        // no more than a MiB of reading.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/korveld.log");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (!f.seek(qint64(4) << 30))
                QSKIP("no sparse files here");
            f.write("\nfirst\nsecond\n");
        }
        const LogTail tail = readLogTail(path, 2);
        QVERIFY(tail.ok);
        QCOMPARE(tail.text, QStringLiteral("first\nsecond\n"));
        QCOMPARE(tail.size, (qint64(4) << 30) + 14);
        QVERIFY2(tail.bytesRead <= 1024 * 1024, qPrintable(QString::number(tail.bytesRead)));
    }

    // However long its lines and however big the log, the tail shown is
    // bounded: each line at most kLogLineWidthLimit characters, cut with the
    // marker, the whole at most kLogTailByteLimit characters, and the bytes
    // read at most 12 MiB.
    void tailOfLongLinesAndHugeLogs_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("hole"); // bytes of sparse gap before the content
        QTest::addColumn<int>("lines");
        QTest::addColumn<QByteArray>("ending"); // what the tail must end with
        QTest::newRow("one line of 1 MiB")
            << QByteArray(1 << 20, 'x') << qint64(0) << 100 << QByteArray(kLogLineCutMarker);
        QTest::newRow("a 256 KiB line, then short lines") << QByteArray(256 << 10, 'h') + "\nafter 1\nafter 2\n"
                                                          << qint64(0) << 100 << QByteArray("\nafter 1\nafter 2\n");
        QByteArray html = "<html><table>";
        while (html.size() < (1 << 20))
            html += "<tr><td>cell</td><td>\xc3\xa8</td></tr>";
        QTest::newRow("one long HTML line") << html + "</table></html>\n"
                                            << qint64(0) << 100 << QByteArray(kLogLineCutMarker) + '\n';
        QByteArray binary(1 << 20, Qt::Uninitialized);
        quint32 x = 12345;
        for (char& c : binary) {
            x = x * 1103515245 + 12345;
            c = char((x >> 16) % 250 + 1);
            if (c == '\n' || c == '\r')
                c = 'b';
        }
        QTest::newRow("binary bytes") << binary << qint64(0) << 100 << QByteArray(kLogLineCutMarker);
        QTest::newRow("10 GiB of zeros") << QByteArray() << (qint64(10) << 30) << 100 << QByteArray(kLogLineCutMarker);
        QTest::newRow("all lines of a big log")
            << numberedLines(600000) << qint64(0) << 100000 << QByteArray("line 600000\n");
    }
    void tailOfLongLinesAndHugeLogs()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, hole);
        QFETCH(int, lines);
        QFETCH(QByteArray, ending);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/korveld.log");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (hole > 0 && (!f.resize(hole) || !f.seek(hole)))
                QSKIP("no sparse files here");
            f.write(content);
        }
        const LogTail tail = readLogTail(path, lines);
        QVERIFY(tail.ok);
        QVERIFY2(tail.bytesRead <= 12 * 1024 * 1024, qPrintable(QString::number(tail.bytesRead)));
        // Bytes that are no UTF-8 show as one character each.
        QVERIFY(tail.text.size() <= kLogTailByteLimit);
        const QString marker = QString::fromUtf8(kLogLineCutMarker);
        for (const QString& line : tail.text.split(QLatin1Char('\n'))) {
            QVERIFY2(line.size() <= kLogLineWidthLimit + marker.size(),
                     qPrintable(QStringLiteral("a line of %1 characters").arg(line.size())));
            if (line.size() > kLogLineWidthLimit)
                QVERIFY(line.endsWith(marker));
        }
        QVERIFY(tail.text.endsWith(QString::fromUtf8(ending)));
    }

    void tailRefusesWhatIsNoRegularFile_data()
    {
        QTest::addColumn<LogEntry>("kind");
        QTest::newRow("missing") << LogEntry::Missing;
        QTest::newRow("folder") << LogEntry::Folder;
        QTest::newRow("pipe") << LogEntry::Pipe;
        QTest::newRow("dangling link") << LogEntry::Dangling;
        QTest::newRow("link to a file outside") << LogEntry::LinkOutside;
    }

    void tailRefusesWhatIsNoRegularFile()
    {
        // A pipe in the log's place must not block the window.
        QFETCH(LogEntry, kind);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/korveld.log");
        switch (kind) {
        case LogEntry::Missing: break;
        case LogEntry::Folder: QVERIFY(QDir().mkdir(path)); break;
        case LogEntry::Pipe: QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); break;
        case LogEntry::Dangling: QVERIFY(QFile::link(dir.path() + QStringLiteral("/nowhere"), path)); break;
        case LogEntry::LinkOutside:
            writeFile(dir.path() + QStringLiteral("/elsewhere.txt"), "private\n");
            QVERIFY(QFile::link(dir.path() + QStringLiteral("/elsewhere.txt"), path));
            break;
        }
        // The read runs on a thread under a 30 s watchdog; a read blocked on
        // the pipe is let go by opening the pipe for writing.
        LogTail tail;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            tail = readLogTail(path, 100);
            done = true;
        });
        const QDeadlineTimer watchdog(30000);
        while (!done && !watchdog.hasExpired())
            QThread::msleep(5);
        const bool blocked = !done;
        if (blocked && kind == LogEntry::Pipe) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        reader.join();
        QVERIFY2(!blocked, "the read blocked");
        QVERIFY(!tail.ok);
        QCOMPARE(tail.size, qint64(-1));
        QVERIFY(tail.text.isEmpty());
        QCOMPARE(tail.bytesRead, qint64(0));
    }

    // The width bound at its edge, for lines ended by LF and by CR: a line of
    // exactly 2000 bytes is shown whole, one byte more is cut with the marker,
    // and a two-byte character the cut would split is left out whole.
    void lineWidthAtItsEdge_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("shown");
        const QString marker = QString::fromUtf8(" [\xe2\x80\xa6]");
        QTest::newRow("2000 bytes") << QByteArray(2000, 'a') << QString(2000, QLatin1Char('a'));
        QTest::newRow("2001 bytes") << QByteArray(2001, 'a') << QString(2000, QLatin1Char('a')) + marker;
        QTest::newRow("a two-byte character across the cut")
            << QByteArray(1999, 'a') + "\xc3\xa8" + "b" << QString(1999, QLatin1Char('a')) + marker;
        QTest::newRow("a two-byte character just before the cut")
            << QByteArray(1998, 'a') + "\xc3\xa8" + "b"
            << QString(1998, QLatin1Char('a')) + QString::fromUtf8("\xc3\xa8") + marker;
        QTest::newRow("1,001 two-byte characters") << QByteArray("\xc3\xa8").repeated(1000) + "\xc3\xa8"
                                                   << QString::fromUtf8("\xc3\xa8").repeated(1000) + marker;
    }
    void lineWidthAtItsEdge()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/korveld.log");
        for (const QByteArray& end : {QByteArray("\n"), QByteArray("\r"), QByteArray("\r\n")}) {
            // The line between two others: the one before it is left out.
            writeFile(path, "before" + end + line + end + "after" + end);
            const LogTail tail = readLogTail(path, 2);
            QVERIFY(tail.ok);
            QCOMPARE(tail.text, shown + QStringLiteral("\nafter\n"));
        }
        // CR inside a long line ends the line for the bound too.
        writeFile(path, QByteArray(1500, 'a') + '\r' + QByteArray(1500, 'b') + '\n');
        QCOMPARE(readLogTail(path, 2).text,
                 QString(1500, QLatin1Char('a')) + '\n' + QString(1500, QLatin1Char('b')) + '\n');
    }

    // "all lines" is the last 100,000 lines of a log of ordinary lines (120
    // bytes and a line break, or the same with CR alone), never cut short.
    void allLinesOfAnOrdinaryLog_data()
    {
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<int>("total");
        QTest::newRow("LF, 100,000 lines") << QByteArray("\n") << 100000;
        QTest::newRow("LF, 150,000 lines") << QByteArray("\n") << 150000;
        QTest::newRow("CR, 150,000 lines") << QByteArray("\r") << 150000;
    }
    void allLinesOfAnOrdinaryLog()
    {
        QFETCH(QByteArray, end);
        QFETCH(int, total);
        QByteArray content;
        content.reserve(qsizetype(total) * 121);
        for (int i = 1; i <= total; ++i)
            content += ("session " + QByteArray::number(i)).leftJustified(120, '.') + end;
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/korveld.log");
        writeFile(path, content);
        const LogTail tail = readLogTail(path, 100000);
        QVERIFY(tail.ok);
        QVERIFY(!tail.limited);
        QCOMPARE(tail.text.count(QLatin1Char('\n')), 100000);
        QVERIFY(tail.text.startsWith(QStringLiteral("session %1.").arg(total - 99999)));
        QCOMPARE(tail.text, expectedTail(content, 100000));
    }

    // The byte bound at its edge: a log without a line break of exactly 12
    // MiB is read whole, one byte more is read only in its last 12 MiB.
    void byteBoundAtItsEdge_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("limited");
        QTest::newRow("12 MiB") << qint64(12 * 1024 * 1024) << false;
        QTest::newRow("12 MiB and a byte") << qint64(12 * 1024 * 1024 + 1) << true;
    }
    void byteBoundAtItsEdge()
    {
        QFETCH(qint64, size);
        QFETCH(bool, limited);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/korveld.log");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(size - 1));
            QVERIFY(f.seek(size - 1));
            f.write("x");
        }
        const LogTail tail = readLogTail(path, 100000);
        QVERIFY(tail.ok);
        QCOMPARE(tail.limited, limited);
        QCOMPARE(tail.bytesRead, qint64(12 * 1024 * 1024));
        QCOMPARE(tail.text, QString(2000, QChar(0)) + QString::fromUtf8(" [\xe2\x80\xa6]"));
    }

    // Reading on from the last read takes only the file that read saw, only
    // grown: another file renamed into the log's place holding the same
    // bytes and more, or a last read of another inode or another device, is
    // refused and nothing of it is taken.
    void readingOnTakesOnlyTheSameFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("taken");
        QTest::newRow("grown in place") << "grown" << true;
        QTest::newRow("another file with the same bytes and more renamed over it") << "renamed" << false;
        QTest::newRow("the last read's inode otherwise") << "inode" << false;
        QTest::newRow("the last read's device otherwise") << "device" << false;
    }
    void readingOnTakesOnlyTheSameFile()
    {
        QFETCH(QString, change);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/korveld.log");
        const QByteArray before = numberedLines(10);
        writeFile(path, before);
        LogTail last = readLogTail(path, 100);
        QVERIFY(last.ok);
        QCOMPARE(last.wholeEnd, qint64(before.size()));
        const QByteArray added = "added 1\nadded 2\n";
        if (change == QLatin1String("renamed")) {
            writeFile(path + QStringLiteral(".new"), before + added);
            QCOMPARE(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                              QFile::encodeName(path).constData()),
                     0);
        } else {
            writeFile(path, added, QIODevice::Append);
        }
        if (change == QLatin1String("inode"))
            ++last.inode;
        if (change == QLatin1String("device"))
            ++last.device;
        const LogTail read = readLogFrom(path, last);
        QCOMPARE(read.ok, taken);
        QCOMPARE(read.text, taken ? QString::fromLatin1(added) : QString());
    }

    void humanSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("1023") << qint64(1023) << "1023";
        QTest::newRow("1024") << qint64(1024) << "1.0K";
        QTest::newRow("1025 rounds up") << qint64(1025) << "1.1K";
        QTest::newRow("150 log lines") << qint64(1350) << "1.4K";
        QTest::newRow("just under 10K") << qint64(10239) << "10K";
        QTest::newRow("12K") << qint64(12000) << "12K";
        QTest::newRow("rounds up to the next unit") << qint64(1024 * 1024 - 1) << "1.0M";
        QTest::newRow("1 MiB") << qint64(1024 * 1024) << "1.0M";
        QTest::newRow("1 GiB") << (qint64(1) << 30) << "1.0G";
        QTest::newRow("5.5 GiB") << (qint64(11) << 29) << "5.5G";
    }

    void humanSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(humanReadableSize(bytes), expected);
    }

    // ---- the window -----------------------------------------------------------

    // Escape closes the viewer, as it closes the other windows, whichever of
    // its controls has the focus; the next showing makes a new one. Other
    // keys leave it open.
    void keysThatClose_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("log text, Escape") << "FieldLog" << int(Qt::Key_Escape) << true;
        QTest::newRow("auto scroll, Escape") << "AutoScroll" << int(Qt::Key_Escape) << true;
        QTest::newRow("line count, Escape") << "PopupMenuLinee" << int(Qt::Key_Escape) << true;
        QTest::newRow("delete button, Escape") << "BottoneCancellaResoconto" << int(Qt::Key_Escape) << true;
        QTest::newRow("log text, Return") << "FieldLog" << int(Qt::Key_Return) << false;
        QTest::newRow("log text, Space") << "FieldLog" << int(Qt::Key_Space) << false;
    }
    void keysThatClose()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, closes);
        WindowFixture f;
        f.openQuiet();
        QPointer<WindowLog> log = openViewer();
        QApplication::setActiveWindow(log);
        QVERIFY(QTest::qWaitForWindowActive(log));
        auto* control = controlNamed<QWidget>(log, focus.toLatin1().constData());
        control->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), control);
        QTest::keyClick(control, Qt::Key(key));
        QCOMPARE(log->isClosed(), closes);
        QCOMPARE(log->isVisible(), !closes);
        QCOMPARE(WindowLog::existing() == log, !closes);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(log.isNull(), closes);
    }

    void openingAndRefreshChain()
    {
        WindowFixture f;
        writeFile(logPath(f), numberedLines(3));
        WindowLog* log = WindowLog::instance();
        log->show();
        QCOMPARE(WindowLog::instance(), log); // one instance
        QCOMPARE(log->windowTitle(), QStringLiteral("Resoconto"));
        QCOMPARE(log->size(), QSize(398, 330));
        QVERIFY(controlNamed<QCheckBox>(log, "AutoScroll")->isChecked());
        QCOMPARE(controlNamed<ModeTimer>(log, "TimerResoconto")->period(), 10);
        QCOMPARE(controlNamed<ModeTimer>(log, "TimerResoconto")->mode(), ModeTimer::Mode::OneShot);
        const QStringList rows{controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->List(0),
                               controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->List(1),
                               controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->List(2),
                               controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->List(3)};
        QCOMPARE(rows,
                 (QStringList{Bi("last 100 lines", "ultime 100 linee"), Bi("last 1.000 lines", "ultime 1.000 linee"),
                              Bi("last 10.000 lines", "ultime 10.000 linee"), Bi("all lines", "tutte le linee")}));
        QCOMPARE(controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->RowTag(3), QStringLiteral("100000"));
        QCOMPARE(controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->ListIndex(), 0);

        // The first refresh 10 ms after opening (the period asked above); then
        // one every 2 s after each. The wait is a watchdog, not a time figure.
        QTRY_COMPARE_WITH_TIMEOUT(log->windowTitle(), Bi("korveld Log", "Resoconto korveld"), orvtest::kEventWaitMs);
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QString::fromLatin1(numberedLines(3)));
        QCOMPARE(controlNamed<QLabel>(log, "LabelLogFileName")->text(), QStringLiteral("korveld.log (27 bytes)"));
        QCOMPARE(controlNamed<ModeTimer>(log, "TimerResoconto")->period(), 2000);
        QCOMPARE(controlNamed<ModeTimer>(log, "TimerResoconto")->mode(), ModeTimer::Mode::OneShot);
        QVERIFY(controlNamed<ModeTimer>(log, "TimerResoconto")->isArmed());

        // Closed, it ends; the next showing is a fresh window.
        controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->setCurrentIndex(2);
        controlNamed<QCheckBox>(log, "AutoScroll")->setChecked(false);
        QPointer<WindowLog> old = log;
        log->close();
        QVERIFY(!WindowLog::existing());
        QVERIFY(!controlNamed<ModeTimer>(old, "TimerResoconto")->isArmed());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!old);
        WindowLog* again = openViewer();
        QVERIFY(controlNamed<QCheckBox>(again, "AutoScroll")->isChecked());
        QCOMPARE(controlNamed<RulePopupMenu>(again, "PopupMenuLinee")->ListIndex(), 0);
        QCOMPARE(again->windowTitle(), QStringLiteral("Resoconto"));
        closeViewer();
    }

    // A log ending in a very long line lays out only the cut line.
    void longLineRefreshesAtOnce()
    {
        WindowFixture f;
        writeFile(logPath(f), "first\n" + QByteArray(256 << 10, 'w') + "\nlast line\n");
        WindowLog* log = openViewer();
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCoreApplication::processEvents();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->document()->blockCount(), 4);
        const QStringList shown = controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown.at(0), QStringLiteral("first"));
        QCOMPARE(shown.at(1), QString(kLogLineWidthLimit, QLatin1Char('w')) + QString::fromUtf8(kLogLineCutMarker));
        QCOMPARE(shown.at(2), QStringLiteral("last line"));
        closeViewer();
    }

    // A refresh with the log's size and time unchanged (and the same number
    // of lines asked for) reads nothing: what is shown stays.
    void unchangedLogSkipsTheRefresh()
    {
        WindowFixture f;
        const QString path = logPath(f);
        writeFile(path, "aaaa\n");
        const QDateTime stamp = QDateTime::currentDateTime().addSecs(-60);
        auto setTime = [&](const QDateTime& t) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(t, QFileDevice::FileModificationTime));
        };
        setTime(stamp);
        WindowLog* log = openViewer();
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QStringLiteral("aaaa\n"));
        // Same size, same time: skipped.
        writeFile(path, "bbbb\n");
        setTime(stamp);
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QStringLiteral("aaaa\n"));
        QCOMPARE(controlNamed<ModeTimer>(log, "TimerResoconto")->period(), 2000);
        QCOMPARE(controlNamed<ModeTimer>(log, "TimerResoconto")->mode(), ModeTimer::Mode::OneShot);
        // Another number of lines, or another time: read again.
        controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->setCurrentIndex(1);
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QStringLiteral("bbbb\n"));
        writeFile(path, "cccc\n");
        setTime(stamp.addSecs(1));
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QStringLiteral("cccc\n"));
        // A log that goes away is seen at once.
        QVERIFY(QFile::remove(path));
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QString());
        closeViewer();
    }

    // After each refresh the view shows the log's last lines as the file
    // holds them, worked out anew over the whole file: a log that grew,
    // whatever the new part ends with and whatever it pushes out at the top;
    // one truncated or emptied and written again, even to a larger size with
    // a line break where the last read ended; one replaced by another file;
    // one whose lines end in CR alone. Each step is one change and one
    // refresh: "+" appends, "0" truncates the file to nothing and writes
    // (copytruncate), "D" presses the viewer's Delete and the daemon writes,
    // "R" renames a new file with that content in the log's place.
    void refreshShowsTheLastLines_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QList<QByteArray>>("steps");
        QTest::newRow("a few lines") << numberedLines(10) << QList<QByteArray>{"+x\n", "+y\nz\n"};
        QTest::newRow("lines pushed out at the top") << numberedLines(99) << QList<QByteArray>{"+a\nb\nc\n", "+d\n"};
        QTest::newRow("more added than shown") << numberedLines(50) << QList<QByteArray>{"+" + numberedLines(130)};
        QTest::newRow("last part without a line break")
            << numberedLines(100) << QList<QByteArray>{"+half", "+ more", "+ done\nnext", "+\n"};
        QTest::newRow("without a line break from the start") << QByteArray("abc") << QList<QByteArray>{"+def", "+\n"};
        QTest::newRow("CR and CRLF line ends")
            << QByteArray("a\r\nb\rc\n") << QList<QByteArray>{"+d\r", "+\ne\rf\r\n", "+" + numberedLines(99)};
        QTest::newRow("a long line added")
            << numberedLines(3) << QList<QByteArray>{"+" + QByteArray(3 * kLogLineWidthLimit, 'w') + "\nend\n"};
        QTest::newRow("UTF-8 split across refreshes") << QByteArray("a\n") << QList<QByteArray>{"+\xc3", "+\xa8\n"};
        QTest::newRow("empty before") << QByteArray() << QList<QByteArray>{"+a\n", "+b"};
        QByteArray progress;
        for (int i = 1; i <= 150; ++i)
            progress += "progress " + QByteArray::number(i) + "%\r";
        QTest::newRow("lines ended by CR alone")
            << progress
            << QList<QByteArray>{"+progress 151%\rprogress 152%\r", "+progress 1", "+53%\r", "+" + progress};
        QTest::newRow("CR at the end, its LF at the next refresh")
            << QByteArray("a\r\nb\r") << QList<QByteArray>{"+\nc\r", "+\n"};
        QTest::newRow("truncated and written again, larger (copytruncate)")
            << numberedLines(10) << QList<QByteArray>{"0" + otherLines(20)};
        QTest::newRow("truncated and written again, a part line shown before")
            << numberedLines(10) + "half" << QList<QByteArray>{"0" + otherLines(20)};
        QTest::newRow("truncated to nothing, then written")
            << numberedLines(10) << QList<QByteArray>{"0", "+" + otherLines(20)};
        QTest::newRow("emptied with Delete and written again, larger")
            << "Logfile deleted.\n" + numberedLines(10) << QList<QByteArray>{"D" + otherLines(12)};
        QTest::newRow("emptied with Delete, then written")
            << numberedLines(10) << QList<QByteArray>{"D", "+" + otherLines(3)};
        QTest::newRow("replaced, the same size") << numberedLines(10) << QList<QByteArray>{"R" + otherLines(10)};
        // The new file ends as the old one did, in more than its last 4 KiB.
        QTest::newRow("replaced, larger, the same last part")
            << wideLines("old", 1, 100)
            << QList<QByteArray>{"R" + wideLines("new", 1, 30) + wideLines("old", 31, 70) + wideLines("added", 1, 2)};
    }
    void refreshShowsTheLastLines()
    {
        QFETCH(QByteArray, before);
        QFETCH(QList<QByteArray>, steps);
        WindowFixture f;
        const QString path = logPath(f);
        writeFile(path, before);
        WindowLog* log = openViewer();
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), expectedTail(before, 100));
        for (const QByteArray& step : std::as_const(steps)) {
            const QByteArray bytes = step.mid(1);
            switch (step.at(0)) {
            case '+': writeFile(path, bytes, QIODevice::Append); break;
            case '0': {
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.resize(0));
                file.close();
                writeFile(path, bytes, QIODevice::Append);
                break;
            }
            case 'D':
                QTest::mouseClick(controlNamed<QToolButton>(log, "BottoneCancellaResoconto"), Qt::LeftButton);
                writeFile(path, bytes, QIODevice::Append);
                break;
            case 'R':
                writeFile(path + QStringLiteral(".new"), bytes);
                QCOMPARE(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                                  QFile::encodeName(path).constData()),
                         0);
                break;
            default: QFAIL("unknown step");
            }
            controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
            const QByteArray content = readFile(path);
            QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), expectedTail(content, 100));
            QVERIFY(controlNamed<QPlainTextEdit>(log, "FieldLog")->document()->blockCount() <= 101);
            QCOMPARE(controlNamed<QLabel>(log, "LabelLogFileName")->text(),
                     QStringLiteral("korveld.log (%1 bytes)").arg(humanReadableSize(content.size())));
        }
        closeViewer();
    }

    // A refresh after the log grew lays out the lines added and reads them
    // and at most 4 KiB before them, whatever its line ends; the first
    // refresh lays out only the lines asked for.
    void growingLogReadsOnlyWhatWasAdded_data()
    {
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR alone") << QByteArray("\r");
        QTest::newRow("CR LF") << QByteArray("\r\n");
    }
    void growingLogReadsOnlyWhatWasAdded()
    {
        QFETCH(QByteArray, end);
        QByteArray content;
        for (int i = 1; i <= 20000; ++i)
            content += "download " + QByteArray::number(i) + " of 20000" + end;
        WindowFixture f;
        const QString path = logPath(f);
        writeFile(path, content);
        WindowLog* log = openViewer();
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->document()->blockCount(), 101);
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), expectedTail(content, 100));
        for (int refresh = 0; refresh < 3; ++refresh) {
            QByteArray added;
            for (int i = 0; i < 5; ++i)
                added += "download done, step " + QByteArray::number(refresh * 5 + i) + end;
            writeFile(path, added, QIODevice::Append);
            content += added;
            controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
            QVERIFY2(log->lastRefreshBytesRead() <= 4096 + added.size(),
                     qPrintable(QString::number(log->lastRefreshBytesRead())));
            QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->document()->blockCount(), 101);
            QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), expectedTail(content, 100));
        }
        closeViewer();
    }

    // A line changed in place just before where the last read ended: the
    // log is read anew. Changed further back than the last 4 KiB read, it
    // cannot be told from growth, and only what was added is read.
    void grownLogReadsOnlyTheNewPart()
    {
        WindowFixture f;
        const QString path = logPath(f);
        writeFile(path, "aaaa\nbbbb\n");
        WindowLog* log = openViewer();
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        writeFile(path, "aaaa\nBBBB\ncccc\n");
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QStringLiteral("aaaa\nBBBB\ncccc\n"));

        controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->setCurrentIndex(1);
        const QByteArray lines = wideLines("line", 1, 100);
        writeFile(path, lines);
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QString::fromLatin1(lines));
        writeFile(path, wideLines("LINE", 1, 1) + lines.mid(100) + "added\n");
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QString::fromLatin1(lines + "added\n"));
        QVERIFY2(log->lastRefreshBytesRead() <= 4096 + 6, qPrintable(QString::number(log->lastRefreshBytesRead())));
        closeViewer();
    }

    // A log of long lines past the 12 MiB a read takes: a refresh after it
    // grew shows what a fresh read shows (the lines within the last 12 MiB)
    // and reads only what was added and at most 4 KiB before it.
    void boundedTailFollowsGrowth()
    {
        WindowFixture f;
        const QString path = logPath(f);
        QByteArray content;
        for (int i = 0; content.size() < 13 * 1024 * 1024; ++i)
            content += QByteArray(2999, char('a' + i % 26)) + '\n';
        writeFile(path, content);
        WindowLog* log = openViewer();
        controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->setCurrentIndex(3);
        QVERIFY(refreshToTheEnd(log));
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(),
                 expectedView(content, 100000, 12 * 1024 * 1024));
        const QList<QByteArray> steps{QByteArray(2999, '1') + '\n' + QByteArray(2999, '2') + '\n',
                                      QByteArray(5000, '3'), "\n" + QByteArray(100, '4') + '\n'};
        for (const QByteArray& added : steps) {
            writeFile(path, added, QIODevice::Append);
            content += added;
            QVERIFY(refreshToTheEnd(log));
            QVERIFY2(log->lastRefreshBytesRead() <= 4096 + 5000 + added.size(),
                     qPrintable(QString::number(log->lastRefreshBytesRead())));
            QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(),
                     expectedView(content, 100000, 12 * 1024 * 1024));
        }
        closeViewer();
    }

    // When the read bound cuts the lines asked for short, the read counts
    // the lines it left out: back from its first line, up to the lines asked
    // for or the file's start (a log with fewer lines than asked for counts
    // only those it has).
    void boundedReadCountsWhatItLeftOut_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("width"); // bytes of a line with its line break
        QTest::addColumn<int>("asked");
        QTest::newRow("all lines, 100,000 lines of 200 bytes") << 100000 << 200 << 100000;
        QTest::newRow("all lines, 70,000 lines of 300 bytes") << 70000 << 300 << 100000;
        QTest::newRow("last 10.000 lines, 12,000 lines of 2,000 bytes") << 12000 << 2000 << 10000;
        QTest::newRow("last 10.000 lines, 8,000 lines of 2,000 bytes") << 8000 << 2000 << 10000;
        QTest::newRow("all lines, 100,000 lines of 120 bytes: nothing left out") << 100000 << 120 << 100000;
    }
    void boundedReadCountsWhatItLeftOut()
    {
        QFETCH(int, total);
        QFETCH(int, width);
        QFETCH(int, asked);
        const QByteArray content = sizedLines(1, total, width);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/korveld.log");
        writeFile(path, content);
        qint64 leftOut = 0;
        const QString expected = expectedTail(content, asked, kLogTailByteLimit, &leftOut);
        const LogTail tail = readLogTail(path, asked);
        QVERIFY(tail.ok);
        QCOMPARE(tail.text, expected);
        QCOMPARE(tail.limited, leftOut > 0);
        QCOMPARE(tail.linesLeftOut, leftOut);
        QVERIFY(!tail.linesLeftOutAtLeast);
    }

    // The count reads at most another 12 MiB before the tail: beyond that it
    // says that at least as many lines were left out.
    void leftOutCountIsBounded()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/korveld.log");
        // 30 MiB of lines of 1,000 bytes: 12 MiB shown, the count stops 12 MiB further back.
        const QByteArray content = sizedLines(1, 30 * 1024 + 100, 1024);
        writeFile(path, content);
        const LogTail tail = readLogTail(path, 100000);
        QVERIFY(tail.limited);
        QVERIFY(tail.linesLeftOutAtLeast);
        QVERIFY2(tail.linesLeftOut >= 12 * 1024 - 1 && tail.linesLeftOut <= 12 * 1024 + 1,
                 qPrintable(QString::number(tail.linesLeftOut)));
        QVERIFY(tail.bytesRead <= 2 * kLogTailByteLimit);
    }

    // "all lines" and "last 10.000 lines" of a log the read bound cuts: the
    // view's first line says how many earlier lines were left out, the rest
    // is exactly the file's last lines; a log the bound does not cut shows
    // no such line.
    void boundedViewSaysWhatItLeftOut_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("row"); // of the line-count menu
        QTest::addColumn<bool>("cut");
        QTest::newRow("all lines, 100,000 lines of 200 bytes") << 100000 << 200 << 3 << true;
        QTest::newRow("last 10.000 lines, 12,000 lines of 2,000 bytes") << 12000 << 2000 << 2 << true;
        QTest::newRow("all lines, 100,000 lines of 120 bytes") << 100000 << 120 << 3 << false;
    }
    void boundedViewSaysWhatItLeftOut()
    {
        QFETCH(int, total);
        QFETCH(int, width);
        QFETCH(int, row);
        QFETCH(bool, cut);
        WindowFixture f;
        const QByteArray content = sizedLines(1, total, width);
        writeFile(logPath(f), content);
        WindowLog* log = openViewer();
        controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->setCurrentIndex(row);
        QVERIFY(refreshToTheEnd(log));
        const QString shown = controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText();
        QCOMPARE(shown, expectedView(content, log->selectedLineCount(), kLogTailByteLimit));
        QCOMPARE(shown.startsWith(QStringLiteral("[\u2026] ")), cut);
        closeViewer();
    }

    // A view the bound does not cut yet becomes cut as the log grows past
    // it, and one it cut stops being cut once the lines asked for fit again;
    // each refresh reads only what was added, the cut line follows.
    void cutLineFollowsGrowth_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("added"); // each refresh
        QTest::newRow("cut as the log grows past the bound")
            << sizedLines(1, 6000, 2000) << 2 << sizedLines(6001, 300, 2000);
        QTest::newRow("no longer cut once short lines fill the view")
            << sizedLines(1, 12000, 2000) << 2 << sizedLines(20001, 3000, 40);
    }
    void cutLineFollowsGrowth()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, row);
        QFETCH(QByteArray, added);
        WindowFixture f;
        const QString path = logPath(f);
        writeFile(path, content);
        WindowLog* log = openViewer();
        controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->setCurrentIndex(row);
        QVERIFY(refreshToTheEnd(log));
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(),
                 expectedView(content, 10000, kLogTailByteLimit));
        bool wasCut =
            controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText().startsWith(QStringLiteral("[\u2026] "));
        bool changed = false;
        for (int refresh = 0; refresh < 4; ++refresh) {
            writeFile(path, added, QIODevice::Append);
            content += added;
            QVERIFY(refreshToTheEnd(log));
            QVERIFY2(log->lastRefreshBytesRead() <= 4096 + added.size(),
                     qPrintable(QString::number(log->lastRefreshBytesRead())));
            QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(),
                     expectedView(content, 10000, kLogTailByteLimit));
            const bool cut =
                controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText().startsWith(QStringLiteral("[\u2026] "));
            changed = changed || cut != wasCut;
            wasCut = cut;
        }
        QVERIFY(changed);
        closeViewer();
    }

    // "all lines" shows the last 100,000 lines of a log of ordinary lines.
    void allLinesInTheWindow()
    {
        WindowFixture f;
        QByteArray content;
        content.reserve(150000 * 121);
        for (int i = 1; i <= 150000; ++i)
            content += ("session " + QByteArray::number(i)).leftJustified(120, '.') + '\n';
        writeFile(logPath(f), content);
        WindowLog* log = openViewer();
        controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->setCurrentIndex(3);
        QVERIFY(refreshToTheEnd(log));
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->document()->blockCount(), 100001);
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), expectedTail(content, 100000));
        closeViewer();
    }

    // A log whose tail may take more than 1 MiB (the file's size, up to the
    // 12 MiB a read takes) is read beside the event loop: the view changes
    // only after a turn of the loop. A text of more than 262,144 characters
    // goes into the view in slices of at most that many, the event loop
    // running between two of them. The refresh ends once the last slice is
    // in: the selection and the view are given back then, and only then is
    // the timer armed again. A close meanwhile ends it all.
    void largeTextGoesInOverSeveralTurns_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("row"); // of the line-count menu
        QTest::addColumn<bool>("autoScroll");
        QTest::addColumn<bool>("closed");     // the viewer closed while the text goes in
        QTest::addColumn<bool>("readAtOnce"); // the text changes within the refresh's own turn
        QTest::addColumn<bool>("atOnce");     // the whole text, and the refresh ends, within that turn
        QByteArray big;
        big.reserve(150000 * 121);
        for (int i = 1; i <= 150000; ++i)
            big += ("session " + QByteArray::number(i)).leftJustified(120, '.') + '\n';
        // Lines of 128 characters with their line ends: 2,048 make 262,144.
        auto lines128 = [](int count) {
            QByteArray out;
            for (int i = 1; i <= count; ++i)
                out += ("line " + QByteArray::number(i)).leftJustified(127, '.') + '\n';
            return out;
        };
        QTest::newRow("all lines, auto scroll") << big << 3 << true << false << false << false;
        QTest::newRow("all lines, the view kept") << big << 3 << false << false << false << false;
        QTest::newRow("closed while the text goes in") << big << 3 << true << true << false << false;
        QTest::newRow("262,144 characters: at once") << lines128(2048) << 2 << true << false << true << true;
        QTest::newRow("262,145 characters: in two slices")
            << lines128(2048) + "x" << 2 << true << false << true << false;
        QTest::newRow("a log of 1 MiB: read at once") << lines128(8192) << 2 << true << false << true << false;
        QTest::newRow("a log of 1 MiB and a byte: read beside the event loop")
            << lines128(8192) + "x" << 2 << true << false << false << false;
    }
    void largeTextGoesInOverSeveralTurns()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, row);
        QFETCH(bool, autoScroll);
        QFETCH(bool, closed);
        QFETCH(bool, readAtOnce);
        QFETCH(bool, atOnce);
        WindowFixture f;
        writeFile(logPath(f), "before\n" + numberedLines(99));
        QPointer<WindowLog> log = openViewer();
        controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->setCurrentIndex(row);
        controlNamed<QCheckBox>(log, "AutoScroll")->setChecked(autoScroll);
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QTextCursor c(controlNamed<QPlainTextEdit>(log, "FieldLog")->document());
        c.setPosition(30);
        c.setPosition(45, QTextCursor::KeepAnchor);
        controlNamed<QPlainTextEdit>(log, "FieldLog")->setTextCursor(c);
        QScrollBar* bar = controlNamed<QPlainTextEdit>(log, "FieldLog")->verticalScrollBar();
        bar->setValue(autoScroll ? 0 : 20);
        writeFile(logPath(f), content);

        // The turns of the event loop, counted by a zero-time timer, and the
        // characters each insertion into the view adds, with the turn it came in.
        int turns = 0;
        QTimer counter;
        counter.setInterval(0);
        QObject::connect(&counter, &QTimer::timeout, [&turns] { ++turns; });
        QList<std::pair<int, int>> insertions;
        QObject::connect(controlNamed<QPlainTextEdit>(log, "FieldLog")->document(), &QTextDocument::contentsChange,
                         [&](int, int, int added) {
                             if (added > 0)
                                 insertions.append({added, turns});
                         });
        counter.start();
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<ModeTimer>(log, "TimerResoconto")->isArmed(), atOnce);
        QCOMPARE(insertions.isEmpty(), !readAtOnce);
        if (closed) {
            QTRY_VERIFY_WITH_TIMEOUT(insertions.size() >= 2, orvtest::kEventWaitMs);
            const qsizetype insertionsAtClose = insertions.size();
            log->close();
            QVERIFY(!controlNamed<ModeTimer>(log, "TimerResoconto")->isArmed());
            QTest::qWait(50);
            QCOMPARE(insertions.size(), insertionsAtClose);
            QVERIFY(!log || !controlNamed<ModeTimer>(log, "TimerResoconto")->isArmed());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!log);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(controlNamed<ModeTimer>(log, "TimerResoconto")->isArmed(), orvtest::kEventWaitMs);
        counter.stop();
        QCOMPARE(controlNamed<ModeTimer>(log, "TimerResoconto")->period(), 2000);
        QCOMPARE(controlNamed<ModeTimer>(log, "TimerResoconto")->mode(), ModeTimer::Mode::OneShot);

        const QString expected = expectedTail(content, 100000);
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText().size(), expected.size());
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), expected);
        QCOMPARE(insertions.size() == 1, atOnce);
        // (A text put in whole counts the end of its last line once more.)
        for (qsizetype i = 0; i < insertions.size(); ++i) {
            QVERIFY2(insertions.at(i).first <= 262145, qPrintable(QString::number(insertions.at(i).first)));
            if (i > 0)
                QVERIFY2(insertions.at(i).second > insertions.at(i - 1).second, "two slices in one turn");
        }
        // The tail (within the 12 MiB a read takes), and the last bytes read
        // before, which tell that the log was written anew.
        QVERIFY2(log->lastRefreshBytesRead() >= expected.size()
                     && log->lastRefreshBytesRead() <= 12 * 1024 * 1024 + 4096,
                 qPrintable(QString::number(log->lastRefreshBytesRead())));
        // Given back once the text is in: the selection, and the end in view
        // or the same top line.
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->textCursor().selectionStart(), 30);
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->textCursor().selectionEnd(), 45);
        QCOMPARE(bar->value(), autoScroll ? bar->maximum() : 20);
        closeViewer();
    }

    void lineCountFromTheNextRefresh()
    {
        WindowFixture f;
        writeFile(logPath(f), numberedLines(150));
        WindowLog* log = openViewer();
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(),
                 QString::fromLatin1(numberedLines(150).mid(50 * 9)));
        QCOMPARE(controlNamed<QLabel>(log, "LabelLogFileName")->text(), QStringLiteral("korveld.log (1.4K bytes)"));

        // Choosing a row changes nothing until the next refresh.
        controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->setCurrentIndex(1);
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->document()->blockCount(),
                 101); // 100 lines and the empty one after the last break
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QString::fromLatin1(numberedLines(150)));
        QCOMPARE(controlNamed<ModeTimer>(log, "TimerResoconto")->mode(), ModeTimer::Mode::OneShot); // re-armed
        closeViewer();
    }

    void noLogFile()
    {
        WindowFixture f;
        writeFile(logPath(f), "something\n");
        WindowLog* log = openViewer();
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QStringLiteral("something\n"));
        QVERIFY(QFile::remove(logPath(f)));
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QString());
        QCOMPARE(controlNamed<QLabel>(log, "LabelLogFileName")->text(), QStringLiteral("korveld.log ( bytes)"));
        QCOMPARE(log->windowTitle(), Bi("korveld Log", "Resoconto korveld"));
        QCOMPARE(controlNamed<ModeTimer>(log, "TimerResoconto")->mode(), ModeTimer::Mode::OneShot); // goes on
        closeViewer();
    }

    void viewFollowsOrStays()
    {
        WindowFixture f;
        writeFile(logPath(f), numberedLines(150));
        WindowLog* log = openViewer();
        controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->setCurrentIndex(1);
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QScrollBar* bar = controlNamed<QPlainTextEdit>(log, "FieldLog")->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum()); // auto scroll: the end is in view

        // Unticked: the same top line and the same selection after the text changed.
        controlNamed<QCheckBox>(log, "AutoScroll")->setChecked(false);
        bar->setValue(20);
        const int top = firstVisibleLine(controlNamed<QPlainTextEdit>(log, "FieldLog"));
        QTextCursor c(controlNamed<QPlainTextEdit>(log, "FieldLog")->document());
        c.setPosition(300);
        c.setPosition(318, QTextCursor::KeepAnchor);
        controlNamed<QPlainTextEdit>(log, "FieldLog")->setTextCursor(c);
        writeFile(logPath(f), "appended\n", QIODevice::Append);
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QVERIFY(controlNamed<QPlainTextEdit>(log, "FieldLog")
                    ->toPlainText()
                    .endsWith(QStringLiteral("line 150\nappended\n")));
        QCOMPARE(bar->value(), 20);
        QCOMPARE(firstVisibleLine(controlNamed<QPlainTextEdit>(log, "FieldLog")), top);
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->textCursor().selectionStart(), 300);
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->textCursor().selectionEnd(), 318);

        // A selection beyond a shorter text is cut to it.
        c.setPosition(1000);
        c.setPosition(1200, QTextCursor::KeepAnchor);
        controlNamed<QPlainTextEdit>(log, "FieldLog")->setTextCursor(c);
        writeFile(logPath(f), "short\n");
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QStringLiteral("short\n"));
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->textCursor().selectionStart(), 6);
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->textCursor().selectionEnd(), 6);
        QCOMPARE(bar->value(), 0);

        // Ticked again: the next refresh brings the end into view.
        writeFile(logPath(f), numberedLines(150));
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        bar->setValue(0);
        controlNamed<QCheckBox>(log, "AutoScroll")->setChecked(true);
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire(); // same text: the view still goes to its end
        QCOMPARE(bar->value(), bar->maximum());
        closeViewer();
    }

    void emptyingTheLog()
    {
        WindowFixture f;
        writeFile(logPath(f), numberedLines(150));
        WindowLog* log = openViewer();
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        const QString before = controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText();

        QTest::mouseClick(controlNamed<QToolButton>(log, "BottoneCancellaResoconto"), Qt::LeftButton);
        QCOMPARE(readFile(logPath(f)), QByteArray("Logfile deleted.\n"));
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), before); // shown at the next refresh
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(), QStringLiteral("Logfile deleted.\n"));
        QCOMPARE(controlNamed<QLabel>(log, "LabelLogFileName")->text(), QStringLiteral("korveld.log (17 bytes)"));

        // The daemon appends to its log: its next lines follow.
        writeFile(logPath(f), "+OK later output\n", QIODevice::Append);
        controlNamed<ModeTimer>(log, "TimerResoconto")->fire();
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->toPlainText(),
                 QStringLiteral("Logfile deleted.\n+OK later output\n"));

        // Without a log file, emptying makes one holding the line.
        QVERIFY(QFile::remove(logPath(f)));
        log->BottoneCancellaResoconto_Action();
        QCOMPARE(readFile(logPath(f)), QByteArray("Logfile deleted.\n"));
        closeViewer();
    }

    void emptyingRefusesALink_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to a file") << false;
        QTest::newRow("link to nothing yet") << true;
    }

    void emptyingRefusesALink()
    {
        QFETCH(bool, dangling);
        WindowFixture f;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.path() + QStringLiteral("/precious.txt");
        if (!dangling)
            writeFile(target, "keep me\n");
        QVERIFY(QFile::link(target, logPath(f)));
        WindowLog* log = openViewer();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not emptied")));
        QTest::mouseClick(controlNamed<QToolButton>(log, "BottoneCancellaResoconto"), Qt::LeftButton);
        QVERIFY(QFileInfo(logPath(f)).isSymLink());
        if (dangling)
            QVERIFY(!QFileInfo::exists(target)); // nothing made through the link
        else
            QCOMPARE(readFile(target), QByteArray("keep me\n"));
        closeViewer();
    }

    void emptyingRefusesNonFiles()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkdir(dir.path() + QStringLiteral("/folder.log")));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.path() + QStringLiteral("/pipe.log")).constData(), 0600), 0);
        QVERIFY(!emptyLogFile(dir.path(), QStringLiteral("folder.log")));
        QVERIFY(!emptyLogFile(dir.path(), QStringLiteral("pipe.log")));
        QVERIFY(!emptyLogFile(dir.path(), QStringLiteral("../escape.log")));
        QVERIFY(!emptyLogFile(dir.path(), QString()));
        QVERIFY(!emptyLogFile(QStringLiteral("relative/folder"), QStringLiteral("korveld.log")));
        QVERIFY(!emptyLogFile(QString(), QStringLiteral("korveld.log")));
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/../escape.log")));
    }

    void revealButton()
    {
        WindowFixture f;
        WindowLog* log = openViewer();
        QTest::mouseClick(controlNamed<QToolButton>(log, "BottoneMostraLog"), Qt::LeftButton);
        QCOMPARE(f.dialogs->messages,
                 QStringList{Bi("The log file could not be found.", "Impossibile localizzare il file del resoconto.")});
        QVERIFY(f.revealer->revealed.isEmpty());
        writeFile(logPath(f), "x\n");
        QTest::mouseClick(controlNamed<QToolButton>(log, "BottoneMostraLog"), Qt::LeftButton);
        QCOMPARE(f.revealer->revealed, QStringList{logPath(f)});
        QCOMPARE(controlNamed<QToolButton>(log, "BottoneMostraLog")->accessibleName(),
                 Bi("Show the log file", "Mostra il file del resoconto"));
        closeViewer();
    }

    void controlsFollowTheEdges()
    {
        WindowFixture f;
        WindowLog* log = openViewer();
        log->resize(600, 500);
        QCOMPARE(controlNamed<QPlainTextEdit>(log, "FieldLog")->geometry(), QRect(1, 30, 600, 439));
        QCOMPARE(controlNamed<RulePopupMenu>(log, "PopupMenuLinee")->geometry(), QRect(441, 6, 142, 20));
        QCOMPARE(controlNamed<QToolButton>(log, "BottoneMostraLog")->geometry(), QRect(558, 475, 21, 21));
        QCOMPARE(controlNamed<QToolButton>(log, "BottoneCancellaResoconto")->geometry(), QRect(6, 474, 80, 21));
        QCOMPARE(controlNamed<QCheckBox>(log, "AutoScroll")->geometry(), QRect(6, 6, 140, 20));
        QCOMPARE(log->minimumSize(), QSize(398, 100));
        closeViewer();
    }
};

ORVANTA_TEST_MAIN(TestLogViewer)
#include "tst_logviewer.moc"
