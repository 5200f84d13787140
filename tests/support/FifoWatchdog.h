#pragma once
// A FIFO made in place of a file the program must never wait on, with a
// watchdog: should anything still wait on the FIFO after the watchdog's time
// (tens of seconds), the watchdog opens the FIFO's other end, so that the
// waiting open goes on and reads an empty file, and fired() says so. The
// test then fails instead of hanging.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvtest {

class FifoWatchdog {
public:
    explicit FifoWatchdog(const QString& path, std::chrono::seconds patience = std::chrono::seconds(30))
        : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        if (!m_made)
            return;
        m_thread = std::thread([this, patience] {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, patience, [this] { return m_ended; }))
                return;
            m_fired = true;
            // Read-write never blocks on a FIFO; opening it lets a waiting
            // reader's open return. Again until the watchdog ends, for
            // whatever opens the FIFO next.
            while (!m_ended) {
                const int fd = ::open(m_path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_ended; });
            }
        });
    }
    ~FifoWatchdog() { end(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Whether the FIFO could be made.
    bool made() const { return m_made; }
    // Stops watching; true when something waited on the FIFO past the watchdog's time.
    bool end()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }
    bool fired()
    {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    QByteArray m_path;
    bool m_made = false;
    bool m_ended = false;
    bool m_fired = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace orvtest
