#pragma once
// Start-up work begun on a thread of its own, so that it is done, or under
// way, when the step that needs it comes.

#include <functional>
#include <thread>

namespace orv {

class WarmUpThread {
public:
    // Runs work on a new thread; where no thread can be made, the step that
    // needs the work does it itself, as it always could.
    explicit WarmUpThread(const std::function<void()>& work);
    // Waits for the work to end.
    ~WarmUpThread();
    WarmUpThread(const WarmUpThread&) = delete;
    WarmUpThread& operator=(const WarmUpThread&) = delete;

    void wait();

private:
    std::thread m_thread;
};

// Reads the system's font configuration, which Qt reads when the main
// window's first text is laid out; the font library keeps one a process, and
// reading it takes about as long as making the application object. Nothing
// where Qt lays out text without that library.
void readFontConfiguration();

} // namespace orv
