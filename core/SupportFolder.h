#pragma once
#include <QString>
#include <QStringList>

#include "core/AppConfig.h"
#include "core/EngineVersionCache.h"

#include <memory>
#include <optional>

namespace orv {

class Shell;
class WarmUpThread;

// What the start-up preparation of the support folder did.
struct SupportFolderReport {
    bool folderFound = false; // the user's data folder exists and the support folder is there
    bool wiped = false;       // first run of this version: the old folder was emptied
    bool installed = false;   // a fresh engine was installed
    bool upgraded = false;    // a newer packaged engine replaced the installed one
    QString problem;          // why the packaged engine could not be used, if it could not
    QString message;          // what the user must read: the installation or upgrade failed, or the installed
                              // engine could not be checked; empty when not
};

// The start-up's message when the packaged engine could not be installed
// (engineInstalled false) or could not be checked or installed over the
// installed one, with the reason on a line of its own.
QString startupEngineFailureText(bool engineInstalled, const QString& reason);
// The start-up's message when the installed daemon could not be asked its
// version (it ran past its time limit or could not be started), so that the
// packaged engine was not installed over it, with the reason on a line of its
// own and the way out: removing the daemon file at daemonPath, or the reset.
QString startupEngineUncheckedText(const QString& reason, const QString& daemonPath);

// Locates (creating it when missing) the support folder, wipes it on the first
// run of this version, and installs or upgrades the engine from the archive
// beside the executable. An installed engine whose daemon ran past its time
// limit for "-V" or could not be started is never replaced (the report's
// message says so); one whose daemon ran to its end without a version word
// has an empty version, and the packaged engine is installed over it. Sets
// app.WorkingMacDir. The daemon's answers are kept in versions, as
// engineVersionOutput() keeps them.
SupportFolderReport PrepareSupportFolder(AppConfig& app, EngineVersionCache& versions, Shell& shell);

// Deletes the folder at path and everything in it, however deep
// (removeEntryTree()), but only when path is an absolute path strictly inside
// root (checked after resolving links). A link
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
// Returns its standard output (CR line ends), whatever it exits with.
QString askDaemonVersion(Shell& shell, const QString& daemonPath, const QString& workingDir);

// Checks the daemon file of an unpacked engine before the engine is taken: it
// must be an executable regular file (not a link) that can be started. Its
// "-V" output is then its version text, whatever it exits with; inTime, when
// given, tells whether it answered within its time limit. False, with the
// reason in English, otherwise.
bool checkStagedDaemon(Shell& shell, const QString& daemonPath, const QString& workingDir, QString* versionText,
                       QString* error, bool* inTime = nullptr);

// The installed daemon's answer to "-V" (its standard output, CR line ends),
// asked through shell. The answer is kept in versions with the daemon file's size,
// times and identity, and the daemon is run again only when that file
// changed; an asking that ran past its time limit or could not start the
// daemon is not kept, and is made again next time. known, when given, tells
// whether the answer gives a version (false as well for a daemon that did
// not answer in time or could not be started). Empty without a support
// folder.
QString engineVersionOutput(const AppConfig& app, EngineVersionCache& versions, Shell& shell, bool* known = nullptr);
// Keeps output in versions as the answer of app's daemon file as it is now (a daemon just
// moved in, already asked where it was unpacked); inTime false: it ran past
// its time limit there, and is not waited for again while its file is the same.
void rememberEngineVersion(const AppConfig& app, EngineVersionCache& versions, const QString& output,
                           bool inTime = true);

// The installed engine's version text ("korveld 0.2.9"): engineVersionOutput()
// of the application's configuration and engine version cache
// (engineVersionCache()) through the program's shell, its line
// ends removed. Empty when there is no support folder. Every part of the
// program that shows or compares the installed engine's version reads it here.
QString engineVersionText();

// The installed daemon's answer to "-V", asked on a thread of its own from the
// moment the program starts, while the application object is made, so that
// the start-up's engine check finds it ready. Asked only when the start is
// not the first run of this version (no first-run wipe to come) and the
// support folder's daemon file is an executable regular file of this user's.
class EngineVersionAhead {
public:
    // Begins asking; the support folder and the files are named as a
    // configured AppConfig names them.
    EngineVersionAhead();
    // Waits for the thread.
    ~EngineVersionAhead();
    EngineVersionAhead(const EngineVersionAhead&) = delete;
    EngineVersionAhead& operator=(const EngineVersionAhead&) = delete;

    // Waits for the answer and keeps it in versions as engineVersionOutput()
    // keeps its own, which then uses it while the daemon file is the one that was
    // asked. An asking that ran past its time limit or could not start the
    // daemon is handed over as well: the start-up's engine check takes it as
    // a version that could not be read, without asking again, and it is
    // dropped there. Nothing when nothing was asked or versions already
    // holds an answer.
    void handTo(EngineVersionCache& versions);

private:
    std::optional<EngineVersionAnswer> m_answer;
    std::unique_ptr<WarmUpThread> m_asking;
};

} // namespace orv
