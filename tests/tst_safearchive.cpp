// Unpacking the engine archive: a good archive arrives whole, a hostile or
// broken one writes nothing, neither inside the destination nor beside it.
#include "core/SafeArchive.h"
#include "platform/Text.h"
#include "support/DeepFolder.h"
#include "support/FifoWatchdog.h"
#include "support/TestArchive.h"
#include "support/TestMain.h"
#include "support/WithoutRootFileRights.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orv;
using orvtest::makeArchive;
using Item = orvtest::ArchiveItem; // "@OUT@" is the folder beside the destination

namespace {

// A few harmless entries put in front of every hostile one, so that an
// unpacker writing as it reads would leave them behind.
const QList<Item> kHarmless = {
    {'d', "./"},
    {'f', "./readme.txt", "engine\n"},
    {'d', "./src/lua/", {}, 0755},
    {'f', "./src/lua/plugin.lua", "-- plugin\n"},
};

QByteArray randomBytes(int size)
{
    QByteArray data(size, '\0');
    QRandomGenerator rng(42);
    rng.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

// Everything below folder except skip: path, kind, size and link target.
QStringList snapshot(const QString& folder, const QString& skip)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == skip || path.startsWith(skip + '/'))
            continue;
        const QFileInfo info = it.fileInfo();
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(path, info.isSymLink() ? "link"
                                : info.isDir()   ? "dir"
                                                 : "file")
                     .arg(info.isSymLink() ? 0 : info.size())
                     .arg(info.symLinkTarget());
    }
    lines.sort();
    return lines;
}

mode_t rawMode(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode;
}

// The modification time of a folder changes whenever an entry is made or
// removed in it.
struct timespec modified(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
#ifdef __APPLE__
    return st.st_mtimespec;
#else
    return st.st_mtim;
#endif
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Sets a folder's modification time well in the past.
void age(const QString& path)
{
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// How the archive changes between its two readings.
enum class Change { FileBytes, LongerEnd, EndPastTheBound };

// The tree a removal is given: a chain of folders deeper than PATH_MAX (with
// a link leading outside at its bottom, or deep in it a read-only folder or
// one that can be read but not searched), a link in the folder's place, or
// nothing.
enum class TreeShape { Chain, LinkAtTheBottom, LinkInPlace, Nothing, ReadOnly, NoSearch };

// Who writes into a tree while it is removed, where and when: into the
// folder being walked once; into one folder at each reading of any folder,
// or at each step of the removal (faster than it can be emptied); into the
// folder being walked, following the removal down, at each reading of it or
// at each step.
enum class Writer {
    OnceIntoTheWalkedFolder,
    IntoOneFolderAtEachReading,
    IntoOneFolderAtEachStep,
    IntoTheWalkedFolderAtEachReading,
    IntoTheWalkedFolderAtEachStep,
};

// How a folder of a tree is moved while the tree is removed.
enum class Move {
    WalkedFolderOut,   // the folder being walked, into the folder beside the tree
    FolderAboveOut,    // the folder above the one being walked, the same way
    SwappedForAMoment, // folders from outside put in the place of those about to be gone into, then taken back
    // A folder from outside put in the place of the one above a folder that
    // cannot be searched, while the walk is in that folder.
    SwappedAboveNoSearch,
};

// The entries other than the chain's next folder "abc" in the first `levels`
// folders of the chain below top (top itself the first), each as
// "level/name".
QStringList chainStrays(const QString& top, int levels)
{
    QStringList strays;
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < levels; ++level) {
        DIR* dir = ::fdopendir(::dup(fd));
        while (const dirent* e = dir ? ::readdir(dir) : nullptr) {
            const QByteArray name(e->d_name);
            if (name != "." && name != ".." && name != "abc")
                strays << QStringLiteral("%1/%2").arg(level).arg(QString::fromUtf8(name));
        }
        if (dir)
            ::closedir(dir);
        const int next = ::openat(fd, "abc", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0)
        ::close(fd);
    return strays;
}

} // namespace

Q_DECLARE_METATYPE(Item)

class TestSafeArchive : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_work;    // holds the destination, the archive and the outside folder
    QString m_outside; // a folder beside the destination, with a sentinel file
    QString m_dest;
    QString m_archive;
    int m_run = 0;

    void writeArchive(const QList<Item>& items)
    {
        QFile f(m_archive);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(makeArchive(items, QFile::encodeName(m_outside)));
    }

private slots:
    void init()
    {
        // Blanks, quotes and "$" in every path, as in a user's data folder.
        m_work = m_tmp.path() + QStringLiteral("/run %1/it's \"$HOME\" here").arg(++m_run);
        m_outside = m_work + QStringLiteral("/outside $x");
        m_dest = m_work + QStringLiteral("/dest it's \"$PATH\"");
        m_archive = m_work + QStringLiteral("/korvel_engine_osx.tar.gz");
        QVERIFY(QDir().mkpath(m_outside));
        QFile sentinel(m_outside + "/sentinel.txt");
        QVERIFY(sentinel.open(QIODevice::WriteOnly));
        sentinel.write("untouched");
    }

    void goodArchiveExtractsFully()
    {
        const QByteArray big = randomBytes(3 * 1024 * 1024 + 123); // many blocks
        QList<Item> items = kHarmless;
        items += {
            {'f', "./korveld", "#!/bin/sh\necho korveld 1.0\n", 0755},
            {'f', "./setid", "x", 06755},
            {'d', "./readonly/", {}, 0555},
            {'f', "./readonly/inside.txt", "ro"},
            {'f', "./modules/deep/er/mod.lua", big}, // parents without entries of their own
            {'l', "./src/current", {}, 0777, "lua/plugin.lua"},
            {'l', "./modules/lua", {}, 0777, "../src/lua"},
            {'h', "./korveld-again", {}, 0755, "./korveld"},
        };
        writeArchive(items);

        const ExtractResult r = extractArchiveSafely(m_archive, m_dest);
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.error.isEmpty());
        QCOMPARE(r.files, items.size() - 1); // all but the "./" entry for the folder itself

        QCOMPARE(readAll(m_dest + "/readme.txt"), QByteArray("engine\n"));
        QCOMPARE(readAll(m_dest + "/src/lua/plugin.lua"), QByteArray("-- plugin\n"));
        QCOMPARE(readAll(m_dest + "/modules/deep/er/mod.lua"), big);
        QCOMPARE(readAll(m_dest + "/readonly/inside.txt"), QByteArray("ro"));
        QCOMPARE(QFileInfo(m_dest + "/src/current").symLinkTarget(),
                 QFileInfo(m_dest + "/src/lua/plugin.lua").canonicalFilePath());
        QCOMPARE(QFile::symLinkTarget(m_dest + "/modules/lua"), QFileInfo(m_dest + "/src/lua").canonicalFilePath());
        QCOMPARE(readAll(m_dest + "/src/current"), QByteArray("-- plugin\n"));
        QCOMPARE(readAll(m_dest + "/korveld-again"), readAll(m_dest + "/korveld"));

        const mode_t umask = ::umask(0);
        ::umask(umask);
        QCOMPARE(rawMode(m_dest + "/korveld") & 07777, mode_t((0755 & ~umask) | 0600));
        QCOMPARE(rawMode(m_dest + "/setid") & 07777, mode_t((0755 & ~umask) | 0600));    // setuid, setgid gone
        QCOMPARE(rawMode(m_dest + "/readonly") & 07777, mode_t((0555 & ~umask) | 0700)); // owner may still clean up
        QCOMPARE(QFileInfo(m_dest + "/src/lua/plugin.lua").lastModified().toSecsSinceEpoch(), orvtest::kArchiveMtime);
    }

    void hostileOrBrokenArchiveIsRefused_data()
    {
        QTest::addColumn<QList<Item>>("hostile");
        QTest::addColumn<int>("damage");    // 0 none, 1 cut short, 2 bytes overwritten
        QTest::addColumn<QString>("named"); // the entry the error must name; empty for damage
        // The whole reason in the edition built ("@OUT@" the folder beside the
        // destination); for damage, how it begins, the rest being libarchive's.
        QTest::addColumn<QString>("reason");

        const QString entry = Bi("The archive entry \"%1\" %2", "La voce \"%1\" dell'archivio %2");
        const QString climbs = Bi("climbs out with \"..\".", "esce dalla cartella con \"..\".");
        const QString linkOutside =
            Bi("is a link to \"%1\" outside the folder.", "è un collegamento a \"%1\" fuori dalla cartella.");
        const QString hardOutside = Bi("is a hard link to \"%1\" outside the folder.",
                                       "è un collegamento fisico a \"%1\" fuori dalla cartella.");
        const QString damaged = Bi("The archive is damaged: ", "L'archivio è danneggiato: ");

        const QByteArray big = randomBytes(256 * 1024);
        QTest::newRow("dot-dot") << QList<Item>{{'f', "../x", "evil"}} << 0 << "../x" << entry.arg("../x", climbs);
        QTest::newRow("dot-dot deeper") << QList<Item>{{'f', "a/../../x", "evil"}} << 0 << "a/../../x"
                                        << entry.arg("a/../../x", climbs);
        QTest::newRow("absolute path") << QList<Item>{{'f', "@OUT@/abs.txt", "evil"}} << 0 << "/abs.txt"
                                       << entry.arg("@OUT@/abs.txt",
                                                    Bi("has an absolute path.", "ha un percorso assoluto."));
        QTest::newRow("link absolute outside") << QList<Item>{{'l', "esc", {}, 0777, "@OUT@"}} << 0 << "esc"
                                               << entry.arg("esc", Bi("is a link to the absolute path \"%1\".",
                                                                      "è un collegamento al percorso assoluto \"%1\".")
                                                                       .arg("@OUT@"));
        QTest::newRow("link relative outside")
            << QList<Item>{{'l', "src/esc", {}, 0777, "../../outside $x"}} << 0 << "src/esc"
            << entry.arg("src/esc", linkOutside.arg("../../outside $x"));
        // Reads as inside when the target is only tidied up, but "here" is
        // the folder itself, so "here/.." is the folder's parent.
        QTest::newRow("link outside through a link")
            << QList<Item>{{'l', "here", {}, 0777, "."}, {'l', "up", {}, 0777, "here/.."}} << 0 << "up"
            << entry.arg("up", linkOutside.arg("here/.."));
        QTest::newRow("file through an outside link")
            << QList<Item>{{'l', "link", {}, 0777, "@OUT@"}, {'f', "link/evil", "evil"}} << 0 << "link"
            << entry.arg("link",
                         Bi("is a link to the absolute path \"%1\".", "è un collegamento al percorso assoluto \"%1\".")
                             .arg("@OUT@"));
        QTest::newRow("file through an inside link")
            << QList<Item>{{'d', "real/"}, {'l', "inlink", {}, 0777, "real"}, {'f', "inlink/evil", "evil"}} << 0
            << "inlink/evil"
            << entry.arg("inlink/evil", Bi("would be written through the link \"%1\".",
                                           "verrebbe scritta attraverso il collegamento \"%1\".")
                                            .arg("inlink"));
        QTest::newRow("link turned into a folder")
            << QList<Item>{{'d', "real/"}, {'l', "x", {}, 0777, "real"}, {'d', "x/"}, {'f', "x/evil", "evil"}} << 0
            << "x" << entry.arg("x", Bi("appears twice with different kinds.", "compare due volte con tipi diversi."));
        QTest::newRow("hard link outside relative")
            << QList<Item>{{'h', "hl", {}, 0644, "../outside $x/sentinel.txt"}} << 0 << "hl"
            << entry.arg("hl", hardOutside.arg("../outside $x/sentinel.txt"));
        QTest::newRow("hard link outside absolute") << QList<Item>{{'h', "hl", {}, 0644, "@OUT@/sentinel.txt"}} << 0
                                                    << "hl" << entry.arg("hl", hardOutside.arg("@OUT@/sentinel.txt"));
        QTest::newRow("hard link before its target")
            << QList<Item>{{'h', "early", {}, 0644, "late"}, {'f', "late", "data"}} << 0 << "early"
            << entry.arg("early", Bi("is a hard link to \"%1\", which is not a file unpacked before it.",
                                     "è un collegamento fisico a \"%1\", che non è un file estratto prima di essa.")
                                      .arg("late"));
        QTest::newRow("character device") << QList<Item>{{'c', "dev/null0", {}, 0666}} << 0 << "dev/null0"
                                          << entry.arg("dev/null0", Bi("is a device.", "è un dispositivo."));
        QTest::newRow("fifo") << QList<Item>{{'p', "pipe", {}, 0666}} << 0 << "pipe"
                              << entry.arg("pipe", Bi("is a FIFO.", "è una FIFO."));
        QTest::newRow("cut short") << QList<Item>{{'f', "big.bin", big}, {'f', "after", "x"}} << 1 << QString()
                                   << damaged;
        QTest::newRow("corrupt") << QList<Item>{{'f', "big.bin", big}, {'f', "after", "x"}} << 2 << QString()
                                 << damaged;
    }

    void hostileOrBrokenArchiveIsRefused()
    {
        QFETCH(QList<Item>, hostile);
        QFETCH(int, damage);
        QFETCH(QString, named);
        QFETCH(QString, reason);
        reason.replace(QLatin1String("@OUT@"), m_outside);
        writeArchive(kHarmless + hostile);
        if (damage) {
            QFile f(m_archive);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            if (damage == 1) {
                QVERIFY(f.resize(size / 2));
            } else {
                f.seek(size / 2);
                f.write(QByteArray(64, '\x5a'));
            }
        }
        const QStringList before = snapshot(m_tmp.path(), m_dest);

        const ExtractResult r = extractArchiveSafely(m_archive, m_dest);
        QVERIFY(!r.ok);
        QCOMPARE(r.files, 0);
        QVERIFY(!r.error.isEmpty());
        if (!named.isEmpty())
            QVERIFY2(r.error.contains(named), qPrintable(r.error));
        if (damage)
            QVERIFY2(r.error.startsWith(reason), qPrintable(r.error));
        else
            QCOMPARE(r.error, reason);
        QVERIFY2(!QFileInfo::exists(m_dest), "the destination this call created must be gone");
        QCOMPARE(snapshot(m_tmp.path(), m_dest), before);
        QCOMPARE(readAll(m_outside + "/sentinel.txt"), QByteArray("untouched"));

        // Nothing was ever written, not only nothing left: the harmless
        // entries come first, so an unpacker writing before it has checked
        // every entry would make and remove files in the destination, and
        // its time would no longer be the old one.
        QVERIFY(QDir().mkpath(m_dest));
        age(m_dest);
        const struct timespec old = modified(m_dest);
        QVERIFY(!extractArchiveSafely(m_archive, m_dest).ok);
        QVERIFY(QDir(m_dest).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QVERIFY2(sameTime(modified(m_dest), old), "something was written in the destination and removed");
    }

    // A disk that fills up while the files are written: libarchive only warns
    // of the failed write and would leave the file at its full size, padded
    // with zero bytes. Each case fails and leaves nothing.
    void fullDiskFailsTheExtraction_data()
    {
        QTest::addColumn<qint64>("writable"); // bytes of file data that fit
        QTest::addColumn<QString>("named");   // the entry the error names
        const qint64 small = 7 + 10;          // the harmless files' data
        QTest::newRow("full from the start") << qint64(0) << "readme.txt";
        QTest::newRow("full within a large file") << small + 100000 << "big.bin";
        QTest::newRow("full at the last byte") << small + 256 * 1024 - 1 << "big.bin";
    }
    void fullDiskFailsTheExtraction()
    {
        QFETCH(qint64, writable);
        QFETCH(QString, named);
        writeArchive(kHarmless + QList<Item>{{'f', "big.bin", randomBytes(256 * 1024)}, {'f', "after", "x"}});
        const QStringList before = snapshot(m_tmp.path(), m_dest);
        setTestDisk(-1, writable);
        const ExtractResult r = extractArchiveSafely(m_archive, m_dest);
        setTestDisk(-1, -1);
        QVERIFY(!r.ok);
        QCOMPARE(r.files, 0);
        QVERIFY2(r.error.contains(named), qPrintable(r.error));
        QVERIFY(!QFileInfo::exists(m_dest));
        QCOMPARE(snapshot(m_tmp.path(), m_dest), before);

        // The same archive on a disk with room for it is unpacked whole.
        const ExtractResult whole = extractArchiveSafely(m_archive, m_dest);
        QVERIFY2(whole.ok, qPrintable(whole.error));
        QCOMPARE(QFileInfo(m_dest + "/big.bin").size(), 256 * 1024);
    }

    // A disk that fails only after every write of a file was reported done:
    // the file ends short, or its size, mode and times cannot be set as it
    // is closed. Either fails the extraction and leaves nothing.
    void lateDiskFaultFailsTheExtraction_data()
    {
        QTest::addColumn<int>("fault"); // TestDiskFault
        QTest::addColumn<QString>("said");
        QTest::newRow("a file ends short")
            << int(TestDiskFault::LosesLastByte) << Bi("was not written whole", "non è stata scritta per intero");
        QTest::newRow("finishing a file fails")
            << int(TestDiskFault::FailsAtFinish) << Bi("cannot be written", "non può essere scritta");
    }
    void lateDiskFaultFailsTheExtraction()
    {
        QFETCH(int, fault);
        QFETCH(QString, said);
        writeArchive(kHarmless + QList<Item>{{'f', "big.bin", randomBytes(256 * 1024)}});
        const QStringList before = snapshot(m_tmp.path(), m_dest);
        setTestDiskFault(TestDiskFault(fault));
        const ExtractResult r = extractArchiveSafely(m_archive, m_dest);
        setTestDiskFault(TestDiskFault::None);
        QVERIFY(!r.ok);
        QCOMPARE(r.files, 0);
        QVERIFY2(r.error.contains(QLatin1String("readme.txt")) && r.error.contains(said), qPrintable(r.error));
        QVERIFY(!QFileInfo::exists(m_dest));
        QCOMPARE(snapshot(m_tmp.path(), m_dest), before);
    }

    // What the files may add up to is checked before anything is written.
    void sizeBound_data()
    {
        QTest::addColumn<qint64>("slack"); // the bound less what the files add up to
        QTest::addColumn<bool>("ok");
        QTest::newRow("exactly the bound") << qint64(0) << true;
        QTest::newRow("one byte over") << qint64(-1) << false;
        QTest::newRow("far over") << qint64(-1000000) << false;
    }
    void sizeBound()
    {
        QFETCH(qint64, slack);
        QFETCH(bool, ok);
        const qint64 total = 7 + 10 + 5 * 1024 * 1024;
        // Zero bytes pack a thousandfold: a small download, a large unpacking.
        writeArchive(kHarmless + QList<Item>{{'f', "zeros.bin", QByteArray(5 * 1024 * 1024, '\0')}});
        QVERIFY(QDir().mkpath(m_dest));
        age(m_dest);
        const struct timespec old = modified(m_dest);
        const ExtractResult r = extractArchiveSafely(m_archive, m_dest, total + slack);
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.tooLarge, !ok);
        if (!ok) {
            QVERIFY2(r.error.contains(QString::number(total)), qPrintable(r.error));
            QVERIFY2(sameTime(modified(m_dest), old), "written before the bound was checked");
        }
    }

    // An archive that unpacks to far more than its bound is refused at the
    // header that takes it past the bound: the data behind that header is
    // never decompressed, so the refusal reads little more than the bound,
    // however far the archive would unpack.
    void sizeBoundStopsTheReading_data()
    {
        QTest::addColumn<int>("files");       // files of zero bytes after the harmless entries
        QTest::addColumn<qint64>("fileSize"); // each
        QTest::newRow("one file far past the bound") << 1 << qint64(64 * 1024 * 1024);
        QTest::newRow("files that add up past the bound") << 16 << qint64(512 * 1024);
    }
    void sizeBoundStopsTheReading()
    {
        QFETCH(int, files);
        QFETCH(qint64, fileSize);
        QList<Item> items = kHarmless;
        for (int i = 0; i < files; ++i)
            items.append({'f', "zeros" + QByteArray::number(i) + ".bin", QByteArray(fileSize, '\0')});
        writeArchive(items);
        const ExtractResult r = extractArchiveSafely(m_archive, m_dest, 1024 * 1024);
        QVERIFY(!r.ok);
        QVERIFY(r.tooLarge);
        QVERIFY2(r.error.contains(Bi("would unpack to", "occuperebbe")), qPrintable(r.error));
        QVERIFY(!QFileInfo::exists(m_dest));
        // The bound, the entries before it and a block read ahead at most.
        QVERIFY2(r.decompressed > 0, "nothing was read");
        QVERIFY2(r.decompressed <= 1024 * 1024 + 128 * 1024, qPrintable(QString::number(r.decompressed)));
    }

    // What follows the tar's end inside the compressed stream is read to the
    // end of the file, bounded as the rest: a long run of zero bytes there is
    // refused once the reading passes its bound (twice the bound and 16 MiB),
    // never decompressed whole. A short run, as some writers leave, is taken.
    void trailingDataBounded_data()
    {
        QTest::addColumn<qint64>("zeros"); // after the tar's end
        QTest::addColumn<bool>("ok");
        QTest::newRow("a short run") << qint64(10240) << true;
        QTest::newRow("a run far past the bound") << qint64(64) * 1024 * 1024 << false;
    }
    void trailingDataBounded()
    {
        QFETCH(qint64, zeros);
        QFETCH(bool, ok);
        const qint64 bound = 1024 * 1024;
        QFile f(m_archive);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(makeArchive(kHarmless, QFile::encodeName(m_outside), zeros));
        f.close();
        const ExtractResult r = extractArchiveSafely(m_archive, m_dest, bound);
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.tooLarge, !ok);
        if (ok) {
            QCOMPARE(readAll(m_dest + "/src/lua/plugin.lua"), QByteArray("-- plugin\n"));
            return;
        }
        QVERIFY2(r.error.contains(Bi("would unpack to", "occuperebbe")), qPrintable(r.error));
        QVERIFY(!QFileInfo::exists(m_dest));
        // One reading up to its bound and a block read ahead, the second never begun.
        QVERIFY2(r.decompressed <= 2 * bound + 16 * 1024 * 1024 + 128 * 1024,
                 qPrintable(QString::number(r.decompressed)));
    }

    // The second reading, which writes, must find what the first checked: an
    // archive changed between the two (the same entries and sizes, other
    // bytes in a file or after the tar's end) is refused and nothing of it
    // stays, and the second reading is bounded as the first.
    void changedBetweenReadings_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("a file's bytes") << Change::FileBytes;
        QTest::newRow("a longer run after the end") << Change::LongerEnd;
        QTest::newRow("a run after the end past the bound") << Change::EndPastTheBound;
    }
    void changedBetweenReadings()
    {
        QFETCH(Change, change);
        const qint64 bound = 1024 * 1024;
        const QByteArray outside = QFile::encodeName(m_outside);
        Item data;
        data.path = "data.bin";
        data.data = QByteArray(4096, 'a');
        QList<Item> first = kHarmless;
        first << data;
        writeArchive(first);
        QByteArray second;
        if (change == Change::FileBytes) {
            QList<Item> changed = first;
            changed.last().data = QByteArray(4096, 'b');
            second = makeArchive(changed, outside);
        } else {
            second = makeArchive(first, outside, change == Change::LongerEnd ? 4096 : 64 * 1024 * 1024);
        }
        int readings = 0;
        setTestBetweenReadings([&] {
            ++readings;
            QFile f(m_archive); // the same file, rewritten in place
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(second), second.size());
        });
        const ExtractResult r = extractArchiveSafely(m_archive, m_dest, bound);
        setTestBetweenReadings({});
        QCOMPARE(readings, 1);
        QVERIFY(!r.ok);
        QVERIFY(!QFileInfo::exists(m_dest));
        if (change == Change::EndPastTheBound) {
            QVERIFY(r.tooLarge);
            QVERIFY2(r.error.contains(Bi("would unpack to", "occuperebbe")), qPrintable(r.error));
            // The first reading whole, the second up to its bound and a block read ahead.
            QVERIFY2(r.decompressed <= 2 * bound + 16 * 1024 * 1024 + 256 * 1024,
                     qPrintable(QString::number(r.decompressed)));
        } else {
            QVERIFY(!r.tooLarge);
            QCOMPARE(r.error, Bi("The archive changed while it was being unpacked.",
                                 "L'archivio è cambiato durante l'estrazione."));
        }
        QCOMPARE(readAll(m_outside + "/sentinel.txt"), QByteArray("untouched"));
    }

    // A hard link may carry data in a pax archive. Its header adds nothing
    // to what the headers say the files add up to, so that data is held to
    // the bound as it is written: past it, the archive is refused and nothing
    // of it stays.
    void hardLinkDataBounded()
    {
        const qint64 bound = 1024 * 1024;
        writeArchive(kHarmless
                     + QList<Item>{{'f', "a.txt", "abc"}, {'h', "b.txt", QByteArray(2 * bound, 'x'), 0644, "a.txt"}});
        const ExtractResult r = extractArchiveSafely(m_archive, m_dest, bound);
        QVERIFY(!r.ok);
        QVERIFY(r.tooLarge);
        QVERIFY2(r.error.contains(Bi("would unpack to", "occuperebbe")), qPrintable(r.error));
        QVERIFY(!QFileInfo::exists(m_dest));
    }

    // An engine archive may unpack to 20 times its own size: one that
    // unpacks to exactly that is taken, one byte more is refused. The
    // archive is brought to its size with zero bytes after the gzip data,
    // as writers that fill their last block leave them.
    void engineBoundAtTheUnpackFactor_data()
    {
        QTest::addColumn<qint64>("zeros"); // size of the one file besides the harmless ones (17 bytes)
        QTest::addColumn<bool>("ok");
        QTest::newRow("exactly 20 times its size") << qint64(400000 - 17) << true;
        QTest::newRow("one byte more") << qint64(400000 - 17 + 1) << false;
    }
    void engineBoundAtTheUnpackFactor()
    {
        QFETCH(qint64, zeros);
        QFETCH(bool, ok);
        QByteArray archive =
            makeArchive(kHarmless + QList<Item>{{'f', "zeros.bin", QByteArray(zeros, '\0')}}, QByteArray());
        QVERIFY(archive.size() < 20000);
        archive.append(QByteArray(20000 - archive.size(), '\0'));
        QFile f(m_archive);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(archive), qint64(20000));
        f.close();

        setTestDisk(qint64(1) << 50, -1);
        const qint64 bound = engineUnpackBound(m_archive, m_work);
        const ExtractResult r = extractArchiveSafely(m_archive, m_dest, bound);
        setTestDisk(-1, -1);
        QCOMPARE(bound, qint64(400000));
        QVERIFY2(r.ok == ok, qPrintable(r.error));
        QCOMPARE(r.tooLarge, !ok);
        QCOMPARE(QFileInfo(m_dest + "/zeros.bin").size(), ok ? zeros : qint64(0));
    }

    // The bound of an engine archive: a multiple of the archive's size, and
    // never more than the free space less a margin.
    void engineBound_data()
    {
        QTest::addColumn<qint64>("freeSpace"); // as the file system reports it
        QTest::addColumn<qint64>("fromFree");  // the bound when free space decides it; -1: the multiple decides
        QTest::newRow("plenty of room") << (qint64(1) << 50) << qint64(-1);
        // The margin kept free is 16 MiB.
        const qint64 margin = qint64(16) * 1024 * 1024;
        QTest::newRow("room for less than the multiple") << margin + 5000 << qint64(5000);
        QTest::newRow("only the margin free") << margin << qint64(0);
        QTest::newRow("one byte more than the margin free") << margin + 1 << qint64(1);
        QTest::newRow("less than the margin free") << margin / 2 << qint64(0);
    }
    void engineBound()
    {
        QFETCH(qint64, freeSpace);
        QFETCH(qint64, fromFree);
        writeArchive(kHarmless);
        const qint64 multiple = 20 * QFileInfo(m_archive).size();
        setTestDisk(freeSpace, -1);
        const qint64 bound = engineUnpackBound(m_archive, m_work);
        setTestDisk(-1, -1);
        QCOMPARE(bound, fromFree < 0 ? multiple : fromFree);
        QCOMPARE(engineUnpackBound(m_work + "/missing.tar.gz", m_work), qint64(-1));
    }

    void existingDestination()
    {
        // Empty: used as it is, and emptied again when the archive is refused.
        QVERIFY(QDir().mkpath(m_dest));
        writeArchive(kHarmless + QList<Item>{{'f', "../x", "evil"}});
        ExtractResult r = extractArchiveSafely(m_archive, m_dest);
        QVERIFY(!r.ok);
        QVERIFY(QFileInfo(m_dest).isDir());
        QVERIFY(QDir(m_dest).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

        writeArchive(kHarmless);
        r = extractArchiveSafely(m_archive, m_dest);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(readAll(m_dest + "/readme.txt"), QByteArray("engine\n"));

        // Not empty: refused without touching what is there.
        const QStringList before = snapshot(m_tmp.path(), QString("/nowhere"));
        r = extractArchiveSafely(m_archive, m_dest);
        QVERIFY(!r.ok);
        QCOMPARE(r.error,
                 Bi("The destination folder \"%1\" is not empty.", "La cartella di destinazione \"%1\" non è vuota.")
                     .arg(m_dest));
        QCOMPARE(snapshot(m_tmp.path(), QString("/nowhere")), before);

        // Not an archive at all.
        QFile::remove(m_archive);
        r = extractArchiveSafely(m_archive, m_work + "/other");
        QVERIFY(!r.ok);
        QVERIFY(!QFileInfo::exists(m_work + "/other"));
    }

    // Only a regular file is read as the archive, a link's target included:
    // a FIFO in its place, or a link to one, is refused without waiting for
    // a writer.
    void fifoIsRefusedWithoutWaiting()
    {
        orvtest::FifoWatchdog fifo(m_archive);
        QVERIFY(fifo.made());
        const QString link = m_work + "/link.tar.gz";
        QVERIFY(QFile::link(m_archive, link));
        for (const QString& path : {m_archive, link}) {
            const ExtractResult r = extractArchiveSafely(path, m_dest);
            QVERIFY(!r.ok);
            QVERIFY(!QFileInfo::exists(m_dest));
        }
        QVERIFY2(!fifo.end(), "the unpacking waited on a FIFO");

        QVERIFY(QFile::remove(m_archive));
        writeArchive(kHarmless);
        const ExtractResult r = extractArchiveSafely(link, m_dest);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(readAll(m_dest + "/readme.txt"), QByteArray("engine\n"));
    }

    // A folder tree goes whole whatever its depth: a chain of folders whose
    // paths are far longer than PATH_MAX, with files on the way and a link
    // at the bottom that leads outside (removed, never followed). A link in
    // the folder's place is removed, not what it leads to. Where an entry
    // cannot be removed (a read-only folder deep in the chain, or one that
    // can be read but not searched, for a user without privileges), the
    // rest goes, the folders that hold it stay, and the removal says it
    // failed. Each folder above the locked one holds a file made after the
    // folder below it, so that some are read after it, whatever order a
    // folder's names come in.
    void removeEntryTree_data()
    {
        QTest::addColumn<TreeShape>("shape");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<int>("depthLeft"); // of the chain, once the locked folder is open again
        QTest::newRow("a chain deeper than PATH_MAX") << TreeShape::Chain << true << 0;
        QTest::newRow("a link leading outside at the chain's bottom") << TreeShape::LinkAtTheBottom << true << 0;
        QTest::newRow("a link in the folder's place") << TreeShape::LinkInPlace << true << 0;
        QTest::newRow("nothing there") << TreeShape::Nothing << true << 0;
        // Its own folder below it emptied, that folder kept.
        QTest::newRow("a read-only folder deep in the chain") << TreeShape::ReadOnly << false << 1201;
        // Nothing in it can be reached: the chain below it stays whole.
        QTest::newRow("a folder that cannot be searched deep in the chain") << TreeShape::NoSearch << false << 1500;
    }
    void removeEntryTree()
    {
        QFETCH(TreeShape, shape);
        QFETCH(bool, removed);
        QFETCH(int, depthLeft);
        constexpr int kLevels = 1500; // "abc/" each: 6,000 bytes of path
        static_assert(kLevels * 4 > PATH_MAX);
        const QString tree = m_work + QStringLiteral("/tree");
        QVERIFY(QDir().mkpath(tree));
        {
            QFile top(tree + QStringLiteral("/top.txt"));
            QVERIFY(top.open(QIODevice::WriteOnly));
        }
        int bottom = -1;
        if (shape == TreeShape::LinkInPlace) {
            QVERIFY(QDir(tree).removeRecursively());
            QVERIFY(QFile::link(m_outside, tree));
        } else if (shape == TreeShape::Nothing) {
            QVERIFY(QDir(tree).removeRecursively());
        } else {
            bottom = orvtest::makeFolderChain(tree, kLevels);
            QVERIFY(bottom >= 0);
            QVERIFY(orvtest::writeFileAt(bottom, "deep.txt", "deep"));
            if (shape == TreeShape::LinkAtTheBottom)
                QCOMPARE(::symlinkat(QFile::encodeName(m_outside).constData(), bottom, "out"), 0);
            ::close(bottom);
            const int middle = orvtest::makeFolderChain(tree + QStringLiteral("/abc"), 0);
            QVERIFY(orvtest::writeFileAt(middle, "middle.txt", "middle"));
            ::close(middle);
        }
        int lockedFd = -1;
        if (shape == TreeShape::ReadOnly || shape == TreeShape::NoSearch) {
            // The chain's 1,200th folder holds a file and lets nothing go.
            lockedFd = orvtest::makeFolderChain(tree, 0);
            for (int level = 0; level < 1200; ++level) {
                if (level > 0) {
                    const QByteArray side = "side-" + QByteArray::number(level);
                    QVERIFY(orvtest::writeFileAt(lockedFd, side.constData(), "side"));
                }
                const int next = ::openat(lockedFd, "abc", O_RDONLY | O_DIRECTORY);
                ::close(lockedFd);
                lockedFd = next;
            }
            QVERIFY(lockedFd >= 0);
            QVERIFY(orvtest::writeFileAt(lockedFd, "kept.txt", "kept"));
            QCOMPARE(::fchmod(lockedFd, shape == TreeShape::ReadOnly ? 0555 : 0444), 0);
        }
        {
            orvtest::WithoutRootFileRights user;
            QVERIFY2(user.holds(), "root's file rights could not be set aside");
            QCOMPARE(orv::removeEntryTree(tree), removed);
        }
        QFile sentinel(m_outside + QStringLiteral("/sentinel.txt"));
        QVERIFY(sentinel.open(QIODevice::ReadOnly));
        QCOMPARE(sentinel.readAll(), QByteArray("untouched"));
        if (removed) {
            QVERIFY(!QFileInfo::exists(tree) && !QFileInfo(tree).isSymLink());
            QVERIFY(QFileInfo(m_outside).isDir());
            return;
        }
        // What the locked folder holds stays, and so do the folders above it; nothing else does.
        QCOMPARE(::fchmod(lockedFd, 0755), 0);
        QCOMPARE(orvtest::folderChainDepth(tree), depthLeft);
        QCOMPARE(::faccessat(lockedFd, "kept.txt", F_OK, 0), 0);
        QCOMPARE(::faccessat(lockedFd, "abc", F_OK, 0), 0);
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/top.txt")));
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/abc/middle.txt")));
        QCOMPARE(chainStrays(tree, 1200), QStringList());
        ::close(lockedFd);
        QVERIFY(orv::removeEntryTree(tree));
        QVERIFY(!QFileInfo::exists(tree));
    }

    // A tree that someone writes into while it is removed. What is added to
    // a folder after its names were read is found by reading it again, and
    // goes. A folder that keeps filling is read three times at most, and
    // one filled faster than it is emptied is given up at the first reading
    // that finds it fuller than the one before; either is passed over, the
    // removal goes on with the rest and returns (false) within bounded work,
    // also when the writing follows the removal down into each folder it
    // walks. Once the writing stops, the tree goes.
    void removeEntryTreeWhileWritten_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<int>("busyReadings"); // of the folder busy
        QTest::newRow("the folder being walked added to once") << Writer::OnceIntoTheWalkedFolder << true << 1;
        QTest::newRow("one folder added to at each reading") << Writer::IntoOneFolderAtEachReading << false << 3;
        QTest::newRow("one folder filled faster than it is emptied") << Writer::IntoOneFolderAtEachStep << false << 2;
        QTest::newRow("the folder being walked added to at each reading")
            << Writer::IntoTheWalkedFolderAtEachReading << false << 3;
        QTest::newRow("the folder being walked filled faster than it is emptied")
            << Writer::IntoTheWalkedFolderAtEachStep << false << 2;
    }
    void removeEntryTreeWhileWritten()
    {
        QFETCH(Writer, writer);
        QFETCH(bool, removed);
        QFETCH(int, busyReadings);
        const QString tree = m_work + QStringLiteral("/tree");
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/busy")));
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/quiet/deeper")));
        for (const char* file : {"/top.txt", "/busy/1.txt", "/busy/2.txt", "/quiet/a.txt", "/quiet/deeper/b.txt"}) {
            QFile f(tree + QLatin1String(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const int busy =
            ::open(QFile::encodeName(tree + QStringLiteral("/busy")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(busy >= 0);
        const auto closeBusy = qScopeGuard([busy] { ::close(busy); });
        struct stat busyStatus {};
        QCOMPARE(::fstat(busy, &busyStatus), 0);
        int made = 0;
        const auto addFile = [&](int into) {
            orvtest::writeFileAt(into, QByteArray("new-" + QByteArray::number(++made) + ".txt").constData(), "new");
        };
        const auto addFolder = [&](int into) {
            const QByteArray name = "new-" + QByteArray::number(++made);
            if (::mkdirat(into, name.constData(), 0755) != 0)
                return;
            const int folder = ::openat(into, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            orvtest::writeFileAt(folder, "inside.txt", "new");
            ::close(folder);
        };
        // Past the watchdog's count of steps the writing stops, so that a
        // removal that would go on for ever ends, and fails.
        constexpr int kWatchdog = 20000;
        int steps = 0;
        int readingsOfBusy = 0;
        setTestDuringRemoval([&](RemovalStep step, int folder) {
            struct stat st {};
            const bool reading = step == RemovalStep::Listed;
            if (reading && ::fstat(folder, &st) == 0 && st.st_ino == busyStatus.st_ino)
                ++readingsOfBusy;
            if (++steps > kWatchdog)
                return;
            switch (writer) {
            case Writer::OnceIntoTheWalkedFolder:
                if (steps == 1) {
                    addFile(folder);
                    addFolder(folder);
                }
                break;
            case Writer::IntoOneFolderAtEachReading:
                if (reading)
                    addFile(busy);
                break;
            case Writer::IntoOneFolderAtEachStep:
                addFile(busy);
                addFolder(busy);
                break;
            case Writer::IntoTheWalkedFolderAtEachReading:
                if (reading)
                    addFolder(folder);
                break;
            case Writer::IntoTheWalkedFolderAtEachStep:
                addFile(folder);
                addFolder(folder);
                break;
            }
        });
        const auto noWriter = qScopeGuard([] { setTestDuringRemoval({}); });

        const bool done = orv::removeEntryTree(tree);
        QVERIFY2(steps <= kWatchdog, "the removal went on as long as the tree grew");
        QCOMPARE(done, removed);
        QCOMPARE(readingsOfBusy, busyReadings);
        if (writer == Writer::IntoOneFolderAtEachReading || writer == Writer::IntoOneFolderAtEachStep)
            QCOMPARE(QDir(tree).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("busy")});
        setTestDuringRemoval({});
        QVERIFY(removed || orv::removeEntryTree(tree));
        QVERIFY(!QFileInfo::exists(tree));
        QCOMPARE(readAll(m_outside + QStringLiteral("/sentinel.txt")), QByteArray("untouched"));
    }

    // A folder of the tree moved while the tree is removed never takes the
    // removal outside the tree. Coming back up, the folder above must be
    // the one gone down from: when the folder being walked, or one above
    // it, has been moved into the folder beside the tree, the removal stops
    // there, and what stands beside the tree stays, even where its names
    // are those the removal still has to remove. Going down, the folder
    // opened must be the one looked at: a folder from outside put in its
    // place for a moment is not gone into. Out of a folder that cannot be
    // searched, whose ".." cannot be opened, the way back up is found again
    // from the top, each folder on it checked the same way.
    void removeEntryTreeWhileMoved_data()
    {
        QTest::addColumn<Move>("move");
        QTest::newRow("the folder being walked moved out") << Move::WalkedFolderOut;
        QTest::newRow("the folder above the one walked moved out") << Move::FolderAboveOut;
        QTest::newRow("folders from outside swapped in before they are gone into") << Move::SwappedForAMoment;
        QTest::newRow("a folder from outside swapped in above one that cannot be searched")
            << Move::SwappedAboveNoSearch;
    }
    void removeEntryTreeWhileMoved()
    {
        QFETCH(Move, move);
        // The tree holds a/b and c/d, each folder with a file; beside it
        // stand look-alikes of a and c, each holding kept.txt. Whichever of
        // a and c the removal goes into first, the other is still to come.
        const QString tree = m_work + QStringLiteral("/tree");
        for (const char* folder : {"/a/b", "/c/d"})
            QVERIFY(QDir().mkpath(tree + QLatin1String(folder)));
        for (const char* folder : {"/a", "/c"})
            QVERIFY(QDir().mkpath(m_outside + QLatin1String(folder)));
        for (const QString& file :
             {tree + QStringLiteral("/a/a.txt"), tree + QStringLiteral("/a/b/b.txt"), tree + QStringLiteral("/c/c.txt"),
              tree + QStringLiteral("/c/d/d.txt"), m_outside + QStringLiteral("/a/kept.txt"),
              m_outside + QStringLiteral("/c/kept.txt")}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }
        const auto path = [](const QString& p) { return QFile::encodeName(p); };
        const auto inode = [](const QByteArray& p) {
            struct stat st {};
            return ::stat(p.constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const QByteArray inTree[2] = {path(tree + QStringLiteral("/a")), path(tree + QStringLiteral("/c"))};
        const QByteArray lookAlike[2] = {path(m_outside + QStringLiteral("/a")),
                                         path(m_outside + QStringLiteral("/c"))};
        const QByteArray away[2] = {path(m_work + QStringLiteral("/a-away")), path(m_work + QStringLiteral("/c-away"))};
        const QByteArray moved = path(m_outside + QStringLiteral("/moved"));
        const ino_t top[2] = {inode(inTree[0]), inode(inTree[1])};
        const ino_t below[2] = {inode(inTree[0] + "/b"), inode(inTree[1] + "/d")};
        if (move == Move::SwappedAboveNoSearch)
            QCOMPARE(::chmod(QByteArray(inTree[0] + "/b").constData(), 0444), 0);
        bool swapped[2] = {false, false};
        const auto swapIn = [&](int i) {
            QCOMPARE(::rename(inTree[i].constData(), away[i].constData()), 0);
            QCOMPARE(::rename(lookAlike[i].constData(), inTree[i].constData()), 0);
            swapped[i] = true;
        };
        const auto swapBack = [&] {
            for (int i : {0, 1}) {
                if (swapped[i]) {
                    QCOMPARE(::rename(inTree[i].constData(), lookAlike[i].constData()), 0);
                    QCOMPARE(::rename(away[i].constData(), inTree[i].constData()), 0);
                }
                swapped[i] = false;
            }
        };
        // Which of a and c (0 or 1) has the inode among of; -1 for neither.
        const auto which = [](ino_t ino, const ino_t(&of)[2]) { return ino == of[0] ? 0 : ino == of[1] ? 1 : -1; };
        bool done = false;
        setTestDuringRemoval([&](RemovalStep step, int folder) {
            struct stat st {};
            if (done || ::fstat(folder, &st) != 0)
                return;
            const int walked = step == RemovalStep::Listed ? which(st.st_ino, top) : -1;
            const int walkedBelow = step == RemovalStep::Listed ? which(st.st_ino, below) : -1;
            switch (move) {
            case Move::WalkedFolderOut: // a or c, whichever is gone into first
                if (walked >= 0) {
                    QCOMPARE(::rename(inTree[walked].constData(), moved.constData()), 0);
                    done = true;
                }
                break;
            case Move::FolderAboveOut: // the one above b or d, whichever is gone into first
                if (walkedBelow >= 0) {
                    QCOMPARE(::rename(inTree[walkedBelow].constData(), moved.constData()), 0);
                    done = true;
                }
                break;
            case Move::SwappedForAMoment: // at the first entry of the tree looked at, back at the next step
                if (swapped[0]) {
                    swapBack();
                    done = true;
                } else if (step == RemovalStep::Looked) {
                    swapIn(0);
                    swapIn(1);
                }
                break;
            case Move::SwappedAboveNoSearch: // while the walk is in b
                if (walkedBelow == 0) {
                    swapIn(0);
                    done = true;
                }
                break;
            }
        });
        const auto noMoves = qScopeGuard([] { setTestDuringRemoval({}); });

        bool removed = true;
        {
            orvtest::WithoutRootFileRights user;
            QVERIFY2(user.holds(), "root's file rights could not be set aside");
            removed = orv::removeEntryTree(tree);
        }
        setTestDuringRemoval({});
        swapBack();
        if (move == Move::SwappedAboveNoSearch)
            QCOMPARE(::chmod(QByteArray(inTree[0] + "/b").constData(), 0755), 0);
        QCOMPARE(readAll(m_outside + QStringLiteral("/sentinel.txt")), QByteArray("untouched"));
        QCOMPARE(readAll(m_outside + QStringLiteral("/a/kept.txt")), QByteArray("kept"));
        QCOMPARE(readAll(m_outside + QStringLiteral("/c/kept.txt")), QByteArray("kept"));
        QVERIFY(!removed);
    }

    void insideFolder_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("the root itself") << "root"
                                         << "root" << false;
        QTest::newRow("the root with a slash") << "root"
                                               << "root/" << false;
        QTest::newRow("a folder in it") << "root"
                                        << "root/inner" << true;
        QTest::newRow("not there yet") << "root"
                                       << "root/new/file" << true;
        QTest::newRow("dot-dot back in") << "root"
                                         << "root/inner/../file" << true;
        QTest::newRow("dot-dot out") << "root"
                                     << "root/../outside $x/sentinel.txt" << false;
        QTest::newRow("dot-dot out, not there") << "root"
                                                << "root/new/../../x" << false;
        QTest::newRow("link leaving") << "root"
                                      << "root/inner/out/x" << false;
        QTest::newRow("dot-dot after a link leaving") << "root"
                                                      << "root/inner/out/../x" << false;
        QTest::newRow("link staying") << "root"
                                      << "root/inner/in/x" << true;
        QTest::newRow("link back to the root") << "root"
                                               << "root/inner/in/.." << false;
        QTest::newRow("dangling link leaving") << "root"
                                               << "root/inner/dangling" << false;
        QTest::newRow("link loop") << "root"
                                   << "root/inner/loop/x" << false;
        QTest::newRow("link from outside in") << "root"
                                              << "outside $x/in/x" << true;
        QTest::newRow("root named through a link") << "alias"
                                                   << "root/inner" << true;
        QTest::newRow("root missing") << "missing"
                                      << "missing/x" << false;
    }

    void insideFolder()
    {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(bool, inside);
        const QString r = m_work + "/root";
        QVERIFY(QDir().mkpath(r + "/inner"));
        QVERIFY(QFile::link(m_outside, r + "/inner/out"));
        QVERIFY(QFile::link("../inner", r + "/inner/in"));
        QVERIFY(QFile::link(m_outside + "/gone", r + "/inner/dangling"));
        QVERIFY(QFile::link("loop", r + "/inner/loop"));
        QVERIFY(QFile::link(r + "/inner", m_outside + "/in"));
        QVERIFY(QFile::link(r, m_work + "/alias"));
        QCOMPARE(isInsideFolder(m_work + '/' + root, m_work + '/' + path), inside);
    }
};

ORVANTA_TEST_MAIN(TestSafeArchive)
#include "tst_safearchive.moc"
