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
// `Taken` once the file is taken, before it is read (or, in
// regularFileBehind(), before its path is followed to it). None when empty.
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

// The regular file that readRegularFile() with the same arguments takes at
// `path`: `path` itself, or for a link the file it leads to, every link
// resolved. Empty when it takes nothing there. What replaces this file
// replaces what is read through the link and keeps the link.
QString regularFileBehind(const QString& path, qint64 maxSize, Links links);

// Where a path leads: the text of each link met on the way from `path` (a
// link that leads to a link adds both), the path it resolves to, and the
// device and inode of the file at the end. Two looks at a path that give the
// same identity found the same file through the same links.
struct EntryIdentity {
    QList<QByteArray> links;
    QByteArray resolved;
    bool found = false; // something is at the end of the links
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const EntryIdentity&) const = default;
};
// The identity of what is at `path` now; the file's own, `end`, when given
// (the file a reader opened there), instead of what the links lead to now.
EntryIdentity entryIdentity(const QString& path, const struct stat* end = nullptr);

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
