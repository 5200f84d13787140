#pragma once
// A timer with the three modes the program's windows use: off, one shot
// (fires once, a period after the mode was set; setting the one shot again
// from its own action arms it for one more firing) and repeating.
#include <QObject>
#include <QTimer>
#include <functional>

namespace orv {

class ModeTimer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Off, OneShot, Repeating };
    Q_ENUM(Mode)

    explicit ModeTimer(QObject* parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    int period() const { return m_period; }
    void setPeriod(int ms);

    // What a tick does.
    std::function<void()> onAction;

    // Runs one tick now, exactly as the timer would (tests call it directly).
    void fire();

    bool isArmed() const { return m_timer.isActive(); }

signals:
    void action();

private:
    void arm();

    QTimer m_timer;
    Mode m_mode = Mode::Off;
    int m_period = 1000;
};

} // namespace orv
