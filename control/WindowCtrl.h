#pragma once
// The main window: the daemon's control panel.
#include <QMainWindow>
#include <QPointer>

namespace orv {

class WindowCtrl : public QMainWindow {
    Q_OBJECT
public:
    // The single instance, constructed (and opened) when none exists.
    static WindowCtrl* instance();
    // The single instance, or nullptr when none exists; never constructs one.
    static WindowCtrl* existing();

    // The daemon's version text ("korveld 0.2.9"), line ends removed.
    QString ParseVersion();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowCtrl();
    void Event_Open();
    void Event_Close();

    static QPointer<WindowCtrl> s_instance;
};

} // namespace orv
