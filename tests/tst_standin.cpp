// The stand-in engine korveld and the engine archive packed from it: the
// commands the program relies on (-V, -h, -x, the updater script, the
// daemon) and the archive's layout.
#include "support/Files.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>
#include <memory>

using orvtest::readFile;
using orvtest::writeFile;

namespace {

// Both paths come from build-time macros, and initTestCase stops the run if either is missing.
// Every later test can therefore take the executable and the archive as present.
const QString kStandin = QStringLiteral(ORVANTA_STANDIN_EXE);
const QString kArchive = QStringLiteral(ORVANTA_BUILD_DIR "/korvel_engine_osx.tar.gz");

// Result of one process run. The defaults (exit code -1, CrashExit, empty output, 0 ms) are what a
// caller gets when the process never starts or overruns, so a comparison against an expected exit
// code of 0 or 1 fails instead of passing by accident.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
    // Wall time from just before start() to the end of the run, so it includes process start-up.
    // updaterDelay uses it only as a lower bound.
    qint64 ms = 0;
};

// Runs program to completion and gathers stdout and stderr separately. A start slower than 5 s, or
// a run longer than 15 s, returns the default Run. An overrunning process is killed and reaped for
// up to 2 s, so no child outlives the test.
Run run(const QString& program, const QStringList& args, const QString& workDir = QString())
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    // The timer starts before start(), so a configured 400 ms delay shows up as at least 400 ms
    // even if start-up is fast.
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(5000))
        return r;
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    r.ms = t.elapsed();
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    // Both channels are read only after the process has finished. QProcess keeps them apart by
    // default, so a banner on stdout never mixes with errors on stderr.
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A copy of the stand-in under a name of its own, with an optional conf
// beside it. Any executable name has to work.
QString copyStandin(const QTemporaryDir& dir, const QString& name, const QByteArray& conf = QByteArray())
{
    // QFile::copy does not overwrite an existing file, so any earlier copy of that name is removed
    // first.
    const QString path = dir.filePath(name);
    QFile::remove(path);
    if (!QFile::copy(kStandin, path))
        return QString();
    // Owner execute is added on top of the source's permissions, so the copy can be run whatever
    // permissions the copy step leaves on it.
    QFile::setPermissions(path, QFile::permissions(kStandin) | QFileDevice::ExeOwner);
    // A null conf writes no file, but an empty non-null one writes an empty conf. version_data
    // relies on this difference for its "built-in" row. The conf always gets the same fixed name
    // beside the copy, so two copies in one folder share it.
    if (!conf.isNull())
        writeFile(dir.filePath("korveld.conf"), conf);
    return path;
}

// The first double-quoted text after the first occurrence of key, as the
// program's plug-in list reads plug-in files.
QString quotedValue(const QString& text, const QString& key)
{
    // Example: for text 'PLUGIN_NAME = "Mail"' and key PLUGIN_NAME, at is 0, open is 14 and close
    // is 19, and mid(15, 4) returns "Mail". A missing key, a missing quote or a single-quoted
    // value gives an empty string.
    const int at = text.indexOf(key);
    if (at < 0)
        return QString();
    const int open = text.indexOf('"', at);
    const int close = open < 0 ? -1 : text.indexOf('"', open + 1);
    return close < 0 ? QString() : text.mid(open + 1, close - open - 1);
}

// Compares the first three dot-separated fields as numbers; a missing or non-numeric field counts
// as 0, and a fourth field is ignored. Example: "0.2.10" against "0.2.9" compares 10 with 9 and
// returns true, where a string comparison would say false. Equal versions and an empty candidate
// return false.
bool newerThan(const QString& candidate, const QString& installed)
{
    const QStringList a = candidate.split('.');
    const QStringList b = installed.split('.');
    for (int i = 0; i < 3; ++i) {
        const int x = a.value(i).toInt();
        const int y = b.value(i).toInt();
        if (x != y)
            return x > y;
    }
    return false;
}

// A small element tree read with a strict XML parser.
struct XmlNode {
    QString name;
    QXmlStreamAttributes attributes;
    // All character events inside the element, concatenated, including any whitespace between
    // child elements.
    QString text;
    std::vector<std::unique_ptr<XmlNode>> children;
    // nodeCount equal to children.size() proves the element holds only child elements with no text
    // or whitespace between them. shippedPluginDetails uses this on its lists.
    int nodeCount = 0; // child nodes of any kind, whitespace included

    // Looks one level deep only and returns the first direct child with that name, or null.
    const XmlNode* child(const QString& n) const
    {
        for (const auto& c : children)
            if (c->name == n)
                return c.get();
        return nullptr;
    }
    // Returns "<missing>" for an absent child so callers can tell absence from an element that is
    // present but empty. pluginDetailsFixture expects an empty string for an author without a
    // contact, which proves the element is still written.
    QString childText(const QString& n) const
    {
        const XmlNode* c = child(n);
        return c ? c->text : QStringLiteral("<missing>");
    }
    // First direct child named description whose lang attribute equals lang, or null when none
    // matches.
    const XmlNode* description(const QString& lang) const
    {
        for (const auto& c : children)
            if (c->name == QLatin1String("description") && c->attributes.value("lang") == lang)
                return c.get();
        return nullptr;
    }
};

// Builds the tree with a stack of open elements: a start element is attached to the element on top
// and then pushed, and an end element pops it. On a parse error it writes the reason and line
// number to *error, which must be non-null, and returns null. QXmlStreamReader is strict, so an
// unescaped & in the output fails here.
std::unique_ptr<XmlNode> parseXml(const QByteArray& xml, QString* error)
{
    QXmlStreamReader reader(xml);
    std::unique_ptr<XmlNode> root;
    std::vector<XmlNode*> stack;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            auto node = std::make_unique<XmlNode>();
            node->name = reader.name().toString();
            node->attributes = reader.attributes();
            XmlNode* raw = node.get();
            if (stack.empty()) {
                // The first start element with nothing open becomes the root, and the tree keeps
                // ownership of every later node.
                root = std::move(node);
            } else {
                // Counts each child element, so together with the character events below nodeCount
                // covers every kind of child.
                stack.back()->nodeCount++;
                stack.back()->children.push_back(std::move(node));
            }
            stack.push_back(raw);
        } else if (reader.isEndElement()) {
            stack.pop_back();
        } else if (reader.isCharacters() && !stack.empty()) {
            // The reader resolves the predefined entities and CDATA into character data, so text
            // holds "Mail & <Friends>" rather than its escaped form. One text run may come as
            // several events, and all of them are appended.
            stack.back()->text += reader.text();
            stack.back()->nodeCount++;
        }
    }
    // The check comes after the loop because the reader stops at its first error, including an
    // early end of input.
    if (reader.hasError()) {
        *error = reader.errorString() + QStringLiteral(" at line %1").arg(reader.lineNumber());
        return nullptr;
    }
    return root;
}

// Parses "-x" output the way the program does: from the first
// "<?xml version=" to the end.
std::unique_ptr<XmlNode> pluginXml(const QByteArray& out)
{
    // Any banner before the declaration is skipped. Everything from the declaration to the end of
    // the output is handed to the parser, so nothing may follow the document for the parse to
    // succeed.
    const int at = out.indexOf("<?xml version=");
    if (at < 0)
        return nullptr;
    QString error;
    auto root = parseXml(out.mid(at), &error);
    // The reason goes to the test log, and the caller's QVERIFY on the result then fails right
    // after it.
    if (!root)
        qWarning("XML does not parse: %s", qPrintable(error));
    return root;
}

// "key: value" blocks separated by an empty line.
QList<QMap<QString, QString>> metadataBlocks(const QByteArray& out)
{
    // Example: "module_name: alpha\nlocal_version: 0.0.0\n\nmodule_name: beta\n" gives two maps,
    // {module_name: alpha, local_version: 0.0.0} and {module_name: beta}. Only a blank line of
    // bare "\n\n" separates blocks.
    QList<QMap<QString, QString>> blocks;
    const QString text = QString::fromUtf8(out);
    for (const QString& block : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        QMap<QString, QString> m;
        for (const QString& line : block.split('\n', Qt::SkipEmptyParts)) {
            // Splits at the first colon, so a value may contain colons. A line with no colon, or
            // with one at position 0, is dropped, and a repeated key keeps its last value because
            // QMap::insert replaces.
            const int colon = line.indexOf(':');
            if (colon > 0)
                m.insert(line.left(colon), line.mid(colon + 1).trimmed());
        }
        blocks.append(m);
    }
    return blocks;
}

// Daemons started here carry a name of their own, so that no daemon look-up
// of a parallel test (or of the program) ever finds them.
QString daemonName()
{
    // The process id makes the name unique per test process. copyStandin uses it as the file name
    // of the copy that runs as the daemon.
    return QStringLiteral("korveld-tst-%1").arg(QCoreApplication::applicationPid());
}

// Lets the system choose a free port by listening on port 0. The listener closes when s goes out
// of scope at return, and only after that does the daemon bind the port. Returns 0 if listening
// fails, which callers reject.
quint16 freePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

// A daemon started by a test; killed whatever happens to the test.
struct Daemon {
    QProcess process;
    QByteArray out;

    // Kills a daemon that is still running. A failed QVERIFY returns early from the test, and this
    // destructor still ends the process and reaps it for up to 3 s.
    ~Daemon()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    // Waits while the daemon runs; the limit of a minute only ends a hang.
    bool waitForOutput(const QByteArray& text, int ms = 60000)
    {
        // Polls in 100 ms steps and adds stdout to out, so text read by an earlier call still
        // counts. Once the process has exited it takes what is left and stops waiting. The return
        // value tells whether text appears anywhere in the output read so far.
        QElapsedTimer t;
        t.start();
        while (!out.contains(text) && t.elapsed() < ms) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            if (process.state() == QProcess::NotRunning) {
                out += process.readAllStandardOutput();
                break;
            }
        }
        return out.contains(text);
    }
};

// Waits for the daemon's answer while the connection lasts; the limit of a
// minute only ends a hang, far above what a busy machine takes.
QByteArray readLine(QTcpSocket& s)
{
    // Returns once a whole line is buffered. If the connection closes or the minute passes first,
    // readLine returns whatever partial data is there, often empty, and the caller's comparison
    // fails.
    QElapsedTimer t;
    t.start();
    while (!s.canReadLine() && s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 60000)
        s.waitForReadyRead(100);
    return s.readLine();
}

// Ends the command with CRLF as a POP3 line needs and returns the first reply line only. The
// further lines of a multi-line reply such as LIST are left for readLine.
QByteArray command(QTcpSocket& s, const QByteArray& line)
{
    s.write(line + "\r\n");
    s.flush();
    return readLine(s);
}

} // namespace

class StandinTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so all test functions share one unpacked copy, which is
    // removed at the end.
    QTemporaryDir m_engine; // the archive, unpacked
    // Bare file names sorted by name, not paths. initTestCase fills the list before any _data
    // function runs, so shippedPluginDetails_data can make one row per plug-in.
    QStringList m_plugins;  // plug-in files of the unpacked engine

    QString engineFile(const QString& rel) const { return m_engine.filePath(rel); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(kStandin).isExecutable(), qPrintable(kStandin));
        QVERIFY2(QFileInfo::exists(kArchive), qPrintable(kArchive));
        QVERIFY(m_engine.isValid());
        // tar unpacks into m_engine, and engineFile then resolves entry names relative to it.
        const Run r = run("tar", {"xzf", kArchive, "-C", m_engine.path()});
        QCOMPARE(r.exitCode, 0);
        const QDir lua(engineFile("src/lua"));
        // A .lua file counts as a plug-in if its content holds PLUGIN_VERSION anywhere. The others
        // are what notAPlugin picks from and what the luaFiles count in archiveLayout checks for.
        for (const QString& name : lua.entryList({"*.lua"}, QDir::Files, QDir::Name))
            if (readFile(lua.filePath(name)).contains("PLUGIN_VERSION"))
                m_plugins << name;
    }

    // ---- the archive ------------------------------------------------------

    void archiveLayout()
    {
        const Run r = run("tar", {"tzf", kArchive});
        QCOMPARE(r.exitCode, 0);
        const QStringList entries = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        for (const QString& e : entries) {
            // An entry with a leading slash or a ".." part could unpack outside the target folder,
            // so every entry must be relative and must stay below it.
            QVERIFY2(!e.startsWith('/'), qPrintable(e));
            QVERIFY2(!e.split('/').contains(".."), qPrintable(e));
        }
        // Folder entries are listed with a trailing slash, so each required folder must appear as
        // an entry of its own, not only as a prefix of files.
        for (const char* required :
             {"korveld", "updater.lua", "modules/", "modules/include/", "src/", "src/lua/", "src/lua_updates/"})
            QVERIFY2(entries.contains(QLatin1String(required)), required);
        QVERIFY(entries.filter(QRegularExpression("^src/lua_updates/.+")).size() >= 1);

        // every library module declares its version
        const QStringList modules = entries.filter(QRegularExpression("^modules/include/.+\\.lua$"));
        // Each module is read from the unpacked copy in m_engine, so the listing and the unpacked
        // files must agree.
        QVERIFY(modules.size() >= 2);
        for (const QString& m : modules)
            QVERIFY2(readFile(engineFile(m)).contains("MODULE_VERSION"), qPrintable(m));

        // the plug-ins: several, one of them needing a newer engine than the
        // built-in version, and one Lua file that is no plug-in at all
        QVERIFY(m_plugins.size() >= 4);
        // More .lua files than plug-ins means at least one Lua file without PLUGIN_VERSION ships
        // in src/lua.
        const int luaFiles = QDir(engineFile("src/lua")).entryList({"*.lua"}, QDir::Files).size();
        QVERIFY(luaFiles > m_plugins.size());
        int tooNew = 0;
        for (const QString& p : m_plugins) {
            const QString text = QString::fromUtf8(readFile(engineFile("src/lua/" + p)));
            QVERIFY2(!quotedValue(text, "PLUGIN_NAME").isEmpty(), qPrintable(p));
            QVERIFY2(!text.contains("MODULE_VERSION"), qPrintable(p)); // would be installed as a module
            // "0.2.9" is the built-in version that the last check expects from -V. A plug-in with
            // no requirement gives an empty string, which counts as 0.0.0 and so is never too new.
            // Exactly one plug-in must need more.
            if (newerThan(quotedValue(text, "PLUGIN_REQUIRE_VERSION"), "0.2.9"))
                ++tooNew;
        }
        QCOMPARE(tooNew, 1);

        // the packed daemon runs
        QVERIFY(QFileInfo(engineFile("korveld")).isExecutable());
        QCOMPARE(run(engineFile("korveld"), {"-V"}).out, QByteArray("korveld 0.2.9\n"));
    }

    // ---- -V and -h --------------------------------------------------------

    void version_data()
    {
        // A null value means no conf file is written at all, as opposed to an empty one.
        QTest::addColumn<QByteArray>("conf"); // null: no conf file
        QTest::addColumn<bool>("viaLink");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("built-in") << QByteArray() << false << QByteArray("korveld 0.2.9\n");
        QTest::newRow("configured") << QByteArray("version=1.4.0\n") << false << QByteArray("korveld 1.4.0\n");
        // Comment lines, blank lines, spaces around the key and the value, and CRLF endings are
        // all accepted. The exit_code entry does not change the exit code of -V, which must still
        // be 0.
        QTest::newRow("comments, blanks, CRLF")
            << QByteArray("# stand-in settings\r\n\r\n  version = 0.3.0  \r\nexit_code=9\r\n") << false
            << QByteArray("korveld 0.3.0\n");
        // The link lies in a folder with its own conf saying 6.6.6. Expecting 2.0.0 shows that the
        // conf is looked up beside the file the link points to.
        QTest::newRow("conf beside the real file, not the link")
            << QByteArray("version=2.0.0\n") << true << QByteArray("korveld 2.0.0\n");
    }

    void version()
    {
        QFETCH(QByteArray, conf);
        QFETCH(bool, viaLink);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString exe = copyStandin(dir, "korveld-tst-version", conf);
        QVERIFY(!exe.isEmpty());
        QString program = exe;
        if (viaLink) {
            QVERIFY(QDir(dir.path()).mkdir("elsewhere"));
            writeFile(dir.filePath("elsewhere/korveld.conf"), "version=6.6.6\n");
            program = dir.filePath("elsewhere/engine");
            QVERIFY(QFile::link(exe, program));
        }
        // The working folder is the one holding the copy, so it is never the link's folder.
        const Run r = run(program, {"-V"}, dir.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, expected);
    }

    void help()
    {
        // At least 20 lines of help. Each option must be followed by a space, so "-P" does not
        // count as found inside "-Po" or at the end of a line.
        const Run r = run(kStandin, {"-h"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.count('\n') >= 20);
        for (const char* opt : {"-b", "-p", "-t", "-u", "-v", "-w", "-P", "-A", "-V", "-x", "-e"})
            QVERIFY2(r.out.contains(QByteArray(opt) + ' '), opt);
    }

    // ---- -x ---------------------------------------------------------------

    void shippedPluginDetails_data()
    {
        QTest::addColumn<QString>("file");
        // Each row is named after the plug-in file, so a failure names the plug-in.
        for (const QString& p : m_plugins)
            QTest::newRow(qPrintable(p)) << p;
    }

    // Run from the engine folder with the bare file name, as the program does.
    void shippedPluginDetails()
    {
        QFETCH(QString, file);
        const QString text = QString::fromUtf8(readFile(engineFile("src/lua/" + file)));
        // It runs from the unpacked engine folder and passes only the bare file name, so the
        // lookup under src/lua of the working folder is what finds it.
        const Run r = run(engineFile("korveld"), {"-x", file}, m_engine.path());
        QCOMPARE(r.exitCode, 0);
        // The output must not begin with the declaration but must contain it at the start of a
        // later line, so pluginXml has to skip the banner.
        QVERIFY(!r.out.startsWith("<?xml")); // a banner line comes first
        QVERIFY(r.out.contains("\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        const auto root = pluginXml(r.out);
        QVERIFY(root);
        QCOMPARE(root->name, QStringLiteral("plugin"));

        // what the plug-in list reads from the file and what -x reports agree
        QCOMPARE(root->childText("name"), quotedValue(text, "PLUGIN_NAME"));
        QCOMPARE(root->childText("version"), quotedValue(text, "PLUGIN_VERSION"));
        QCOMPARE(root->childText("require_version"), quotedValue(text, "PLUGIN_REQUIRE_VERSION"));
        // Each tag must be present and non-empty, since childText gives "<missing>" for an absent
        // tag.
        for (const char* tag : {"license", "url", "homepage"})
            QVERIFY2(!root->childText(tag).isEmpty() && root->childText(tag) != "<missing>", tag);

        // the lists hold only their entries, so child-node counts equal entry counts
        const XmlNode* authors = root->child("authors");
        QVERIFY(authors && !authors->children.empty());
        // Equal counts mean no whitespace or text between entries, so the lists must be written
        // without indentation.
        QCOMPARE(authors->nodeCount, int(authors->children.size()));
        for (const auto& a : authors->children) {
            QCOMPARE(a->name, QStringLiteral("author"));
            QVERIFY(!a->childText("name").isEmpty() && a->childText("name") != "<missing>");
            QVERIFY(a->childText("contact").contains('@'));
        }
        const XmlNode* domains = root->child("domains");
        QVERIFY(domains && !domains->children.empty());
        QCOMPARE(domains->nodeCount, int(domains->children.size()));
        for (const auto& d : domains->children)
            QVERIFY2(QRegularExpression("^@[a-z0-9.-]+\\.example$").match(d->text).hasMatch(), qPrintable(d->text));

        const XmlNode* descriptions = root->child("descriptions");
        QVERIFY(descriptions);
        QVERIFY(descriptions->description("en"));
        // The parsed text contains a literal "<br/>", so the markup was escaped in the XML and is
        // not a child element.
        QVERIFY(descriptions->description("en")->text.contains("<br/>"));
        QVERIFY(descriptions->description("it"));

        const XmlNode* parameters = root->child("parameters");
        QVERIFY(parameters && !parameters->children.empty());
        QCOMPARE(parameters->nodeCount, int(parameters->children.size()));
        for (const auto& p : parameters->children) {
            // Every parameter must carry a name attribute and an English description of its own.
            QVERIFY(!p->attributes.value("name").isEmpty());
            const XmlNode* d = p->child("descriptions");
            QVERIFY(d && d->description("en") && !d->description("en")->text.isEmpty());
        }
    }

    // Special characters, escapes, line breaks and the less usual table forms.
    void pluginDetailsFixture()
    {
        // The fixture covers characters that XML must escape, single-quoted strings holding double
        // quotes, mixed ";" and "," separators with a trailing one, fewer contacts than authors,
        // parameters both keyed and positional with a name field, ".." concatenation and a
        // long-bracket string.
        QTemporaryDir dir;
        writeFile(dir.filePath("odd.lua"), R"LUA(-- a test plug-in
PLUGIN_NAME = "Mail & <Friends>"
PLUGIN_VERSION = "1.2.3"
PLUGIN_REQUIRE_VERSION = "0.2.10"
PLUGIN_LICENSE = "GPL 'v2'"
PLUGIN_URL = "http://x.example/?a=1&b=2"
PLUGIN_HOMEPAGE = "http://x.example/"
PLUGIN_AUTHORS_NAMES = {"Ann", 'Bob "B" Smith', "Carl"}
PLUGIN_AUTHORS_CONTACTS = {"ann@x.example", "bob@x.example"}  -- Carl has none
PLUGIN_DOMAINS = { "@x.example"; "@y.example", }
PLUGIN_PARAMETERS = {
  folder = { en = "Folder <name>", it = "Cartella" },
  { name = "limit", description = { de = "Grenze" } },
}
PLUGIN_DESCRIPTIONS = {
  en = "first line\nsecond" .. " part<br/>third",
  it = [[riga
due]],
}
function init(pstate) return korvel.OK end
)LUA");
        // The bare name resolves against the working folder, which holds the file directly.
        const Run r = run(kStandin, {"-x", "odd.lua"}, dir.path()); // relative to the working folder
        QCOMPARE(r.exitCode, 0);
        const auto root = pluginXml(r.out);
        QVERIFY(root);
        QCOMPARE(root->childText("name"), QStringLiteral("Mail & <Friends>"));
        QCOMPARE(root->childText("require_version"), QStringLiteral("0.2.10"));
        QCOMPARE(root->childText("license"), QStringLiteral("GPL 'v2'"));
        QCOMPARE(root->childText("url"), QStringLiteral("http://x.example/?a=1&b=2"));

        const XmlNode* authors = root->child("authors");
        QVERIFY(authors);
        QCOMPARE(int(authors->children.size()), 3);
        QCOMPARE(authors->children[1]->childText("name"), QStringLiteral("Bob \"B\" Smith"));
        QCOMPARE(authors->children[1]->childText("contact"), QStringLiteral("bob@x.example"));
        // The third author has no contact, yet childText returns "" and not "<missing>", so an
        // empty contact element is still written.
        QCOMPARE(authors->children[2]->childText("contact"), QString());

        const XmlNode* domains = root->child("domains");
        QVERIFY(domains);
        QCOMPARE(int(domains->children.size()), 2);
        QCOMPARE(domains->children[1]->text, QStringLiteral("@y.example"));

        const XmlNode* params = root->child("parameters");
        QVERIFY(params);
        QCOMPARE(int(params->children.size()), 2);
        QCOMPARE(params->children[0]->attributes.value("name").toString(), QStringLiteral("folder"));
        QCOMPARE(params->children[0]->child("descriptions")->description("en")->text, QStringLiteral("Folder <name>"));
        QCOMPARE(params->children[1]->attributes.value("name").toString(), QStringLiteral("limit"));
        // The "limit" parameter has only a German description, so the English one must be absent
        // rather than filled in.
        QVERIFY(!params->children[1]->child("descriptions")->description("en"));
        QVERIFY(params->children[1]->child("descriptions")->description("de"));

        const XmlNode* desc = root->child("descriptions");
        QVERIFY(desc);
        // The "\n" escape becomes a real newline, the two concatenated parts are joined, and
        // "<br/>" stays as text.
        QCOMPARE(desc->description("en")->text, QStringLiteral("first line\nsecond part<br/>third"));
        QCOMPARE(desc->description("it")->text, QStringLiteral("riga\ndue"));
    }

    void pluginDetailsLookup_data()
    {
        // Path relative to the temporary folder, where bin/ holds the executable and work/ is the
        // working folder.
        QTest::addColumn<QString>("where"); // where the file lies
        QTest::addColumn<QString>("arg");   // what -x is given
        QTest::addColumn<bool>("found");
        QTest::newRow("as given") << "work/sub/p.lua"
                                  << "sub/p.lua" << true;
        QTest::newRow("src/lua of the working folder") << "work/src/lua/p.lua"
                                                       << "p.lua" << true;
        QTest::newRow("src/lua beside the executable") << "bin/src/lua/p.lua"
                                                       << "p.lua" << true;
        // The leading "@" is replaced by the temporary folder's path before the run, which turns
        // the argument into an absolute path.
        QTest::newRow("absolute") << "other/p.lua"
                                  << "@/other/p.lua" << true;
        // The file lies only in other/, which is none of the places a bare name is looked up, so
        // the lookup fails.
        QTest::newRow("missing") << "other/p.lua"
                                 << "p.lua" << false;
        // work/src is a folder matching the argument as given, and it must still be refused in
        // favour of a real file.
        QTest::newRow("folder, not a file") << "work/src/lua/p.lua"
                                            << "src" << false;
    }

    void pluginDetailsLookup()
    {
        QFETCH(QString, where);
        QFETCH(QString, arg);
        QFETCH(bool, found);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("bin") && QDir(dir.path()).mkpath("work"));
        // Placing the copy under bin/ makes "beside the executable" mean bin/src/lua, which
        // differs from work/src/lua.
        const QString exe = copyStandin(dir, "bin/korveld-tst-lookup");
        QVERIFY(!exe.isEmpty());
        writeFile(dir.filePath(where), "PLUGIN_NAME = \"Lookup\"\nPLUGIN_VERSION = \"0.0.1\"\n");
        if (arg.startsWith('@'))
            arg = dir.path() + arg.mid(1);
        // work/ is the working folder for every row, so only the executable's folder distinguishes
        // the "beside the executable" row.
        const Run r = run(exe, {"-x", arg}, dir.filePath("work"));
        if (found) {
            QCOMPARE(r.exitCode, 0);
            const auto root = pluginXml(r.out);
            QVERIFY(root);
            QCOMPARE(root->childText("name"), QStringLiteral("Lookup"));
        } else {
            // A failed lookup must exit with 1, write no XML to stdout and report the error on
            // stderr.
            QCOMPARE(r.exitCode, 1);
            QVERIFY(!r.out.contains("<?xml"));
            QVERIFY(!r.err.isEmpty());
        }
    }

    void notAPlugin()
    {
        // the shipped helper library has no PLUGIN_VERSION
        const QStringList lua = QDir(engineFile("src/lua")).entryList({"*.lua"}, QDir::Files);
        QString helper;
        // The last Lua file without PLUGIN_VERSION in the listing is used. archiveLayout
        // guarantees that at least one exists.
        for (const QString& f : lua)
            if (!m_plugins.contains(f))
                helper = f;
        QVERIFY(!helper.isEmpty());
        const Run r = run(engineFile("korveld"), {"-x", helper}, m_engine.path());
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.out.contains("<?xml"));
        // The error names the missing marker, so the reason is visible to whoever calls -x.
        QVERIFY(r.err.contains("PLUGIN_VERSION"));
    }

    // ---- the updater script -----------------------------------------------

    void updaterFromConf_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("expectedOut");
        QTest::addColumn<int>("expectedExit");
        // These exact bytes are also written to meta.txt below, so the metadata commands must copy
        // the file without changing it.
        const QByteArray meta = "module_name: alpha\nlocal_version: 0.0.0\n\nmodule_name: beta\n";
        const QByteArray both = "modules_metadata=meta.txt\nmodule_sources=sources\n";
        const QStringList metadata{"-e", "updater.lua", "php", "fetch_modules_metadata"};
        const QStringList fetch{"-e", "updater.lua", "php", "fetch_module"};
        // The configured exit code applies even when the output is the full metadata.
        QTest::newRow("metadata, exit code") << both + "exit_code=3\n" << metadata << meta << 3;
        QTest::newRow("metadata behind proxy options")
            << both << (QStringList{"-P", "127.0.0.1:3128", "-A", "u:p"} + metadata) << meta << 0;
        // An empty host and port, and an empty user and password, must not make the command fail.
        QTest::newRow("metadata, empty proxy fields")
            << both << (QStringList{"-P", ":", "-A", ":"} + metadata) << meta << 0;
        // sources/alpha has no extension, so the bare name must be tried as given.
        QTest::newRow("fetch by bare name")
            << both << (fetch + QStringList{"alpha"}) << QByteArray("MODULE_VERSION = \"2\"\n") << 0;
        // beta resolves to sources/beta.lua, and its CRLF ending must come out unchanged.
        QTest::newRow("fetch by name without .lua")
            << both + "exit_code=4\n"
            << (fetch + QStringList{"beta"}) << QByteArray("PLUGIN_VERSION = \"5\"\r\n") << 4;
        QTest::newRow("unknown module") << both << (fetch + QStringList{"gamma"}) << QByteArray() << 1;
        // dir/secret exists, so this row fails only because a name leading out of the sources
        // folder is refused, not because the file is missing.
        QTest::newRow("name leaving the folder") << both << (fetch + QStringList{"../secret"}) << QByteArray() << 1;
        QTest::newRow("metadata file missing")
            << QByteArray("modules_metadata=none.txt\n") << metadata << QByteArray() << 1;
        // The "@" is replaced below with the temporary folder's path, so this is an absolute path
        // to meta.txt.
        QTest::newRow("absolute metadata path") << QByteArray("modules_metadata=@/meta.txt\n") << metadata << meta << 0;
        QTest::newRow("unknown command") << both << QStringList{"-e", "updater.lua", "php", "fetch_all"} << QByteArray()
                                         << 1;
    }

    void updaterFromConf()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, expectedOut);
        QFETCH(int, expectedExit);
        QTemporaryDir dir;
        // Every "@" in the conf is replaced, which is why no other row's conf contains one.
        conf.replace("@", dir.path().toUtf8());
        writeFile(dir.filePath("meta.txt"), "module_name: alpha\nlocal_version: 0.0.0\n\nmodule_name: beta\n");
        writeFile(dir.filePath("sources/alpha"), "MODULE_VERSION = \"2\"\n");
        writeFile(dir.filePath("sources/beta.lua"), "PLUGIN_VERSION = \"5\"\r\n");
        writeFile(dir.filePath("secret"), "MODULE_VERSION = \"secret\"\n");
        const QString exe = copyStandin(dir, "korveld-tst-updater", conf);
        QVERIFY(!exe.isEmpty());
        // The temporary folder is the working folder, so the relative sources and meta.txt entries
        // resolve against it.
        const Run r = run(exe, args, dir.path());
        QCOMPARE(r.exitCode, expectedExit);
        QCOMPARE(r.out, expectedOut);
        if (expectedExit == 1)
            QVERIFY(!r.err.isEmpty());
    }

    // Without a conf the shipped modules are described as up to date and
    // served from the copies built into the daemon.
    void updaterBuiltIn()
    {
        // No conf is written into m_engine, so the answers come from the daemon's built-in data.
        const Run meta =
            run(engineFile("korveld"), {"-e", "updater.lua", "php", "fetch_modules_metadata"}, m_engine.path());
        QCOMPARE(meta.exitCode, 0);
        const auto blocks = metadataBlocks(meta.out);
        QSet<QString> paths;
        for (const auto& b : blocks) {
            for (const char* key : {"module_name", "local_version", "local_path_old", "version", "require_version",
                                    "can_update", "should_update", "why_cannot_update"})
                QVERIFY2(b.contains(key), key);
            const QString name = b.value("module_name");
            // Local version equal to the offered one means up to date, so should_update must be
            // false.
            QCOMPARE(b.value("local_version"), b.value("version"));
            QCOMPARE(b.value("should_update"), QStringLiteral("false"));
            // can_update is false exactly when the required engine version is newer than the
            // built-in 0.2.9.
            QCOMPARE(b.value("can_update"),
                     newerThan(b.value("require_version"), "0.2.9") ? QStringLiteral("false") : QStringLiteral("true"));
            const QString path = b.value("local_path_old");
            paths.insert(path);
            const QByteArray onDisk = readFile(engineFile(path));
            QVERIFY2(!onDisk.isEmpty(), qPrintable(path));
            // The path prefix decides which version marker the file must carry and which folder
            // the name maps back to.
            const QByteArray marker = path.startsWith("modules/include/") ? "MODULE_VERSION" : "PLUGIN_VERSION";
            QVERIFY2(onDisk.contains(marker), qPrintable(path));
            QCOMPARE(b.value("version"), quotedValue(QString::fromUtf8(onDisk), marker));
            // the name maps back to the path the program computes for it
            const QString folder = marker == "MODULE_VERSION" ? "modules/include/" : "src/lua/";
            // Dots in the name become slashes. For example, "http" maps to
            // "modules/include/http.lua", the path the last check requires.
            QCOMPARE(path, folder + QString(name).replace('.', '/') + ".lua");

            const Run fetch =
                run(engineFile("korveld"), {"-e", "updater.lua", "php", "fetch_module", name}, m_engine.path());
            QCOMPARE(fetch.exitCode, 0);
            // The fetched bytes must equal the unpacked file byte for byte.
            QCOMPARE(fetch.out, onDisk);
        }
        // every shipped module and plug-in is described
        for (const QString& p : m_plugins)
            QVERIFY2(paths.contains("src/lua/" + p), qPrintable(p));
        QVERIFY(paths.contains("modules/include/http.lua"));
    }

    void updaterDelay()
    {
        QTemporaryDir dir;
        const QString exe = copyStandin(dir, "korveld-tst-delay", "delay_ms=400\n");
        QVERIFY(!exe.isEmpty());
        // delay_ms=400 is set in the conf. run's time includes process start-up, so only a lower
        // bound can be checked.
        const Run r = run(exe, {"-e", "updater.lua", "php", "fetch_modules_metadata"}, dir.path());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("module_name: "));
        QVERIFY2(r.ms >= 400, qPrintable(QString::number(r.ms)));
    }

    // ---- the daemon -------------------------------------------------------

    void daemonSession()
    {
        QTemporaryDir dir;
        // Each daemon copy carries the per-process name from daemonName, so no other test's
        // look-up finds it.
        const QString exe = copyStandin(dir, daemonName());
        QVERIFY(!exe.isEmpty());
        const quint16 port = freePort();
        QVERIFY(port != 0);
        Daemon d;
        d.process.setWorkingDirectory(dir.path());
        // The options set the bind address, the port, a limit of 3 (daemonConnectionLimit shows
        // that -t 1 admits a single client), a user agent, a proxy and proxy credentials, which
        // must never reach the log.
        d.process.start(exe, {"-b", "127.0.0.1", "-p", QString::number(port), "-t", "3", "-w", "-u", "Test Browser/1.0",
                              "-P", "127.0.0.1:3128", "-A", "proxyuser:Pr0xyS3cret"});
        QVERIFY(d.process.waitForStarted(5000));
        // Waits until the daemon prints the address and port it is bound to, which means it is
        // accepting connections.
        QVERIFY2(d.waitForOutput("127.0.0.1:" + QByteArray::number(port)), d.out.constData());

        // two clients at the same time, both greeted
        QTcpSocket a;
        QTcpSocket b;
        a.connectToHost(QHostAddress::LocalHost, port);
        b.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(a.waitForConnected(5000) && b.waitForConnected(5000));
        // b is read before a to show that each client gets its greeting without waiting for the
        // other.
        QVERIFY(readLine(b).startsWith("+OK"));
        QCOMPARE(readLine(a), QByteArray("+OK korveld 0.2.9 POP3 gateway ready\r\n"));

        // STAT before login and PASS before USER must both be refused. The lower-case "pass" shows
        // that commands are matched without regard to case.
        QVERIFY(command(a, "STAT").startsWith("-ERR"));
        QVERIFY(command(a, "PASS early").startsWith("-ERR"));
        QVERIFY(command(a, "USER alice@aurora.example").startsWith("+OK"));
        QVERIFY(command(a, "pass MailPa55word").startsWith("+OK"));
        QCOMPARE(command(a, "STAT"), QByteArray("+OK 0 0\r\n"));
        QVERIFY(command(a, "LIST").startsWith("+OK"));
        // LIST is a multi-line reply, and with an empty mailbox its only remaining line is the
        // terminating ".".
        QCOMPARE(readLine(a), QByteArray(".\r\n"));
        QVERIFY(command(a, "FROB").startsWith("-ERR"));
        // b, which is still in the greeting state, is served between a's commands, so sessions run
        // side by side.
        QVERIFY(command(b, "NOOP").startsWith("+OK"));
        QVERIFY(command(a, "QUIT").startsWith("+OK"));
        QVERIFY(a.state() == QAbstractSocket::UnconnectedState || a.waitForDisconnected(5000));

        // On Unix terminate() sends SIGTERM, and the daemon must then exit normally with code 0
        // and close the remaining client b.
        d.process.terminate(); // SIGTERM
        QVERIFY(d.process.waitForFinished(5000));
        d.out += d.process.readAllStandardOutput();
        QCOMPARE(d.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(d.process.exitCode(), 0);
        QVERIFY(b.state() == QAbstractSocket::UnconnectedState || b.waitForDisconnected(5000));

        // one time-stamped line per event; passwords never logged
        const QList<QByteArray> lines = d.out.split('\n');
        // At least six log lines are expected, and every non-empty line must start with a
        // "[YYYY-MM-DD HH:MM:SS] " stamp followed by text.
        QVERIFY(lines.size() >= 6);
        for (const QByteArray& line : lines)
            if (!line.isEmpty())
                QVERIFY2(QRegularExpression("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\S")
                             .match(QString::fromUtf8(line))
                             .hasMatch(),
                         line.constData());
        QVERIFY(d.out.contains("alice@aurora.example"));
        QVERIFY(d.out.contains("SIGTERM"));
        // Neither the proxy password nor the mail password may appear in stdout, and stderr is
        // checked for the proxy password as well.
        QVERIFY(!d.out.contains("Pr0xyS3cret"));
        QVERIFY(!d.out.contains("MailPa55word"));
        QVERIFY(!d.process.readAllStandardError().contains("Pr0xyS3cret"));
    }

    void daemonConnectionLimit()
    {
        QTemporaryDir dir;
        const QString exe = copyStandin(dir, daemonName());
        QVERIFY(!exe.isEmpty());
        const quint16 port = freePort();
        QVERIFY(port != 0);
        Daemon d;
        // With -t 1 only one client is admitted at a time.
        d.process.start(exe, {"-b", "127.0.0.1", "-p", QString::number(port), "-t", "1"});
        QVERIFY(d.process.waitForStarted(5000));
        QVERIFY(d.waitForOutput("listening"));
        QTcpSocket a;
        a.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(a.waitForConnected(5000));
        QVERIFY(readLine(a).startsWith("+OK"));
        QTcpSocket b;
        b.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(b.waitForConnected(5000));
        // The second client gets an -ERR greeting and is disconnected, while the first keeps its
        // session.
        QVERIFY(readLine(b).startsWith("-ERR"));
        QVERIFY(b.state() == QAbstractSocket::UnconnectedState || b.waitForDisconnected(5000));
        // the first client is still served
        QVERIFY(command(a, "NOOP").startsWith("+OK"));
        ::kill(d.process.processId(), SIGINT);
        QVERIFY(d.process.waitForFinished(5000));
        QCOMPARE(d.process.exitCode(), 0);
        QVERIFY(d.process.readAllStandardOutput().contains("SIGINT"));
    }

    void daemonFailure_data()
    {
        QTest::addColumn<QByteArray>("conf");
        // Each argument that is exactly "PORT" is replaced by the port a local listener holds, so
        // the bind must fail.
        QTest::addColumn<QStringList>("args"); // "PORT" stands for a port in use
        QTest::addColumn<int>("expectedExit");
        QTest::addColumn<bool>("startsListening");
        QTest::newRow("port in use") << QByteArray() << QStringList{"-b", "127.0.0.1", "-p", "PORT"} << 1 << false;
        // 300 is not a valid address octet, so the bind address cannot be parsed.
        QTest::newRow("bad bind address") << QByteArray() << QStringList{"-b", "300.1.1.1", "-p", "0"} << 1 << false;
        QTest::newRow("unknown option") << QByteArray() << QStringList{"-q"} << 1 << false;
        QTest::newRow("port not a number") << QByteArray() << QStringList{"-p", "abc"} << 1 << false;
        QTest::newRow("empty port takes the next option") << QByteArray() << QStringList{"-p", "-t", "5"} << 1 << false;
        QTest::newRow("stray word") << QByteArray() << QStringList{"-b", "127.0.0.1", "extra"} << 1 << false;
        // A proxy given without ":port" must be refused at start.
        QTest::newRow("proxy without port") << QByteArray() << QStringList{"-P", "proxy.example"} << 1 << false;
        // The crash rows start listening and then exit on their own after the delay, with the
        // configured code or 1 when none is set.
        QTest::newRow("crash") << QByteArray("crash_after_ms=300\nexit_code=7\n")
                               << QStringList{"-b", "127.0.0.1", "-p", "0"} << 7 << true;
        QTest::newRow("crash, default code")
            << QByteArray("crash_after_ms=100\n") << QStringList{"-b", "127.0.0.1", "-p", "0"} << 1 << true;
    }

    void daemonFailure()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QStringList, args);
        QFETCH(int, expectedExit);
        QFETCH(bool, startsListening);
        QTcpServer busy;
        QVERIFY(busy.listen(QHostAddress::LocalHost, 0));
        // Only whole arguments equal to "PORT" are replaced.
        args.replaceInStrings(QRegularExpression("^PORT$"), QString::number(busy.serverPort()));
        QTemporaryDir dir;
        // An empty conf becomes a null one, so rows without a conf write no conf file at all.
        const QString exe = copyStandin(dir, daemonName(), conf.isEmpty() ? QByteArray() : conf);
        QVERIFY(!exe.isEmpty());
        Daemon d;
        d.process.start(exe, args);
        QVERIFY(d.process.waitForStarted(5000));
        // Every row must end by itself within 10 s. A daemon that keeps running fails here and is
        // killed by the Daemon destructor.
        QVERIFY(d.process.waitForFinished(10000));
        d.out = d.process.readAllStandardOutput();
        const QByteArray err = d.process.readAllStandardError();
        QCOMPARE(d.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(d.process.exitCode(), expectedExit);
        QCOMPARE(d.out.contains("listening"), startsListening);
        // Rows that never listen must explain the failure on stderr. Crash rows must not print the
        // farewell line, which shows the exit was abrupt.
        if (!startsListening)
            QVERIFY(!err.isEmpty());
        else
            QVERIFY(!d.out.contains("stopped")); // a crash says no farewell
    }
};

ORVANTA_TEST_MAIN(StandinTest)
#include "tst_standin.moc"
