#pragma once
// A monotonic clock in milliseconds: how long something has lasted, whatever
// the wall clock, the event loop or a modal box did meanwhile.
#include <QtGlobal>

namespace orv {

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    // Milliseconds since a fixed point of this run; never goes back.
    virtual qint64 nowMs() const = 0;
};

class SteadyClock final : public MonotonicClock {
public:
    qint64 nowMs() const override;
};

} // namespace orv
