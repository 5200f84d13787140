/*
 * Prepares the per-user support folder at start-up: it locates the folder under the user's data
 * folder and empties it when no preferences file exists yet. It then unpacks the engine archive
 * into tmp/, checks that the staged daemon answers -V, and merges the staged tree into the folder,
 * either as a fresh install or as an upgrade. Every deletion goes through removeTreeInside, which
 * refuses a path whose resolved parent is not the root or below it. The outcome is returned as a
 * SupportFolderReport; WorkingMacDir and WorkingUNIXDir stay empty when preparation stops before
 * the folder is known.
 */
#include "shell/SupportFolder.h"

#include "platform/Paths.h"
#include "platform/Shell.h"
#include "shell/App.h"
#include "shell/SafeArchive.h"
#include "shell/Versions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace orv {

namespace {

// True only when the candidate lies below the root, never when it equals it; the added '/' keeps
// "/data/appx" from counting as inside "/data/app". An empty root contains nothing.
bool isStrictlyInside(const QString& rootCanonical, const QString& candidateCanonical)
{
    return !rootCanonical.isEmpty() && candidateCanonical.startsWith(rootCanonical + QLatin1Char('/'));
}

// Removes one entry (file, link or folder) that stands where something else must go.
bool removeEntry(const QString& root, const QString& path)
{
    // A real folder goes through removeTreeInside, so it is still checked against root; a file or
    // a link, even one pointing at a folder, is removed by itself.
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
    // QTemporaryFile fills in the XXXXXX with a unique name and deletes the file when probe goes
    // out of scope, so only whether it could be created remains.
    QTemporaryFile probe(QDir(dir).absoluteFilePath(QStringLiteral(".orvanta-probe-XXXXXX")));
    return probe.open();
}

} // namespace

// Merges from into to entry by entry: a folder onto a folder recurses, and any other clash removes
// the target first, because rename() cannot put a file over a folder or a folder over a file. A
// failed entry makes the result false, but the loop goes on; moved gets each renamed target once
// (a renamed folder, not its contents). Merged source subfolders stay behind, emptied.
bool moveTreeOver(const QString& root, const QString& from, const QString& to, QStringList* moved)
{
    bool ok = true;
    const QFileInfoList entries = QDir(from).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        const QFileInfo existing(target);
        // exists() follows links, so a dangling link reads as absent; isSymLink() still counts it
        // as something in the way.
        const bool targetThere = existing.exists() || existing.isSymLink();
        if (entry.isDir() && !entry.isSymLink()) {
            if (targetThere && existing.isDir() && !existing.isSymLink()) {
                // The recursive call stands first, so it still runs after an earlier failure.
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
    // Nothing there counts as done, so callers can clear a path whether or not it exists.
    if (!info.exists() && !info.isSymLink())
        return true;
    // Only the parent is resolved, so a link at path is judged by the folder it sits in, not by
    // its target. With root /data, /data/app and /data/app/tmp pass; /data itself fails because
    // its parent lies outside.
    const QString rootCanonical = QFileInfo(root).canonicalFilePath();
    const QString parentCanonical = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (rootCanonical.isEmpty() || parentCanonical.isEmpty())
        return false;
    if (parentCanonical != rootCanonical && !isStrictlyInside(rootCanonical, parentCanonical))
        return false;
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path); // a link goes, never what it points at
    return QDir(path).removeRecursively();
}

QString askDaemonVersion(Shell& shell, const QString& daemonPath, const QString& workingDir, bool* answered)
{
    const ShellResult r = shell.run(daemonPath, {QStringLiteral("-V")}, workingDir, 10000);
    // The output is returned whether or not the daemon answered; answered also needs no time-out
    // and a non-blank versionWord.
    if (answered)
        *answered = r.exitCode == 0 && !r.timedOut && !versionWord(r.output).trimmed().isEmpty();
    return r.output;
}

SupportFolderReport PrepareSupportFolder(OrvantaApp& app, Shell& shell)
{
    SupportFolderReport report;
    // Cleared first so that every early return leaves both empty.
    app.WorkingMacDir.clear();
    app.WorkingUNIXDir.clear();

    // 1. Locate the support folder. Without the user's data folder nothing is touched.
    const QString dataDir = Paths::applicationSupportDir();
    if (dataDir.isEmpty() || !QFileInfo(dataDir).isDir()) {
        report.problem = QStringLiteral("The user's data folder could not be found.");
        return report;
    }
    const QString support = QDir(dataDir).absoluteFilePath(app.AppName);
    QDir().mkpath(support);

    // 2. First run of this version: the support folder is emptied. Only where
    // the preferences file can be made: without it every start would count as
    // the first and empty the folder again.
    const QString prefsDir = Paths::preferencesDir();
    const bool prefsExist = !prefsDir.isEmpty()
        && QFileInfo::exists(QDir(prefsDir).absoluteFilePath(app.AppPreferencesFileName));
    if (!prefsExist && canCreateFileIn(prefsDir) && QFileInfo(support).isDir()) {
        // wiped is set only when the removal succeeded; the folder is recreated either way, and
        // the isDir test below decides.
        if (removeTreeInside(dataDir, support))
            report.wiped = true;
        QDir().mkpath(support);
    }
    if (!QFileInfo(support).isDir()) {
        report.problem = QStringLiteral("The support folder could not be created.");
        return report;
    }
    report.folderFound = true;
    app.WorkingMacDir = QFileInfo(support).absoluteFilePath();
    app.WorkingUNIXDir = app.WorkingMacDir + QLatin1Char('/');

    // 3. Stage the packaged engine in tmp/ and check that its daemon answers.
    const QString archive = Paths::engineArchive(app.BinaryDistributionArchiveName);
    const QString staging = app.supportPath(QStringLiteral("tmp"));
    // Leftovers of an earlier start are removed so the archive unpacks into an empty folder.
    removeTreeInside(support, staging);
    bool staged = false;
    if (archive.isEmpty()) {
        report.problem = QStringLiteral("The engine archive is missing.");
    } else {
        const ExtractResult unpacked = extractArchiveSafely(archive, staging);
        if (!unpacked.ok) {
            report.problem = QStringLiteral("The engine archive could not be unpacked: ") + unpacked.error;
        } else {
            staged = true;
        }
    }
    const QString stagedDaemon = staging + QLatin1Char('/') + app.DaemonBinaryName;
    QString packagedVersion;
    if (staged) {
        bool answered = false;
        packagedVersion = versionWord(askDaemonVersion(shell, stagedDaemon, staging, &answered));
        // A daemon that gives no answer makes the staged engine unusable, so neither install nor
        // upgrade follows.
        if (!answered) {
            staged = false;
            packagedVersion.clear();
            report.problem = QStringLiteral("The packaged daemon does not answer.");
        }
    }

    // 4. Install, or upgrade when the packaged engine is newer.
    const QString daemon = app.supportPath(app.DaemonBinaryName);
    if (!QFileInfo::exists(daemon)) {
        if (staged)
            report.installed = moveTreeOver(support, staging, support);
    } else if (staged) {
        // An installed daemon that gives no answer is still compared, using whatever versionWord
        // makes of its output.
        const QString installedVersion = versionWord(askDaemonVersion(shell, daemon, support));
        if (CheckNewVersion_4Level(installedVersion, packagedVersion)) {
            // moveTreeOver merges rather than replaces, so these folders are removed first;
            // otherwise files dropped from the new package would survive the upgrade.
            for (const char* old : {"modules", "src/lua", "src/lua_updates"})
                removeTreeInside(support, app.supportPath(QString::fromLatin1(old)));
            report.upgraded = moveTreeOver(support, staging, support);
        }
    }

    // 5. Clean up whatever happened before.
    removeTreeInside(support, staging);
    // Removes a copy of the engine archive from the support folder, if one is there.
    removeTreeInside(support, app.supportPath(app.BinaryDistributionArchiveName));
    return report;
}

} // namespace orv
