#pragma once

namespace orv {

class WindowCtrl;

// Binds the main window's background update check: the update engine's
// events to the window's handlers, and the update-status button's click.
// Called once, when the window's controls are made.
void connectBackgroundCheck(WindowCtrl* window);

} // namespace orv
