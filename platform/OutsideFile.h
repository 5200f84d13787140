#pragma once
// Reading files that come from outside the program (its preferences, the
// engine's plug-ins) without letting them block it or flood it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include <sys/stat.h>

namespace orv {

enum class Links {
    Refuse,    // a link in the file's place is refused
    Follow,    // a link is followed: its target is what must be a regular file
    FollowOwn, // a link is followed only to a regular file of this user's
};

// The whole content of the file at `path` when it is a regular file of at
// most `maxSize` bytes; nullopt otherwise. A pipe or a device is never read
// (the file is opened without blocking and its type checked on the open
// descriptor); `links` says what a link in the file's place leads to (links
// after links are followed as the system resolves them). A file that grows
// while it is read is read only up to `maxSize` bytes.
// st, when given, receives the status of the file read.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxSize, Links links, struct stat* st = nullptr);
// The same for a path given as the file system's bytes: a name that is not
// valid UTF-8 has no QString that leads back to it.
std::optional<QByteArray> readRegularFile(const QByteArray& nativePath, qint64 maxSize, Links links);

// For tests: `change` runs at each step of every open made here, as someone
// changing the file or its place meanwhile would: `Opened` right after the
// open, before the file opened is compared with what is at its path;
// `Taken` once the file is taken, before it is read. None when empty.
enum class OpenStep { Opened, Taken };
void setTestBetweenSteps(std::function<void(OpenStep)> change);

// True when something is at the path given as bytes (a link counts by its target).
bool nativePathExists(const QByteArray& nativePath);

// Opens the file at `path` for reading as readRegularFile() does: without
// blocking, only when the open descriptor is a regular file (with
// Links::Refuse, not a link in the file's place; with Links::FollowOwn, a
// link only to a file of this user's). Returns the descriptor,
// which reads as any regular file's and which the caller closes, or -1. st,
// when given, receives the open file's status.
int openRegularFile(const QString& path, Links links, struct stat* st = nullptr);
// The same for a path given as the file system's bytes.
int openRegularFile(const QByteArray& nativePath, Links links, struct stat* st = nullptr);

// Where a path leads through its links, and what stands there: the text of
// each link met on the way from `path` (a link that leads to a link adds
// both), the path the last one leads to (`end`: `path` itself when it is no
// link; its folder's own links resolved, so that an equal `end` is the same
// place, whether anything stands there or not), and what stands at the end.
struct EntryPlace {
    enum class Holds {
        Nothing,    // no entry at all (or a file where a folder on the way should be)
        OwnFile,    // a regular file of this user's
        OthersFile, // a regular file of another user's
        NoFile,     // a folder, a pipe, a device, a link that loops
        Unknown,    // it cannot be looked at (behind a folder that cannot be searched)
    };
    QList<QByteArray> links;
    QByteArray end;
    Holds holds = Holds::Unknown;
    quint64 device = 0; // of the file at the end
    quint64 inode = 0;
    // The same name leads the same way: through the same links to the same place.
    bool sameWay(const EntryPlace& other) const { return links == other.links && end == other.end; }
    // The file at the end is the one `st` describes (the file a reader opened there).
    bool leadsTo(const struct stat& st) const
    {
        return (holds == Holds::OwnFile || holds == Holds::OthersFile) && device == quint64(st.st_dev)
               && inode == quint64(st.st_ino);
    }
};
EntryPlace entryPlace(const QString& path);

// Writes `data` as the whole content of the file at `end` (an end that
// entryPlace() found), readable and writable by this user alone: a new file
// is made beside it, written, synced to the disk and then put in its place in
// one step, so a write that fails (a full disk) leaves what was there as it
// was. With `replace`, whatever entry stands at `end` by then is replaced,
// never written through (a link there is replaced, not followed); without
// it, the file is made only where nothing is, and nothing that appeared
// meanwhile is replaced. An empty text when written, else why not.
QString putFileInPlace(const QByteArray& end, const QByteArray& data, bool replace);

// Whether nothing at all is at `path`, not even a link that leads nowhere:
// lstat() finds no such entry, or a file stands where a folder on the way
// should be. An entry that cannot be looked at (behind a folder that cannot
// be searched, say) is not nothing.
bool noEntryAt(const QString& path);

// A file's modification time in nanoseconds, as stat() gave it: what tells a
// file changed in place at the same size.
inline qint64 modifiedNanoseconds(const struct stat& st)
{
#if defined(Q_OS_MACOS)
    return qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
}

// A file's status change time in nanoseconds: what no rewrite or replacement
// of the file can set back.
inline qint64 changedNanoseconds(const struct stat& st)
{
#if defined(Q_OS_MACOS)
    return qint64(st.st_ctimespec.tv_sec) * 1000000000 + st.st_ctimespec.tv_nsec;
#else
    return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
#endif
}

} // namespace orv
