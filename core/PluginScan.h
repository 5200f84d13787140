#pragma once
// The engine's plug-ins without a window: the scan of the plug-ins folder and
// the conversion of a plug-in's metadata into the entries the details show.
#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace orv {

// A file larger than this is no plug-in; it is not read at all.
inline constexpr qint64 kMaxPluginFileSize = 16 * 1024 * 1024;

// The most bytes of the file a value read from a plug-in file keeps (its
// name, its version, the engine version it needs): real ones are a few dozen.
// A longer value keeps these, and the rest of a character that runs across
// the cut, and ends with the log's cut marker (kLogLineCutMarker); only the
// bytes kept are decoded, so a huge value costs no more than a long one.
inline constexpr qsizetype kPluginValueLimit = 512;

// One row of the plug-in list.
struct PluginRow {
    QString name;    // PLUGIN_NAME
    QString file;    // the file's name in the plug-ins folder, as the file system gives it
    QString version; // PLUGIN_VERSION
    QString flag;    // "0": needs a newer engine; "1": usable
    // The bytes of the file's name when `file` does not lead back to them (a
    // name that is not valid UTF-8); empty otherwise.
    QByteArray fileBytes = {};

    bool operator==(const PluginRow&) const = default;
};

// The plug-in files of a folder, in name order: every regular, readable file
// (or link to one) of at most kMaxPluginFileSize bytes whose text holds
// "PLUGIN_VERSION" (case-sensitive), whatever bytes its name is made of.
// Sub-folders, pipes, devices, unreadable items and other files are left out
// without a word. folderFound (when given) tells whether the folder exists;
// without it the list is empty.
// goOn (when given) is asked before each file is read: once it answers
// false the scan stops, with the rows found so far.
QList<PluginRow> scanPluginFolder(const QString& folder, const QString& engineVersion, bool* folderFound = nullptr,
                                  const std::function<bool()>& goOn = {});

// scanPluginFolder() on the program's plug-in scanning thread: the rows are
// given once, later, from the event loop of the thread that asked (the
// program's), never from inside this call, and dropped when `context` has
// gone by then. A newer call drops the answer of the one before and stops
// its scan.
void scanPluginFolderLater(const QString& folder, const QString& engineVersion, QObject* context,
                           std::function<void(const QList<PluginRow>&)> answer);

// True when the bytes hold the marker of a plug-in file, "PLUGIN_VERSION".
bool holdsPluginMarker(const QByteArray& bytes);

// The first double-quoted text after the key in a plug-in file's bytes,
// decoded as UTF-8 and bounded by kPluginValueLimit.
QString GetPlugInFileValue(QByteArrayView text, QByteArrayView key);

// The values the list shows from a plug-in file, read as
// GetPlugInFileValue() reads them from the whole text.
struct PluginFileValues {
    QString name;     // PLUGIN_NAME
    QString version;  // PLUGIN_VERSION
    QString required; // PLUGIN_REQUIRE_VERSION
};

// The values of the plug-in file at the path given as the file system's
// bytes; nullopt unless it is a regular file (or a link to one) of at most
// kMaxPluginFileSize bytes that opens and holds the marker. The file is read
// in blocks of 64 KiB and never held whole: a file of megabytes costs no
// memory of its size.
std::optional<PluginFileValues> readPluginFile(const QByteArray& nativePath);

// The plug-ins folder of the support folder; empty when there is no support folder.
QString pluginsFolderPath();

// One entry of the plug-in details: a bold title followed by a plain text.
struct PluginInfoEntry {
    QString title;
    QString text;
    int titleSize = 10;
    int textSize = 10;
    QColor colour = QColor(0, 0, 0);

    bool operator==(const PluginInfoEntry& o) const
    {
        return title == o.title && text == o.text && titleSize == o.titleSize && textSize == o.textSize
               && colour == o.colour;
    }
};

// The deepest nesting and the most characters (from the XML declaration on)
// of a "-x" answer that is parsed; real answers are a few levels deep and a
// few kilobytes long. The size is checked before anything is parsed, the
// depth as the answer is read.
inline constexpr int kPluginInfoMaxDepth = 32;
inline constexpr qsizetype kPluginInfoMaxSize = 1024 * 1024;
// The most entries the details show, spacers and titles included; real ones
// are a few dozen. An answer with more shows its first ones as they are,
// then one entry of the log's cut marker and a line end. (An answer of
// kPluginInfoMaxSize made of 100,000 small elements would take the panel
// seconds to lay out.)
inline constexpr int kPluginInfoMaxEntries = 1024;
// The most characters the details show, titles and texts together; real
// ones are a few thousand. The entry that passes it is cut there and ends
// with the log's cut marker and a line end; no entry follows it. Laying out
// an answer's megabyte of text takes the panel's text field a tenth of a
// second.
inline constexpr qsizetype kPluginInfoShownLimit = 65536;
// The most characters of one line of a text the details show (a value or a
// line of a description): a longer line keeps these, and the rest of a
// character across the cut, and ends with the log's cut marker. Laying out
// one very long line takes the panel's text field seconds to minutes.
inline constexpr qsizetype kPluginInfoLineLimit = 2000;
// What the "-x" command may print: an answer of kPluginInfoMaxSize characters
// in any script (at most three bytes of UTF-8 each) with room to spare for
// what the daemon prints before it.
inline constexpr qsizetype kPluginInfoOutputLimit = 4 * kPluginInfoMaxSize;

// The details entries for the daemon's "-x" output, in the order the panel
// shows them, each line of a text taken from the output bounded by
// kPluginInfoLineLimit, all of them by kPluginInfoShownLimit. incompatible:
// the row's flag is "0" (the required-version entry turns red with its
// warning), their number by kPluginInfoMaxEntries. nullopt when the output
// holds no XML declaration, is larger than kPluginInfoMaxSize, nests deeper
// than kPluginInfoMaxDepth or its XML is not well formed.
std::optional<QList<PluginInfoEntry>> pluginInfoEntries(const QString& output, bool incompatible);

} // namespace orv
