#pragma once
// Unpacking downloaded or shipped engine archives without letting them write
// anywhere but the folder they are meant for.

#include <QString>

#include <functional>

namespace orv {

struct ExtractResult {
    bool ok = false;
    bool tooLarge = false; // refused for unpacking to more than it may
    QString error;         // short English description naming the bad entry; empty when ok
    int files = 0;         // entries written: files, folders and links
    // Bytes of the tar stream decompressed, every reading of the archive
    // together: what an extraction, or its refusal, cost.
    qint64 decompressed = 0;
};

// Unpacks a gzip (or any libarchive-readable) tar archive into destDir, which
// must be empty or not exist yet (it is created, parents included).
//
// The whole archive is checked before anything is written. It is refused,
// leaving destDir removed (when this call created it) or empty, when any entry
// is absolute, has a ".." part, is a symbolic link whose target leaves destDir
// (absolute, or resolving outside through other links of the archive), is a
// hard link to a path outside or not extracted before it, is a device, FIFO or
// socket, or would be written through a link. Only regular files, folders and
// links that stay inside are written. Modes are kept without setuid, setgid
// and sticky bits, reduced by the umask, and always leave the owner able to
// read, write and (folders) enter; modification times are kept; owners, ACLs,
// extended attributes and file flags are not restored. An archive without any
// entry is refused as well. A non-empty destDir is refused and left untouched.
//
// maximumSize, when not negative, bounds what the files may add up to (their
// sizes as the headers give them); an archive that declares more is refused
// before anything is written, at the first header that takes the files past
// the bound, without the data behind it being decompressed. The archive is
// read as a stream, a block at a time, and never held whole: what an
// extraction or its refusal takes in memory is its read buffers, whatever
// the archive's size. Every file must then be written whole: a write or a
// close that fails (a full disk) or a file left shorter than its header says
// fails the whole extraction, like a refused entry.
ExtractResult extractArchiveSafely(const QString& archivePath, const QString& destDir, qint64 maximumSize = -1);

// What an engine archive may unpack to in folder: kUnpackFactor times the
// archive's own size, and never more than the free space of folder's file
// system less kFreeSpaceMargin (0 when not even the margin is free). -1 when
// the archive's size cannot be read.
inline constexpr qint64 kUnpackFactor = 20;
inline constexpr qint64 kFreeSpaceMargin = qint64(16) * 1024 * 1024;
qint64 engineUnpackBound(const QString& archivePath, const QString& folder);

// For tests: a disk that holds less than the real one. freeSpace, when not
// negative, is taken as the free space of every file system that
// engineUnpackBound() asks about; writable, when not negative, is how many
// bytes of file data all later extractions together may still write before
// every write fails as it fails on a full disk. -1 for both: the real disk.
void setTestDisk(qint64 freeSpace, qint64 writable);

// For tests: a disk that fails later than setTestDisk() plays it, after
// every write of a file's data has been reported done.
enum class TestDiskFault {
    None,
    // Each file loses its last byte once its data has been written.
    LosesLastByte,
    // Finishing each file (its size, mode and times, set as it is closed)
    // fails.
    FailsAtFinish,
};
void setTestDiskFault(TestDiskFault fault);

// For tests: `change` runs between the two readings of each later
// extraction, as someone changing the archive meanwhile would; none when
// empty.
void setTestBetweenReadings(std::function<void()> change);

// For tests: `change` runs at each step of every later removeEntryTree(),
// with the folder being walked open as `folder`, as someone changing the tree
// meanwhile would: `Listed` once the names in a folder have been read,
// `Looked` once an entry of it has been looked at, before it is removed or
// gone down into. None when empty.
enum class RemovalStep { Listed, Looked };
void setTestDuringRemoval(std::function<void(RemovalStep step, int folder)> change);

// Removes the entry at path: a file or a link (never what it leads to), or a
// folder with everything in it, however deep. The folder's tree is removed
// relative to open folders, one name at a time, so neither its depth nor the
// length of its paths sets a limit, and no link in it is followed; the work
// grows with the number of entries and no faster. Goes on past what it cannot
// remove (an entry it may not remove, a folder it may not open, read or
// search, with what it holds, a folder that someone keeps filling, read again
// only a few times, or fills faster than it is emptied) and then returns
// false; true when nothing is left at path (nothing there to begin with
// included). Where it finds the tree moved under it (the folder above the one
// it leaves is not the one it came down from), it stops there and returns
// false, never going on in the folder the tree was moved into; a folder put in
// the place of one it looked at is not gone into.
bool removeEntryTree(const QString& path);

// True when path, after resolving links, lies inside root (root itself
// excluded) — for checking paths before writing or deleting. Parts of path
// that do not exist yet are taken as they are written; a dangling link is
// followed to where it points. False when root does not exist, or for a link
// loop.
bool isInsideFolder(const QString& root, const QString& path);

} // namespace orv
