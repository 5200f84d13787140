// The "Plug-ins" tab: the folder scan, the list's rows, sorting and painting,
// the details entries made from the daemon's metadata, the details panel's
// styled text, and the panel's life with the list, the tab and the options view.
#include "app/App.h"
#include "core/PluginScan.h"
#include "core/Versions.h"
#include "gui/PluginList.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowPlugInInfo.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "support/Control.h"
#include "support/Files.h"
#include "support/PluginListRows.h"
#include "support/Standin.h"
#include "support/TestMain.h"
#include "support/Watchdog.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace orv;
#if defined(__SANITIZE_ADDRESS__)
#define ORVANTA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANTA_TEST_ASAN 1
#endif
#endif
#if ORVANTA_TEST_ASAN
// The sanitizer's own count of the heap in use (its runtime has it under both
// compilers; only clang ships the header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using orvtest::cellText;
using orvtest::columnTexts;
using orvtest::pluginList;
using orvtest::rowCount;
using orvtest::selectedRows;
using orvtest::selectRow;
using orvtest::WindowFixture;
using orvtest::writeFile;

namespace {

const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QString kWarning =
    QStringLiteral("Warning: this plug-in requires a more recent Korvel version and could not be used.");

QByteArray pluginText(const QByteArray& name, const QByteArray& version, const QByteArray& required)
{
    QByteArray text = "-- a plug-in\n";
    if (!name.isNull())
        text += "PLUGIN_NAME = \"" + name + "\"\n";
    text += "PLUGIN_VERSION = \"" + version + "\"\n";
    if (!required.isNull())
        text += "PLUGIN_REQUIRE_VERSION = \"" + required + "\"\n";
    return text + "function init() end\n";
}

// Every path below a folder, for "nothing was created" checks.
QStringList tree(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

QStringList column(const QTreeView* list, int c)
{
    return columnTexts(list, c);
}

// The full metadata of a plug-in as the daemon prints it, pretty-printed, with
// a banner line before the document.
const char* const kFullOutput = R"(korveld: plug-in metadata follows
<?xml version="1.0" encoding="UTF-8"?>
<plugin>
  <name>Aurora &amp; Co</name>
  <version>0.1.4</version>
  <require_version>0.3.0</require_version>
  <license>GNU/GPL</license>
  <url>http://plugins.example/aurora.lua</url>
  <homepage>http://plugins.example/aurora</homepage>
  <authors>
    <author><name>Marta Ferri</name><contact>marta@ferri.example</contact></author>
    <author><name>Dan &lt;b&gt;O'Brien&lt;/b&gt;</name><contact>dan@obrien.example</contact></author>
  </authors>
  <domains>
    <domain>@aurora.example</domain>
    <domain>@aurora-mail.example</domain>
  </domains>
  <descriptions>
    <description lang="it">Legge la posta.</description>
    <description lang="en">Reads your
mail.&lt;br/&gt;Use the full address.</description>
  </descriptions>
  <parameters>
    <parameter name="folder"><descriptions><description lang="en">The folder to read.</description></descriptions></parameter>
    <parameter name="quiet"></parameter>
    <parameter name="trash"><descriptions><description lang="it">Svuota.</description><description lang="en">Empty the trash.</description></descriptions></parameter>
  </parameters>
</plugin>
)";

QList<PluginInfoEntry> expectedFullEntries(bool incompatible)
{
    auto e = [](const QString& title, const QString& text, int ts, int xs, QColor c = kBlack) {
        return PluginInfoEntry{title, text, ts, xs, c};
    };
    QList<PluginInfoEntry> out{
        e("Name: ", "Aurora & Co\n", 16, 16),
        e("", "\n", 2, 2),
        e("Version: ", "0.1.4\n", 11, 12),
        e("", "\n", 10, 10),
        incompatible ? e("Required Korvel version: ", "0.3.0\n" + kWarning + "\n", 10, 11, kRed)
                     : e("Required Korvel version: ", "0.3.0\n", 10, 11),
        e("", "\n", 10, 10),
        e("License: ", "GNU/GPL\n", 11, 10),
        e("URL: ", "http://plugins.example/aurora.lua\n", 11, 10),
        e("Home page: ", "http://plugins.example/aurora\n", 11, 10),
        e("", "\n", 10, 10),
        e("Authors:", "\n", 11, 10),
        e("> ", "Marta Ferri [marta@ferri.example]\n", 11, 10),
        e("> ", "Dan <b>O'Brien</b> [dan@obrien.example]\n", 11, 10),
        e("", "\n", 10, 10),
        e("Domains:", "\n", 11, 10),
        e("> ", "@aurora.example\n", 11, 10),
        e("> ", "@aurora-mail.example\n", 11, 10),
        e("", "\n", 10, 10),
        e("Description:", "\n", 11, 10),
        e("", "Reads yourmail.\nUse the full address.\n", 11, 10),
        e("", "\n", 10, 10),
        e("Parameters:", "\n", 11, 10),
        e("folder: ", "The folder to read.\n", 11, 10),
        e("quiet: ", "N/A\n", 11, 10),
        e("trash: ", "Empty the trash.\n", 11, 10),
    };
    return out;
}

QString plainText(const QList<PluginInfoEntry>& entries)
{
    QString out;
    for (const PluginInfoEntry& e : entries)
        out += e.title + e.text;
    return out;
}

QString describe(const PluginInfoEntry& e)
{
    return QStringLiteral("[%1|%2|%3|%4|%5]")
        .arg(e.title, e.text)
        .arg(e.titleSize)
        .arg(e.textSize)
        .arg(e.colour.name());
}

// The field's text as runs: "text{b|size|#colour}", one per fragment, "¶" between blocks.
QStringList runs(const QTextDocument* doc)
{
    QStringList out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b != doc->begin())
            out << QStringLiteral("¶");
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat fmt = f.charFormat();
            const bool bold = fmt.fontWeight() >= QFont::Bold;
            const int size = fmt.property(QTextFormat::FontPixelSize).toInt();
            const QString colour =
                fmt.hasProperty(QTextFormat::ForegroundBrush) ? fmt.foreground().color().name() : QStringLiteral("-");
            out << QStringLiteral("%1{%2|%3|%4}").arg(f.text(), bold ? "b" : "n").arg(size).arg(colour);
        }
    }
    return out;
}

// Chooses the "Plug-ins" tab and waits until its list is filled: the folder
// is read beside the event loop and the rows go in over several turns.
void showPluginsTab(WindowCtrl* w)
{
    controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(2);
    QVERIFY(QTest::qWaitFor([w] { return !w->pluginListFilling(); }, 30000));
}

// A main window with its options view open on the "Plug-ins" tab.
WindowCtrl* openOnPluginsTab(WindowFixture& f)
{
    WindowCtrl* w = f.open();
    controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
    showPluginsTab(w);
    return w;
}

QString pluginsFolder(const WindowFixture& f)
{
    return f.support.path() + QStringLiteral("/src/lua");
}

// Answers the daemon's "-x" with a fixed output; everything else as the fixture does.
void answerDetails(WindowFixture& f, const QString& output)
{
    f.shell->setHandler([output](const ShellCommand& c) -> std::optional<ShellResult> {
        if (c.arguments.value(0) != QLatin1String("-x"))
            return std::nullopt;
        ShellResult r;
        r.exitCode = 0;
        r.output = output;
        return r;
    });
}

QList<ShellCommand> detailsCommands(const WindowFixture& f)
{
    QList<ShellCommand> out;
    for (const ShellCommand& c : f.shell->commands)
        if (c.arguments.value(0) == QLatin1String("-x"))
            out << c;
    return out;
}

// Writes a file whose path is given as bytes: a name that is not valid UTF-8
// cannot be given as a QString.
void writeNativeFile(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
}

// A plug-in file of the given size whose bytes after its few lines are a
// hole: the file takes next to no room on the disk.
void writeSparsePlugin(const QString& path, qint64 size)
{
    writeFile(path, pluginText("Sparse", "1.0", "0.1"));
    QFile f(path);
    QVERIFY(f.resize(size));
    QCOMPARE(QFileInfo(path).size(), size);
}

// The words the program is started with, as bytes: the arguments given as
// text, then those given as bytes.
QList<QByteArray> argumentBytes(const ShellCommand& c)
{
    QList<QByteArray> out;
    for (const QString& a : c.arguments)
        out << QFile::encodeName(a);
    return out + c.byteArguments;
}

// An answer to "-x" whose text from the XML declaration on is exactly size
// characters: a small document padded with a comment.
QString answerOfSize(qsizetype size)
{
    const QString head = QStringLiteral("<?xml version=\"1.0\"?><plugin><name>Big</name><version>1</version><!--");
    const QString tail = QStringLiteral("--></plugin>");
    return head + QString(size - head.size() - tail.size(), QLatin1Char('x')) + tail;
}

// An answer with a name and `count` domains, "d1", "d2" and so on.
QString answerWithDomains(int count)
{
    QString domains;
    for (int i = 1; i <= count; ++i)
        domains += QStringLiteral("<domain>d%1</domain>").arg(i);
    return QStringLiteral("<?xml version=\"1.0\"?><plugin><name>Many</name><domains>") + domains
           + QStringLiteral("</domains></plugin>");
}

// An answer whose elements nest exactly depth levels deep, the plugin element
// being the first.
QString answerNested(int depth)
{
    return QStringLiteral("<?xml version=\"1.0\"?><plugin><name>Deep</name>")
           + QStringLiteral("<d>").repeated(depth - 1) + QStringLiteral("</d>").repeated(depth - 1)
           + QStringLiteral("</plugin>");
}

// The mark that ends a value cut short.
const QString kCut = QStringLiteral(" [\u2026]");

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
long statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// How far the process's resident memory rose above what it held when work
// began, at its highest, in KiB; -1 when it cannot be told. Memory freed
// before is given back first, so that work must take pages of its own.
long residentPeakGrowthKiB(const std::function<void()>& work)
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            return -1; // the peak cannot be reset
    }
    const long before = statusKiB("VmHWM");
    work();
    const long after = statusKiB("VmHWM");
    return before < 0 || after < 0 ? -1 : after - before;
}

// When the tab is chosen again in largeFolderFilledInOneStep.
enum class ChosenAgain { Never, WhileRead, WhenFilled };

// The bytes of memory the program's allocations hold at the moment, whatever
// the allocator keeps for later; -1 when it cannot be told.
qint64 liveHeapBytes()
{
#if ORVANTA_TEST_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

// What stands at a plug-in's place in the folder.
enum class Hostile { Fifo, LinkToFifo, LinkToZero, LinkToFolder, LinkToFile, TooBig };

} // namespace

class TestPluginList : public QObject {
    Q_OBJECT

private slots:
    // ---- the folder scan -------------------------------------------------------

    void scanFolder()
    {
        QTemporaryDir dir;
        const QString d = dir.path();
        writeFile(d + "/aurora.lua", pluginText("Aurora", "1.0.0", "0.2.9"));    // the engine's own version
        writeFile(d + "/Bravo.lua", pluginText("Bravo", "2.0", "0.2.10"));       // newer, level by level
        writeFile(d + "/helper.lua", "PLUGIN_NAME = \"Helper\"\nlocal x = 1\n"); // no plug-in
        writeFile(d + "/notes.txt", "plugin_version = \"1\"\n");                 // the marker is case-sensitive
        writeFile(d + "/folder.lua/inner.lua", pluginText("Inner", "1", "0.1")); // a sub-folder
        writeFile(d + "/noname.lua", pluginText(QByteArray(), "0.1", QByteArray()));
        writeFile(d + "/.hidden.lua", pluginText("Hidden", "1", "0.1")); // a hidden file
        writeFile(d + "/bravo.lua", pluginText("bravo", "1", "0.1"));    // the same name but for capitals
        writeFile(d + "/zz_locked.lua", pluginText("Locked", "1", "0.1"));
        QFile::setPermissions(d + "/zz_locked.lua", QFileDevice::Permissions());
        const bool lockedReadable = ::access(QFile::encodeName(d + "/zz_locked.lua").constData(), R_OK) == 0;

        bool found = false;
        const QList<PluginRow> rows = scanPluginFolder(d, QStringLiteral("0.2.9"), &found);
        QVERIFY(found);
        QList<PluginRow> expected{
            {"Aurora", "aurora.lua", "1.0.0", "1"},
            {"Bravo", "Bravo.lua", "2.0", "0"},
            {"bravo", "bravo.lua", "1", "1"},
            {"", "noname.lua", "0.1", "1"},
        };
        if (lockedReadable) // running as root: nothing is unreadable
            expected << PluginRow{"Locked", "zz_locked.lua", "1", "1"};
        QCOMPARE(rows, expected);
    }

    // Entries that are not regular files, or are links to anything but one,
    // are passed over at once: nothing blocks on a pipe or reads a device.
    // A link to a regular plug-in file is read like the file itself.
    void scanFolderHostileEntries_data()
    {
        QTest::addColumn<Hostile>("kind");
        QTest::addColumn<bool>("listed");
        QTest::newRow("FIFO") << Hostile::Fifo << false;
        QTest::newRow("link to a FIFO") << Hostile::LinkToFifo << false;
        QTest::newRow("link to /dev/zero") << Hostile::LinkToZero << false;
        QTest::newRow("link to a folder") << Hostile::LinkToFolder << false;
        QTest::newRow("link to a plug-in file") << Hostile::LinkToFile << true;
        QTest::newRow("file too big") << Hostile::TooBig << false;
    }
    void scanFolderHostileEntries()
    {
        QFETCH(Hostile, kind);
        QFETCH(bool, listed);
        QTemporaryDir dir, outside;
        const QString d = dir.path();
        writeFile(d + "/aurora.lua", pluginText("Aurora", "1.0.0", "0.2.9"));
        const QString entry = d + "/evil.lua";
        const QString target = outside.path() + "/target.lua";
        const QByteArray evil = pluginText("Evil", "6.6.6", "0.1");
        QString fifo;
        switch (kind) {
        case Hostile::Fifo: fifo = entry; break;
        case Hostile::LinkToFifo:
            fifo = target;
            QVERIFY(QFile::link(target, entry));
            break;
        case Hostile::LinkToZero: QVERIFY(QFile::link(QStringLiteral("/dev/zero"), entry)); break;
        case Hostile::LinkToFolder: QVERIFY(QFile::link(outside.path(), entry)); break;
        case Hostile::LinkToFile:
            writeFile(target, evil);
            QVERIFY(QFile::link(target, entry));
            break;
        case Hostile::TooBig: writeFile(entry, evil + QByteArray(17 << 20, ' ')); break;
        }
        // Whoever waits on the pipe gets a plug-in after a while: a scan that
        // blocks shows as a slow scan that lists it.
        std::thread writer;
        if (!fifo.isEmpty()) {
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            writer = std::thread([fifo, evil] {
                ::usleep(1000 * 1000);
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t n = ::write(fd, evil.constData(), size_t(evil.size()));
                    ::close(fd);
                }
            });
        }
        QList<PluginRow> rows;
        {
            orvtest::Watchdog watchdog(30, "the scan");
            rows = scanPluginFolder(d, QStringLiteral("0.2.9"));
        }
        if (writer.joinable())
            writer.join();
        QList<PluginRow> expected{{"Aurora", "aurora.lua", "1.0.0", "1"}};
        if (listed)
            expected << PluginRow{"Evil", "evil.lua", "6.6.6", "1"};
        QCOMPARE(rows, expected);
    }

    // The largest plug-in file read is 16 MiB; one byte more and it is no
    // plug-in. Both files are sparse.
    void scanFileSizeBound_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("listed");
        QTest::newRow("16 MiB: read") << qint64(16777216) << true;
        QTest::newRow("16 MiB and one byte: left out") << qint64(16777217) << false;
    }
    void scanFileSizeBound()
    {
        QFETCH(qint64, size);
        QFETCH(bool, listed);
        QTemporaryDir dir;
        writeSparsePlugin(dir.path() + "/sparse.lua", size);
        QList<PluginRow> expected;
        if (listed)
            expected << PluginRow{"Sparse", "sparse.lua", "1.0", "1"};
        QCOMPARE(scanPluginFolder(dir.path(), QStringLiteral("0.2.9")), expected);
    }

    // A plug-in file is read in blocks: a folder of two files of 15 MB (a
    // name, a version of 15 million characters) is scanned in less than 8 MiB
    // of memory more than the process held; the values are the whole text's.
    void scanHoldsLittleOfAFile()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/huge_name.lua",
                  "PLUGIN_NAME = \"" + QByteArray(15000000, 'n') + "\"\nPLUGIN_VERSION = \"1.0\"\n");
        writeFile(dir.path() + "/huge_version.lua",
                  "PLUGIN_NAME = \"V\"\nPLUGIN_VERSION = \"" + QByteArray(15000000, '1') + "\"\n");
        QList<PluginRow> rows;
        const long growth =
            residentPeakGrowthKiB([&] { rows = scanPluginFolder(dir.path(), QStringLiteral("0.2.9")); });
        QCOMPARE(rows, (QList<PluginRow>{{QString(512, 'n') + kCut, "huge_name.lua", "1.0", "1"},
                                         {"V", "huge_version.lua", QString(512, '1') + kCut, "1"}}));
        QVERIFY2(growth >= 0, "the process's peak memory cannot be read");
        QVERIFY2(growth < 8 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(growth)));
    }

    // What the scan reads from a file is what the whole text gives, also
    // where a key, a quote or a value runs across the end of a block of
    // 65,536 bytes that the file is read in.
    void scanValuesAcrossReadBlocks_data()
    {
        QTest::addColumn<QByteArray>("text");
        auto at = [](qsizetype offset, const QByteArray& part) { return QByteArray(offset, '-') + part; };
        const QByteArray plugin =
            "PLUGIN_NAME = \"Name\"\nPLUGIN_VERSION = \"1.2\"\nPLUGIN_REQUIRE_VERSION = \"0.1\"\n";
        QTest::newRow("key across the end of the first block") << at(65530, plugin);
        QTest::newRow("marker across it") << at(65536 - 9, "PLUGIN_VERSION = \"7\"\n");
        QTest::newRow("marker ending at it") << at(65536 - 14, "PLUGIN_VERSION = \"7\"\n");
        QTest::newRow("marker from it") << at(65536, "PLUGIN_VERSION = \"7\"\n");
        QTest::newRow("opening quote last in the block") << at(65536 - 18, "PLUGIN_VERSION = \"7\"\n");
        QTest::newRow("closing quote first in the next") << at(65536 - 19, "PLUGIN_VERSION = \"7\"\n");
        QTest::newRow("a value of 600 bytes across it")
            << at(65300, "PLUGIN_VERSION = \"" + QByteArray(600, 'v') + "\"\n");
        QTest::newRow("a character across the value's cut and the block's end")
            << at(65536 - 530, "PLUGIN_VERSION = \"" + QByteArray(511, 'v') + "\xe2\x82\xacz\"\n");
        QTest::newRow("a value with no closing quote")
            << "PLUGIN_NAME = \"" + QByteArray(200000, 'n') + "\nPLUGIN_VERSION = \"1\"\n";
        QTest::newRow("a key with no quote after it") << at(100000, "PLUGIN_VERSION\nPLUGIN_NAME");
        QTest::newRow("the marker three blocks in") << at(3 * 65536 + 5, "x = \"PLUGIN_VERSION\"\n");
        QTest::newRow("keys in each other's values")
            << QByteArray("PLUGIN_REQUIRE_VERSION = \"PLUGIN_NAME\" PLUGIN_NAME \"PLUGIN_VERSION\" = \"9\"\n");
        QTest::newRow("the marker not whole at the very end") << at(65536, "PLUGIN_VERSIO");
    }
    void scanValuesAcrossReadBlocks()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        writeFile(dir.path() + "/p.lua", text);
        QList<PluginRow> expected;
        if (holdsPluginMarker(text)) {
            const QString required = GetPlugInFileValue(text, "PLUGIN_REQUIRE_VERSION");
            expected << PluginRow{GetPlugInFileValue(text, "PLUGIN_NAME"), "p.lua",
                                  GetPlugInFileValue(text, "PLUGIN_VERSION"),
                                  CheckNewVersion_3Level(QStringLiteral("0.2.9"), required) ? "0" : "1"};
        }
        QCOMPARE(scanPluginFolder(dir.path(), QStringLiteral("0.2.9")), expected);
    }

    // A value read from a plug-in file keeps at most 512 bytes of the file,
    // the cut marked, a character across the cut kept whole; a huge value
    // costs no more than that.
    void scanValueLengthBound_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("kept");
        const QByteArray name = "PLUGIN_NAME", version = "PLUGIN_VERSION";
        QTest::newRow("512 bytes: whole") << name << QByteArray(512, 'a') << QString(512, 'a');
        QTest::newRow("513 bytes: cut after 512") << name << QByteArray(513, 'a') << QString(512, 'a') + kCut;
        QTest::newRow("a version of 513 bytes") << version << QByteArray(513, '9') << QString(512, '9') + kCut;
        QTest::newRow("a character ending at byte 512 kept, the rest cut")
            << name << QByteArray(510, 'a') + "\xc3\xa9zz" << QString(510, 'a') + QStringLiteral("\u00e9") + kCut;
        QTest::newRow("two bytes across the cut kept whole")
            << name << QByteArray(511, 'a') + "\xc3\xa9zz" << QString(511, 'a') + QStringLiteral("\u00e9") + kCut;
        QTest::newRow("three bytes across the cut kept whole")
            << name << QByteArray(511, 'a') + "\xe2\x82\xaczz" << QString(511, 'a') + QStringLiteral("\u20ac") + kCut;
        QTest::newRow("four bytes across the cut kept whole")
            << name << QByteArray(510, 'a') + "\xf0\x9f\x93\xaczz"
            << QString(510, 'a') + QString::fromUtf8("\xf0\x9f\x93\xac") + kCut;
        QTest::newRow("the character across the cut ends the value: nothing cut")
            << name << QByteArray(511, 'a') + "\xc3\xa9" << QString(511, 'a') + QStringLiteral("\u00e9");
        QTest::newRow("stray continuation bytes stretch the cut by three at most")
            << name << QByteArray(511, 'a') + QByteArray(100, '\x80')
            << QString(511, 'a') + QString(4, QChar(0xfffd)) + kCut;
        QTest::newRow("a name of 15 million characters")
            << name << QByteArray(15000000, 'n') << QString(512, 'n') + kCut;
        QTest::newRow("a version of 15 million characters")
            << version << QByteArray(15000000, '1') << QString(512, '1') + kCut;
    }
    void scanValueLengthBound()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QString, kept);
        QTemporaryDir dir;
        QByteArray text = "-- a plug-in\n";
        text += key == "PLUGIN_NAME" ? "PLUGIN_NAME = \"" + value + "\"\nPLUGIN_VERSION = \"1\"\n"
                                     : "PLUGIN_NAME = \"N\"\nPLUGIN_VERSION = \"" + value + "\"\n";
        writeFile(dir.path() + "/long.lua", text);
        const QList<PluginRow> rows = scanPluginFolder(dir.path(), QStringLiteral("0.2.9"));
        QCOMPARE(rows.size(), 1);
        const QString& got = key == "PLUGIN_NAME" ? rows[0].name : rows[0].version;
        QCOMPARE(got.size(), kept.size());
        QCOMPARE(got, kept);
    }

    void scanFolderMissing()
    {
        QTemporaryDir dir;
        bool found = true;
        QVERIFY(scanPluginFolder(dir.path() + "/nothing", "0.2.9", &found).isEmpty());
        QVERIFY(!found);
        writeFile(dir.path() + "/plain", "PLUGIN_VERSION");
        QVERIFY(scanPluginFolder(dir.path() + "/plain", "0.2.9", &found).isEmpty());
        QVERIFY(!found);
        QVERIFY(scanPluginFolder(QString(), "0.2.9", &found).isEmpty());
        QVERIFY(!found);
        QDir().mkpath(dir.path() + "/empty");
        QVERIFY(scanPluginFolder(dir.path() + "/empty", "0.2.9", &found).isEmpty());
        QVERIFY(found);
    }

    // ---- the list on the tab -----------------------------------------------------

    void listRebuiltAtEachSwitch()
    {
        WindowFixture f;
        writeFile(pluginsFolder(f) + "/cinder.lua", pluginText("Cinder", "0.3.1", "0.2.9"));
        writeFile(pluginsFolder(f) + "/dusk.lua", pluginText("Dusk <b>Pro</b>", "0.9.0", "0.3.0"));
        writeFile(pluginsFolder(f) + "/common.lua", "return {}\n");
        WindowCtrl* w = openOnPluginsTab(f);
        QTreeView* list = pluginList(w);

        QCOMPARE(rowCount(list), 2);
        QCOMPARE(column(list, 0), QStringList({"", ""}));
        QCOMPARE(column(list, 1), QStringList({"Cinder", "Dusk <b>Pro</b>"}));
        QCOMPARE(column(list, 2), QStringList({"cinder.lua", "dusk.lua"}));
        QCOMPARE(column(list, 3), QStringList({"0.3.1", "0.9.0"}));
        QCOMPARE(column(list, 4), QStringList({"1", "0"}));
        QVERIFY(selectedRows(list).isEmpty());
        QVERIFY(f.dialogs->messages.isEmpty());
        // The daemon's version was asked for this rebuild.
        QCOMPARE(f.shell->commands.last().arguments, QStringList{"-V"});

        // Changes show at the next switch to the tab, not before.
        writeFile(pluginsFolder(f) + "/aurora.lua", pluginText("Aurora", "0.1.4", "0.2.0"));
        QFile::remove(pluginsFolder(f) + "/dusk.lua");
        QCOMPARE(rowCount(list), 2);
        controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(1);
        QCOMPARE(rowCount(list), 2); // leaving keeps the rows
        showPluginsTab(w);
        QCOMPARE(column(list, 2), QStringList({"aurora.lua", "cinder.lua"}));
    }

    // A folder of thousands of plug-in files: the switch returns before the
    // folder is read (beside the event loop), and the rows go in at once,
    // in one step, when the scan ends: the list ends as the folder scan
    // gives it, in its order, once, however often the tab was chosen again.
    void largeFolderFilledInOneStep_data()
    {
        QTest::addColumn<ChosenAgain>("again");
        QTest::newRow("chosen once") << ChosenAgain::Never;
        QTest::newRow("chosen again before the folder is read") << ChosenAgain::WhileRead;
        QTest::newRow("chosen again once the list is filled") << ChosenAgain::WhenFilled;
    }
    void largeFolderFilledInOneStep()
    {
        QFETCH(ChosenAgain, again);
        WindowFixture f;
        const QString folder = pluginsFolder(f);
        for (int i = 1; i <= 3500; ++i)
            writeFile(folder + QStringLiteral("/plugin_%1.lua").arg(i, 5, 10, QLatin1Char('0')),
                      pluginText("Plug-in " + QByteArray::number(i), "1.0." + QByteArray::number(i),
                                 i % 3 ? "0.2.0" : "9.0.0"));
        writeFile(folder + "/common.lua", "return {}\n");
        WindowCtrl* w = f.open();
        controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
        QTreeView* list = pluginList(w);

        // The rows the list holds after each change of its model that adds
        // rows or starts it anew, while the watcher lasts.
        QList<int> changes;
        QObject watcher;
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &watcher,
                         [&](const QModelIndex&, int, int) { changes.append(rowCount(list)); });
        QObject::connect(list->model(), &QAbstractItemModel::modelReset, &watcher,
                         [&] { changes.append(rowCount(list)); });
        controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(2);
        QVERIFY(w->pluginListFilling());
        QCOMPARE(rowCount(list), 0);
        if (again == ChosenAgain::WhileRead) {
            controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(1);
            controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(2);
        } else if (again == ChosenAgain::WhenFilled) {
            QVERIFY(QTest::qWaitFor([w] { return !w->pluginListFilling(); }, 30000));
            QCOMPARE(rowCount(list), 3500);
            controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(1);
            controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(2);
            QVERIFY(w->pluginListFilling());
            QCOMPARE(rowCount(list), 0);
            changes.clear();
        }
        changes.removeAll(0);
        QVERIFY(QTest::qWaitFor([w] { return !w->pluginListFilling(); }, 30000));
        changes.removeAll(0);

        const QList<PluginRow> expected = scanPluginFolder(folder, QStringLiteral("0.2.9"));
        QCOMPARE(expected.size(), 3500);
        QCOMPARE(rowCount(list), 3500);
        for (int i = 0; i < rowCount(list); ++i) {
            const PluginRow& row = expected.at(i);
            QCOMPARE(
                QStringList({cellText(list, i, 1), cellText(list, i, 2), cellText(list, i, 3), cellText(list, i, 4)}),
                QStringList({row.name, row.file, row.version, row.flag}));
        }
        QCOMPARE(changes, QList<int>{3500});
        QVERIFY(f.dialogs->messages.isEmpty());
    }

    // The list of 20,000 plug-ins holds less than 250 bytes of memory a row:
    // the rows are kept compactly, not as an object for each file or cell.
    void manyRowsHeldCompactly()
    {
        WindowFixture f;
        const QString folder = pluginsFolder(f);
        QDir().mkpath(folder);
        WindowCtrl* w = openOnPluginsTab(f);
        QTreeView* list = pluginList(w);
        controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(1);
        constexpr int kRows = 20000;
        for (int i = 1; i <= kRows; ++i)
            writeNativeFile(
                QFile::encodeName(folder + QStringLiteral("/plugin_%1.lua").arg(i, 5, 10, QLatin1Char('0'))),
                pluginText("Plug-in " + QByteArray::number(i), "1.0." + QByteArray::number(i), "0.2.0"));
        QCoreApplication::processEvents();
        const qint64 before = liveHeapBytes();
        if (before < 0)
            QSKIP("this system's allocator does not say how much of the heap is in use");
        QVERIFY2(before > 0, "the heap in use cannot be read");
        showPluginsTab(w);
        QCOMPARE(rowCount(list), kRows);
        QVERIFY(!list->grab().isNull());
        QCoreApplication::processEvents();
        const qint64 held = liveHeapBytes() - before;
        QVERIFY2(held < qint64(kRows) * 250, qPrintable(QStringLiteral("%1 bytes a row").arg(held / kRows)));
    }

    // A heading's press sorts by its column's text, capitals before small
    // letters (by the characters' codes), an empty text first; rows whose
    // texts are the same keep the order they stood in, also when the second
    // press turns the order round.
    void headingPressesSortStably_data()
    {
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("name") << QList<int>{ColumnName}
                              << QStringList{"e.lua", "b.lua", "d.lua", "a.lua", "f.lua", "c.lua"};
        QTest::newRow("name twice") << QList<int>{ColumnName, ColumnName}
                                    << QStringList{"c.lua", "f.lua", "a.lua", "d.lua", "b.lua", "e.lua"};
        QTest::newRow("version, ties in the folder's order")
            << QList<int>{ColumnVersion} << QStringList{"b.lua", "d.lua", "a.lua", "c.lua", "e.lua", "f.lua"};
        QTest::newRow("version twice, ties still in the folder's order")
            << QList<int>{ColumnVersion, ColumnVersion}
            << QStringList{"a.lua", "c.lua", "e.lua", "f.lua", "b.lua", "d.lua"};
        QTest::newRow("name, then version: ties in the name's order")
            << QList<int>{ColumnName, ColumnVersion}
            << QStringList{"b.lua", "d.lua", "e.lua", "a.lua", "f.lua", "c.lua"};
        QTest::newRow("status, then status again, then file")
            << QList<int>{ColumnStatus, ColumnStatus, ColumnFile}
            << QStringList{"a.lua", "b.lua", "c.lua", "d.lua", "e.lua", "f.lua"};
        QTest::newRow("status: needing a newer Korvel first, ties in the folder's order")
            << QList<int>{ColumnStatus} << QStringList{"c.lua", "f.lua", "a.lua", "b.lua", "d.lua", "e.lua"};
    }
    void headingPressesSortStably()
    {
        QFETCH(QList<int>, presses);
        QFETCH(QStringList, files);
        WindowFixture f;
        writeFile(pluginsFolder(f) + "/a.lua", pluginText("alpha", "2.0", "0.1"));
        writeFile(pluginsFolder(f) + "/b.lua", pluginText("Alpha", "1.10", "0.1"));
        writeFile(pluginsFolder(f) + "/c.lua", pluginText("\xc3\xa9"
                                                          "cho",
                                                          "2.0", "9.0"));
        writeFile(pluginsFolder(f) + "/d.lua", pluginText("Bravo", "1.10", "0.1"));
        writeFile(pluginsFolder(f) + "/e.lua", pluginText(QByteArray(), "2.0", "0.1"));
        writeFile(pluginsFolder(f) + "/f.lua", pluginText("bravo", "2.0", "9.0"));
        WindowCtrl* w = openOnPluginsTab(f);
        QTreeView* list = pluginList(w);
        QHeaderView* header = list->header();
        for (int section : presses)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                     header->height() / 2));
        QCOMPARE(column(list, ColumnFile), files);
    }

    // The row selected stays selected when a heading's press moves it, and
    // its details stay as they are; a refresh of the list leaves none.
    void selectionFollowsItsRowWhenSorted()
    {
        WindowFixture f;
        writeFile(pluginsFolder(f) + "/a.lua", pluginText("Zed", "1", "0.1"));
        writeFile(pluginsFolder(f) + "/b.lua", pluginText("Yak", "1", "0.1"));
        writeFile(pluginsFolder(f) + "/c.lua", pluginText("Xen", "1", "0.1"));
        answerDetails(f, QString::fromUtf8(kFullOutput));
        WindowCtrl* w = openOnPluginsTab(f);
        QTreeView* list = pluginList(w);
        selectRow(list, 0);
        QCOMPARE(detailsCommands(f).size(), 1);
        WindowPlugInInfo* panel = WindowPlugInInfo::existing();
        QVERIFY(panel);

        QHeaderView* header = list->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(ColumnName) + header->sectionSize(ColumnName) / 2,
                                 header->height() / 2));
        QCOMPARE(column(list, ColumnFile), QStringList({"c.lua", "b.lua", "a.lua"}));
        QCOMPARE(selectedRows(list), QList<int>{2});
        QCOMPARE(list->currentIndex().row(), 2);
        QCOMPARE(WindowPlugInInfo::existing(), panel);
        QCOMPARE(controlNamed<QLabel>(panel, "LabelPluginFileName")->text(), QStringLiteral("a.lua"));
        QCOMPARE(detailsCommands(f).size(), 1);

        // The arrow keys go on from where the row now stands.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(selectedRows(list), QList<int>{1});
        QCOMPARE(controlNamed<QLabel>(panel, "LabelPluginFileName")->text(), QStringLiteral("b.lua"));

        controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(0);
        showPluginsTab(w);
        QVERIFY(selectedRows(list).isEmpty());
        QVERIFY(!list->currentIndex().isValid());
        QVERIFY(!WindowPlugInInfo::existing());
    }

    // The daemon's version is asked for again only when its file changed:
    // switching to the tab runs no program while it stays as it was.
    void versionAskedOnlyWhenTheDaemonChanged()
    {
        WindowFixture f;
        const QString daemon = f.support.path() + QStringLiteral("/korveld");
        writeFile(daemon, "an engine\n");
        writeFile(pluginsFolder(f) + "/cinder.lua", pluginText("Cinder", "0.3.1", "0.2.9"));
        auto versionRuns = [&f] {
            int n = 0;
            for (const ShellCommand& c : std::as_const(f.shell->commands))
                n += c.arguments == QStringList{QStringLiteral("-V")};
            return n;
        };
        WindowCtrl* w = openOnPluginsTab(f);
        QCOMPARE(cellText(pluginList(w), 0, ColumnFlag), QStringLiteral("1"));
        const int runs = versionRuns();
        QVERIFY(runs >= 1);
        for (int i = 0; i < 3; ++i) {
            controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(1);
            showPluginsTab(w);
        }
        QCOMPARE(versionRuns(), runs);
        QCOMPARE(rowCount(pluginList(w)), 1);

        // A new engine in its place: asked again, and its answer counts.
        f.shell->answer(QStringLiteral("korveld"), 0, QStringLiteral("korveld 0.2.8\r"));
        writeFile(daemon, "a newer engine\n");
        controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(1);
        showPluginsTab(w);
        QCOMPARE(versionRuns(), runs + 1);
        QCOMPARE(cellText(pluginList(w), 0, ColumnFlag), QStringLiteral("0"));
    }

    void missingFolderMessage()
    {
        WindowFixture f;
        WindowCtrl* w = openOnPluginsTab(f);
        QCOMPARE(f.dialogs->messages, QStringList{"Impossibile trovare la cartella dei plug-ins"});
        QCOMPARE(rowCount(pluginList(w)), 0);

        // An empty folder: an empty list and no message.
        f.dialogs->messages.clear();
        QDir().mkpath(pluginsFolder(f));
        controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(0);
        showPluginsTab(w);
        QVERIFY(f.dialogs->messages.isEmpty());
        QCOMPARE(rowCount(pluginList(w)), 0);
    }

    void sortByStatusHeading()
    {
        WindowFixture f;
        writeFile(pluginsFolder(f) + "/a.lua", pluginText("Zed", "1", "0.3.0"));
        writeFile(pluginsFolder(f) + "/b.lua", pluginText("Yak", "1", "0.2.0"));
        writeFile(pluginsFolder(f) + "/c.lua", pluginText("Xen", "1", "0.4.0"));
        writeFile(pluginsFolder(f) + "/d.lua", pluginText("Wol", "1", "0.1.0"));
        WindowCtrl* w = openOnPluginsTab(f);
        QTreeView* list = pluginList(w);
        QCOMPARE(column(list, 2), QStringList({"a.lua", "b.lua", "c.lua", "d.lua"}));

        // "•" sorts by the hidden flag column, and the list does not sort by column 0.
        QVERIFY(w->ListBoxPlugIns_HeaderPressed(0));
        QCOMPARE(column(list, 4), QStringList({"0", "0", "1", "1"}));
        QCOMPARE(column(list, 2), QStringList({"a.lua", "c.lua", "b.lua", "d.lua"}));
        QVERIFY(w->ListBoxPlugIns_HeaderPressed(0));
        QCOMPARE(column(list, 4), QStringList({"1", "1", "0", "0"}));
        QVERIFY(!w->ListBoxPlugIns_HeaderPressed(1));
        QVERIFY(!w->ListBoxPlugIns_HeaderPressed(3));

        // Real clicks on the headings.
        QHeaderView* header = list->header();
        auto click = [header](int section) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                     header->height() / 2));
        };
        click(1);
        QCOMPARE(column(list, 1), QStringList({"Wol", "Xen", "Yak", "Zed"}));
        click(1);
        QCOMPARE(column(list, 1), QStringList({"Zed", "Yak", "Xen", "Wol"}));
        click(0);
        QCOMPARE(column(list, 4), QStringList({"0", "0", "1", "1"}));
        QCOMPARE(column(list, 0), QStringList({"", "", "", ""}));

        // A rebuild shows the folder order again.
        controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(0);
        showPluginsTab(w);
        QCOMPARE(column(list, 2), QStringList({"a.lua", "b.lua", "c.lua", "d.lua"}));
    }

    void painting()
    {
        WindowFixture f;
        writeFile(pluginsFolder(f) + "/a.lua", pluginText("Usable", "1", "0.2.0"));
        writeFile(pluginsFolder(f) + "/b.lua", pluginText("Newer", "1", "9.0.0"));
        writeFile(pluginsFolder(f) + "/c.lua", pluginText("Also usable", "1", "0.2.0"));
        WindowCtrl* w = openOnPluginsTab(f);
        QTreeView* list = pluginList(w);
        QTest::qWait(0);

        auto pixel = [list](const QImage& img, int x, int y) {
            const QPoint p = list->viewport()->mapTo(list, QPoint(x, y));
            return img.pixelColor(p * img.devicePixelRatio());
        };
        auto redPixels = [&pixel](const QImage& img, int row) {
            int n = 0;
            for (int x = 24; x < 200; ++x)
                for (int y = row * 18 + 2; y < row * 18 + 16; ++y) {
                    const QColor c = pixel(img, x, y);
                    n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
                }
            return n;
        };
        const QColor even(232, 235, 255), odd(255, 255, 255), rule(225, 225, 225);
        const int right = list->viewport()->width() - 2; // beyond the last column
        QImage img = list->grab().toImage();
        for (int row = 0; row < 8; ++row) { // three rows, then the empty area
            QCOMPARE(pixel(img, 340, row * 18 + 8), row % 2 == 0 ? even : odd);
            QCOMPARE(pixel(img, right, row * 18 + 8), row % 2 == 0 ? even : odd);
            QCOMPARE(pixel(img, 340, row * 18 + 17), rule);
            QCOMPARE(pixel(img, right, row * 18 + 17), rule);
        }
        // Pictures in column 0 of the rows only (alert at y 1, check mark at y 2).
        auto pictureInColumn0 = [&](int row) {
            for (int x = 3; x < 19; ++x)
                for (int y = row * 18 + 1; y < row * 18 + 17; ++y)
                    if (pixel(img, x, y) != (row % 2 == 0 ? even : odd))
                        return true;
            return false;
        };
        QVERIFY(pictureInColumn0(0));
        QVERIFY(pictureInColumn0(1));
        QVERIFY(pictureInColumn0(2));
        QVERIFY(!pictureInColumn0(3));
        QVERIFY(!pictureInColumn0(4));
        // Red text only in the row of the plug-in that needs a newer engine.
        QCOMPARE(redPixels(img, 0), 0);
        QVERIFY(redPixels(img, 1) > 5);
        QCOMPARE(redPixels(img, 2), 0);

        // The selected row, while its window is active and while it is not.
        answerDetails(f, QString());
        selectRow(list, 2);
        w->activateWindow();
        if (QTest::qWaitForWindowActive(w, 2000)) {
            img = list->grab().toImage();
            QCOMPARE(pixel(img, 340, 2 * 18 + 8), QColor(100, 100, 255));
            QCOMPARE(pixel(img, right, 2 * 18 + 8), QColor(100, 100, 255));
        }
        QWidget other;
        other.show();
        other.activateWindow();
        if (QTest::qWaitForWindowActive(&other, 2000)) {
            img = list->grab().toImage();
            QCOMPARE(pixel(img, 340, 2 * 18 + 8), QColor(180, 180, 180));
            QCOMPARE(pixel(img, right, 2 * 18 + 8), QColor(180, 180, 180));
        }
        QCOMPARE(pixel(img, 340, 1 * 18 + 8), odd);
    }

    // The red text of a plug-in that needs a newer engine stays readable on
    // the selected row, blue in the active window and grey in another; as do
    // the usual text and the red one on the stripes.
    void selectedRowTextReadable_data()
    {
        QTest::addColumn<bool>("newer");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("active");
        QTest::newRow("red, selected, active window") << true << true << true;
        QTest::newRow("red, selected, another window active") << true << true << false;
        QTest::newRow("red, not selected") << true << false << true;
        QTest::newRow("usual text, selected, active window") << false << true << true;
        QTest::newRow("usual text, selected, another window active") << false << true << false;
    }
    void selectedRowTextReadable()
    {
        QFETCH(bool, newer);
        QFETCH(bool, selected);
        QFETCH(bool, active);
        WindowFixture f;
        writeFile(pluginsFolder(f) + "/a.lua", pluginText("Usable", "1", "0.2.0"));
        writeFile(pluginsFolder(f) + "/b.lua", pluginText(newer ? "Newer" : "Fine", "1", newer ? "9.0.0" : "0.2.0"));
        WindowCtrl* w = openOnPluginsTab(f);
        QTreeView* list = pluginList(w);
        answerDetails(f, QString());
        if (selected)
            selectRow(list, 1);
        QWidget other;
        QWidget* front = active ? static_cast<QWidget*>(w) : &other;
        front->show();
        front->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(front));
        const QImage img = list->viewport()->grab().toImage();

        // WCAG's contrast ratio of two colours, from 1 to 21.
        auto luminance = [](const QColor& c) {
            auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        auto contrast = [&](const QColor& a, const QColor& b) {
            const double la = luminance(a), lb = luminance(b);
            return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
        };
        const int dpr = int(img.devicePixelRatio());
        const QColor background = img.pixelColor(QPoint(340, 18 + 8) * dpr);
        // The strongest text pixel of the name and file cells against the row.
        double best = 1;
        for (int x = 26; x < 290; ++x)
            for (int y = 18 + 2; y < 18 + 16; ++y)
                best = qMax(best, contrast(img.pixelColor(QPoint(x, y) * dpr), background));
        QVERIFY2(best >= 3.0, qPrintable(QStringLiteral("contrast %1 on %2").arg(best).arg(background.name())));
        f.closeQuietly();
    }

    // The panel's bottom row lines up as laid out: "File:", the file name in
    // its box and the reveal button one pixel below the box's top, the box
    // 27 pixels above the panel's bottom; and the panel reaches the window's
    // bottom, also past the mail panel under the main window's content.
    void detailsPanelBottomRow_data()
    {
        QTest::addColumn<bool>("mailPanel");
        QTest::newRow("alone") << false;
        QTest::newRow("with the mail panel open") << true;
    }
    void detailsPanelBottomRow()
    {
        QFETCH(bool, mailPanel);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        w->show();
        controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
        if (mailPanel)
            WindowClientSetting::instance()->ShowWithin(w, DrawerEdge::Bottom);
        WindowPlugInInfo* panel = WindowPlugInInfo::instance();
        panel->ShowWithin(w, DrawerEdge::Right);
        panel->setPluginFile(QStringLiteral("aurora_mail.lua"), QByteArray());
        QCoreApplication::processEvents();

        // No empty area under the panel.
        QCOMPARE(panel->mapTo(w, QPoint(0, panel->height())).y(), w->height());
        auto top = [panel](QWidget* control) { return control->mapTo(panel, QPoint(0, 0)).y(); };
        const int box = panel->height() - 28;
        QCOMPARE(top(controlNamed<QGroupBox>(panel, "GroupBox1")), box);
        QCOMPARE(controlNamed<QGroupBox>(panel, "GroupBox1")->height(), 24);
        QCOMPARE(top(controlNamed<QLabel>(panel, "StaticText1")), box + 1);
        QCOMPARE(top(controlNamed<QToolButton>(panel, "BottoneMostra")), box + 1);
        QCOMPARE(controlNamed<QLabel>(panel, "LabelPluginFileName")->geometry(),
                 QRect(6, 1, controlNamed<QGroupBox>(panel, "GroupBox1")->width() - 14, 20));
        QCOMPARE(controlNamed<QGroupBox>(panel, "GroupBox1")->mapTo(panel, QPoint(0, 0)).x(), 36);
        f.closeQuietly();
    }

    void showPluginsFolderButton()
    {
        WindowFixture f;
        QDir().mkpath(pluginsFolder(f));
        WindowCtrl* w = openOnPluginsTab(f);
        controlNamed<QPushButton>(w, "BevelButton2")->click();
        QCOMPARE(f.revealer->folders, QStringList{pluginsFolder(f)});
    }

    // ---- the details entries -------------------------------------------------------

    void entriesFullSequence_data()
    {
        QTest::addColumn<bool>("incompatible");
        QTest::newRow("usable") << false;
        QTest::newRow("needs a newer engine") << true;
    }

    void entriesFullSequence()
    {
        QFETCH(bool, incompatible);
        const auto entries = pluginInfoEntries(QString::fromUtf8(kFullOutput), incompatible);
        QVERIFY(entries);
        const QList<PluginInfoEntry> expected = expectedFullEntries(incompatible);
        for (qsizetype i = 0; i < qMin(entries->size(), expected.size()); ++i)
            QCOMPARE(describe(entries->at(i)), describe(expected.at(i)));
        QCOMPARE(entries->size(), expected.size());
    }

    void entriesVariants_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("expected"); // the entries' titles and texts run together

        const QString head = "<?xml version=\"1.0\"?>";
        const QString fixed =
            "Name: N\n\nVersion: 1\n\nRequired Korvel version: 0.2\n\nLicense: L\nURL: U\nHome page: H\n\n";
        const QString fields = "<name>N</name><version>1</version><require_version>0.2</require_version>"
                               "<license>L</license><url>U</url><homepage>H</homepage>";

        QTest::newRow("empty lists: headings left out, spacers kept")
            << head + "<plugin>" + fields + "<authors/><domains></domains><descriptions/><parameters/></plugin>"
            << fixed + "\n\n\n";
        QTest::newRow("description in another language only")
            << head + "<plugin>" + fields
                   + "<descriptions><description lang=\"it\">Ciao</description></descriptions></plugin>"
            << fixed + "\n\nDescription:\nN/A\n\n";
        QTest::newRow("description without language, and an empty one")
            << head + "<plugin>" + fields
                   + "<descriptions><description>x</description><description lang=\"en\"/></descriptions></plugin>"
            << fixed + "\n\nDescription:\n\n\n";
        QTest::newRow("junk before the marker")
            << "korveld 0.2.9\r<?xml? no\r" + head + "\r<plugin>" + fields + "</plugin>\r" << fixed + "\n\n\n";
        QTest::newRow("line ends as the shell delivers them (CR)")
            << head + "\r<plugin>\r" + fields
                   + "\r<descriptions>\r<description "
                     "lang=\"en\">one\rtwo&lt;br/&gt;three</description>\r</descriptions>\r</plugin>\r"
            << fixed + "\n\nDescription:\nonetwo\nthree\n\n";
        QTest::newRow("missing nodes and empty elements")
            << head
                   + "<plugin><name/><authors><author><contact>c</contact></author><author><name>n</name></author>"
                     "</authors><domains><domain/></domains><parameters><parameter/></parameters></plugin>"
            << "Name: \n\nVersion: \n\nRequired Korvel version: \n\nLicense: \nURL: \nHome page: \n\n"
               "Authors:\n>  [c]\n> n []\n\nDomains:\n> \n\n\nParameters:\n: N/A\n";
        QTest::newRow("another root element")
            << head + "<module>" + fields + "</module>"
            << "Name: \n\nVersion: \n\nRequired Korvel version: \n\nLicense: \nURL: \nHome page: \n\n\n\n\n";
        QTest::newRow("only elements count, in their own lists")
            << head + "<plugin>" + fields
                   + "<authors> text <!-- c --><x/><author><name>A</name><contact>a</contact></author>\n</authors>"
                     "<parameters>\n <parameter name=\"p1\"/>\n <note/>\n <parameter name=\"p2\"><descriptions>"
                     "<description lang=\"en\">Two</description></descriptions></parameter>\n</parameters></plugin>"
            << fixed + "Authors:\n> A [a]\n\n\n\nParameters:\np1: N/A\np2: Two\n";
        QTest::newRow("a real <br/> element is a line break too")
            << head + "<plugin>" + fields
                   + "<descriptions><description lang=\"en\">one<br/>two\n<br />three&lt;br/&gt;four <b>five</b>"
                     "</description></descriptions><parameters><parameter name=\"p\"><descriptions>"
                     "<description lang=\"en\">a<br/>b</description></descriptions></parameter></parameters></plugin>"
            << fixed + "\n\nDescription:\none\ntwo\nthree\nfour five\n\nParameters:\np: a\nb\n";
        QTest::newRow("markup in texts stays text")
            << head + "<plugin><name>&lt;i&gt;N&lt;/i&gt;</name><version><![CDATA[<b>1</b>]]></version></plugin>"
            << "Name: <i>N</i>\n\nVersion: <b>1</b>\n\nRequired Korvel version: \n\nLicense: \nURL: \nHome page: "
               "\n\n\n\n\n";
    }

    void entriesVariants()
    {
        QFETCH(QString, output);
        QFETCH(QString, expected);
        const auto entries = pluginInfoEntries(output, false);
        QVERIFY(entries);
        QCOMPARE(plainText(*entries), expected);
    }

    void entriesUnparsable_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("empty") << QString();
        QTest::newRow("no marker") << QStringLiteral("korveld: cannot open plug-in 'x.lua': no such file\r");
        QTest::newRow("marker in another case") << QStringLiteral("<?XML version=\"1.0\"?><plugin/>");
        QTest::newRow("malformed") << QStringLiteral("<?xml version=\"1.0\"?><plugin><name>x</plugin>");
        QTest::newRow("cut short") << QString::fromUtf8(kFullOutput).left(400);
        QTest::newRow("text after the document") << QStringLiteral("<?xml version=\"1.0\"?><plugin/>\rlog line\r");
        // Deep or huge answers are refused before the document is built.
        auto nested = [](int depth) {
            return QStringLiteral("<?xml version=\"1.0\"?><plugin><name>x</name><descriptions>")
                   + QStringLiteral("<d>").repeated(depth) + QStringLiteral("</d>").repeated(depth)
                   + QStringLiteral("</descriptions></plugin>");
        };
        QTest::newRow("nested 40,000 deep") << nested(40000);
        QTest::newRow("nested 40,000 deep, never closed")
            << QStringLiteral("<?xml version=\"1.0\"?>") + QStringLiteral("<plugin>").repeated(40000);
        QString wide = QStringLiteral("<?xml version=\"1.0\"?><plugin><name>x</name><domains>");
        while (wide.size() <= 2 * 1024 * 1024)
            wide += QStringLiteral("<domain>example.com</domain>");
        QTest::newRow("2 MiB of domains") << wide + QStringLiteral("</domains></plugin>");
    }

    void entriesUnparsable()
    {
        QFETCH(QString, output);
        orvtest::Watchdog watchdog(30, "reading the answer");
        QVERIFY(!pluginInfoEntries(output, false));
    }

    // The bounds of a "-x" answer at their edges: 32 levels of elements, and
    // 1 MiB from the XML declaration on, whatever comes before it.
    void entriesBounds_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("parsed");
        QTest::newRow("32 levels deep: read") << answerNested(32) << true;
        QTest::newRow("33 levels deep: refused") << answerNested(33) << false;
        QTest::newRow("1 MiB: read") << answerOfSize(1048576) << true;
        QTest::newRow("1 MiB and one byte: refused") << answerOfSize(1048577) << false;
        QTest::newRow("1 MiB after 1 MiB of other output: read")
            << QString(1048576, QLatin1Char('.')) + answerOfSize(1048576) << true;
        QTest::newRow("a 64 KiB answer: read") << answerOfSize(65536) << true;
    }
    void entriesBounds()
    {
        QFETCH(QString, output);
        QFETCH(bool, parsed);
        const auto entries = pluginInfoEntries(output, false);
        QCOMPARE(bool(entries), parsed);
        if (parsed) {
            QVERIFY(!entries->isEmpty());
            QVERIFY(entries->first().text == QLatin1String("Big\n")
                    || entries->first().text == QLatin1String("Deep\n"));
        }
    }

    // The details show at most 1,024 entries, spacers and titles included:
    // an answer with more shows its first 1,024 as they are, then one entry
    // of the cut marker. Whatever its length, the whole answer is read: one
    // that is not well formed after them is refused.
    void entriesCountBound_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("shown");    // entries of the answer shown
        QTest::addColumn<bool>("marked");  // and the marker after them
        QTest::addColumn<QString>("last"); // the last of the answer's entries shown
        // Name, version, required version, license, URL, home page and their
        // spacers make 10 entries, the title "Domains:" and the spacer before
        // it 2 more, then a domain an entry; two spacers end the answer.
        QTest::newRow("1,024 entries: all shown") << answerWithDomains(1010) << 1024 << false << "\n";
        QTest::newRow("1,025 entries: 1,024 shown and marked") << answerWithDomains(1011) << 1024 << true << "\n";
        QTest::newRow("2,000 domains: 1,024 entries shown and marked")
            << answerWithDomains(2000) << 1024 << true << "d1012\n";
        QTest::newRow("40,000 domains: 1,024 entries shown and marked")
            << answerWithDomains(40000) << 1024 << true << "d1012\n";
    }
    void entriesCountBound()
    {
        QFETCH(QString, output);
        QFETCH(int, shown);
        QFETCH(bool, marked);
        QFETCH(QString, last);
        const auto entries = pluginInfoEntries(output, false);
        QVERIFY(entries);
        QCOMPARE(entries->size(), shown + (marked ? 1 : 0));
        QCOMPARE(entries->at(0).text, QStringLiteral("Many\n"));
        QCOMPARE(entries->at(11).title, QStringLiteral("Domains:"));
        QCOMPARE(entries->at(12).text, QStringLiteral("d1\n"));
        QCOMPARE(entries->at(shown - 1).text, last);
        if (marked)
            QCOMPARE(describe(entries->last()), describe(PluginInfoEntry{QString(), kCut + "\n", 11, 10}));
        // The rest of the answer is still read: an error after the entries shown refuses it.
        QVERIFY(!pluginInfoEntries(output.chopped(1), false));
    }

    // Each line of a text the details show keeps at most 2000 characters, the
    // cut marked, a character across the cut kept whole: a huge value in an
    // answer costs the panel no more than a long one.
    void entriesLineBound_data()
    {
        QTest::addColumn<QString>("element"); // inside <plugin>
        QTest::addColumn<int>("entry");       // the entry that shows it
        QTest::addColumn<QString>("title");   // that entry's title
        QTest::addColumn<QString>("text");    // and its text
        const QString n2000(2000, 'n');
        QTest::newRow("a name of 2000 characters: whole")
            << "<name>" + n2000 + "</name>" << 0 << "Name: " << n2000 + "\n";
        QTest::newRow("a name of 2001: cut after 2000")
            << "<name>" + n2000 + "n</name>" << 0 << "Name: " << n2000 + kCut + "\n";
        QTest::newRow("a character outside the BMP across the cut kept whole")
            << "<name>" + QString(1999, 'n') + QStringLiteral("\U0001F4ECzz</name>") << 0
            << "Name: " << QString(1999, 'n') + QStringLiteral("\U0001F4EC") + kCut + "\n";
        QTest::newRow("a name of a million characters")
            << "<name>" + QString(1000000, 'n') + "</name>" << 0 << "Name: " << n2000 + kCut + "\n";
        QTest::newRow("a URL of 2001 characters") << "<url>" + n2000 + "n</url>" << 7 << "URL: " << n2000 + kCut + "\n";
        QTest::newRow("only the long line of a description cut")
            << "<descriptions><description lang=\"en\">short&lt;br/&gt;" + n2000 + "nn&lt;br/&gt;" + n2000
                   + "</description></descriptions>"
            << 13 << ""
            << "short\n" + n2000 + kCut + "\n" + n2000 + "\n";
        QTest::newRow("a parameter's name of 2001 characters")
            << "<parameters><parameter name=\"" + n2000 + "n\"/></parameters>" << 14 << n2000 + kCut + ": "
            << "N/A\n";
    }
    void entriesLineBound()
    {
        QFETCH(QString, element);
        QFETCH(int, entry);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const auto entries = pluginInfoEntries("<?xml version=\"1.0\"?><plugin>" + element + "</plugin>", false);
        QVERIFY(entries);
        QVERIFY(entry < entries->size());
        QCOMPARE(entries->at(entry).title.size(), title.size());
        QCOMPARE(entries->at(entry).title, title);
        QCOMPARE(entries->at(entry).text.size(), text.size());
        QCOMPARE(entries->at(entry).text, text);
    }

    // The entries' titles and texts together keep at most 65,536 characters:
    // the entry that passes it is cut there and marked, and none follows it.
    void entriesShownTextBound_data()
    {
        QTest::addColumn<int>("extra");         // characters beyond the 65,536
        QTest::addColumn<bool>("acrossTheCut"); // a character outside the BMP at the 65,536th and the next
        QTest::newRow("65,536 characters in all: whole") << 0 << false;
        QTest::newRow("65,537: cut after 65,536") << 1 << false;
        QTest::newRow("100 more: cut after 65,536") << 100 << false;
        QTest::newRow("100 more, a character outside the BMP across the cut kept whole") << 100 << true;
    }
    void entriesShownTextBound()
    {
        QFETCH(int, extra);
        QFETCH(bool, acrossTheCut);
        const QString prefix =
            "Name: N\n\nVersion: 1\n\nRequired Korvel version: 0.2\n\nLicense: L\nURL: U\nHome page: "
            "H\n\n\n\nDescription:\n";
        // The description and the line end after it, then the last spacer.
        QString description;
        const qsizetype length = 65536 - prefix.size() - 2 + extra;
        while (description.size() < length)
            description += description.size() % 1001 == 1000 ? QChar(10) : QChar('d');
        if (acrossTheCut)
            description.replace(65535 - prefix.size(), 2, QStringLiteral("\U0001F4EC"));
        QString escaped = description;
        escaped.replace(QChar(10), QStringLiteral("&lt;br/&gt;"));
        const auto entries = pluginInfoEntries(
            "<?xml version=\"1.0\"?><plugin><name>N</name><version>1</version><require_version>0.2</require_version>"
            "<license>L</license><url>U</url><homepage>H</homepage><descriptions><description lang=\"en\">"
                + escaped + "</description></descriptions></plugin>",
            false);
        QVERIFY(entries);
        const QString shown = plainText(*entries);
        const QString whole = prefix + description + "\n\n";
        if (extra == 0) {
            QCOMPARE(shown.size(), 65536);
            QCOMPARE(shown, whole);
        } else {
            QCOMPARE(shown, whole.first(acrossTheCut ? 65537 : 65536) + kCut + "\n");
        }
    }

    // ---- the details panel ----------------------------------------------------------

    void addInfoStyles()
    {
        WindowFixture f;
        f.open();
        WindowPlugInInfo* panel = WindowPlugInInfo::instance();
        QCOMPARE(controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText(), QString());
        QCOMPARE(controlNamed<QLabel>(panel, "LabelPluginFileName")->text(), QString());

        panel->SetInfoText(QString());
        panel->AddInfo("Name: ", "X <b>\n", 16, 16);
        panel->AddInfo("", "\n", 2, 2);
        panel->AddInfo("Req: ", "0.3\nWarn\n", 10, 11, kRed);
        panel->AddInfo("License: ", "GPL\n", 11, 10);
        panel->AddInfo("", "blue", 12, 13, QColor(0, 0, 255));
        panel->AddInfo("T", "", 14, 9);
        QCOMPARE(runs(controlNamed<QTextEdit>(panel, "EditFieldInfo")->document()),
                 QStringList({"Name: {b|16|#000000}", "X <b>{n|16|#000000}", "¶", "¶", "Req: {b|10|#ff0000}",
                              "0.3{n|11|#ff0000}", "¶", "Warn{n|11|#ff0000}", "¶", "License: {b|11|#000000}",
                              "GPL{n|10|#000000}", "¶", "blue{n|13|#0000ff}", "T{b|14|#000000}"}));
        // The caret stands after the last title, bold switched off there.
        QTextCursor caret = controlNamed<QTextEdit>(panel, "EditFieldInfo")->textCursor();
        QVERIFY(!caret.hasSelection());
        QCOMPARE(caret.position(), controlNamed<QTextEdit>(panel, "EditFieldInfo")->document()->characterCount() - 1);
        QCOMPARE(caret.charFormat().fontWeight(), int(QFont::Normal));

        // A plain message replaces everything, with no style left over.
        panel->SetInfoText("Unable to parse the plug-in!!!");
        QCOMPARE(runs(controlNamed<QTextEdit>(panel, "EditFieldInfo")->document()),
                 QStringList{"Unable to parse the plug-in!!!{n|0|-}"});
        QCOMPARE(QFontInfo(controlNamed<QTextEdit>(panel, "EditFieldInfo")->document()->defaultFont()).pixelSize(), 10);

        // Closing ends the instance; the next use starts empty.
        WindowPlugInInfo::closeExisting();
        QVERIFY(!WindowPlugInInfo::existing());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(WindowPlugInInfo::instance() != panel);
        QCOMPARE(controlNamed<QTextEdit>(WindowPlugInInfo::instance(), "EditFieldInfo")->toPlainText(), QString());
        WindowPlugInInfo::closeExisting();
        WindowPlugInInfo::closeExisting(); // nothing open: no effect
    }

    void revealButton()
    {
        WindowFixture f;
        writeFile(pluginsFolder(f) + "/a.lua", pluginText("A", "1", "0.1"));
        f.open();
        WindowPlugInInfo* panel = WindowPlugInInfo::instance();
        controlNamed<QToolButton>(panel, "BottoneMostra")->click();
        QVERIFY(f.revealer->revealed.isEmpty());
        QVERIFY(f.dialogs->messages.isEmpty());
        controlNamed<QLabel>(panel, "LabelPluginFileName")->setText("a.lua");
        controlNamed<QToolButton>(panel, "BottoneMostra")->click();
        QCOMPARE(f.revealer->revealed, QStringList{pluginsFolder(f) + "/a.lua"});
        controlNamed<QLabel>(panel, "LabelPluginFileName")->setText("gone.lua");
        controlNamed<QToolButton>(panel, "BottoneMostra")->click();
        QCOMPARE(f.dialogs->messages, QStringList{Bi("The plug-in file could not be found.",
                                                     "Impossibile localizzare il file del plug-in.")});
        WindowPlugInInfo::closeExisting();
    }

    void detailsOnSelection()
    {
        WindowFixture f;
        writeFile(pluginsFolder(f) + "/aurora.lua", pluginText("Aurora", "0.1.4", "0.2.0"));
        writeFile(pluginsFolder(f) + "/dusk.lua", pluginText("Dusk", "0.9.0", "0.3.0"));
        answerDetails(f, QString::fromUtf8(kFullOutput).replace('\n', '\r'));
        WindowCtrl* w = openOnPluginsTab(f);
        QTreeView* list = pluginList(w);
        QVERIFY(!WindowPlugInInfo::existing());

        selectRow(list, 0);
        QList<ShellCommand> commands = detailsCommands(f);
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands[0].program, f.support.path() + "/korveld");
        QCOMPARE(commands[0].arguments, QStringList({"-x", "aurora.lua"}));
        QCOMPARE(commands[0].workingDirectory, f.support.path());
        QCOMPARE(commands[0].timeoutMs, 10000);

        WindowPlugInInfo* panel = WindowPlugInInfo::existing();
        QVERIFY(panel);
        QCOMPARE(panel->edge(), DrawerEdge::Right);
        QVERIFY(panel->isVisible());
        QVERIFY(w->isAncestorOf(panel));
        QCoreApplication::processEvents();
        QCOMPARE(w->width(), WindowCtrl::kWidth + WindowPlugInInfo::kWidth);
        QCOMPARE(panel->mapTo(w, QPoint(0, 0)).x(), WindowCtrl::kWidth);
        QCOMPARE(panel->height(), WindowCtrl::kOpenHeight);
        QCOMPARE(controlNamed<QLabel>(panel, "LabelPluginFileName")->text(), QStringLiteral("aurora.lua"));
        QCOMPARE(controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText(), plainText(expectedFullEntries(false)));
        QCOMPARE(controlNamed<QTextEdit>(panel, "EditFieldInfo")->verticalScrollBar()->value(), 0);
        QVERIFY(!runs(controlNamed<QTextEdit>(panel, "EditFieldInfo")->document()).join("").contains("ff0000"));

        // The row needing a newer engine: the required version and the warning in red.
        selectRow(list, 1);
        QCOMPARE(WindowPlugInInfo::existing(), panel); // an open panel stays open
        QCOMPARE(controlNamed<QLabel>(panel, "LabelPluginFileName")->text(), QStringLiteral("dusk.lua"));
        QCOMPARE(controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText(), plainText(expectedFullEntries(true)));
        const QStringList styled = runs(controlNamed<QTextEdit>(panel, "EditFieldInfo")->document());
        QVERIFY(styled.contains("Required Korvel version: {b|10|#ff0000}"));
        QVERIFY(styled.contains("0.3.0{n|11|#ff0000}"));
        QVERIFY(styled.contains(kWarning + "{n|11|#ff0000}"));
        QVERIFY(styled.contains("License: {b|11|#000000}"));

        // Clearing the selection closes the panel and the window shrinks back.
        list->clearSelection();
        QVERIFY(!WindowPlugInInfo::existing());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(w->width(), WindowCtrl::kWidth);
        selectRow(list, 0);
        QVERIFY(WindowPlugInInfo::existing());

        // Another tab closes it; coming back shows no selection and no panel.
        controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(0);
        QVERIFY(!WindowPlugInInfo::existing());
        showPluginsTab(w);
        QVERIFY(selectedRows(list).isEmpty());
        QVERIFY(!WindowPlugInInfo::existing());

        // Folding the options view closes it; unfolding does not bring it back.
        selectRow(list, 0);
        QVERIFY(WindowPlugInInfo::existing());
        controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(false);
        QVERIFY(!WindowPlugInInfo::existing());
        controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
        QVERIFY(!WindowPlugInInfo::existing());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(w->width(), WindowCtrl::kWidth);
        QVERIFY(f.dialogs->messages.isEmpty());
    }

    void detailsStops()
    {
        WindowFixture f;
        writeFile(pluginsFolder(f) + "/a.lua", pluginText("A", "1", "0.1"));
        writeFile(pluginsFolder(f) + "/b.lua", pluginText("B", "1", "0.1"));
        writeFile(pluginsFolder(f) + "/c.lua", pluginText("C", "1", "0.1"));
        answerDetails(f, QString::fromUtf8(kFullOutput));
        WindowCtrl* w = openOnPluginsTab(f);
        QTreeView* list = pluginList(w);
        selectRow(list, 0);
        WindowPlugInInfo* panel = WindowPlugInInfo::existing();
        QVERIFY(panel);
        const QString shown = controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText();

        // The file has gone: a message, the panel as it was, the daemon not run.
        QFile::remove(pluginsFolder(f) + "/b.lua");
        selectRow(list, 1);
        QCOMPARE(f.dialogs->messages, QStringList{"Unable to find the plug-in file."});
        QCOMPARE(WindowPlugInInfo::existing(), panel);
        QCOMPARE(controlNamed<QLabel>(panel, "LabelPluginFileName")->text(), QStringLiteral("a.lua"));
        QCOMPARE(controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText(), shown);
        QCOMPARE(detailsCommands(f).size(), 1);

        // The file is no plug-in any more: nothing at all.
        writeFile(pluginsFolder(f) + "/c.lua", "return {}\n");
        selectRow(list, 2);
        QCOMPARE(f.dialogs->messages.size(), 1);
        QCOMPARE(controlNamed<QLabel>(panel, "LabelPluginFileName")->text(), QStringLiteral("a.lua"));
        QCOMPARE(detailsCommands(f).size(), 1);

        // Output without the XML: the panel shows the file and the plain message.
        writeFile(pluginsFolder(f) + "/c.lua", pluginText("C", "1", "0.1"));
        answerDetails(f, QStringLiteral("korveld: cannot read plug-in\r"));
        selectRow(list, 0);
        selectRow(list, 2);
        QCOMPARE(controlNamed<QLabel>(panel, "LabelPluginFileName")->text(), QStringLiteral("c.lua"));
        QCOMPARE(runs(controlNamed<QTextEdit>(panel, "EditFieldInfo")->document()),
                 QStringList{"Unable to parse the plug-in!!!{n|0|-}"});

        // Malformed XML: the same message, and the next good answer fills the panel again.
        answerDetails(f, QStringLiteral("<?xml version=\"1.0\"?><plugin><name>"));
        selectRow(list, 0);
        QCOMPARE(controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText(),
                 QStringLiteral("Unable to parse the plug-in!!!"));
        answerDetails(f, QString::fromUtf8(kFullOutput));
        selectRow(list, 2);
        QCOMPARE(controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText(), shown);
        QVERIFY(runs(controlNamed<QTextEdit>(panel, "EditFieldInfo")->document()).first().startsWith("Name: {b|16|"));
    }

    // A plug-in with a name and a version of seven million characters each:
    // the list holds (and lays out) 512 characters of each and the marker.
    void hugeValuesListedCut()
    {
        WindowFixture f;
        writeFile(pluginsFolder(f) + "/huge.lua", "PLUGIN_NAME = \"" + QByteArray(7000000, 'n')
                                                      + "\"\nPLUGIN_VERSION = \"" + QByteArray(7000000, '1') + "\"\n");
        writeFile(pluginsFolder(f) + "/small.lua", pluginText("Small", "1.0", "0.1"));
        WindowCtrl* w = openOnPluginsTab(f);
        QTreeView* list = pluginList(w);
        QCOMPARE(column(list, ColumnName), QStringList({QString(512, 'n') + kCut, "Small"}));
        QCOMPARE(column(list, ColumnVersion), QStringList({QString(512, '1') + kCut, "1.0"}));
        QVERIFY(!list->grab().isNull());
    }

    // A file whose name is not valid UTF-8 is listed under its name as the
    // file system gives it, and its details, the daemon's answer and the
    // reveal button reach that very file; two such names that read alike
    // each reach their own file.
    void fileNameNotUtf8_data()
    {
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::newRow("Latin-1 letter") << QList<QByteArray>{"posta_\xe8.lua"};
        QTest::newRow("a lone continuation byte") << QList<QByteArray>{"\x80plug.lua"};
        QTest::newRow("a sequence cut short") << QList<QByteArray>{"plug_\xe2\x82.lua"};
        QTest::newRow("two names that read alike") << QList<QByteArray>{"\xfe.lua", "\xff.lua"};
        QTest::newRow("valid UTF-8, for comparison") << QList<QByteArray>{"posta_\xc3\xa8.lua"};
    }
    void fileNameNotUtf8()
    {
        QFETCH(QList<QByteArray>, names);
        WindowFixture f;
        f.app.DaemonBinaryName = orvtest::ownDaemonName(QStringLiteral("plugins"));
        QVERIFY(!orvtest::installStandin(f.support.path(), f.app.DaemonBinaryName).isEmpty());
        QDir().mkpath(pluginsFolder(f));
        const QByteArray folder = QFile::encodeName(pluginsFolder(f));
        for (qsizetype i = 0; i < names.size(); ++i)
            writeNativeFile(folder + '/' + names[i], pluginText("Plugin " + QByteArray::number(i + 1), "1.0", "0.1"));
        f.shell->setHandler([](const ShellCommand& c) -> std::optional<ShellResult> {
            if (c.arguments.value(0) != QLatin1String("-x"))
                return std::nullopt;
            return ProcessShell().run(c); // the real stand-in
        });

        WindowCtrl* w = openOnPluginsTab(f);
        QTreeView* list = pluginList(w);
        QStringList shown;
        for (const QByteArray& name : names)
            shown << QFile::decodeName(name);
        QCOMPARE(column(list, ColumnFile), shown);
        QCOMPARE(column(list, ColumnName).size(), names.size());

        for (int row = 0; row < rowCount(list); ++row) {
            // The rows may stand in either order when their names read alike.
            const QString plugin = cellText(list, row, ColumnName);
            const qsizetype i = plugin.mid(7).toInt() - 1;
            QVERIFY2(i >= 0 && i < names.size(), qPrintable(plugin));
            selectRow(list, row);
            QCOMPARE(argumentBytes(detailsCommands(f).last()), QList<QByteArray>({"-x", names[i]}));
            WindowPlugInInfo* panel = WindowPlugInInfo::existing();
            QVERIFY(panel);
            QCOMPARE(controlNamed<QLabel>(panel, "LabelPluginFileName")->text(), QFile::decodeName(names[i]));
            QVERIFY2(
                controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText().startsWith("Name: " + plugin + "\n"),
                qPrintable(controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText()));
            controlNamed<QToolButton>(panel, "BottoneMostra")->click();
            QCOMPARE(f.dialogs->messages, QStringList());
            QCOMPARE(f.revealer->revealedNative.size(), row + 1);
            QCOMPARE(f.revealer->revealedNative.last(), folder + '/' + names[i]);
        }
        QCOMPARE(detailsCommands(f).size(), names.size());
        QVERIFY(f.dialogs->messages.isEmpty());
    }

    // A "-x" answer of 1 MiB after the daemon's first line, run through the
    // real runner with the command's own limits, fills the panel; one byte
    // more is refused. The daemon's whole output is read up to 4 MiB: an
    // answer of 1 MiB that ends there is read, one that ends a byte later is
    // cut short and refused.
    void detailsLargeAnswer_data()
    {
        QTest::addColumn<QByteArray>("before"); // the daemon's output before the answer
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("shown");
        const QByteArray firstLine = "korveld: plug-in metadata follows\n";
        const QString unable = QStringLiteral("Unable to parse the plug-in!!!");
        QTest::newRow("1 MiB") << firstLine << qsizetype(1048576) << QStringLiteral("Name: Big\n");
        QTest::newRow("1 MiB and one byte") << firstLine << qsizetype(1048577) << unable;
        QTest::newRow("4 MiB of output in all")
            << QByteArray(3145728, '.') << qsizetype(1048576) << QStringLiteral("Name: Big\n");
        QTest::newRow("4 MiB of output and one byte") << QByteArray(3145729, '.') << qsizetype(1048576) << unable;
    }
    void detailsLargeAnswer()
    {
        QFETCH(QByteArray, before);
        QFETCH(qsizetype, size);
        QFETCH(QString, shown);
        WindowFixture f;
        writeFile(pluginsFolder(f) + "/big.lua", pluginText("Big", "1", "0.1"));
        const QString answer = f.support.path() + "/answer.txt";
        writeFile(answer, before + answerOfSize(size).toUtf8());
        f.shell->setHandler([answer](const ShellCommand& c) -> std::optional<ShellResult> {
            if (c.arguments.value(0) != QLatin1String("-x"))
                return std::nullopt;
            ShellCommand cat = c;
            cat.program = QStringLiteral("cat");
            cat.arguments = QStringList{answer};
            cat.byteArguments.clear();
            return ProcessShell().run(cat);
        });
        WindowCtrl* w = openOnPluginsTab(f);
        selectRow(pluginList(w), 0);
        WindowPlugInInfo* panel = WindowPlugInInfo::existing();
        QVERIFY(panel);
        QVERIFY2(controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText().startsWith(shown),
                 qPrintable(controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText().left(200)));
    }

    // A plug-in whose answer holds a name of a million characters: the panel
    // holds (and lays out) 2000 of them and the marker.
    void detailsHugeValueCut()
    {
        WindowFixture f;
        writeFile(pluginsFolder(f) + "/huge.lua", pluginText("Huge", "1", "0.1"));
        answerDetails(f, "<?xml version=\"1.0\"?><plugin><name>" + QString(1000000, 'n')
                             + "</name><version>1</version></plugin>");
        WindowCtrl* w = openOnPluginsTab(f);
        selectRow(pluginList(w), 0);
        WindowPlugInInfo* panel = WindowPlugInInfo::existing();
        QVERIFY(panel);
        const QString shown = controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText();
        QVERIFY2(shown.startsWith("Name: " + QString(2000, 'n') + kCut + "\n\nVersion: 1\n"),
                 qPrintable(shown.left(100)));
        QVERIFY2(shown.size() < 2200, qPrintable(QString::number(shown.size())));
    }

    void hostileFileNameReachesDaemonAsOneArgument_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("quotes and command substitution") << QStringLiteral("a \"b\" $(touch x) c.lua");
        QTest::newRow("back quotes and separators") << QStringLiteral("`touch y`; touch z & .lua");
        QTest::newRow("leading dash and blanks") << QStringLiteral("-V  two  blanks '.lua");
    }

    void hostileFileNameReachesDaemonAsOneArgument()
    {
        QFETCH(QString, fileName);
        WindowFixture f;
        f.app.DaemonBinaryName = orvtest::ownDaemonName(QStringLiteral("plugins"));
        QVERIFY(!orvtest::installStandin(f.support.path(), f.app.DaemonBinaryName).isEmpty());
        writeFile(pluginsFolder(f) + "/" + fileName, pluginText("Hostile", "1.0", "0.1"));
        f.shell->setHandler([](const ShellCommand& c) -> std::optional<ShellResult> {
            if (c.arguments.value(0) != QLatin1String("-x"))
                return std::nullopt;
            return ProcessShell().run(c); // the real stand-in
        });
        const QStringList before = tree(f.support.path());

        WindowCtrl* w = openOnPluginsTab(f);
        QCOMPARE(column(pluginList(w), 2), QStringList{fileName});
        selectRow(pluginList(w), 0);

        QCOMPARE(detailsCommands(f).value(0).arguments, QStringList({"-x", fileName}));
        WindowPlugInInfo* panel = WindowPlugInInfo::existing();
        QVERIFY(panel);
        QCOMPARE(controlNamed<QLabel>(panel, "LabelPluginFileName")->text(), fileName);
        QVERIFY2(controlNamed<QTextEdit>(panel, "EditFieldInfo")
                     ->toPlainText()
                     .startsWith("Name: Hostile\n\nVersion: 1.0\n"),
                 qPrintable(controlNamed<QTextEdit>(panel, "EditFieldInfo")->toPlainText()));
        QCOMPARE(tree(f.support.path()), before);
        for (const char* made : {"x", "y", "z"})
            QVERIFY(!QFileInfo::exists(QDir::current().filePath(QString::fromLatin1(made))));
    }
};

ORVANTA_TEST_MAIN(TestPluginList)
#include "tst_pluginlist.moc"
