#include "platform/Timer.h"

namespace orv {

ModeTimer::ModeTimer(QObject* parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &ModeTimer::fire);
}

void ModeTimer::setMode(Mode mode)
{
    m_mode = mode;
    arm();
}

void ModeTimer::setPeriod(int ms)
{
    m_period = ms > 0 ? ms : 1;
    if (m_timer.isActive())
        arm();
}

void ModeTimer::arm()
{
    m_timer.stop();
    if (m_mode == Mode::Off)
        return;
    m_timer.setSingleShot(m_mode == Mode::OneShot);
    // A wait under a second (the first status check after the window opens)
    // ends when it should; longer periods let the system group wake-ups.
    m_timer.setTimerType(m_period < 1000 ? Qt::PreciseTimer : Qt::CoarseTimer);
    m_timer.start(m_period);
}

void ModeTimer::fire()
{
    if (m_mode == Mode::OneShot) {
        // A single shot is spent once it fires; the action may arm it again.
        m_mode = Mode::Off;
        m_timer.stop();
    }
    if (onAction)
        onAction();
    emit action();
}

} // namespace orv
