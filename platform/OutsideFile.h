#pragma once
// Reading files that come from outside the program (its preferences, the
// engine's plug-ins) without letting them block it or flood it.
#include <QByteArray>
#include <QString>
#include <optional>

#include <sys/stat.h>

namespace orv {

enum class Links { Refuse, Follow };

// The whole content of the file at `path` when it is a regular file of at
// most `maxSize` bytes; nullopt otherwise. A pipe or a device is never read
// (the file is opened without blocking and its type checked on the open
// descriptor); with Links::Refuse a link in the file's place is refused too,
// with Links::Follow its target is what must be a regular file. A file that
// grows while it is read is read only up to `maxSize` bytes.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxSize, Links links);
// The same for a path given as the file system's bytes: a name that is not
// valid UTF-8 has no QString that leads back to it.
std::optional<QByteArray> readRegularFile(const QByteArray& nativePath, qint64 maxSize, Links links);

// True when something is at the path given as bytes (a link counts by its target).
bool nativePathExists(const QByteArray& nativePath);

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

} // namespace orv
