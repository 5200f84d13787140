#pragma once
// Ends the test program with a message when the work of its scope has not
// finished within the given seconds: a hang fails at once, naming the work,
// instead of holding the run until ctest's own limit. Give it tens of
// seconds, far above what any busy machine takes: it catches hangs, never
// slowness.
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvtest {

// The limit of a wait for an event (QTRY_VERIFY_WITH_TIMEOUT and the like)
// that a real process, server or thread brings: it returns as soon as the
// event comes, and only a hang reaches the limit.
constexpr int kEventWaitMs = 60000;

class Watchdog {
public:
    Watchdog(int seconds, const char* what)
        : m_thread([this, seconds, what] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
                  qFatal("%s did not end within %d s", what, seconds);
          })
    {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace orvtest
