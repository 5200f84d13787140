#pragma once
// The daemon's command line and its look-up in the process list.
#include "core/Options.h"
#include "platform/Processes.h"

#include <QString>
#include <QStringList>

namespace orv {

// The daemon's arguments: each option's, as the options' table gives them,
// in their places. Each value is one argument, whatever it holds, an empty
// value an empty argument. The free parameter line replaces everything else
// and is split into words as a shell would split them, with quotes honoured
// and nothing expanded.
QStringList buildDaemonArguments(const Options& options);

// The daemon file as the process list names the program of a running
// process: the support folder's real path (links resolved) followed by the
// daemon's name. The folder's absolute path as it is when it can't be
// resolved (it was deleted, say).
QString daemonFileForLookUp(const QString& supportFolder, const QString& daemonName);

// Whether the daemon file at `path` may be started: a regular file, or
// nothing at all (the start then fails as a missing program does). A link,
// a folder, a pipe or a device in its place is refused: a process started
// through a link runs the link's target, which the look-up never takes for
// the daemon, so it could be neither found nor stopped.
bool daemonFileStartable(const QString& path);

// The daemon among the processes: one of this user's, not a zombie, whose
// program is the daemon file itself (runsFile: a daemon whose file an engine
// update replaced still counts), and that is not the engine's updater script
// (the daemon run with "-e updater.lua ..."). A copy of the engine elsewhere,
// another program under the daemon's name or a process that only calls
// itself so is never the daemon. -1 when there is none.
qint64 findDaemonPid(const QList<ProcessInfo>& processes, uint user, const QString& daemonFile,
                     const QString& updaterArguments);

// The daemon's look-up as the status poll makes it: findDaemonPid over the
// table's processes of this user that run the daemon file.
qint64 lookUpDaemonPid(ProcessTable& table, const QString& daemonFile, const QString& updaterArguments);

// The same look-up when the daemon's pid is known from the last look-up or
// start: only that process is read while it is still the daemon, and the
// whole table is searched only when it is not. -1 for `remembered` searches
// at once.
qint64 lookUpDaemonPid(ProcessTable& table, qint64 remembered, const QString& daemonFile,
                       const QString& updaterArguments);

} // namespace orv
