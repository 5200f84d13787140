#include "core/SupportFolder.h"

#include "core/AppConfig.h"
#include "core/SafeArchive.h"
#include "core/Versions.h"
#include "platform/Log.h"
#include "platform/OutsideFile.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/WarmUp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace orv {

namespace {

bool isStrictlyInside(const QString& rootCanonical, const QString& candidateCanonical)
{
    return !rootCanonical.isEmpty() && candidateCanonical.startsWith(rootCanonical + QLatin1Char('/'));
}

// Removes one entry (file, link or folder) that stands where something else must go.
bool removeEntry(const QString& root, const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return removeTreeInside(root, path);
    return QFile::remove(path);
}

// Whether a new file can be made in the folder (tried with a temporary one).
bool canCreateFileIn(const QString& dir)
{
    if (dir.isEmpty())
        return false;
    QTemporaryFile probe(QDir(dir).absoluteFilePath(QStringLiteral(".orvanta-probe-XXXXXX")));
    return probe.open();
}

// Whether this start is the first of this version: nothing at all stands in
// the preferences file's place (a link that leads nowhere, a file that cannot
// be read, an entry that cannot even be looked at: all are there), and a
// preferences file can be made, without which every start would count as
// the first.
bool isFirstRun(const AppConfig& app)
{
    const QString prefsDir = Paths::preferencesDir();
    return !prefsDir.isEmpty() && noEntryAt(QDir(prefsDir).absoluteFilePath(app.AppPreferencesFileName))
           && canCreateFileIn(prefsDir);
}

// The record of the packaged archive last unpacked and checked: the
// archive file's identity and hash, and the version its daemon gave. While
// the archive is the same, a start compares with that version and unpacks
// nothing.
const char kArchiveStampName[] = ".orvanta-engine-stamp";
// The most a record may take; anything bigger is no record.
constexpr qint64 kArchiveStampMaxSize = 4096;

struct ArchiveStamp {
    // The archive file's identity: its size and modification time, and
    // what no rewrite or replacement of the file keeps (its change time and
    // inode).
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds
    qint64 changed = 0;  // nanoseconds
    quint64 inode = 0;
    quint64 device = 0;
    QByteArray hash; // SHA-256, hex
    QString version; // the packaged daemon's version word

    bool sameFile(const ArchiveStamp& o) const
    {
        return size == o.size && modified == o.modified && changed == o.changed && inode == o.inode
               && device == o.device;
    }
};

std::optional<ArchiveStamp> archiveNow(const QString& archive)
{
    struct stat st {};
    if (::stat(QFile::encodeName(archive).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    ArchiveStamp now;
    now.size = st.st_size;
    now.modified = modifiedNanoseconds(st);
    now.changed = changedNanoseconds(st);
    now.inode = quint64(st.st_ino);
    now.device = quint64(st.st_dev);
    return now;
}

// The archive's SHA-256; empty when it cannot be read. Read only when it is
// a regular file (a link to one is fine: an installed layout may have one).
QByteArray archiveHash(const QString& archive)
{
    const int fd = openRegularFile(archive, Links::Follow);
    if (fd < 0)
        return QByteArray();
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return QByteArray();
    return hash.result().toHex();
}

// The record, when a regular file of a record's size stands in its place:
// a link, a FIFO, a folder or a bigger file is no record.
std::optional<ArchiveStamp> readStamp(const QString& path)
{
    const std::optional<QByteArray> text = readRegularFile(path, kArchiveStampMaxSize, Links::Refuse);
    if (!text)
        return std::nullopt;
    ArchiveStamp stamp;
    bool sized = false, timed = false, changed = false, inode = false, device = false, versioned = false;
    const QList<QByteArray> lines = text->split('\n');
    for (const QByteArray& line : lines) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "size")
            stamp.size = value.toLongLong(&sized);
        else if (key == "modified")
            stamp.modified = value.toLongLong(&timed);
        else if (key == "changed")
            stamp.changed = value.toLongLong(&changed);
        else if (key == "inode")
            stamp.inode = value.toULongLong(&inode);
        else if (key == "device")
            stamp.device = value.toULongLong(&device);
        else if (key == "sha256")
            stamp.hash = value;
        else if (key == "version") {
            const auto decoded = QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
            versioned = bool(decoded);
            stamp.version = QString::fromUtf8(decoded.decoded);
        }
    }
    if (!sized || !timed || !changed || !inode || !device || !versioned || stamp.hash.size() != 64)
        return std::nullopt;
    return stamp;
}

// Puts a new record in the record's place, inside the support folder. It is
// written to a file of its own and renamed into place, so that whatever
// stood there (a link, a FIFO) is replaced, never followed or written
// through; a folder there is removed first.
void writeStamp(const QString& support, const QString& path, const ArchiveStamp& stamp)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && !removeTreeInside(support, path))
        return;
    QTemporaryFile f(path + QStringLiteral(".XXXXXX"));
    if (!f.open())
        return;
    const QByteArray text =
        "size=" + QByteArray::number(stamp.size) + "\nmodified=" + QByteArray::number(stamp.modified)
        + "\nchanged=" + QByteArray::number(stamp.changed) + "\ninode=" + QByteArray::number(stamp.inode)
        + "\ndevice=" + QByteArray::number(stamp.device) + "\nsha256=" + stamp.hash
        + "\nversion=" + stamp.version.toUtf8().toBase64() + '\n';
    if (f.write(text) != text.size() || !f.flush())
        return;
    if (std::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) == 0)
        f.setAutoRemove(false);
}

// The packaged version the stamp holds for the archive as it is now. An
// archive whose identity differs from the record's in any part (a copy, a
// rewrite, another file renamed in its place) is known by its hash: the
// same hash brings the record up to date, another is another archive.
std::optional<QString> stampedVersion(const QString& support, const QString& stampPath, const QString& archive)
{
    std::optional<ArchiveStamp> now = archiveNow(archive);
    const std::optional<ArchiveStamp> stamp = readStamp(stampPath);
    if (!now || !stamp)
        return std::nullopt;
    if (!stamp->sameFile(*now)) {
        if (archiveHash(archive) != stamp->hash)
            return std::nullopt;
        now->hash = stamp->hash;
        now->version = stamp->version;
        writeStamp(support, stampPath, *now);
    }
    return stamp->version;
}

} // namespace

bool moveTreeOver(const QString& root, const QString& from, const QString& to, QStringList* moved)
{
    bool ok = true;
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        const QFileInfo existing(target);
        const bool targetThere = existing.exists() || existing.isSymLink();
        if (entry.isDir() && !entry.isSymLink()) {
            if (targetThere && existing.isDir() && !existing.isSymLink()) {
                ok = moveTreeOver(root, entry.filePath(), target, moved) && ok;
                continue;
            }
            if (targetThere && !removeEntry(root, target)) {
                ok = false;
                continue;
            }
        } else if (targetThere && existing.isDir() && !existing.isSymLink()) {
            if (!removeEntry(root, target)) {
                ok = false;
                continue;
            }
        }
        // rename() replaces a file or link in one step.
        if (std::rename(QFile::encodeName(entry.filePath()).constData(), QFile::encodeName(target).constData()) != 0)
            ok = false;
        else if (moved)
            moved->append(target);
    }
    return ok;
}

bool removeTreeInside(const QString& root, const QString& path)
{
    if (root.isEmpty() || path.isEmpty() || !QDir::isAbsolutePath(root) || !QDir::isAbsolutePath(path))
        return false;
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (!info.exists() && !info.isSymLink())
        return true;
    const QString rootCanonical = QFileInfo(root).canonicalFilePath();
    const QString parentCanonical = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (rootCanonical.isEmpty() || parentCanonical.isEmpty())
        return false;
    if (parentCanonical != rootCanonical && !isStrictlyInside(rootCanonical, parentCanonical))
        return false;
    return removeEntryTree(info.absoluteFilePath()); // a link goes, never what it points at
}

namespace {

ShellResult askDaemon(Shell& shell, const QString& daemonPath, const QString& workingDir)
{
    return shell.run(daemonPath, {QStringLiteral("-V")}, workingDir, 10000);
}

// Whether an answer to "-V" gives a version: a version word that is more
// than blanks and line ends.
bool givesVersion(const QString& output)
{
    return !versionWord(output).trimmed().isEmpty();
}

} // namespace

QString askDaemonVersion(Shell& shell, const QString& daemonPath, const QString& workingDir)
{
    return askDaemon(shell, daemonPath, workingDir).output;
}

bool checkStagedDaemon(Shell& shell, const QString& daemonPath, const QString& workingDir, QString* versionText,
                       QString* error, bool* inTime)
{
    const QString name = QFileInfo(daemonPath).fileName();
    struct stat st;
    if (::lstat(QFile::encodeName(daemonPath).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = Bi("The archive holds no daemon \"%1\".", "L'archivio non contiene il daemon \"%1\".").arg(name);
        return false;
    }
    if ((st.st_mode & S_IXUSR) == 0) {
        *error =
            Bi("The archive's daemon \"%1\" is not executable.", "Il daemon \"%1\" dell'archivio non è eseguibile.")
                .arg(name);
        return false;
    }
    const ShellResult r = shell.run(daemonPath, {QStringLiteral("-V")}, workingDir, 10000);
    if (r.exitCode == 127) {
        *error =
            Bi("The archive's daemon \"%1\" cannot be started.", "Impossibile avviare il daemon \"%1\" dell'archivio.")
                .arg(name);
        return false;
    }
    *versionText = r.output;
    if (inTime)
        *inTime = !r.timedOut;
    return true;
}

QString startupEngineFailureText(bool engineInstalled, const QString& reason)
{
    const QString lead =
        engineInstalled ? Bi(
            "The Korvel engine that comes with Orvanta could not be checked or installed; the installed engine was "
            "left as it was:",
            "Impossibile verificare o installare il Korvel engine fornito con Orvanta; il motore installato non è "
            "stato modificato:")
                        : Bi("The Korvel engine could not be installed:", "Impossibile installare il Korvel engine:");
    return lead + QString(CR) + reason;
}

namespace {

// A daemon file's identity now; nothing when it cannot be read.
std::optional<EngineVersionAnswer> daemonFileIdentity(const QString& path)
{
    EngineVersionAnswer now;
    now.file = path;
    struct stat st {};
    if (::stat(QFile::encodeName(now.file).constData(), &st) != 0)
        return std::nullopt;
    now.size = st.st_size;
    now.modified = modifiedNanoseconds(st);
    now.changed = changedNanoseconds(st);
    now.inode = quint64(st.st_ino);
    now.device = quint64(st.st_dev);
    return now;
}

// The support folder in the user's data folder, as WorkingMacDir holds it.
QString supportFolderIn(const QString& dataDir, const AppConfig& app)
{
    return QFileInfo(QDir(dataDir).absoluteFilePath(app.AppName)).absoluteFilePath();
}

// The daemon file's identity now; nothing when it cannot be read.
std::optional<EngineVersionAnswer> daemonFileNow(const AppConfig& app)
{
    if (app.WorkingMacDir.isEmpty())
        return std::nullopt;
    return daemonFileIdentity(app.daemonPath());
}

// The installed daemon's answer to "-V", kept for its file as long as that
// file stays the same. A daemon that ran past its time limit is not asked
// again until its file changes: each asking would hold the program for the
// whole time limit. One that could not be started is asked again.
EngineVersionAnswer installedAnswer(const AppConfig& app, EngineVersionCache& versions, Shell& shell)
{
    std::optional<EngineVersionAnswer> now = daemonFileNow(app);
    if (now && versions.answer && versions.answer->started && versions.answer->sameFile(*now))
        return *versions.answer;
    const ShellResult r = askDaemon(shell, app.daemonPath(), app.WorkingMacDir);
    EngineVersionAnswer answer = now.value_or(EngineVersionAnswer());
    answer.output = r.output;
    answer.timedOut = r.timedOut;
    answer.started = r.exitCode != 127;
    if (now && answer.started)
        versions.answer = answer;
    else
        versions.answer.reset();
    return answer;
}

// The installed engine's version word at start-up. Empty, with why, when it
// cannot be read: the daemon ran past its time limit or could not be
// started. A daemon that ran to its end without a version word, whatever it
// exited with, gives an empty version and no why: any packaged engine is
// newer, and is installed over it. An asking made ahead at this start that
// failed is taken as it is, so that the daemon is not asked (and waited for)
// a second time.
QString installedVersionAtStart(const AppConfig& app, EngineVersionCache& versions, Shell& shell, QString* why)
{
    std::optional<EngineVersionAnswer> answer;
    if (versions.answer && !versions.answer->started) {
        const EngineVersionAnswer failed = *versions.answer;
        versions.answer.reset();
        const std::optional<EngineVersionAnswer> now = daemonFileNow(app);
        if (now && failed.sameFile(*now))
            answer = failed;
    }
    if (!answer)
        answer = installedAnswer(app, versions, shell);
    const QString name = app.DaemonBinaryName;
    if (answer->timedOut)
        *why = Bi("The installed daemon \"%1\" did not answer \"-V\" in time.",
                  "Il daemon installato \"%1\" non ha risposto a \"-V\" in tempo.")
                   .arg(name);
    else if (!answer->started)
        *why =
            Bi("The installed daemon \"%1\" could not be started.", "Impossibile avviare il daemon installato \"%1\".")
                .arg(name);
    else if (givesVersion(answer->output))
        return versionWord(answer->output);
    return QString();
}

} // namespace

QString startupEngineUncheckedText(const QString& reason, const QString& daemonPath)
{
    return Bi("The installed Korvel engine could not be checked, so the Korvel engine that comes with Orvanta was "
              "not installed over it:",
              "Impossibile verificare il Korvel engine installato: il Korvel engine fornito con Orvanta non è stato "
              "installato al suo posto:")
           + QString(CR) + reason + QString(CR)
           + Bi("To have Orvanta install its own engine at the next start, delete the file \"%1\", or choose "
                "\"Reset/Uninstall Orvanta...\" in the File menu.",
                "Perché Orvanta installi il proprio motore al prossimo avvio, elimina il file \"%1\" oppure scegli "
                "\"Reset/Uninstall Orvanta...\" nel menu File.")
                 .arg(daemonPath);
}

QString engineVersionOutput(const AppConfig& app, EngineVersionCache& versions, Shell& shell, bool* known)
{
    if (known)
        *known = false;
    if (app.WorkingMacDir.isEmpty())
        return QString();
    const EngineVersionAnswer answer = installedAnswer(app, versions, shell);
    if (known)
        *known = answer.answered() && givesVersion(answer.output);
    return answer.output;
}

void rememberEngineVersion(const AppConfig& app, EngineVersionCache& versions, const QString& output, bool inTime)
{
    versions.answer = daemonFileNow(app);
    if (versions.answer) {
        versions.answer->output = output;
        versions.answer->timedOut = !inTime;
    }
}

QString engineVersionText()
{
    QString text = engineVersionOutput(Config(), engineVersionCache(), Platform::shell());
    text.remove(QChar(13));
    text.remove(QChar(10));
    return text;
}

SupportFolderReport PrepareSupportFolder(AppConfig& app, EngineVersionCache& versions, Shell& shell)
{
    SupportFolderReport report;
    app.WorkingMacDir.clear();

    // 1. Locate the support folder. Without the user's data folder nothing is touched.
    const QString dataDir = Paths::applicationSupportDir();
    if (dataDir.isEmpty() || !QFileInfo(dataDir).isDir()) {
        report.problem =
            Bi("The user's data folder could not be found.", "Impossibile trovare la cartella dei dati dell'utente.");
        return report;
    }
    const QString support = supportFolderIn(dataDir, app);
    QDir().mkpath(support);

    // 2. First run of this version: the support folder is emptied.
    if (isFirstRun(app) && QFileInfo(support).isDir()) {
        if (removeTreeInside(dataDir, support))
            report.wiped = true;
        QDir().mkpath(support);
    }
    if (!QFileInfo(support).isDir()) {
        report.problem = Bi("The support folder could not be created.", "Impossibile creare la cartella di supporto.");
        return report;
    }
    report.folderFound = true;
    app.WorkingMacDir = support;

    // 3. What the packaged engine brings. The archive is unpacked only when
    // it is not the one last unpacked and checked, or when its engine is to
    // be installed.
    const QString archive = Paths::engineArchive(app.BinaryDistributionArchiveName);
    const QString staging = app.supportPath(QStringLiteral("tmp"));
    const QString daemon = app.supportPath(app.DaemonBinaryName);
    const QString stampPath = app.supportPath(QString::fromLatin1(kArchiveStampName));
    const bool engineInstalled = QFileInfo::exists(daemon);
    removeTreeInside(support, staging);
    // 5. Clean up whatever happened before.
    const auto finish = [&] {
        removeTreeInside(support, staging);
        removeTreeInside(support, app.supportPath(app.BinaryDistributionArchiveName));
        if (!report.problem.isEmpty())
            qCWarning(lcEngine).noquote() << "the packaged engine was not installed:" << report.problem;
        return report;
    };
    // An installed engine that cannot be asked its version (its daemon ran
    // past its time limit or could not be started) is never replaced: the
    // user is told instead, and how to let the packaged one in.
    QString unchecked;
    const auto tellUnchecked = [&] {
        report.problem = unchecked;
        report.message = startupEngineUncheckedText(unchecked, daemon);
    };
    std::optional<QString> knownVersion;
    if (engineInstalled && !archive.isEmpty())
        knownVersion = stampedVersion(support, stampPath, archive);
    QString installedVersion;
    if (engineInstalled && knownVersion) {
        installedVersion = installedVersionAtStart(app, versions, shell, &unchecked);
        if (!unchecked.isEmpty()) {
            tellUnchecked();
            return finish();
        }
        if (!CheckNewVersion_4Level(installedVersion, *knownVersion))
            return finish();
    }

    // Stage the packaged engine in tmp/ and check its daemon.
    QFile::remove(stampPath);
    bool staged = false;
    if (archive.isEmpty()) {
        report.problem = Bi("The engine archive is missing.", "L'archivio del motore non c'è.");
    } else {
        const ExtractResult unpacked = extractArchiveSafely(archive, staging, engineUnpackBound(archive, support));
        if (!unpacked.ok)
            report.problem =
                Bi("The engine archive could not be unpacked: ", "Impossibile estrarre l'archivio del motore: ")
                + unpacked.error;
        else
            staged = true;
    }
    QString packagedText;
    QString packagedVersion;
    bool packagedInTime = true;
    if (staged) {
        staged = checkStagedDaemon(shell, staging + QLatin1Char('/') + app.DaemonBinaryName, staging, &packagedText,
                                   &report.problem, &packagedInTime);
        packagedVersion = versionWord(packagedText);
    }
    // What the archive was found to bring, for the starts that follow.
    const auto stampArchive = [&] {
        std::optional<ArchiveStamp> stamp = archiveNow(archive);
        if (!stamp)
            return;
        stamp->hash = archiveHash(archive);
        stamp->version = packagedVersion;
        if (!stamp->hash.isEmpty())
            writeStamp(support, stampPath, *stamp);
    };

    // 4. Install, or upgrade when the packaged engine is newer.
    if (!engineInstalled) {
        if (staged) {
            report.installed = moveTreeOver(support, staging, support);
            if (!report.installed)
                report.problem = Bi("The engine could not be moved into the support folder.",
                                    "Impossibile spostare il motore nella cartella di supporto.");
        }
        if (!report.installed) {
            report.message = startupEngineFailureText(false, report.problem);
        } else {
            rememberEngineVersion(app, versions, packagedText, packagedInTime);
            stampArchive();
        }
    } else if (staged) {
        if (!knownVersion)
            installedVersion = installedVersionAtStart(app, versions, shell, &unchecked);
        if (!unchecked.isEmpty()) {
            tellUnchecked();
            stampArchive();
        } else if (CheckNewVersion_4Level(installedVersion, packagedVersion)) {
            for (const char* old : {"modules", "src/lua", "src/lua_updates"})
                removeTreeInside(support, app.supportPath(QString::fromLatin1(old)));
            report.upgraded = moveTreeOver(support, staging, support);
            if (!report.upgraded) {
                report.problem = Bi("The engine could not be moved into the support folder.",
                                    "Impossibile spostare il motore nella cartella di supporto.");
                report.message = startupEngineFailureText(false, report.problem);
            } else {
                rememberEngineVersion(app, versions, packagedText, packagedInTime);
                stampArchive();
            }
        } else {
            stampArchive();
        }
    } else if (!archive.isEmpty()) {
        // The packaged engine could not be looked at: an upgrade it may have
        // brought did not happen.
        report.message = startupEngineFailureText(true, report.problem);
    }

    return finish();
}

EngineVersionAhead::EngineVersionAhead()
{
    AppConfig names(AppConfig::Scope::Local);
    names.Configure();
    const QString dataDir = Paths::applicationSupportDir();
    if (dataDir.isEmpty() || isFirstRun(names))
        return;
    // The folder and the daemon file PrepareSupportFolder() will name.
    const QString support = supportFolderIn(dataDir, names);
    const QString daemon = support + QLatin1Char('/') + QLatin1String(AppConfig::kDefaultDaemonBinaryName);
    struct stat st {};
    if (::lstat(QFile::encodeName(daemon).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
        || !(st.st_mode & S_IXUSR))
        return;
    const std::optional<EngineVersionAnswer> asked = daemonFileIdentity(daemon);
    if (!asked)
        return;
    m_asking = std::make_unique<WarmUpThread>([this, asked, support] {
        ShellCommand c;
        c.program = asked->file;
        c.arguments = {QStringLiteral("-V")};
        c.workingDirectory = support;
        EngineVersionAnswer answer = *asked;
        const ShellResult r = runOffThread(c);
        answer.output = r.output;
        answer.timedOut = r.timedOut;
        answer.started = r.exitCode != 127;
        m_answer = answer;
    });
}

EngineVersionAhead::~EngineVersionAhead() = default;

void EngineVersionAhead::handTo(EngineVersionCache& versions)
{
    if (m_asking)
        m_asking->wait();
    if (m_answer && !versions.answer)
        versions.answer = m_answer;
    m_answer.reset();
}

} // namespace orv
