#pragma once
// The mail-client settings panel: how to set up a mail client to collect
// mail through the running daemon.
#include "windows/DrawerPanel.h"

#include <QPointer>

class QLabel;

namespace orv {

class WindowClientSetting : public DrawerPanel {
    Q_OBJECT
public:
    // The single instance, created (and filled from the options) when none exists.
    static WindowClientSetting* instance();
    static WindowClientSetting* existing();

private:
    WindowClientSetting();
    QLabel* m_text = nullptr;
    static QPointer<WindowClientSetting> s_instance;
};

} // namespace orv
