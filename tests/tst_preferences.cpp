// The preferences file: reading into the main window, writing it back, the
// keyring for the proxy password.
#include "app/App.h"
#include "core/AppConfig.h"
#include "core/KR_Updater.h"
#include "core/Options.h"
#include "core/PreferencesFormat.h"
#include "core/SupportFolder.h"
#include "gui/MenuBar.h"
#include "gui/WindowCtrl.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/Files.h"
#include "support/PreferencesFile.h"
#include "support/TestMain.h"
#include "support/Watchdog.h"
#include "support/WindowFixture.h"
#include "support/WithoutRootFileRights.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace orv;
using orvtest::WindowFixture;
using orvtest::writeFile;

namespace {

QByteArray file(const QList<const char*>& entries)
{
    QByteArray out = "<Orvanta section>\n";
    for (const char* e : entries)
        out += QByteArray(e) + '\n';
    return out + "</korveld section>\n";
}

// Everything about the window that the file decides, as one comparable text.
QString describe(WindowCtrl* w)
{
    auto box = [](RuleCheckBox* b) {
        return QString::fromLatin1(b->Value() ? "x" : "-") + QString::fromLatin1(b->isEnabled() ? "" : "d");
    };
    QStringList parts;
    parts << QStringLiteral("addr=") + box(controlNamed<DeactivableCheckBox>(w, "CheckIndirizzo"))
                 + controlNamed<DeactivableEditField>(w, "FieldIndirizzo")->text();
    parts << QStringLiteral("port=") + box(controlNamed<DeactivableCheckBox>(w, "CheckPorta"))
                 + controlNamed<DeactivableEditField>(w, "FieldPorta")->text();
    parts << QStringLiteral("ua=") + box(controlNamed<DeactivableCheckBox>(w, "CheckIdentificazione"))
                 + controlNamed<DeactivableEditField>(w, "FieldIdentificazione")->text();
    parts << QStringLiteral("max=") + box(controlNamed<DeactivableCheckBox>(w, "CheckMaxConnessioni"))
                 + controlNamed<DeactivableEditField>(w, "FieldMaxConnessioni")->text();
    parts << QStringLiteral("log=") + box(controlNamed<DeactivableCheckBox>(w, "CheckFormatoResoconto"))
                 + QString::number(controlNamed<DeactivablePopupMenu>(w, "MenuFormatoResoconto")->ListIndex());
    parts << QStringLiteral("proxy=") + box(controlNamed<DeactivableCheckBox>(w, "CheckProxy"))
                 + box(controlNamed<DeactivableCheckBox>(w, "CheckProxyAuth"));
    parts << QStringLiteral("custom=") + box(controlNamed<DeactivableCheckBox>(w, "CheckCustomParam"))
                 + controlNamed<DeactivableEditField>(w, "FieldCustomParam")->text();
    parts << QStringLiteral("app=") + box(controlNamed<RuleCheckBox>(w, "CheckAvvioAuto"))
                 + box(controlNamed<RuleCheckBox>(w, "CheckChiudiAppDopoAvvio"))
                 + box(controlNamed<RuleCheckBox>(w, "CheckArrestoAuto"))
                 + box(controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto"))
                 + box(controlNamed<RuleCheckBox>(w, "CheckNascondiFinestra"))
                 + box(controlNamed<RuleCheckBox>(w, "CheckVisualizzaMenu"))
                 + box(controlNamed<RuleCheckBox>(w, "CheckDisabilitaSegnalazioneAggiornamenti"));
    return parts.join(QLatin1Char(' '));
}

// What stands at a path, as one comparable text: a link with its text and
// what it leads to, a file with its identity, mode, time and bytes (with
// `content` false only "file"), a pipe, a device, a folder with its entries.
QString snapshot(const QString& path, bool content = true, int depth = 0)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return QStringLiteral("nothing");
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(name.constData(), target, sizeof target);
        const QString text = QFile::decodeName(QByteArray(target, n < 0 ? 0 : int(n)));
        const QString next = QDir(QFileInfo(path).absolutePath()).absoluteFilePath(text);
        return QStringLiteral("link to ") + text + QStringLiteral(" -> ")
               + (depth < 8 ? snapshot(next, content, depth + 1) : QStringLiteral("..."));
    }
    if (S_ISREG(st.st_mode)) {
        if (!content)
            return QStringLiteral("file");
        QFile f(path);
        const QByteArray bytes = f.open(QIODevice::ReadOnly)
                                     ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()
                                     : QByteArray("(unreadable)");
        return QStringLiteral("file %1 of %2:%3 mode %4 size %5 time %6.%7 bytes %8")
            .arg(st.st_ino)
            .arg(st.st_uid)
            .arg(st.st_gid)
            .arg(st.st_mode & 07777, 0, 8)
            .arg(st.st_size)
            .arg(st.st_mtim.tv_sec)
            .arg(st.st_mtim.tv_nsec)
            .arg(QString::fromLatin1(bytes));
    }
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("pipe %1").arg(st.st_ino);
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("device %1").arg(st.st_ino);
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder %1 holding ").arg(st.st_ino)
               + QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).join(u',');
    return QStringLiteral("something else");
}

// What stands in the preferences file's place: nothing, a file, a link to
// one, or something that is no regular file. A file (or the file a link
// leads to) is padded to padTo bytes when that is given.
struct FileEntry {
    enum Kind { None, Regular, Link, Chain, Dangling, Unreadable, Fifo, LinkFifo, LinkDevice, Folder, LinkOtherUser };
    Kind kind = None;
    int padTo = 0;
};

// What stands in the preferences file's place at the start, and what
// changes there while the program runs.
enum class Placed { Nothing, File, Link, Chain, Dangling };
enum class Change {
    Deleted,
    RenamedSame,
    RenamedOther,
    Grown,
    TargetDeleted,
    TargetRenamed,
    FileMade,
    Fifo,
    LinkAdded,
    RePointed,
    LinkRemoved,
    LinkAddedBehind,
    GivenAway,
    OthersFile,
    HopRePointed,
    LinkMade,
    TargetMade,
};

// How the user quits.
enum class QuitBy { Menu, WindowClose };

// How a start that needs the proxy password comes about.
enum class StartBy { AutoStart, CrashSafe, Button, Typed, CustomLine, Outside, Closed };

// What keeps the preferences file from being written.
enum class Unwritable { FileInFolderPlace, ReadOnlyFolder };

} // namespace

Q_DECLARE_METATYPE(FileEntry)

class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    void reader_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const QString defaults =
            QStringLiteral("addr=-d0.0.0.0 port=-d2000 ua=-(a random browser) max=-5 log=-1 proxy=--d custom=- ");
        // describe() shows a field's enabled state only through its box; fields are checked separately.
        QTest::newRow("quit and stop both on")
            << file({"<AutoCloseApp=1>", "<AutoStop=1>", "<Address=0.0.0.0>", "<Port=2000>",
                     "<UserAgent=(a random browser)>", "<MaxConnections=5>", "<LogFormat=-v>"})
            << QStringLiteral("addr=-0.0.0.0 port=-2000 ua=-(a random browser) max=-5 log=-0 proxy=--d "
                              "custom=- app=--dx---x");
        QTest::newRow("quit on, stop off")
            << file({"<AutoCloseApp=1>", "<AutoStop=0>", "<Address=0.0.0.0>", "<Port=2000>",
                     "<UserAgent=(a random browser)>", "<MaxConnections=5>", "<LogFormat=-v>"})
            << QStringLiteral("addr=-0.0.0.0 port=-2000 ua=-(a random browser) max=-5 log=-0 proxy=--d "
                              "custom=- app=-x-d---x");
        QTest::newRow("quit off, stop on")
            << file({"<AutoCloseApp=0>", "<AutoStop=1>", "<Address=0.0.0.0>", "<Port=2000>",
                     "<UserAgent=(a random browser)>", "<MaxConnections=5>", "<LogFormat=-v>"})
            << QStringLiteral("addr=-0.0.0.0 port=-2000 ua=-(a random browser) max=-5 log=-0 proxy=--d "
                              "custom=- app=--dx---x");
        // An older or hand-edited file without an option's entry leaves the
        // option at its default, unchecked; an empty value present in the
        // file is the option checked with its field empty.
        const QString optionsAtDefault =
            QStringLiteral("addr=-0.0.0.0 port=-2000 ua=-(a random browser) max=-5 log=-1 proxy=--d custom=- ");
        QTest::newRow("markers only") << QByteArray(
            "<Orvanta section>\n</Orvanta section>\n<korveld section>\n</korveld section>\n")
                                      << optionsAtDefault + QStringLiteral("app=------x");
        QTest::newRow("option keys missing") << file({"<AutoStart=1>", "<UseLog=0>", "<UseProxy=0>"})
                                             << optionsAtDefault + QStringLiteral("app=x-----x");
        QTest::newRow("option values empty")
            << file({"<Address=>", "<Port=>", "<UserAgent=>", "<MaxConnections=>"})
            << QStringLiteral("addr=x port=x ua=x max=x log=-1 proxy=--d custom=- app=------x");
        QTest::newRow("one option set, the others missing")
            << file({"<MaxConnections=12>"})
            << QStringLiteral("addr=-0.0.0.0 port=-2000 ua=-(a random browser) max=x12 log=-1 proxy=--d custom=- "
                              "app=------x");
        QTest::newRow("update check off, other log value, negative position")
            << file({"<Win_X=-40>", "<Win_Y=30>", "<DisableAutoUpdateCheck=1>", "<LogFormat=x>", "<UseLog=1>",
                     "<Address=0.0.0.0>", "<Port=2000>", "<UserAgent=(a random browser)>", "<MaxConnections=5>"})
            << QStringLiteral("addr=-0.0.0.0 port=-2000 ua=-(a random browser) max=-5 log=x1 proxy=--d "
                              "custom=- app=-------");
        QTest::newRow("port with free line: set but locked")
            << file({"<Port=2100>", "<UseCustomParam=1>", "<CustomParam=-p 3000>", "<Address=0.0.0.0>",
                     "<UserAgent=(a random browser)>", "<MaxConnections=5>", "<LogFormat=-w>"})
            << QStringLiteral("addr=-d0.0.0.0 port=xd2100 ua=-d(a random browser) max=-d5 log=-d1 "
                              "proxy=-d-d custom=x-p 3000 app=------x");
        QTest::newRow("proxy auth without proxy stays locked")
            << file({"<ProxyAuth=1>", "<UseProxy=0>", "<Address=0.0.0.0>", "<Port=2000>",
                     "<UserAgent=(a random browser)>", "<MaxConnections=5>", "<LogFormat=-v>"})
            << QStringLiteral("addr=-0.0.0.0 port=-2000 ua=-(a random browser) max=-5 log=-0 proxy=-xd "
                              "custom=- app=------x");
        QTest::newRow("any order, any section, several a line")
            << QByteArray("junk\n<korveld section><Port=2100><Port=9>\n</korveld section><Address=0.0.0.0>"
                          "<UserAgent=(a random browser)><MaxConnections=5><LogFormat=-v><AutoStart=1>")
            << QStringLiteral("addr=-0.0.0.0 port=x2100 ua=-(a random browser) max=-5 log=-0 proxy=--d "
                              "custom=- app=x-----x");
        Q_UNUSED(defaults);
    }
    void reader()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        WindowFixture f;
        f.writePreferences(content);
        WindowCtrl* w = f.open();
        QCOMPARE(describe(w), expected);
        if (content.contains("<Win_X=")) {
            QCOMPARE(w->geometry().x(), GetParam(QString::fromUtf8(content), "Win_X").toInt());
            QCOMPARE(w->geometry().y(), GetParam(QString::fromUtf8(content), "Win_Y").toInt());
        }
        // A field is enabled exactly when its box is checked and enabled.
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldPorta")->isEnabled(),
                 controlNamed<DeactivableCheckBox>(w, "CheckPorta")->Value()
                     && controlNamed<DeactivableCheckBox>(w, "CheckPorta")->isEnabled());
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldIndirizzo")->isEnabled(),
                 controlNamed<DeactivableCheckBox>(w, "CheckIndirizzo")->Value()
                     && controlNamed<DeactivableCheckBox>(w, "CheckIndirizzo")->isEnabled());
    }

    // An option checked with its field emptied is written empty, comes back
    // so in the next window, and the daemon is started with one empty
    // argument for it (which it refuses, and the user is told).
    void emptiedFieldComesBackEmpty()
    {
        WindowFixture f;
        WindowCtrl* w = f.open();
        controlNamed<DeactivableCheckBox>(w, "CheckIndirizzo")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldIndirizzo")->setText(QString());
        QVERIFY(f.app.RegistraPreferenze().isEmpty());
        QVERIFY(f.readPreferences().contains("\n<Address=>\n"));
        w = f.open();
        QVERIFY(controlNamed<DeactivableCheckBox>(w, "CheckIndirizzo")->Value());
        QVERIFY(controlNamed<DeactivableEditField>(w, "FieldIndirizzo")->isEnabled());
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldIndirizzo")->text(), QString());
        w->StartStopServer();
        QCOMPARE(f.launcher->starts.size(), 1);
        QCOMPARE(f.launcher->starts.first().arguments, (QStringList{QStringLiteral("-b"), QString()}));
    }

    void noFileChecksOnlyUpdateNotification()
    {
        WindowFixture f;
        WindowCtrl* w = f.open();
        QVERIFY(controlNamed<RuleCheckBox>(w, "CheckDisabilitaSegnalazioneAggiornamenti")->Value());
        QVERIFY(!controlNamed<RuleCheckBox>(w, "CheckAvvioAuto")->Value());
        QVERIFY(!controlNamed<DeactivableCheckBox>(w, "CheckPorta")->Value());
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldPorta")->text(), QStringLiteral("2000"));
    }

    // What stands in the preferences file's place decides what is read, whether
    // the start takes itself for a first run (and empties the support folder),
    // and what the quit writes. A regular file, or a link to one of the user's
    // own, is read and written (in place of the link's target, the link kept);
    // where nothing stands the window opens with its defaults and the quit
    // makes the file. Anything else is neither read nor written, and the close
    // says so once: every file behind it keeps its bytes.
    void entryKinds_data()
    {
        QTest::addColumn<FileEntry>("kind");
        QTest::addColumn<bool>("read");    // the window opens with the file's options
        QTest::addColumn<bool>("wiped");   // the start took itself for a first run
        QTest::addColumn<bool>("written"); // the quit wrote the window's options there
        QTest::newRow("no entry") << FileEntry{FileEntry::None} << false << true << true;
        QTest::newRow("regular file") << FileEntry{FileEntry::Regular} << true << false << true;
        QTest::newRow("regular file of 1048576 bytes")
            << FileEntry{FileEntry::Regular, 1048576} << true << false << true;
        QTest::newRow("link to a regular file") << FileEntry{FileEntry::Link} << true << false << true;
        QTest::newRow("link to a link to a regular file") << FileEntry{FileEntry::Chain} << true << false << true;
        QTest::newRow("dangling link") << FileEntry{FileEntry::Dangling} << false << false << false;
        QTest::newRow("unreadable file") << FileEntry{FileEntry::Unreadable} << false << false << false;
        QTest::newRow("FIFO") << FileEntry{FileEntry::Fifo} << false << false << false;
        QTest::newRow("link to a FIFO") << FileEntry{FileEntry::LinkFifo} << false << false << false;
        QTest::newRow("link to a device") << FileEntry{FileEntry::LinkDevice} << false << false << false;
        QTest::newRow("folder") << FileEntry{FileEntry::Folder} << false << false << false;
        QTest::newRow("regular file of 1048577 bytes")
            << FileEntry{FileEntry::Regular, 1048577} << false << false << false;
        QTest::newRow("link to a file of 1048577 bytes")
            << FileEntry{FileEntry::Link, 1048577} << false << false << false;
        QTest::newRow("link to a file of another user")
            << FileEntry{FileEntry::LinkOtherUser} << false << false << false;
    }
    void entryKinds()
    {
        QFETCH(FileEntry, kind);
        QFETCH(bool, read);
        QFETCH(bool, wiped);
        QFETCH(bool, written);
        QString noFile;
        {
            WindowFixture f;
            noFile = describe(f.open());
        }
        WindowFixture f;
        QTemporaryDir outside;
        const QString path = f.preferencesPath();
        // A folder in the file's place goes when the row ends, whatever happened.
        const auto removeFolder = qScopeGuard([path] {
            if (!QFileInfo(path).isSymLink())
                QDir().rmdir(path);
        });
        const QByteArray content = file({"<AutoStart=1>", "<Port=2100>", "<DisableAutoUpdateCheck=1>"});
        const auto padded = [&content](int size) { return content + QByteArray(size - content.size(), ' '); };
        const QString elsewhere = outside.filePath(QStringLiteral("prefs"));
        const auto link = [](const QString& target, const QString& at) {
            return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
        };
        QString fifo;
        const QByteArray bytes = kind.padTo ? padded(kind.padTo) : content;
        switch (kind.kind) {
        case FileEntry::None: break;
        case FileEntry::Regular: writeFile(path, bytes); break;
        case FileEntry::Link:
            writeFile(elsewhere, bytes);
            QVERIFY(link(elsewhere, path));
            break;
        case FileEntry::Chain:
            writeFile(elsewhere, content);
            QVERIFY(link(QStringLiteral("prefs"), outside.filePath(QStringLiteral("hop")))); // relative
            QVERIFY(link(outside.filePath(QStringLiteral("hop")), path));
            break;
        case FileEntry::Dangling:
            // A drive not mounted yet: the folder is there, the file not.
            QVERIFY(link(elsewhere, path));
            break;
        case FileEntry::Unreadable:
            writeFile(path, content);
            QVERIFY(QFile::setPermissions(path, {}));
            break;
        case FileEntry::Fifo: fifo = path; break;
        case FileEntry::LinkFifo:
            fifo = elsewhere;
            QVERIFY(link(elsewhere, path));
            break;
        case FileEntry::LinkDevice: {
            // A device node of the test's own where it may make one: nothing
            // may ever replace the system's.
            QString device = QStringLiteral("/dev/zero");
            if (::geteuid() == 0) {
                device = outside.filePath(QStringLiteral("zero"));
                if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
                    QSKIP("no device node can be made here: this row runs as an unprivileged user, with "
                          "/dev/zero, in the ctest entry tst_preferences_unprivileged");
            }
            QVERIFY(link(device, path));
            break;
        }
        case FileEntry::Folder: QVERIFY(QDir().mkdir(path)); break;
        case FileEntry::LinkOtherUser: {
            QString theirs = QStringLiteral("/etc/passwd");
            if (::geteuid() == 0) {
                theirs = elsewhere;
                writeFile(theirs, content);
                QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
            }
            QVERIFY(link(theirs, path));
            break;
        }
        }
        if (!fifo.isEmpty())
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString before = snapshot(path);
        const QString shapeBefore = snapshot(path, false);

        // From the start to the quit the program is held to the files' modes
        // as the user is, also when the suite runs as root.
        std::optional<orvtest::WithoutRootFileRights> user(std::in_place);
        QVERIFY2(user->holds(), "root's file rights could not be set aside");

        // The start: the support folder holds the user's own plug-in and the log.
        const QString support = Paths::applicationSupportDir() + QStringLiteral("/Orvanta");
        const QString mine = support + QStringLiteral("/src/lua/mine.lua");
        const QString log = support + QStringLiteral("/korveld.log");
        writeFile(mine, "PLUGIN_VERSION = \"1\"");
        writeFile(log, "a log line\n");
        QTemporaryDir noEngine;
        Paths::setExecutableDirOverride(noEngine.path());
        AppConfig names(AppConfig::Scope::Local);
        names.Configure();
        const SupportFolderReport started = PrepareSupportFolder(names, engineVersionCache(), *f.shell);
        Paths::setExecutableDirOverride(QString());
        QCOMPARE(started.wiped, wiped);
        QCOMPARE(QFileInfo::exists(mine), !wiped);
        QCOMPARE(QFileInfo::exists(log), !wiped);
        QDir(support).removeRecursively();

        // Whoever waits on the pipe gets the file after a while: a reader that
        // blocks opens with the file's options.
        std::thread writer;
        if (!fifo.isEmpty()) {
            writer = std::thread([fifo, content] {
                ::usleep(1000 * 1000);
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t n = ::write(fd, content.constData(), size_t(content.size()));
                    ::close(fd);
                }
            });
        }
        WindowCtrl* w = f.open();
        if (writer.joinable())
            writer.join();
        if (read) {
            QVERIFY(controlNamed<RuleCheckBox>(w, "CheckAvvioAuto")->Value());
            QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldPorta")->text(), QStringLiteral("2100"));
            QVERIFY(!controlNamed<RuleCheckBox>(w, "CheckDisabilitaSegnalazioneAggiornamenti")->Value());
        } else {
            QCOMPARE(describe(w), noFile);
        }
        QVERIFY(f.dialogs->messages.isEmpty());

        // The quit: one that cannot save asks, and is answered "Quit Without Saving".
        f.dialogs->answers = {0};
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        user.reset();
        QVERIFY(!WindowCtrl::existing());
        if (!written) {
            QCOMPARE(snapshot(path), before);
            QCOMPARE(f.dialogs->asked.size(), 1);
            QCOMPARE(f.dialogs->messages.size(), 1);
            const QString text = f.dialogs->messages.first();
            QVERIFY2(text.startsWith(
                         Bi("Orvanta did not save its settings in \"", "Orvanta non ha salvato le impostazioni in \"")),
                     qPrintable(text));
            QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
        } else {
            QVERIFY2(f.dialogs->messages.isEmpty(), qPrintable(f.dialogs->messages.join(QLatin1Char('\n'))));
            // The same links lead to the same place, where a regular file of
            // the user's alone now holds the window's options.
            QCOMPARE(snapshot(path, false), kind.kind == FileEntry::None ? QStringLiteral("file") : shapeBefore);
            QFile stored(path);
            QVERIFY(stored.open(QIODevice::ReadOnly));
            const QByteArray bytes = stored.readAll();
            QCOMPARE(orvtest::lineKeys(bytes), orvtest::writtenLineKeys());
            QVERIFY(bytes.contains(read ? "<AutoStart=1>" : "<AutoStart=0>"));
            QVERIFY(bytes.contains(read ? "<Port=2100>" : "<Port=2000>"));
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, 0600u);
        }
    }

    // The quit looks again at what is in the file's place. It writes the
    // window's options whenever the same name, through the same links, now
    // holds a regular file of the user's or nothing at all: the file
    // deleted, replaced by another one (as editors and sync tools save),
    // changed or grown, is written afresh, and a link keeps its place. It
    // leaves everything as it is where the name now leads somewhere else (a
    // link added, removed or re-pointed on the way), to a file of another
    // user, or to what is no regular file, and where the start could not
    // read what was there; the close says so, once.
    void entryChangedWhileOpen_data()
    {
        QTest::addColumn<Placed>("start");
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("written");
        QTest::newRow("the file deleted") << Placed::File << Change::Deleted << true;
        QTest::newRow("the file replaced by rename, same bytes") << Placed::File << Change::RenamedSame << true;
        QTest::newRow("the file replaced by rename, other bytes") << Placed::File << Change::RenamedOther << true;
        QTest::newRow("the file grown to 1048577 bytes") << Placed::File << Change::Grown << true;
        QTest::newRow("the file behind the link deleted") << Placed::Link << Change::TargetDeleted << true;
        QTest::newRow("the file behind the link replaced by rename") << Placed::Link << Change::TargetRenamed << true;
        QTest::newRow("nothing at the start, a file of the user's made since")
            << Placed::Nothing << Change::FileMade << true;
        QTest::newRow("the file replaced by a FIFO") << Placed::File << Change::Fifo << false;
        QTest::newRow("the file swapped for a link to another file") << Placed::File << Change::LinkAdded << false;
        QTest::newRow("the link re-pointed to another file") << Placed::Link << Change::RePointed << false;
        QTest::newRow("the link replaced by a file") << Placed::Link << Change::LinkRemoved << false;
        QTest::newRow("the file behind the link replaced by a link")
            << Placed::Link << Change::LinkAddedBehind << false;
        QTest::newRow("the file behind the link given to another user") << Placed::Link << Change::GivenAway << false;
        QTest::newRow("the file replaced by another user's file") << Placed::File << Change::OthersFile << false;
        QTest::newRow("a link on the way re-pointed to another file") << Placed::Chain << Change::HopRePointed << false;
        QTest::newRow("nothing at the start, a link made since") << Placed::Nothing << Change::LinkMade << false;
        QTest::newRow("a dangling link at the start, its target made since")
            << Placed::Dangling << Change::TargetMade << false;
    }
    void entryChangedWhileOpen()
    {
        QFETCH(Placed, start);
        QFETCH(Change, change);
        QFETCH(bool, written);
        if ((change == Change::GivenAway || change == Change::OthersFile) && ::geteuid() != 0)
            QSKIP("needs root to give a file to another user");
        WindowFixture f;
        QTemporaryDir outside;
        const QString path = f.preferencesPath();
        const QString elsewhere = outside.filePath(QStringLiteral("prefs"));
        const QString hop = outside.filePath(QStringLiteral("hop"));
        // A file of the user's that is not the preferences (a shell's start-up file).
        const QString other = outside.filePath(QStringLiteral("bashrc"));
        writeFile(other, "export PATH=$HOME/bin:$PATH\n");
        const QByteArray content = file({"<AutoStart=1>", "<Port=2100>", "<DisableAutoUpdateCheck=1>"});
        const auto relink = [](const QString& target, const QString& at) {
            QFile::remove(at);
            return QFile::link(target, at);
        };
        // A new file put in the place of `at` in one step, as an editor saves.
        const auto renameOver = [&outside](const QString& at, const QByteArray& bytes) {
            const QString fresh = outside.filePath(QStringLiteral("fresh"));
            writeFile(fresh, bytes);
            return ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(at).constData()) == 0;
        };
        switch (start) {
        case Placed::Nothing: break;
        case Placed::File: writeFile(path, content); break;
        case Placed::Link:
            writeFile(elsewhere, content);
            QVERIFY(QFile::link(elsewhere, path));
            break;
        case Placed::Chain:
            writeFile(elsewhere, content);
            QVERIFY(QFile::link(elsewhere, hop));
            QVERIFY(QFile::link(hop, path));
            break;
        case Placed::Dangling: QVERIFY(QFile::link(elsewhere, path)); break;
        }
        const QString shape = snapshot(path, false);
        WindowCtrl* w = f.open();
        const bool read = start != Placed::Dangling && start != Placed::Nothing;
        QCOMPARE(controlNamed<RuleCheckBox>(w, "CheckAvvioAuto")->Value(), read);
        // A change of this session's, which the quit is to keep.
        controlNamed<RuleCheckBox>(w, "CheckRiavvioAuto")->setValue(true);
        switch (change) {
        case Change::Deleted: QVERIFY(QFile::remove(path)); break;
        case Change::RenamedSame: QVERIFY(renameOver(path, content)); break;
        case Change::RenamedOther: QVERIFY(renameOver(path, file({"<AutoStart=0>", "<Port=2999>"}))); break;
        case Change::Grown: writeFile(path, content + QByteArray(1048577 - content.size(), ' ')); break;
        case Change::TargetDeleted: QVERIFY(QFile::remove(elsewhere)); break;
        case Change::TargetRenamed: QVERIFY(renameOver(elsewhere, content)); break;
        case Change::FileMade: writeFile(path, "<AutoStart=0>\n"); break;
        case Change::Fifo:
            QVERIFY(QFile::remove(path));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Change::LinkAdded:
        case Change::RePointed:
        case Change::LinkMade: QVERIFY(relink(other, path)); break;
        case Change::LinkRemoved:
            QVERIFY(QFile::remove(path));
            writeFile(path, content);
            break;
        case Change::LinkAddedBehind: QVERIFY(relink(other, elsewhere)); break;
        case Change::GivenAway: QCOMPARE(::chown(QFile::encodeName(elsewhere).constData(), 65534, 65534), 0); break;
        case Change::OthersFile:
            QVERIFY(renameOver(path, content));
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            break;
        case Change::HopRePointed: QVERIFY(relink(other, hop)); break;
        case Change::TargetMade: writeFile(elsewhere, content); break;
        }
        const QString before = snapshot(path);
        const QString otherBefore = snapshot(other);
        f.dialogs->answers = {0}; // a box at the quit: quit without saving
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!WindowCtrl::existing());
        QCOMPARE(snapshot(other), otherBefore);
        if (!written) {
            QCOMPARE(snapshot(path), before);
            QCOMPARE(f.dialogs->messages.size(), 1);
            QVERIFY2(f.dialogs->messages.first().startsWith(
                         Bi("Orvanta did not save its settings in \"", "Orvanta non ha salvato le impostazioni in \"")),
                     qPrintable(f.dialogs->messages.first()));
            return;
        }
        QVERIFY2(f.dialogs->messages.isEmpty(), qPrintable(f.dialogs->messages.join(QLatin1Char('\n'))));
        // The same links lead to a regular file of the user's with the window's options.
        QCOMPARE(snapshot(path, false), start == Placed::Nothing ? QStringLiteral("file") : shape);
        const QByteArray stored = f.readPreferences();
        QCOMPARE(orvtest::lineKeys(stored), orvtest::writtenLineKeys());
        QVERIFY(stored.contains(read ? "<AutoStart=1>" : "<AutoStart=0>"));
        QVERIFY(stored.contains(read ? "<Port=2100>" : "<Port=2000>"));
        QVERIFY(stored.contains("<CrashSafe=1>"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0600u);
        QCOMPARE(st.st_uid, ::geteuid());
    }

    // A quit the user chose (File > Quit, the window's close) that cannot
    // save the settings asks first, before anything of the quit is done: the
    // box says what is in the way and what to do. Cancel keeps the program as
    // it was (the daemon running, the status poll going), and once the way is
    // mended the next quit saves; Quit Without Saving quits as ever and leaves
    // the file's place as it is.
    void userQuitThatCannotSave_data()
    {
        QTest::addColumn<QuitBy>("by");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("File > Quit, cancelled") << QuitBy::Menu << true;
        QTest::newRow("File > Quit, quit without saving") << QuitBy::Menu << false;
        QTest::newRow("the window's close, cancelled") << QuitBy::WindowClose << true;
        QTest::newRow("the window's close, quit without saving") << QuitBy::WindowClose << false;
    }
    void userQuitThatCannotSave()
    {
        QFETCH(QuitBy, by);
        QFETCH(bool, cancelled);
        WindowFixture f;
        QTemporaryDir outside;
        const QString path = f.preferencesPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A link to a drive not mounted yet.
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("prefs")), path));
        f.processes->addDaemon();
        QPointer<WindowCtrl> w = f.open();
        controlNamed<RuleCheckBox>(w, "CheckArrestoAuto")->setValue(true);
        controlNamed<ModeTimer>(w, "TimerControllo")->setMode(ModeTimer::Mode::OneShot);
        const QString before = snapshot(path);
        f.dialogs->answers = {cancelled ? 1 : 0};
        const auto quit = [&] {
            if (by == QuitBy::Menu)
                App().menuBar1()->item(QStringLiteral("FileQuit"))->trigger();
            else
                w->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        quit();

        QCOMPARE(f.dialogs->asked.size(), 1);
        const MessageBoxRequest& box = f.dialogs->asked.first();
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(path)), qPrintable(box.text));
        QVERIFY2(box.text.contains(Bi("Remove it", "Eliminalo")), qPrintable(box.text));
        QCOMPARE(box.buttons, (QStringList{Bi("Quit Without Saving", "Esci senza salvare"), Bi("Cancel", "Annulla")}));
        QCOMPARE(box.defaultButton, 1);
        QCOMPARE(box.escapeButton, 1);
        QCOMPARE(snapshot(path), before);
        if (!cancelled) {
            QVERIFY(!w);
            QVERIFY(WindowCtrl::quitRequested());
            QCOMPARE(f.processes->terminated.size(), 1); // the automatic stop
            return;
        }
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(!WindowCtrl::quitRequested());
        QVERIFY(f.processes->terminated.isEmpty());
        QCOMPARE(controlNamed<ModeTimer>(w, "TimerControllo")->mode(), ModeTimer::Mode::OneShot);
        QVERIFY(f.dialogs->messages.size() == 1);

        // The way mended (the dangling link removed), the next quit saves.
        QVERIFY(QFile::remove(path));
        quit();
        QVERIFY(!w);
        QCOMPARE(f.dialogs->asked.size(), 1);
        QVERIFY(f.readPreferences().contains("<AutoStop=1>"));
    }

    // The file read at the start may change in place while the program runs
    // (the same file, rewritten), and the program's own writes replace it:
    // each later write still takes it, through the links that led to it.
    void entryRewrittenWhileOpen_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("no entry: the first write makes it") << "nothing";
        QTest::newRow("regular file") << "file";
        QTest::newRow("link to a link to a file") << "chain";
    }
    void entryRewrittenWhileOpen()
    {
        QFETCH(QString, start);
        WindowFixture f;
        QTemporaryDir outside;
        const QString path = f.preferencesPath();
        const QByteArray content = file({"<AutoStart=1>", "<Port=2100>"});
        if (start == QLatin1String("file")) {
            writeFile(path, content);
        } else if (start == QLatin1String("chain")) {
            writeFile(outside.filePath(QStringLiteral("prefs")), content);
            QVERIFY(QFile::link(outside.filePath(QStringLiteral("prefs")), outside.filePath(QStringLiteral("hop"))));
            QVERIFY(QFile::link(outside.filePath(QStringLiteral("hop")), path));
        }
        const QString shape = snapshot(path, false);
        WindowCtrl* w = f.open();
        QVERIFY(f.app.RegistraPreferenze().isEmpty());
        if (start != QLatin1String("nothing")) {
            // Rewritten in place by someone else: the same file still.
            QFile same(path);
            QVERIFY(same.open(QIODevice::ReadWrite | QIODevice::Append));
            QVERIFY(same.write("\n") == 1);
        }
        controlNamed<DeactivableEditField>(w, "FieldPorta")->setText(QStringLiteral("2444"));
        QVERIFY(f.app.RegistraPreferenze().isEmpty());
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(f.dialogs->messages.isEmpty(), qPrintable(f.dialogs->messages.join(QLatin1Char('\n'))));
        QCOMPARE(snapshot(path, false), start == QLatin1String("nothing") ? QStringLiteral("file") : shape);
        QVERIFY(f.readPreferences().contains("<Port=2444>"));
    }

    // The window's options, its position and the donation flag reach the
    // file as the format writes them, in a file only the user can read.
    void goldenFile()
    {
        WindowFixture f;
        WindowCtrl* w = f.open();
        f.secrets->available = false;
        w->setGeometry(QRect(QPoint(12, 34), w->size()));
        controlNamed<RuleCheckBox>(w, "CheckAvvioAuto")->setValue(true);
        controlNamed<RuleCheckBox>(w, "CheckArrestoAuto")->setValue(true);
        controlNamed<DeactivableCheckBox>(w, "CheckPorta")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldPorta")->setText(QStringLiteral("2110"));
        controlNamed<DeactivableCheckBox>(w, "CheckFormatoResoconto")->setValue(true);
        controlNamed<DeactivablePopupMenu>(w, "MenuFormatoResoconto")->setListIndex(1);
        controlNamed<DeactivableCheckBox>(w, "CheckProxy")->setValue(true);
        controlNamed<DeactivableEditField>(w, "FieldProxyAddress")->setText(QStringLiteral("proxy.example"));
        controlNamed<DeactivableEditField>(w, "FieldProxyPort")->setText(QStringLiteral("3128"));
        f.app.setDisableDonationWindow(true);
        f.app.RegistraPreferenze();
        Preferences expected = readPreferences(QString());
        expected.x = 12;
        expected.y = 34;
        expected.autoStart = expected.autoStop = true;
        expected.usePort = true;
        expected.port = QStringLiteral("2110");
        expected.useLog = true;
        expected.logFormat = QStringLiteral("-w");
        expected.useProxy = true;
        expected.proxyAddress = QStringLiteral("proxy.example");
        expected.proxyPort = QStringLiteral("3128");
        expected.disableDonationWindow = true;
        QCOMPARE(QString::fromUtf8(f.readPreferences()), QString::fromUtf8(writePreferences(expected)));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(f.preferencesPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    // Values with the format's own characters, and the password, come back whole.
    void roundTrip_data()
    {
        QTest::addColumn<bool>("keyring");
        QTest::newRow("with a keyring") << true;
        QTest::newRow("without a keyring") << false;
    }
    void roundTrip()
    {
        QFETCH(bool, keyring);
        const QString custom = QStringLiteral("-b 127.0.0.1 -u \"a=b>c\" -x 100%");
        const QString password = QStringLiteral("p=ss>w%rd");
        {
            WindowFixture f;
            f.secrets->available = keyring;
            WindowCtrl* w = f.open();
            controlNamed<DeactivableCheckBox>(w, "CheckProxy")->setValue(true);
            controlNamed<DeactivableCheckBox>(w, "CheckProxyAuth")->setValue(true);
            controlNamed<DeactivableEditField>(w, "FieldProxyUsername")->setText(QStringLiteral("me"));
            controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->setText(password);
            controlNamed<DeactivableCheckBox>(w, "CheckCustomParam")->setValue(true);
            controlNamed<DeactivableEditField>(w, "FieldCustomParam")->setText(custom);
            f.app.RegistraPreferenze();
            const QByteArray written = f.readPreferences();
            QCOMPARE(orvtest::lineKeys(written), orvtest::writtenLineKeys());
            QCOMPARE(written.contains("<ProxyPassword=>"), keyring);
            QCOMPARE(f.secrets->values.value(QStringLiteral("ProxyPassword")), keyring ? password : QString());
            if (keyring)
                QVERIFY(!written.contains("p%3Dss"));

            // The next window reads back exactly what the last one showed.
            const QString before = describe(w);
            WindowCtrl* again = f.open();
            QCOMPARE(describe(again), before);
            QCOMPARE(controlNamed<DeactivableEditField>(again, "FieldCustomParam")->text(), custom);
            QCOMPARE(controlNamed<DeactivableEditField>(again, "FieldProxyPassword")->text(), password);
        }
    }

    // Every option of the options' table, set in the file to a value other
    // than its default, opens on its control and is written back as it was.
    void everyOptionThroughTheWindow_data()
    {
        QTest::addColumn<QString>("key");
        for (const OptionRow& row : optionTable())
            QTest::newRow(row.key) << QString::fromLatin1(row.key);
    }
    void everyOptionThroughTheWindow()
    {
        QFETCH(QString, key);
        const OptionRow& row = *optionRow(key);
        // The options a file without entries opens with: a log format tag
        // the menu does not know selects its last row, "-w".
        Preferences value = readPreferences(QString());
        value.logFormat = QStringLiteral("-w");
        for (const OptionRow* above = row.under ? optionRow(QString::fromLatin1(row.under)) : nullptr; above;
             above = above->under ? optionRow(QString::fromLatin1(above->under)) : nullptr)
            value.*above->flag = true;
        if (row.flag)
            value.*row.flag = row.kind == OptionKind::TextWithDefault || !(value.*row.flag);
        if (row.text)
            value.*row.text =
                row.text == &Options::logFormat ? QStringLiteral("-v") : QStringLiteral("v=%1>%").arg(key);
        WindowFixture f;
        f.secrets->available = false;
        f.writePreferences(writePreferences(value));
        WindowCtrl* w = f.openQuiet();
        QVERIFY(w);
        const Options shown = w->options();
        QStringList differing;
        for (const OptionRow& r : optionTable()) {
            if ((r.flag && shown.*r.flag != value.*r.flag) || (r.text && shown.*r.text != value.*r.text))
                differing << QString::fromLatin1(r.key);
        }
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(QLatin1Char(' '))));
        f.app.RegistraPreferenze();
        QVERIFY(static_cast<const Options&>(readPreferences(QString::fromUtf8(f.readPreferences()))) == shown);
    }

    // A file as the format gives it, with "%" in its values, is read and
    // written back byte for byte.
    void fileWrittenBackUnchanged()
    {
        Preferences value = readPreferences(QString());
        value.x = 40;
        value.y = 60;
        value.autoStart = value.autoStop = value.disableDonationWindow = true;
        value.userAgent = QStringLiteral("%41gent 5%");
        value.useUserAgent = value.useLog = value.useProxy = value.proxyAuth = true;
        value.logFormat = QStringLiteral("-w");
        value.proxyAddress = QStringLiteral("proxy%3Dhost");
        value.proxyPort = QStringLiteral("3128");
        value.proxyUsername = QStringLiteral("me%25");
        value.proxyPassword = QStringLiteral("pw%3E%");
        value.customParam = QStringLiteral("-p 50%off");
        const QByteArray original = writePreferences(value);
        WindowFixture f;
        f.secrets->available = false;
        f.writePreferences(original);
        WindowCtrl* w = f.open();
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldIdentificazione")->text(), QStringLiteral("%41gent 5%"));
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyAddress")->text(), QStringLiteral("proxy%3Dhost"));
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(), QStringLiteral("pw%3E%"));
        w->setGeometry(QRect(QPoint(40, 60), w->size()));
        f.app.RegistraPreferenze();
        QCOMPARE(f.readPreferences(), original);
    }

    // The keyring entry changes only when the user changed a password that was
    // read from it; a keyring that could not be read is left as it is.
    void keyringEntryAcrossAWrite_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<QString>("typed");      // "(kept)": the field is left as read
        QTest::addColumn<QString>("entryAfter"); // "(none)": no entry
        QTest::addColumn<QString>("lineAfter");
        QTest::addColumn<bool>("keyringTouched");
        QTest::newRow("read fails, field left empty") << true << true << "(kept)"
                                                      << "secret"
                                                      << "" << false;
        QTest::newRow("read fails, a new password typed") << true << true << "fresh"
                                                          << "secret"
                                                          << "fresh" << false;
        QTest::newRow("read, unchanged") << true << false << "(kept)"
                                         << "secret"
                                         << "" << false;
        QTest::newRow("read, cleared") << true << false << ""
                                       << "(none)"
                                       << "" << true;
        QTest::newRow("read, changed") << true << false << "fresh"
                                       << "fresh"
                                       << "" << true;
        QTest::newRow("no preferences file, field empty") << false << false << "(kept)"
                                                          << "secret"
                                                          << "" << false;
        QTest::newRow("no preferences file, password typed") << false << false << "fresh"
                                                             << "fresh"
                                                             << "" << true;
    }
    void keyringEntryAcrossAWrite()
    {
        QFETCH(bool, withFile);
        QFETCH(bool, readFails);
        QFETCH(QString, typed);
        QFETCH(QString, entryAfter);
        QFETCH(QString, lineAfter);
        QFETCH(bool, keyringTouched);
        WindowFixture f;
        const QString key = QStringLiteral("ProxyPassword");
        f.secrets->values[key] = QStringLiteral("secret");
        f.secrets->failReads = readFails;
        if (withFile)
            f.writePreferences(file({"<UseProxy=1>", "<ProxyAuth=1>", "<ProxyUsername=me>", "<ProxyPassword=>"}));
        WindowCtrl* w = f.open();
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(),
                 withFile && !readFails ? QStringLiteral("secret") : QString());
        if (typed != QLatin1String("(kept)"))
            controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->setText(typed);

        f.app.RegistraPreferenze();
        if (entryAfter == QLatin1String("(none)"))
            QVERIFY(!f.secrets->values.contains(key));
        else
            QCOMPARE(f.secrets->values.value(key), entryAfter);
        QCOMPARE(f.secrets->writes + f.secrets->removes > 0, keyringTouched);
        QVERIFY(f.readPreferences().contains(("<ProxyPassword=" + lineAfter + ">").toUtf8()));

        // The next start, with the keyring answering again, shows the password the user last set.
        f.secrets->failReads = false;
        WindowCtrl* again = f.open();
        QString expected = typed == QLatin1String("(kept)") ? QStringLiteral("secret") : typed;
        QCOMPARE(controlNamed<DeactivableEditField>(again, "FieldProxyPassword")->text(), expected);
    }

    // The keyring is asked while the window opens only when the proxy
    // password is in use (a daemon started at once gets it on its command
    // line, once the keyring has answered); otherwise once the window has been
    // drawn, and a quit before that leaves the entry as it is.
    void keyringReadWhenThePasswordIsNeeded_data()
    {
        QTest::addColumn<bool>("proxyAuth");
        QTest::addColumn<bool>("quitFirst");
        QTest::newRow("proxy with authentication, started once answered") << true << false;
        QTest::newRow("no proxy authentication") << false << false;
        QTest::newRow("no proxy authentication, quit before the window was drawn") << false << true;
    }
    void keyringReadWhenThePasswordIsNeeded()
    {
        QFETCH(bool, proxyAuth);
        QFETCH(bool, quitFirst);
        WindowFixture f;
        const QString key = QStringLiteral("ProxyPassword");
        f.secrets->values[key] = QStringLiteral("secret");
        f.writePreferences(
            file({"<AutoStart=1>", "<UseProxy=1>", proxyAuth ? "<ProxyAuth=1>" : "<ProxyAuth=0>",
                  "<ProxyAddress=proxy.example>", "<ProxyPort=8080>", "<ProxyUsername=me>", "<ProxyPassword=>"}));
        WindowCtrl* w = f.openUndrawn();
        QCOMPARE(f.secrets->reads, proxyAuth ? 1 : 0);
        QCOMPARE(f.launcher->starts.size(), proxyAuth ? 0 : 1);
        f.secrets->answerReads();
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(),
                 proxyAuth ? QStringLiteral("secret") : QString());
        QCOMPARE(f.launcher->starts.size(), 1);
        QCOMPARE(f.launcher->starts.first().arguments.join(QLatin1Char(' ')).contains(QLatin1String("secret")),
                 proxyAuth);
        if (quitFirst) {
            f.app.RegistraPreferenze();
            QCOMPARE(f.secrets->values.value(key), QStringLiteral("secret"));
            QCOMPARE(f.secrets->writes + f.secrets->removes, 0);
            return;
        }
        f.app.finishOpening();
        f.app.finishOpening();
        f.secrets->answerReads();
        QCOMPARE(f.secrets->reads, 1);
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(), QStringLiteral("secret"));
    }

    // A keyring that answers late: the window opens and the event loop goes
    // on answering meanwhile (a zero-time timer asked for with the read fires
    // after the opening has returned and before the answer); the field is
    // filled when the answer comes, unless the user typed a password first.
    void keyringAnswersLate_data()
    {
        QTest::addColumn<bool>("inUse");     // the proxy uses the password: read while the window opens
        QTest::addColumn<QString>("answer"); // found, absent, failed
        QTest::addColumn<QString>("typed");  // "(none)": nothing typed before the answer
        QTest::addColumn<QString>("fieldAfter");
        QTest::addColumn<QString>("entryAfter"); // "(none)": no entry
        QTest::addColumn<QString>("lineAfter");
        QTest::newRow("read while opening, found") << true << "found"
                                                   << "(none)"
                                                   << "secret"
                                                   << "secret"
                                                   << "";
        QTest::newRow("read while opening, absent") << true << "absent"
                                                    << "(none)"
                                                    << ""
                                                    << "(none)"
                                                    << "";
        QTest::newRow("read while opening, failed") << true << "failed"
                                                    << "(none)"
                                                    << ""
                                                    << "secret"
                                                    << "";
        QTest::newRow("typed before a found answer") << true << "found"
                                                     << "mine"
                                                     << "mine"
                                                     << "mine"
                                                     << "";
        QTest::newRow("typed before an absent answer") << true << "absent"
                                                       << "mine"
                                                       << "mine"
                                                       << "mine"
                                                       << "";
        QTest::newRow("typed before a failed answer") << true << "failed"
                                                      << "mine"
                                                      << "mine"
                                                      << "secret"
                                                      << "mine";
        QTest::newRow("read once drawn, found") << false << "found"
                                                << "(none)"
                                                << "secret"
                                                << "secret"
                                                << "";
        QTest::newRow("read once drawn, authentication ticked and typed first") << false << "found"
                                                                                << "mine"
                                                                                << "mine"
                                                                                << "mine"
                                                                                << "";
    }
    void keyringAnswersLate()
    {
        QFETCH(bool, inUse);
        QFETCH(QString, answer);
        QFETCH(QString, typed);
        QFETCH(QString, fieldAfter);
        QFETCH(QString, entryAfter);
        QFETCH(QString, lineAfter);
        WindowFixture f;
        const QString key = QStringLiteral("ProxyPassword");
        if (answer != QLatin1String("absent"))
            f.secrets->values[key] = QStringLiteral("secret");
        f.secrets->failReads = answer == QLatin1String("failed");
        f.secrets->holdReads = true;
        bool opened = false;
        bool fired = false;
        bool openedWhenFired = false;
        int pendingWhenFired = -1;
        f.secrets->onRead = [&] {
            QTimer::singleShot(0, [&] {
                fired = true;
                openedWhenFired = opened;
                pendingWhenFired = f.secrets->pendingReads();
            });
        };
        f.writePreferences(
            file({"<UseProxy=1>", inUse ? "<ProxyAuth=1>" : "<ProxyAuth=0>", "<ProxyAddress=proxy.example>",
                  "<ProxyPort=8080>", "<ProxyUsername=me>", "<ProxyPassword=>"}));
        WindowCtrl* w = f.open();
        opened = true;
        QVERIFY(QTest::qWaitFor([&] { return fired; }, 20000));
        QVERIFY(openedWhenFired);
        QCOMPARE(pendingWhenFired, 1);
        QCOMPARE(f.secrets->reads, 1);
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(), QString());
        if (typed != QLatin1String("(none)")) {
            if (!inUse)
                controlNamed<DeactivableCheckBox>(w, "CheckProxyAuth")->click();
            QVERIFY(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->isEnabled());
            QTest::keyClicks(controlNamed<DeactivableEditField>(w, "FieldProxyPassword"), typed);
        }
        f.secrets->answerReads();
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(), fieldAfter);

        f.app.RegistraPreferenze();
        if (entryAfter == QLatin1String("(none)"))
            QVERIFY(!f.secrets->values.contains(key));
        else
            QCOMPARE(f.secrets->values.value(key), entryAfter);
        QVERIFY(f.readPreferences().contains(("<ProxyPassword=" + lineAfter + ">").toUtf8()));
    }

    // The close before the keyring has answered: every other setting is
    // written from the window; the keyring entry is left as it is unless the
    // user typed a password, which goes to the keyring (to the file without one).
    void writeBeforeTheKeyringAnswers_data()
    {
        QTest::addColumn<bool>("keyring");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("lineAfter");
        QTest::addColumn<QString>("entryAfter");
        QTest::addColumn<bool>("keyringTouched");
        QTest::newRow("nothing typed") << true << ""
                                       << ""
                                       << "secret" << false;
        QTest::newRow("a password typed") << true << "mine"
                                          << ""
                                          << "mine" << true;
        QTest::newRow("a password typed, then cleared") << true << "(cleared)"
                                                        << ""
                                                        << "secret" << false;
        QTest::newRow("no keyring service, a password typed") << false << "mine"
                                                              << "mine"
                                                              << "secret" << false;
    }
    void writeBeforeTheKeyringAnswers()
    {
        QFETCH(bool, keyring);
        QFETCH(QString, typed);
        QFETCH(QString, lineAfter);
        QFETCH(QString, entryAfter);
        QFETCH(bool, keyringTouched);
        WindowFixture f;
        const QString key = QStringLiteral("ProxyPassword");
        f.secrets->values[key] = QStringLiteral("secret");
        f.secrets->available = keyring;
        f.secrets->holdReads = true;
        const QByteArray original =
            file({"<AutoStop=1>", "<CrashSafe=1>", "<DisableAutoUpdateCheck=1>", "<DisableDonationWindow=1>",
                  "<UseProxy=1>", "<ProxyAuth=1>", "<ProxyAddress=proxy.example>", "<ProxyPort=8080>",
                  "<ProxyUsername=me>", "<ProxyPassword=>", "<UseCustomParam=0>", "<CustomParam=-t 9>"});
        f.writePreferences(original);
        WindowCtrl* w = f.open();
        QCOMPARE(f.secrets->pendingReads(), 1);
        if (typed == QLatin1String("(cleared)")) {
            QTest::keyClicks(controlNamed<DeactivableEditField>(w, "FieldProxyPassword"), QStringLiteral("mine"));
            controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->selectAll();
            QTest::keyClick(controlNamed<DeactivableEditField>(w, "FieldProxyPassword"), Qt::Key_Backspace);
        } else {
            QTest::keyClicks(controlNamed<DeactivableEditField>(w, "FieldProxyPassword"), typed);
        }
        f.app.RegistraPreferenze();
        const QByteArray written = f.readPreferences();
        QCOMPARE(orvtest::lineKeys(written), orvtest::writtenLineKeys());
        for (const char* entry :
             {"<AutoStop=1>", "<CrashSafe=1>", "<DisableAutoUpdateCheck=1>", "<DisableDonationWindow=1>",
              "<UseProxy=1>", "<ProxyAuth=1>", "<ProxyAddress=proxy.example>", "<ProxyPort=8080>", "<ProxyUsername=me>",
              "<UseCustomParam=0>", "<CustomParam=-t 9>"})
            QVERIFY2(written.contains(entry), entry);
        QVERIFY(written.contains(("<ProxyPassword=" + lineAfter + ">").toUtf8()));
        QCOMPARE(f.secrets->values.value(key), entryAfter);
        QCOMPARE(f.secrets->writes + f.secrets->removes > 0, keyringTouched);
    }

    // A start that needs the proxy password waits for the keyring's answer
    // and runs once it has come, whoever asked for it; a start that does not
    // need it, or has the user's own password, runs at once.
    void startWaitsForThePassword_data()
    {
        QTest::addColumn<StartBy>("how");
        QTest::addColumn<int>("startsBefore");
        QTest::addColumn<int>("startsAfter");
        QTest::addColumn<QString>("credentials"); // on the command line of the start
        QTest::newRow("automatic start") << StartBy::AutoStart << 0 << 1 << "me:secret";
        QTest::newRow("crash-safe restart at a status tick") << StartBy::CrashSafe << 0 << 1 << "me:secret";
        QTest::newRow("start button, clicked twice") << StartBy::Button << 0 << 1 << "me:secret";
        QTest::newRow("a password typed, then the button") << StartBy::Typed << 1 << 1 << "me:mine";
        QTest::newRow("free parameter line") << StartBy::CustomLine << 1 << 1 << "";
        QTest::newRow("a daemon started meanwhile from outside") << StartBy::Outside << 0 << 0 << "";
        QTest::newRow("window closed before the answer") << StartBy::Closed << 0 << 0 << "";
    }
    void startWaitsForThePassword()
    {
        QFETCH(StartBy, how);
        QFETCH(int, startsBefore);
        QFETCH(int, startsAfter);
        QFETCH(QString, credentials);
        WindowFixture f;
        f.secrets->values[QStringLiteral("ProxyPassword")] = QStringLiteral("secret");
        f.secrets->holdReads = true;
        QList<const char*> entries{
            "<UseProxy=1>",       "<ProxyAuth=1>",    "<ProxyAddress=proxy.example>", "<ProxyPort=8080>",
            "<ProxyUsername=me>", "<ProxyPassword=>", "<DisableAutoUpdateCheck=1>"};
        if (how == StartBy::CrashSafe)
            entries << "<CrashSafe=1>";
        else if (how != StartBy::Button && how != StartBy::Typed)
            entries << "<AutoStart=1>";
        if (how == StartBy::CustomLine)
            entries << "<UseCustomParam=1>"
                    << "<CustomParam=-p 2110>";
        f.writePreferences(file(entries));

        QPointer<WindowCtrl> w = f.open();
        if (how == StartBy::CrashSafe) {
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        } else if (how == StartBy::Button) {
            controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // the first status display
            controlNamed<QPushButton>(w, "BottoneControllo")->click();
            controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // the status display goes on meanwhile
            QVERIFY(controlNamed<QPushButton>(w, "BottoneControllo")->isEnabled());
            controlNamed<QPushButton>(w, "BottoneControllo")->click();
        } else if (how == StartBy::Typed) {
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            QTest::keyClicks(controlNamed<DeactivableEditField>(w, "FieldProxyPassword"), QStringLiteral("mine"));
            controlNamed<QPushButton>(w, "BottoneControllo")->click();
        } else if (how == StartBy::Outside) {
            f.processes->addDaemon();
        } else if (how == StartBy::Closed) {
            f.closeQuietly();
        }
        QCOMPARE(f.launcher->starts.size(), startsBefore);
        QCOMPARE(f.secrets->pendingReads(), 1);
        f.secrets->answerReads();
        QCOMPARE(f.launcher->starts.size(), startsAfter);
        if (startsAfter > 0) {
            const QStringList arguments = f.launcher->starts.last().arguments;
            if (credentials.isEmpty())
                QVERIFY2(!arguments.contains(QStringLiteral("-A")), qPrintable(arguments.join(' ')));
            else
                QCOMPARE(arguments.mid(arguments.indexOf(QStringLiteral("-A")) + 1, 1), QStringList{credentials});
        }
    }

    // A keyring that cannot be read while a start waits for the proxy
    // password is told: the start then goes on without the password, which
    // the user can type again. A read nothing waits for tells nothing.
    void failedKeyringReadIsToldWhenAStartWaits_data()
    {
        QTest::addColumn<bool>("proxyAuth");
        QTest::addColumn<int>("told");
        QTest::newRow("the automatic start waits for the password") << true << 1;
        QTest::newRow("no proxy password in use") << false << 0;
    }
    void failedKeyringReadIsToldWhenAStartWaits()
    {
        QFETCH(bool, proxyAuth);
        QFETCH(int, told);
        WindowFixture f;
        f.secrets->failReads = true;
        f.secrets->holdReads = true;
        f.writePreferences(file({"<UseProxy=1>", proxyAuth ? "<ProxyAuth=1>" : "<ProxyAuth=0>",
                                 "<ProxyAddress=proxy.example>", "<ProxyPort=8080>", "<ProxyUsername=me>",
                                 "<ProxyPassword=>", "<DisableAutoUpdateCheck=1>", "<AutoStart=1>"}));
        WindowCtrl* w = f.open();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire(); // the window drawn: a read nothing waits for starts now
        QCOMPARE(f.secrets->pendingReads(), 1);
        const int before = f.dialogs->messages.size();
        f.secrets->answerReads();
        QCOMPARE(f.dialogs->messages.size() - before, told);
        if (told > 0) {
            QCOMPARE(f.dialogs->messages.last(),
                     Bi("The proxy password could not be read from the system keyring: until you type it again in "
                        "the options of the korveld service, the proxy is used without it.",
                        "Impossibile leggere la password del proxy dal portachiavi di sistema: finché non la digiti "
                        "di nuovo nelle opzioni del servizio korveld, il proxy viene usato senza password."));
        }
        QCOMPARE(f.launcher->starts.size(), 1);
    }

    // The background update check started while the window opens goes
    // through the proxy with its password: it waits for the keyring's answer.
    void updateCheckWaitsForThePassword()
    {
        WindowFixture f;
        f.secrets->values[QStringLiteral("ProxyPassword")] = QStringLiteral("secret");
        f.secrets->holdReads = true;
        f.writePreferences(file({"<UseProxy=1>", "<ProxyAuth=1>", "<ProxyAddress=127.0.0.1>", "<ProxyPort=3128>",
                                 "<ProxyUsername=me>", "<ProxyPassword=>", "<DisableAutoUpdateCheck=0>"}));
        QVERIFY(f.open());
        auto* shell = static_cast<orvtest::FakeAsyncShell*>(App().services().updater.UpdaterShell());
        QVERIFY(!shell || shell->commands.isEmpty());
        f.secrets->answerReads();
        shell = static_cast<orvtest::FakeAsyncShell*>(App().services().updater.UpdaterShell());
        QVERIFY(shell);
        QCOMPARE(shell->commands.size(), 1);
        QCOMPARE(shell->commands.first().program, QStringLiteral("curl"));
        QCOMPARE(shell->commands.first().standardInput, QByteArray("proxy-user = \"me:secret\"\n"));
    }

    // A file that cannot be written is told, once, with its place and the
    // reason: at the close, and at the write before the main window reopens
    // after an engine update, with the same box. The program is held to the
    // folder's mode as the user is, also when the suite runs as root.
    void unwritableFileTold_data()
    {
        QTest::addColumn<Unwritable>("how");
        QTest::addColumn<bool>("reopen"); // the write before the reopen, else the close's
        QTest::newRow("the config folder's place taken by a file, at the close")
            << Unwritable::FileInFolderPlace << false;
        QTest::newRow("read-only config folder, at the close") << Unwritable::ReadOnlyFolder << false;
        QTest::newRow("the config folder's place taken by a file, at the reopen")
            << Unwritable::FileInFolderPlace << true;
        QTest::newRow("read-only config folder, at the reopen") << Unwritable::ReadOnlyFolder << true;
    }
    void unwritableFileTold()
    {
        QFETCH(Unwritable, how);
        QFETCH(bool, reopen);
        QTemporaryDir root;
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        QString config = root.path() + QStringLiteral("/config");
        const auto restore = qScopeGuard([&config, &savedConfig] {
            QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv("XDG_CONFIG_HOME", savedConfig);
        });
        if (how == Unwritable::FileInFolderPlace) {
            QFile blocker(config);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(config));
            QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        {
            orvtest::WithoutRootFileRights user;
            QVERIFY2(user.holds(), "root's file rights could not be set aside");
            WindowFixture f;
            QPointer<WindowCtrl> w = f.open();
            controlNamed<RuleCheckBox>(w, "CheckAvvioAuto")->setValue(true);
            // A direct write only answers: whoever asked for it tells.
            QVERIFY(!f.app.RegistraPreferenze().isEmpty());
            QVERIFY(f.dialogs->messages.isEmpty());
            if (reopen) {
                // An engine installed by the update window: the main window reopens.
                QVERIFY(f.reopenAfterEngineUpdate());
                QVERIFY(!w);
                QVERIFY(!WindowCtrl::quitRequested());
            } else {
                f.dialogs->answers = {0}; // quit without saving
                w->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QVERIFY(!WindowCtrl::existing());
            }
            QCOMPARE(f.dialogs->messages.size(), 1);
            // The close asks (a quit the user chose); the reopen tells.
            QCOMPARE(f.dialogs->asked.size(), reopen ? 0 : 1);
            if (reopen)
                QCOMPARE(f.dialogs->kinds.value(0), MessageBoxRequest::Icon::Critical);
            const QString text = f.dialogs->messages.first();
            QVERIFY2(text.contains(config + QStringLiteral("/Preferenze Orvanta 2")), qPrintable(text));
            QVERIFY2(text.startsWith(Bi("Orvanta could not save its settings", "Orvanta non ha potuto salvare")),
                     qPrintable(text));
        }
    }

    // A password the file keeps (an older file's, or one no keyring kept in
    // an earlier run) moves to an open keyring at the write before the main
    // window reopens after an engine update. Where none
    // keeps it (none runs, or the user cancels its prompt to make one), it
    // stays in the file, which only the user can read; the user did not type
    // it in this run, so nothing is told. After a cancel the keyring is not
    // asked again in the run: the reopened window's close does not ask.
    void passwordKeptInFileWithoutKeyring_data()
    {
        QTest::addColumn<QString>("keyring");
        QTest::addColumn<int>("asked"); // writes asked of the keyring
        QTest::addColumn<bool>("inFile");
        QTest::newRow("a keyring keeps it") << "works" << 1 << false;
        QTest::newRow("no keyring runs") << "none" << 0 << true;
        QTest::newRow("the user cancels the keyring's prompt") << "cancelled" << 1 << true;
    }
    void passwordKeptInFileWithoutKeyring()
    {
        QFETCH(QString, keyring);
        QFETCH(int, asked);
        QFETCH(bool, inFile);
        WindowFixture f;
        f.secrets->available = keyring != QLatin1String("none");
        f.secrets->refuseWrites = keyring == QLatin1String("cancelled");
        f.writePreferences(file({"<UseProxy=1>", "<ProxyAuth=1>", "<ProxyPassword=secret>"}));
        f.open();
        WindowCtrl* reopened = f.reopenAfterEngineUpdate();
        QVERIFY(reopened);
        // The keyring's answer, when it is asked, comes from the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(controlNamed<DeactivableEditField>(reopened, "FieldProxyPassword")->text(),
                                  QStringLiteral("secret"), orvtest::kEventWaitMs);
        reopened->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QCOMPARE(f.secrets->writes, asked);
        const QByteArray written = f.readPreferences();
        QCOMPARE(written.contains("<ProxyPassword=secret>"), inFile);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(f.preferencesPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0600u);
        QCOMPARE(f.dialogs->messages, QStringList());
    }

    // A file of an older version kept the password itself: it is still read.
    void oldFileWithPassword()
    {
        WindowFixture f;
        f.writePreferences(file({"<UseProxy=1>", "<ProxyAuth=1>", "<ProxyPassword=secret>"}));
        WindowCtrl* w = f.open();
        QCOMPARE(controlNamed<DeactivableEditField>(w, "FieldProxyPassword")->text(), QStringLiteral("secret"));
        f.app.RegistraPreferenze();
        QVERIFY(!f.readPreferences().contains("secret"));
        QCOMPARE(f.secrets->values.value(QStringLiteral("ProxyPassword")), QStringLiteral("secret"));
    }

    // A write that cannot finish (no new file can be made in the read-only
    // folder) leaves the previous file whole. The program is held to the
    // folder's mode as the user is, also when the suite runs as root.
    void failedWriteKeepsOldFile()
    {
        WindowFixture f;
        WindowCtrl* w = f.open();
        f.app.RegistraPreferenze();
        const QByteArray before = f.readPreferences();
        QVERIFY(before.startsWith("<Orvanta section>"));
        const QString dir = QFileInfo(f.preferencesPath()).absolutePath();
        const auto writable = qScopeGuard([&dir] {
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        controlNamed<RuleCheckBox>(w, "CheckAvvioAuto")->setValue(true);
        {
            orvtest::WithoutRootFileRights user;
            QVERIFY2(user.holds(), "root's file rights could not be set aside");
            f.app.RegistraPreferenze();
        }
        QCOMPARE(f.readPreferences(), before);
    }

    // A preferences file that cannot be written says so in the program's log.
    void failedWriteLeavesATrace()
    {
        WindowFixture f;
        f.open();
        // A folder where the file belongs: no one, root included, can replace it.
        QFile::remove(f.preferencesPath());
        QVERIFY(QDir().mkpath(f.preferencesPath()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("preferences .*could not be written")));
        f.app.RegistraPreferenze();
        QVERIFY(QFileInfo(f.preferencesPath()).isDir());
        QDir(f.preferencesPath()).removeRecursively();
    }
};

ORVANTA_TEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
