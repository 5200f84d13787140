#pragma once
// The texts the status-bar menu and the dock menu share.
#include <QString>

namespace orv {

// "korveld service: running" / "korveld service: not running", or
// "korveld service: restarting" while crash-safe starts it again
QString serviceStateText(bool running, bool restarting);
// "Stop korveld service" / "Start korveld service"
QString startStopServiceText(bool running);
// "Hide Orvanta Window" / "Show Orvanta Window"
QString showHideWindowText(bool visible);
QString showLogText();
QString showPluginsFolderText();

} // namespace orv
