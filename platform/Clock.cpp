/*
 * Reads std::chrono::steady_clock, which never goes back, truncated to whole milliseconds.
 */
#include "platform/Clock.h"

#include <chrono>

namespace orv {

qint64 SteadyClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace orv
