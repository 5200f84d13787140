#pragma once
#include <QString>
#include <QStringList>

namespace orv {

class AppConfig;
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
// beside the executable. Sets app.WorkingMacDir.
SupportFolderReport PrepareSupportFolder(AppConfig& app, Shell& shell);

// Deletes the folder at path and everything in it, but only when path is an
// absolute path strictly inside root (checked after resolving links). A link
// in place of the folder is removed, never followed. Returns false and deletes
// nothing when the check fails.
bool removeTreeInside(const QString& root, const QString& path);

// Moves everything in from into to, merging folders and replacing files, as
// unpacking the archive over the folder would. Where a file and a folder meet,
// the one in to is deleted (inside root only). Every entry renamed into place
// is appended to moved, when given, as its new path below to. Goes on past an
// entry it cannot move and then returns false.
bool moveTreeOver(const QString& root, const QString& from, const QString& to, QStringList* moved = nullptr);

// Asks a daemon executable for its version text ("-V"), with a time limit.
// Returns the output (CR line ends) and whether it answered with exit code 0.
QString askDaemonVersion(Shell& shell, const QString& daemonPath, const QString& workingDir, bool* answered = nullptr);

// The installed engine's version text ("korveld 0.2.9"): the support folder's
// daemon asked for "-V" through the program's shell, its line ends removed.
// Empty when there is no support folder. Every part of the program that shows
// or compares the installed engine's version reads it here.
QString engineVersionText();

} // namespace orv
