#pragma once
// How long the event loop of the benchmark's (the program's) thread goes
// without answering while a case runs: a precise short timer is due every
// period, and the longest gap between two of its shots, less the period, is
// the worst lateness. The case itself is a list of steps run one after the
// other from the event loop, as the user's actions and the program's timers
// would run them.
#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace bench {

class LoopProbe {
public:
    explicit LoopProbe(int periodMs = 2);
    void start();
    // Takes the gap up to now into account too.
    void stop();
    // The worst lateness seen between start() and stop(), in nanoseconds,
    // and the mark set when it ended.
    double worstNs() const { return double(m_worst); }
    int worstMark() const { return m_worstMark; }
    // A number that tells the parts of the measurement apart (the step under way).
    void setMark(int mark) { m_mark = mark; }

private:
    void shot();

    QTimer m_timer;
    long long m_periodNs;
    long long m_last = 0;
    long long m_worst = 0;
    int m_mark = 0;
    int m_worstMark = 0;
};

struct Step {
    std::string what;           // for the message when the step does not end
    std::function<void()> act;  // run from the event loop (it may run an event loop of its own)
    std::function<bool()> done; // the step has ended; empty: once act has returned
};

// Runs the steps, each once the one before has ended, from the event loop
// while a probe measures it, then waits until every act has returned.
// Returns the worst lateness in nanoseconds. When the steps have not ended
// within timeoutMs, fail is called at once with the step that did not end
// (the benchmark gives up there, also from inside an act's own event loop).
// *worstStep (when given) is the step under way when the worst lateness ended.
double worstLateness(const std::vector<Step>& steps, int timeoutMs, const std::function<void(const std::string&)>& fail,
                     int* worstStep = nullptr);

} // namespace bench
