#pragma once
// A thread of the program's own that lasts as long as the program: work
// handed to it runs there, one piece after the other, in that thread's event
// loop, and answers come back to the program's thread through its event loop.
// Made by its owner on first use (a function-local static), ended when the
// program ends.
#include <QObject>
#include <QString>

#include <utility>

class QThread;

namespace orv {

class LastingThread {
public:
    // `name` names the thread (debuggers, the process list); the end waits at
    // most `endWaitMs` for the work under way, and leaves the thread to the
    // system past that.
    LastingThread(const QString& name, int endWaitMs);
    ~LastingThread();
    LastingThread(const LastingThread&) = delete;
    LastingThread& operator=(const LastingThread&) = delete;

    // Runs `work` on the lasting thread.
    template <typename Work>
    void run(Work&& work)
    {
        QMetaObject::invokeMethod(m_worker, std::forward<Work>(work), Qt::QueuedConnection);
    }

    // Runs `work` on the program's thread, from its event loop.
    template <typename Work>
    void answer(Work&& work)
    {
        QMetaObject::invokeMethod(&m_relay, std::forward<Work>(work), Qt::QueuedConnection);
    }

private:
    int m_endWaitMs;
    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr; // lives in the lasting thread
    QObject m_relay;             // lives in the program's thread
};

} // namespace orv
