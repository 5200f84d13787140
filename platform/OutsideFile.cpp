#include "platform/OutsideFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxSize, Links links)
{
    return readRegularFile(QFile::encodeName(path), maxSize, links);
}

bool nativePathExists(const QByteArray& nativePath)
{
    struct stat st {};
    return !nativePath.isEmpty() && ::stat(nativePath.constData(), &st) == 0;
}

std::optional<QByteArray> readRegularFile(const QByteArray& nativePath, qint64 maxSize, Links links)
{
    if (nativePath.isEmpty() || maxSize < 0)
        return std::nullopt;
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(nativePath.constData(), flags);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxSize) {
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
