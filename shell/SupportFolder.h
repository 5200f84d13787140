#pragma once
#include <QString>

namespace orv {

class OrvantaApp;
class Shell;

// What the start-up preparation of the support folder did.
struct SupportFolderReport {
    bool folderFound = false;   // the user's data folder exists and the support folder is there
    bool wiped = false;         // first run of this version: the old folder was emptied
    bool installed = false;     // a fresh engine was installed
    bool upgraded = false;      // a newer packaged engine replaced the installed one
    QString problem;            // why the packaged engine could not be used, if it could not
};

// Locates (creating it when missing) the support folder, wipes it on the first
// run of this version, and installs or upgrades the engine from the archive
// beside the executable. Sets app.WorkingMacDir and app.WorkingUNIXDir.
SupportFolderReport PrepareSupportFolder(OrvantaApp& app, Shell& shell);

// Deletes the folder at path and everything in it, but only when path is an
// absolute path strictly inside root (checked after resolving links). A link
// in place of the folder is removed, never followed. Returns false and deletes
// nothing when the check fails.
bool removeTreeInside(const QString& root, const QString& path);

// Asks a daemon executable for its version text ("-V"), with a time limit.
// Returns the output (CR line ends) and whether it answered with exit code 0.
QString askDaemonVersion(Shell& shell, const QString& daemonPath, const QString& workingDir, bool* answered = nullptr);

} // namespace orv
