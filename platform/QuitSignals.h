#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, a kill, Ctrl+C) reach the program as
// an ordinary event, so it can quit through its normal close path.
#include <QObject>

class QSocketNotifier;

namespace orv {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    void quitRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace orv
