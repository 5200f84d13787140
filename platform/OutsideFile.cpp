#include "platform/OutsideFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

int openRegularFile(const QString& path, Links links, struct stat* status)
{
    if (path.isEmpty())
        return -1;
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // A regular file never blocks; the descriptor is an ordinary one.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (status)
        *status = st;
    return fd;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxSize, Links links)
{
    if (maxSize < 0)
        return std::nullopt;
    struct stat st {};
    const int fd = openRegularFile(path, links, &st);
    if (fd < 0)
        return std::nullopt;
    if (st.st_size > maxSize) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qint64 done = 0;
    while (true) {
        if (done == bytes.size()) {
            // The file may have grown since: take what it has, within bounds.
            if (bytes.size() >= maxSize)
                break;
            bytes.resize(qsizetype(qMin<qint64>(maxSize, bytes.size() + 4096)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    bytes.truncate(qsizetype(done));
    return bytes;
}

} // namespace orv
