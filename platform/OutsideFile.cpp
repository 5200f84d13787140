#include "platform/OutsideFile.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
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

QString regularFileBehind(const QString& path, qint64 maxSize, Links links)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    const int fd = openBoundedFile(name, maxSize, links, st);
    if (fd < 0)
        return QString();
    ::close(fd);
    QString file = path;
    struct stat entry {};
    if (::lstat(name.constData(), &entry) != 0)
        return QString();
    if (S_ISLNK(entry.st_mode)) {
        char* resolved = ::realpath(name.constData(), nullptr);
        if (!resolved)
            return QString();
        file = QFile::decodeName(resolved);
        ::free(resolved);
        if (::lstat(QFile::encodeName(file).constData(), &entry) != 0)
            return QString();
    }
    // The file found is the one that was opened.
    if (!S_ISREG(entry.st_mode) || entry.st_dev != st.st_dev || entry.st_ino != st.st_ino)
        return QString();
    return file;
}

EntryIdentity entryIdentity(const QString& path, const struct stat* end)
{
    EntryIdentity identity;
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
        identity.links << text;
        if (text.startsWith('/')) {
            name = text;
        } else {
            const qsizetype slash = name.lastIndexOf('/');
            name = (slash < 0 ? QByteArray() : name.left(slash + 1)) + text;
        }
    }
    if (char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr)) {
        identity.resolved = resolved;
        ::free(resolved);
    }
    struct stat st {};
    if (end) {
        st = *end;
        identity.found = true;
    } else {
        identity.found = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    }
    if (identity.found) {
        identity.device = quint64(st.st_dev);
        identity.inode = quint64(st.st_ino);
    }
    return identity;
}

bool noEntryAt(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) != 0
           && (errno == ENOENT || errno == ENOTDIR);
}

} // namespace orv
