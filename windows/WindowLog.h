#pragma once
// The log viewer: a single-instance window shown modeless by "Show Log...".
// For now it is only its frame, a read-only text field; reading and
// refreshing the daemon log comes later.
#include <QPointer>
#include <QWidget>

class QPlainTextEdit;

namespace orv {

class WindowLog : public QWidget {
    Q_OBJECT
public:
    // The single instance, created when none exists.
    static WindowLog* instance();
    // The single instance, or nullptr; never creates one.
    static WindowLog* existing();

    QPlainTextEdit* EditResoconto = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowLog();
    static QPointer<WindowLog> s_instance;
};

} // namespace orv
