#pragma once
#include <QObject>

namespace orv {

// The dock-tile menu listener. On macOS it hands the dock's menu requests and
// commands to the application; elsewhere there is no dock menu to listen to.
class DockMenu : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void Listen();
    bool isListening() const { return m_listening; }

private:
    bool m_listening = false;
};

} // namespace orv
