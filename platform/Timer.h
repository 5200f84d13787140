#pragma once
// A timer with the three modes the program's windows use:
// 0 off, 1 one shot (fires once, a period after the mode was set; setting
// mode 1 again from its own action arms it for one more firing), 2 repeating.
#include <QObject>
#include <QTimer>
#include <functional>

namespace orv {

class ModeTimer : public QObject {
    Q_OBJECT
public:
    explicit ModeTimer(QObject* parent = nullptr);

    int mode() const { return m_mode; }
    void setMode(int mode);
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
    int m_mode = 0;
    int m_period = 1000;
};

} // namespace orv
