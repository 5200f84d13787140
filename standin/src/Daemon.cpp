#include "Daemon.h"

#include "Config.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace korveld {

namespace {

// Self-pipe between onSignal and the poll loop: the handler writes to [1] and runDaemon polls [0].
// Both stay -1 until runDaemon creates the pipe, so an earlier signal writes nothing.
int g_signalPipe[2] = {-1, -1};

// Does nothing but one write, which may be called from a signal handler, and restores errno so the
// interrupted code keeps its value. The byte sent is the signal number.
extern "C" void onSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (g_signalPipe[1] >= 0)
        (void)!::write(g_signalPipe[1], &b, 1);
    errno = saved;
}

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// One log line on stdout, written at once with a single write.
void logLine(const std::string& message)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line = std::string("[") + stamp + "] " + message + "\n";
    const char* p = line.data();
    size_t left = line.size();
    // write may send only part of the line or be interrupted, so the rest is retried from where it
    // stopped.
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nobody reads our log any more; go on serving
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::string endpointText(const sockaddr_storage& addr)
{
    char host[NI_MAXHOST] = "?";
    char serv[NI_MAXSERV] = "?";
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&addr),
                  addr.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in), host, sizeof host, serv,
                  sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV);
    if (addr.ss_family == AF_INET6)
        return std::string("[") + host + "]:" + serv;
    return std::string(host) + ":" + serv;
}

// Printable form of a client's line for the log (the password never appears).
std::string loggable(const std::string& line)
{
    std::string upper;
    for (size_t k = 0; k < line.size() && k < 4; ++k)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(line[k])));
    if (upper == "PASS")
        return "PASS ********";
    std::string out;
    for (char c : line.substr(0, 200))
        out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    return out;
}

// fd becomes -1 once the socket is closed, which tells the gateway to drop the entry; in holds
// bytes not yet ending a line, and out holds bytes not yet sent.
struct Client {
    int fd = -1;
    int id = 0;
    std::string peer;
    std::string in;
    std::string out;
    std::string user;
    bool authenticated = false;
    bool closing = false; // close once the output is sent
};

// Keeps references to cfg and opt, so both must outlive it.
class Pop3Gateway {
public:
    Pop3Gateway(const Config& cfg, const DaemonOptions& opt) : m_cfg(cfg), m_opt(opt) {}

    int listenFd = -1;

    void accept()
    {
        // The listener is non-blocking and poll reports it once, so accepting goes on until EAGAIN
        // to take every waiting connection. A client over the limit gets one error line and is
        // closed without entering m_clients.
        for (;;) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            const int fd = ::accept(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
            if (fd < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    logLine(std::string("accept failed: ") + std::strerror(errno));
                return;
            }
            setNonBlocking(fd);
            Client c;
            c.fd = fd;
            c.id = ++m_lastId;
            c.peer = endpointText(addr);
            if (static_cast<int>(m_clients.size()) >= m_opt.maxConnections) {
                logLine("connection #" + std::to_string(c.id) + " from " + c.peer + " refused: already "
                        + std::to_string(m_clients.size()) + " connections (limit "
                        + std::to_string(m_opt.maxConnections) + ")");
                const std::string msg = "-ERR korveld: too many connections, try again later\r\n";
                (void)!::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            logLine("connection #" + std::to_string(c.id) + " from " + c.peer);
            c.out = "+OK korveld " + m_cfg.version + " POP3 gateway ready\r\n";
            auto it = m_clients.emplace(fd, std::move(c)).first;
            // The greeting is sent at once; if that fails, flush has closed the socket and the
            // client is dropped right away.
            flush(it->second);
            if (it->second.fd < 0)
                drop(it);
        }
    }

    // poll entries for the clients, after the fixed ones.
    void addPollEntries(std::vector<pollfd>& fds) const
    {
        for (const auto& [fd, c] : m_clients) {
            // A closing client is no longer read, and POLLOUT is asked only while output waits, so
            // poll does not wake for sockets with nothing to send.
            short events = c.closing ? 0 : POLLIN;
            if (!c.out.empty())
                events |= POLLOUT;
            fds.push_back({fd, events, 0});
        }
    }

    void handle(const pollfd& p)
    {
        auto it = m_clients.find(p.fd);
        if (it == m_clients.end())
            return;
        Client& c = it->second;
        // Hang-up and error also go to read, where recv then sees the end of stream or the error
        // and marks the socket closed.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!c.closing)
                read(c);
        }
        if (!c.out.empty() && (p.revents & POLLOUT))
            flush(c);
        // Dropped when the socket is gone, or when a closing client has sent everything, such as
        // its QUIT reply.
        if (c.fd < 0 || (c.closing && c.out.empty()))
            drop(it);
    }

    void closeAll()
    {
        for (auto& [fd, c] : m_clients) {
            const std::string msg = "-ERR korveld shutting down\r\n";
            (void)!::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
        m_clients.clear();
    }

    size_t clientCount() const { return m_clients.size(); }

private:
    const Config& m_cfg;
    const DaemonOptions& m_opt;
    std::map<int, Client> m_clients;
    int m_lastId = 0;

    // Terse logs only connections; the standard format adds logins and session ends; Detailed also
    // logs every line in and out.
    bool standard() const { return m_opt.logFormat != DaemonOptions::LogFormat::Terse; }
    bool detailed() const { return m_opt.logFormat == DaemonOptions::LogFormat::Detailed; }

    void drop(std::map<int, Client>::iterator it)
    {
        Client& c = it->second;
        if (c.fd >= 0)
            ::close(c.fd);
        logLine("connection #" + std::to_string(c.id) + " from " + c.peer + " closed");
        m_clients.erase(it);
    }

    void read(Client& c)
    {
        char buf[4096];
        // Drains the socket until EAGAIN. A zero read or any other error means the client has
        // gone, and fd is set to -1 for the caller to drop.
        for (;;) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // end of stream or error: the client has gone
            ::close(c.fd);
            c.fd = -1;
            return;
        }
        size_t eol;
        // Each complete line is taken up to its LF, with a trailing CR removed: "USER a\r\nPA"
        // runs USER a and keeps "PA". Once QUIT sets closing, the remaining input is left
        // unanswered.
        while (!c.closing && (eol = c.in.find('\n')) != std::string::npos) {
            std::string line = c.in.substr(0, eol);
            c.in.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            command(c, line);
        }
        // An unfinished line over 1024 bytes ends the session, so a client that sends no LF cannot
        // make in grow without bound.
        if (!c.closing && c.in.size() > 1024) {
            reply(c, "-ERR line too long");
            c.closing = true;
        }
        flush(c);
    }

    void flush(Client& c)
    {
        // Sends until the buffer is empty or the socket would block, in which case the rest waits
        // for POLLOUT. Any other failure closes the socket and sets fd to -1.
        while (c.fd >= 0 && !c.out.empty()) {
            const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.out.erase(0, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                ::close(c.fd);
                c.fd = -1;
            }
        }
    }

    void reply(Client& c, const std::string& text)
    {
        // Only the first line of a multi-line reply is logged. The CRLF added here ends the text,
        // so a reply ending in "." is terminated as ".\r\n".
        if (detailed())
            logLine("#" + std::to_string(c.id) + " >> " + text.substr(0, text.find('\r')));
        c.out += text + "\r\n";
    }

    void command(Client& c, const std::string& line)
    {
        if (detailed())
            logLine("#" + std::to_string(c.id) + " << " + loggable(line));
        // The verb is upper-cased so commands match in any case; arg is everything after the first
        // space, kept as sent.
        const auto space = line.find(' ');
        std::string verb = line.substr(0, space);
        std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char ch) { return std::toupper(ch); });
        const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);

        if (verb == "QUIT") {
            reply(c, "+OK korveld signing off");
            if (standard() && c.authenticated)
                logLine("#" + std::to_string(c.id) + " session of " + c.user + " ended");
            c.closing = true;
        } else if (verb == "NOOP") {
            reply(c, "+OK");
        } else if (verb == "CAPA") {
            reply(c, "+OK capability list follows\r\nUSER\r\nUIDL\r\nTOP\r\nIMPLEMENTATION korveld\r\n.");
        } else if (verb == "USER") {
            if (c.authenticated) {
                reply(c, "-ERR already authenticated");
            } else if (arg.empty()) {
                reply(c, "-ERR user name missing");
            } else {
                c.user = arg;
                reply(c, "+OK send the password for " + arg);
            }
        } else if (verb == "PASS") {
            if (c.authenticated) {
                reply(c, "-ERR already authenticated");
            } else if (c.user.empty()) {
                reply(c, "-ERR USER first");
            } else {
                // Any password is taken once a user name has been given; USER may be repeated
                // before this, and the last name counts.
                c.authenticated = true;
                if (standard())
                    logLine("#" + std::to_string(c.id) + " " + c.user + " logged in, 0 messages");
                reply(c, "+OK mailbox of " + c.user + " ready, 0 messages (0 octets)");
            }
        } else if (!c.authenticated
                   && (verb == "STAT" || verb == "LIST" || verb == "UIDL" || verb == "RETR" || verb == "TOP"
                       || verb == "DELE" || verb == "RSET")) {
            // Mailbox commands are refused until PASS has succeeded; NOOP, CAPA and QUIT work in
            // either state.
            reply(c, "-ERR authenticate first");
        } else if (verb == "STAT") {
            reply(c, "+OK 0 0");
        } else if (verb == "LIST" || verb == "UIDL") {
            // The mailbox is always empty, so a full listing has no entries and any message number
            // is unknown.
            if (arg.empty())
                reply(c, "+OK 0 messages (0 octets)\r\n.");
            else
                reply(c, "-ERR no such message");
        } else if (verb == "RETR" || verb == "TOP" || verb == "DELE") {
            reply(c, "-ERR no such message");
        } else if (verb == "RSET") {
            reply(c, "+OK maildrop has 0 messages (0 octets)");
        } else {
            reply(c, "-ERR unknown command");
        }
    }
};

int openListener(const std::string& prog, const DaemonOptions& opt, std::string& where)
{
    // AF_UNSPEC lets the bind address be IPv4 or IPv6; AI_NUMERICSERV requires the port to be a
    // number, not a service name.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(opt.bindAddress.c_str(), opt.port.c_str(), &hints, &res);
    if (rc != 0) {
        std::cerr << prog << ": cannot listen on " << opt.bindAddress << ":" << opt.port << ": " << ::gai_strerror(rc)
                  << "\n";
        return -1;
    }
    int fd = -1;
    int lastErr = 0;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 16) == 0)
            break;
        lastErr = errno;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(res);
    if (fd < 0) {
        std::cerr << prog << ": cannot listen on " << opt.bindAddress << ":" << opt.port << ": "
                  << std::strerror(lastErr) << "\n";
        return -1;
    }
    setNonBlocking(fd);
    // where is read back from the socket, so a requested port of 0 is reported as the port the
    // system chose.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    where = endpointText(bound);
    return fd;
}

} // namespace

// Returns 1 when signal handling, the listener or poll fails, and 0 after SIGTERM or SIGINT; a
// configured crash leaves through _exit instead.
int runDaemon(const std::string& prog, const Config& cfg, const DaemonOptions& opt)
{
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();

    // Writing to a closed connection then fails with EPIPE instead of ending the process; the
    // sends also pass MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);
    if (::pipe(g_signalPipe) != 0) {
        std::cerr << prog << ": cannot set up signal handling: " << std::strerror(errno) << "\n";
        return 1;
    }
    setNonBlocking(g_signalPipe[0]);
    setNonBlocking(g_signalPipe[1]);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART resumes most interrupted calls; poll still returns EINTR, which the loop treats
    // as a retry.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    std::string where;
    Pop3Gateway gateway(cfg, opt);
    gateway.listenFd = openListener(prog, opt, where);
    if (gateway.listenFd < 0)
        return 1;

    logLine("korveld " + cfg.version + " (pid " + std::to_string(::getpid()) + ") listening on " + where
            + ", connection limit " + std::to_string(opt.maxConnections));
    logLine("browser identity: " + (opt.userAgent.empty() ? std::string("(a random browser)") : opt.userAgent));
    if (!opt.proxy.empty())
        logLine("web proxy: " + opt.proxy
                + (opt.proxyAuth ? " (authenticating as " + opt.proxyUser + ")" : std::string()));
    else if (opt.proxyAuth)
        logLine("proxy authentication given without a proxy: ignored");
    if (opt.logFormat == DaemonOptions::LogFormat::Detailed)
        logLine("log format: detailed");
    for (const auto& w : cfg.warnings)
        logLine("korveld.conf: " + w);

    for (;;) {
        int timeout = -1;
        // The time left before the crash is recomputed every turn and used as the poll timeout, so
        // the loop wakes at the deadline even when idle: crash_after_ms 5000 after 1200 ms gives a
        // 3800 ms wait. The cap keeps the value within int.
        if (cfg.crashAfterMs) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
            const long left = *cfg.crashAfterMs - static_cast<long>(elapsed);
            if (left <= 0)
                ::_exit(cfg.exitCode.value_or(1)); // simulated crash: no farewell
            timeout = static_cast<int>(std::min<long>(left, 1000000));
        }
        // Rebuilt every turn because clients come and go: index 0 is the signal pipe, 1 is the
        // listener, and the rest are clients.
        std::vector<pollfd> fds{{g_signalPipe[0], POLLIN, 0}, {gateway.listenFd, POLLIN, 0}};
        gateway.addPollEntries(fds);
        const int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            logLine(std::string("poll failed: ") + std::strerror(errno));
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            unsigned char sig = 0;
            if (::read(g_signalPipe[0], &sig, 1) == 1) {
                // Any signal other than SIGINT is reported as SIGTERM, the only other one handled.
                logLine(std::string("received ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + ", shutting down ("
                        + std::to_string(gateway.clientCount()) + " open connections)");
                gateway.closeAll();
                ::close(gateway.listenFd);
                logLine("korveld stopped");
                return 0;
            }
        }
        if (fds[1].revents & POLLIN)
            gateway.accept();
        // handle finds each client again by socket, so a client accepted during this turn waits
        // for the next poll.
        for (size_t k = 2; k < fds.size(); ++k)
            if (fds[k].revents)
                gateway.handle(fds[k]);
    }
}

} // namespace korveld
