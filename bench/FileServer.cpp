/*
 * Serves files on a single thread with a blocking accept loop that answers one connection at a
 * time: it reads the request line's path and sends the mapped file with sendfile. start binds to
 * loopback with port 0 left in the zeroed address, so the system picks a free port, and reads it
 * back with getsockname. stop wakes the thread through a self-pipe and joins it before closing the
 * descriptors. The path-to-file map is the only state shared with the caller, guarded by m_mutex,
 * so serve may be called while the server runs.
 */
#include "FileServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

namespace {

// write may send only part of the data, hence the loop. Any error other than EINTR, or a zero-byte
// write, returns false.
bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

FileServer::~FileServer()
{
    stop();
}

// On failure the descriptors opened so far stay set; stop, also run from the destructor, closes
// them.
bool FileServer::start()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

// Any byte on the wake pipe makes run return, so the write's result is ignored. The listen socket
// is closed only after the join, so run never polls a closed descriptor. A second call finds no
// thread and every descriptor already -1.
void FileServer::stop()
{
    if (m_thread.joinable()) {
        const char c = 0;
        (void)!::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::string FileServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void FileServer::serve(const std::string& path, const std::string& file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[path] = file;
}

void FileServer::run()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is checked before accepting, so a stop request wins over a pending
        // connection.
        if (fds[1].revents)
            return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // Connections are answered in turn on this thread, so a slow client delays the next
            // one.
            answer(fd);
            ::close(fd);
        }
    }
}

void FileServer::answer(int fd)
{
    // The request's head, up to its empty line.
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head, or 64 KiB. A client that closes first gets no
    // answer, and any body is never read.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        head.append(buffer, size_t(n));
    }
    // The path is the text between the first two spaces: "GET /dl/a.tar.gz HTTP/1.1" gives
    // "/dl/a.tar.gz". The method is not checked and a query stays part of the path.
    const size_t firstSpace = head.find(' ');
    const size_t secondSpace = head.find(' ', firstSpace + 1);
    const std::string path = firstSpace == std::string::npos || secondSpace == std::string::npos
                                 ? std::string()
                                 : head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // Only the name is copied under the lock, so opening and sending the file never block serve.
    std::string file;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_files.find(path);
        if (it != m_files.end())
            file = it->second;
    }
    const int in = file.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0) {
        if (in >= 0)
            ::close(in);
        writeAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                         + std::to_string(st.st_size) + "\r\nConnection: close\r\n\r\n")) {
        // sendfile advances offset itself; the loop stops at the size from fstat, or on an error
        // or a zero return.
        off_t offset = 0;
        while (offset < st.st_size) {
            const ssize_t n = ::sendfile(fd, in, &offset, size_t(st.st_size - offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
        }
    }
    ::close(in);
}

} // namespace bench
