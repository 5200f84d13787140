#pragma once
// The update window as the application object opens it: the update command
// makes it, runs its opening (which starts the update run) and holds it while
// it is shown.

namespace orv {

class WindowUpdate;

// Makes the update window and runs its opening. The window keeps one
// instance: while one is open, that one is returned.
WindowUpdate* openUpdateWindow();

} // namespace orv
