#include "platform/OutsideFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

// What setTestBetweenSteps() runs at each step of an open.
std::function<void(OpenStep)> g_testBetweenSteps;

void testStep(OpenStep step)
{
    if (g_testBetweenSteps)
        g_testBetweenSteps(step);
}

// The file at the native path opened as openRegularFile() opens it.
int openRegularNative(const QByteArray& name, Links links, struct stat* status)
{
    if (name.isEmpty())
        return -1;
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(name.constData(), flags);
    if (fd < 0)
        return -1;
    testStep(OpenStep::Opened);
    struct stat st {};
    bool taken = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (taken && links == Links::FollowOwn) {
        // Either the path itself is the file that was opened, or a link
        // led to a file of this user's.
        struct stat entry {};
        taken = ::lstat(name.constData(), &entry) == 0
                && (S_ISLNK(entry.st_mode) ? st.st_uid == ::geteuid()
                                           : entry.st_dev == st.st_dev && entry.st_ino == st.st_ino);
    }
    if (!taken) {
        ::close(fd);
        return -1;
    }
    // A regular file never blocks; the descriptor is an ordinary one.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (status)
        *status = st;
    testStep(OpenStep::Taken);
    return fd;
}

// The file opened as readRegularFile() takes it: also no larger than
// maxSize. -1 otherwise; `st` is then its status.
int openBoundedFile(const QByteArray& name, qint64 maxSize, Links links, struct stat& st)
{
    if (maxSize < 0)
        return -1;
    const int fd = openRegularNative(name, links, &st);
    if (fd >= 0 && st.st_size > maxSize) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int openRegularFile(const QString& path, Links links, struct stat* status)
{
    return openRegularNative(QFile::encodeName(path), links, status);
}

int openRegularFile(const QByteArray& nativePath, Links links, struct stat* status)
{
    return openRegularNative(nativePath, links, status);
}

namespace {

std::optional<QByteArray> readBounded(const QByteArray& nativePath, qint64 maxSize, Links links, struct stat* status)
{
    struct stat st {};
    const int fd = openBoundedFile(nativePath, maxSize, links, st);
    if (fd < 0)
        return std::nullopt;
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
    if (status)
        *status = st;
    return bytes;
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxSize, Links links, struct stat* status)
{
    return readBounded(QFile::encodeName(path), maxSize, links, status);
}

void setTestBetweenSteps(std::function<void(OpenStep)> change)
{
    g_testBetweenSteps = std::move(change);
}

bool nativePathExists(const QByteArray& nativePath)
{
    struct stat st {};
    return !nativePath.isEmpty() && ::stat(nativePath.constData(), &st) == 0;
}

std::optional<QByteArray> readRegularFile(const QByteArray& nativePath, qint64 maxSize, Links links)
{
    return readBounded(nativePath, maxSize, links, nullptr);
}

EntryPlace entryPlace(const QString& path)
{
    EntryPlace place;
    QByteArray name = QFile::encodeName(path);
    // As many links as the system follows before it gives up (ELOOP).
    for (int hop = 0; hop < 40; ++hop) {
        struct stat entry {};
        if (::lstat(name.constData(), &entry) != 0 || !S_ISLNK(entry.st_mode))
            break;
        QByteArray text(qsizetype(entry.st_size > 0 ? entry.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(name.constData(), text.data(), size_t(text.size()));
        if (n < 0)
            break;
        text.truncate(qsizetype(n));
        place.links << text;
        if (text.startsWith('/')) {
            name = text;
        } else {
            const qsizetype slash = name.lastIndexOf('/');
            name = (slash < 0 ? QByteArray() : name.left(slash + 1)) + text;
        }
    }
    // The folder's own links resolved: a folder on the way re-pointed is another place.
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
    const QByteArray base = name.mid(slash + 1);
    place.end = name;
    if (char* resolved = ::realpath(folder.constData(), nullptr)) {
        const QByteArray real(resolved);
        ::free(resolved);
        place.end = (real.endsWith('/') ? real : real + '/') + base;
    }
    struct stat st {};
    if (::lstat(place.end.constData(), &st) != 0) {
        place.holds = errno == ENOENT || errno == ENOTDIR ? EntryPlace::Holds::Nothing : EntryPlace::Holds::Unknown;
        return place;
    }
    place.device = quint64(st.st_dev);
    place.inode = quint64(st.st_ino);
    if (!S_ISREG(st.st_mode))
        place.holds = EntryPlace::Holds::NoFile;
    else
        place.holds = st.st_uid == ::geteuid() ? EntryPlace::Holds::OwnFile : EntryPlace::Holds::OthersFile;
    return place;
}

QString putFileInPlace(const QByteArray& end, const QByteArray& data, bool replace)
{
    const auto failed = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    const qsizetype slash = end.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : end.left(slash);
    // A hidden name of its own beside the file, made only where nothing is
    // (mkstemp opens it exclusively, mode 0600).
    QByteArray fresh = folder + "/." + end.mid(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(fresh.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    const auto drop = [&fresh](int error) {
        ::unlink(fresh.constData());
        return QString::fromLocal8Bit(std::strerror(error));
    };
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return drop(error);
        }
        done += n;
    }
    // Whole on the disk before it takes the old file's place.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return drop(error);
    }
    if (::close(fd) != 0)
        return drop(errno);
    if (replace) {
        if (::rename(fresh.constData(), end.constData()) != 0)
            return drop(errno);
        return QString();
    }
    // Made only where nothing is: a link that appeared meanwhile is not followed,
    // and nothing else that appeared is replaced.
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, fresh.constData(), AT_FDCWD, end.constData(), RENAME_NOREPLACE) == 0)
        return QString();
    if (errno != EINVAL && errno != ENOSYS)
        return drop(errno);
#elif defined(Q_OS_MACOS)
    if (::renamex_np(fresh.constData(), end.constData(), RENAME_EXCL) == 0)
        return QString();
    if (errno != ENOTSUP)
        return drop(errno);
#endif
    // A file system that cannot rename so: a second name made only where
    // nothing is, then the first one removed.
    if (::link(fresh.constData(), end.constData()) != 0)
        return drop(errno);
    ::unlink(fresh.constData());
    return QString();
}

bool noEntryAt(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) != 0
           && (errno == ENOENT || errno == ENOTDIR);
}

} // namespace orv
