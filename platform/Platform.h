#pragma once
// The program's seams to the outside world. Each has a real implementation
// that is made on first use; tests put fakes in their place.
#include <functional>
#include <memory>

namespace orv {

class AsyncShell;
class MonotonicClock;
class Dialogs;
class DockTile;
class ProcessTable;
class ProgramLauncher;
class Revealer;
class SecretStore;
class Shell;
class TrayItem;

class Platform {
public:
    static Shell& shell();
    static std::unique_ptr<AsyncShell> newAsyncShell();
    static Dialogs& dialogs();
    static Revealer& revealer();
    static SecretStore& secrets();
    static std::unique_ptr<TrayItem> newTrayItem();
    // Whether the desktop has a system tray, asked without making an item.
    static bool trayAvailable();
    static DockTile& dock();
    static ProcessTable& processes();
    static ProgramLauncher& launcher();
    static const MonotonicClock& clock();

    // Replacing a seam; passing nullptr goes back to the real one.
    static void setShell(std::unique_ptr<Shell> shell);
    static void setAsyncShellFactory(std::function<std::unique_ptr<AsyncShell>()> factory);
    static void setDialogs(std::unique_ptr<Dialogs> dialogs);
    static void setRevealer(std::unique_ptr<Revealer> revealer);
    static void setSecrets(std::unique_ptr<SecretStore> secrets);
    static void setTrayFactory(std::function<std::unique_ptr<TrayItem>()> factory);
    static void setTrayAvailability(std::function<bool()> available);
    static void setDock(std::unique_ptr<DockTile> dock);
    static void setProcesses(std::unique_ptr<ProcessTable> table);
    static void setLauncher(std::unique_ptr<ProgramLauncher> launcher);
    static void setClock(std::unique_ptr<MonotonicClock> clock);
    // Every seam back to the real implementation.
    static void reset();
};

} // namespace orv
