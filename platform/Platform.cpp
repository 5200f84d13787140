#include "platform/Platform.h"

#include "platform/Dialogs.h"
#include "platform/Dock.h"
#include "platform/Processes.h"
#include "platform/Revealer.h"
#include "platform/SecretStore.h"
#include "platform/Shell.h"
#include "platform/Tray.h"

namespace orv {

namespace {

struct Seams {
    std::unique_ptr<Shell> shell;
    std::function<std::unique_ptr<AsyncShell>()> asyncShellFactory;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Revealer> revealer;
    std::unique_ptr<SecretStore> secrets;
    std::function<std::unique_ptr<TrayItem>()> trayFactory;
    std::unique_ptr<DockTile> dock;
    std::unique_ptr<ProcessTable> processes;
    std::unique_ptr<ProgramLauncher> launcher;
};

Seams& seams()
{
    static Seams s;
    return s;
}

} // namespace

Shell& Platform::shell()
{
    auto& s = seams().shell;
    if (!s)
        s = std::make_unique<ProcessShell>();
    return *s;
}

std::unique_ptr<AsyncShell> Platform::newAsyncShell()
{
    if (seams().asyncShellFactory)
        return seams().asyncShellFactory();
    return makeProcessAsyncShell();
}

Dialogs& Platform::dialogs()
{
    auto& d = seams().dialogs;
    if (!d)
        d = std::make_unique<WidgetDialogs>();
    return *d;
}

Revealer& Platform::revealer()
{
    auto& r = seams().revealer;
    if (!r)
        r = std::make_unique<DesktopRevealer>();
    return *r;
}

SecretStore& Platform::secrets()
{
    auto& s = seams().secrets;
    if (!s)
        s = std::make_unique<KeychainSecretStore>(QStringLiteral("Orvanta"));
    return *s;
}

std::unique_ptr<TrayItem> Platform::newTrayItem()
{
    if (seams().trayFactory)
        return seams().trayFactory();
    return makeSystemTrayItem();
}

DockTile& Platform::dock()
{
    auto& d = seams().dock;
    if (!d)
        d = std::make_unique<WindowIconDockTile>();
    return *d;
}

ProcessTable& Platform::processes()
{
    auto& p = seams().processes;
    if (!p)
        p = std::make_unique<SystemProcessTable>();
    return *p;
}

ProgramLauncher& Platform::launcher()
{
    auto& l = seams().launcher;
    if (!l)
        l = std::make_unique<DetachedLauncher>();
    return *l;
}

void Platform::setShell(std::unique_ptr<Shell> shell) { seams().shell = std::move(shell); }
void Platform::setAsyncShellFactory(std::function<std::unique_ptr<AsyncShell>()> factory)
{
    seams().asyncShellFactory = std::move(factory);
}
void Platform::setDialogs(std::unique_ptr<Dialogs> dialogs) { seams().dialogs = std::move(dialogs); }
void Platform::setRevealer(std::unique_ptr<Revealer> revealer) { seams().revealer = std::move(revealer); }
void Platform::setSecrets(std::unique_ptr<SecretStore> secrets) { seams().secrets = std::move(secrets); }
void Platform::setTrayFactory(std::function<std::unique_ptr<TrayItem>()> factory)
{
    seams().trayFactory = std::move(factory);
}
void Platform::setDock(std::unique_ptr<DockTile> dock) { seams().dock = std::move(dock); }

void Platform::setProcesses(std::unique_ptr<ProcessTable> table) { seams().processes = std::move(table); }
void Platform::setLauncher(std::unique_ptr<ProgramLauncher> launcher) { seams().launcher = std::move(launcher); }

void Platform::reset()
{
    seams() = Seams{};
}

} // namespace orv
