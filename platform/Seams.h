#pragma once
// The seams' storage, shared by the two halves of Platform: Platform.cpp
// (the seams that need no window) and PlatformGui.cpp (dialogs, tray, dock).
// Only those two files include it.
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Dock.h"
#include "platform/Processes.h"
#include "platform/Revealer.h"
#include "platform/SecretStore.h"
#include "platform/Shell.h"
#include "platform/Tray.h"

#include <functional>
#include <memory>

namespace orv::detail {

struct Seams {
    std::unique_ptr<Shell> shell;
    std::function<std::unique_ptr<AsyncShell>()> asyncShellFactory;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Revealer> revealer;
    std::unique_ptr<SecretStore> secrets;
    std::function<std::unique_ptr<TrayItem>()> trayFactory;
    std::function<bool()> trayAvailability;
    std::unique_ptr<DockTile> dock;
    std::unique_ptr<ProcessTable> processes;
    std::unique_ptr<ProgramLauncher> launcher;
    std::unique_ptr<MonotonicClock> clock;
};

Seams& seams();

} // namespace orv::detail
