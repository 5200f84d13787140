#pragma once
// Folder chains deeper than a path may be long (PATH_MAX), made and looked at
// one folder at a time, each relative to the one above it.
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvtest {

// Makes levels folders named name, each inside the one before, below the
// folder top. Returns the deepest one open (for the caller to close), -1
// when a folder could not be made.
inline int makeFolderChain(const QString& top, int levels, const char* name = "abc")
{
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < levels; ++level) {
        const int next = ::mkdirat(fd, name, 0755) == 0 ? ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    return fd;
}

// How many folders named name stand one inside the other below top.
inline int folderChainDepth(const QString& top, const char* name = "abc")
{
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int depth = 0;
    while (fd >= 0) {
        const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        depth += fd >= 0;
    }
    return depth;
}

// Puts a file named name with content in the folder open as folderFd.
inline bool writeFileAt(int folderFd, const char* name, const QByteArray& content)
{
    const int fd = ::openat(folderFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

} // namespace orvtest
