/*
 * Measures event-loop stalls with a repeating precise timer: each shot compares the time since the
 * previous shot with the period and keeps the largest excess, together with the mark current at
 * that moment. worstLateness drives the steps from a second 1 ms timer inside a local QEventLoop,
 * setting the mark to each step's index as it starts. It quits the loop once every act has
 * returned, or when the deadline fires.
 */
#include "LoopProbe.h"

#include "Children.h"

#include <QEventLoop>

#include <algorithm>
#include <memory>

namespace bench {

LoopProbe::LoopProbe(int periodMs) : m_periodNs(periodMs * 1000000LL)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(periodMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { shot(); });
}

void LoopProbe::start()
{
    m_worst = 0;
    m_worstMark = m_mark = 0;
    m_last = monotonicNs();
    m_timer.start();
}

void LoopProbe::stop()
{
    // The last shot counts the gap up to now, so a stall lasting until stop is not lost.
    shot();
    m_timer.stop();
}

void LoopProbe::shot()
{
    const long long now = monotonicNs();
    // Example: a 2 ms period with shots at 0 and 7 ms gives a lateness of 5 ms.
    if (now - m_last - m_periodNs > m_worst) {
        m_worst = now - m_last - m_periodNs;
        m_worstMark = m_mark;
    }
    m_last = now;
}

double worstLateness(const std::vector<Step>& steps, int timeoutMs, const std::function<void(const std::string&)>& fail,
                     int* worstStep)
{
    LoopProbe probe;
    QEventLoop loop;
    // Shared with the acts still queued or running when this returns early.
    auto returned = std::make_shared<std::vector<bool>>(steps.size(), false);
    size_t next = 0;
    bool finished = false;
    // A step with done is asked; otherwise it has ended once its act returned.
    auto ended = [&](size_t i) { return steps[i].done ? steps[i].done() : bool((*returned)[i]); };

    QTimer driver;
    driver.setTimerType(Qt::PreciseTimer);
    driver.setInterval(1);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // The next step starts only after the one before has ended.
        if (next > 0 && !ended(next - 1))
            return;
        if (next == steps.size()) {
            // Even after the last step has started, the loop waits until every act has returned,
            // including acts whose done already reported true.
            if (std::all_of(returned->begin(), returned->end(), [](bool b) { return b; })) {
                finished = true;
                loop.quit();
            }
            return;
        }
        const size_t i = next++;
        probe.setMark(int(i));
        // Queued, so that the driver's own shot ends first and keeps
        // checking while the act runs an event loop of its own.
        QTimer::singleShot(0, &loop, [act = steps[i].act, returned, i] {
            act();
            (*returned)[i] = true;
        });
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        const size_t i = next > 0 ? next - 1 : 0;
        fail("the step \"" + (steps.empty() ? std::string() : steps[i].what) + "\" did not end within "
             + std::to_string(timeoutMs / 1000) + " s");
        loop.quit();
    });

    probe.start();
    driver.start();
    deadline.start(timeoutMs);
    loop.exec();
    driver.stop();
    probe.stop();
    if (worstStep)
        *worstStep = probe.worstMark();
    // -1 after a timeout, which formatNs prints as "n/a".
    return finished ? probe.worstNs() : -1;
}

} // namespace bench
