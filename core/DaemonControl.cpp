/*
 * Builds the daemon's argument list from the options' table and finds the running daemon's pid
 * among the current user's processes. The process list names a program by its resolved path, so
 * daemonFileForLookUp makes the daemon file comparable to it. daemonFileStartable refuses a file
 * that is neither a regular file nor missing, since such a start could not be found again. The pid
 * look-up tries a remembered pid first and falls back to scanning the table, where findDaemonPid
 * filters out the updater script.
 */
#include "core/DaemonControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace orv {

QStringList buildDaemonArguments(const Options& o)
{
    QList<const OptionRow*> rows;
    for (const OptionRow& row : optionTable()) {
        if (!row.arguments)
            continue;
        // The first set replacing row returns its arguments alone, discarding rows already
        // collected.
        if (row.replacesOthers && o.*row.flag)
            return row.arguments(o);
        if (!row.replacesOthers)
            rows << &row;
    }
    // The sort is stable, so rows with the same position keep their table order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const OptionRow* a, const OptionRow* b) { return a->argumentPosition < b->argumentPosition; });
    QStringList args;
    for (const OptionRow* row : rows)
        args << row->arguments(o);
    return args;
}

QString daemonFileForLookUp(const QString& supportFolder, const QString& daemonName)
{
    if (supportFolder.isEmpty() || daemonName.isEmpty())
        return QString();
    // canonicalFilePath is empty when the folder does not exist; the cleaned absolute path stands
    // in for it then.
    QString folder = QFileInfo(supportFolder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QDir(supportFolder).absolutePath());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + daemonName;
}

bool daemonFileStartable(const QString& path)
{
    struct stat st {};
    // Nothing there (or nothing that can be looked at): the start fails on
    // its own, as the start of a missing program does.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return true;
    return S_ISREG(st.st_mode);
}

qint64 findDaemonPid(const QList<ProcessInfo>& processes, uint user, const QString& daemonFile,
                     const QString& updaterArguments)
{
    // For example, "-e updater.lua php" gives three words to look for as a run.
    const QStringList updater = updaterArguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const ProcessInfo& p : processes) {
        // pid 0 and 1 are never the daemon.
        if (p.pid <= 1 || p.uid != user || p.zombie || !runsFile(p, daemonFile))
            continue;
        // The updater script runs as the daemon executable with its own
        // arguments, proxy options or not in front of them.
        bool isUpdater = false;
        if (!updater.isEmpty()) {
            // The window starts after argument 0, the program itself. With six arguments, say
            // "korveld --proxy x -e updater.lua php", and three words, i tries 1 to 3 and matches
            // at 3.
            for (int i = 1; i + updater.size() <= p.arguments.size(); ++i) {
                if (p.arguments.mid(i, updater.size()) == updater) {
                    isUpdater = true;
                    break;
                }
            }
        }
        if (!isUpdater)
            return p.pid;
    }
    return -1;
}

qint64 lookUpDaemonPid(ProcessTable& table, const QString& daemonFile, const QString& updaterArguments)
{
    if (daemonFile.isEmpty())
        return -1;
    const uint user = table.currentUser();
    return findDaemonPid(table.userProcessesRunning(user, daemonFile), user, daemonFile, updaterArguments);
}

qint64 lookUpDaemonPid(ProcessTable& table, qint64 remembered, const QString& daemonFile,
                       const QString& updaterArguments)
{
    // A remembered pid of 1 or less, as -1, goes straight to the full search.
    if (remembered > 1 && !daemonFile.isEmpty()) {
        const uint user = table.currentUser();
        if (const std::optional<ProcessInfo> p = table.process(remembered)) {
            // The single process must pass every test findDaemonPid makes; a reused pid running
            // another program fails and falls through.
            if (findDaemonPid({*p}, user, daemonFile, updaterArguments) == remembered)
                return remembered;
        }
    }
    return lookUpDaemonPid(table, daemonFile, updaterArguments);
}

} // namespace orv
