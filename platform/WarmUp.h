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

// How the C library's allocator treats large buffers, set before the
// application object is made: a buffer of 4 MiB or more gets pages of its
// own (mmap), so a large text that grows (the log viewer's 100,000 lines) is
// moved by the kernel instead of copied, and is given back as soon as it is
// freed; the heap keeps up to 32 MiB it freed instead of giving it back at
// each free, so that smaller buffers made again and again (a command's
// output, a plug-in's answer) reuse its pages. Left alone, the allocator moves both figures as the program
// runs, and a text of tens of MiB may then be copied whole, into pages new
// to the process, in one turn of the event loop. Nothing outside glibc.
void setAllocatorPolicy();

} // namespace orv
