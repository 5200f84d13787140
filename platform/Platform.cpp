/*
 * Keeps every seam in one function-local Seams object. Each accessor builds the real
 * implementation the first time it finds its slot empty, so a fake set earlier is used instead,
 * and a slot cleared with nullptr gets the real object again on its next use. Factory seams are
 * called afresh each time and fall back to the process or system maker when unset. A setter or
 * reset destroys the object it replaces, so a reference returned earlier must not be kept across
 * such a call.
 */
#include "platform/Platform.h"

#include "platform/Seams.h"

namespace orv {

namespace detail {

Seams& seams()
{
    // Built on first call, which gives it a defined construction order no matter which file's code
    // asks first.
    static Seams s;
    return s;
}

} // namespace detail

using detail::seams;

Shell& Platform::shell()
{
    auto& s = seams().shell;
    if (!s)
        s = std::make_unique<ProcessShell>();
    return *s;
}

std::unique_ptr<AsyncShell> Platform::newAsyncShell()
{
    // Each call yields a new shell that the caller owns, unlike the shared seams.
    if (seams().asyncShellFactory)
        return seams().asyncShellFactory();
    return makeProcessAsyncShell();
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
    // The store is made once with this name and then shared by every caller.
    return *s;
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

const MonotonicClock& Platform::clock()
{
    auto& c = seams().clock;
    if (!c)
        c = std::make_unique<SteadyClock>();
    return *c;
}

void Platform::setShell(std::unique_ptr<Shell> shell)
{
    seams().shell = std::move(shell);
}
void Platform::setAsyncShellFactory(std::function<std::unique_ptr<AsyncShell>()> factory)
{
    seams().asyncShellFactory = std::move(factory);
}
void Platform::setDialogs(std::unique_ptr<Dialogs> dialogs)
{
    seams().dialogs = std::move(dialogs);
}
void Platform::setRevealer(std::unique_ptr<Revealer> revealer)
{
    seams().revealer = std::move(revealer);
}
void Platform::setSecrets(std::unique_ptr<SecretStore> secrets)
{
    seams().secrets = std::move(secrets);
}
void Platform::setTrayFactory(std::function<std::unique_ptr<TrayItem>()> factory)
{
    seams().trayFactory = std::move(factory);
}
void Platform::setTrayAvailability(std::function<bool()> available)
{
    seams().trayAvailability = std::move(available);
}
void Platform::setDock(std::unique_ptr<DockTile> dock)
{
    seams().dock = std::move(dock);
}

void Platform::setProcesses(std::unique_ptr<ProcessTable> table)
{
    seams().processes = std::move(table);
}
void Platform::setLauncher(std::unique_ptr<ProgramLauncher> launcher)
{
    seams().launcher = std::move(launcher);
}

void Platform::setClock(std::unique_ptr<MonotonicClock> clock)
{
    seams().clock = std::move(clock);
}

void Platform::reset()
{
    // Assigning a fresh Seams destroys every fake and real object at once; each accessor then
    // builds its real implementation again on next use.
    seams() = detail::Seams{};
}

} // namespace orv
