// The seams whose real implementations are windows and widgets: the dialogs,
// the tray item and the dock tile.
#include "platform/Platform.h"

#include "platform/Seams.h"

namespace orv {

using detail::seams;

Dialogs& Platform::dialogs()
{
    auto& d = seams().dialogs;
    if (!d)
        d = std::make_unique<WidgetDialogs>();
    return *d;
}

std::unique_ptr<TrayItem> Platform::newTrayItem()
{
    if (seams().trayFactory)
        return seams().trayFactory();
    return makeSystemTrayItem();
}

bool Platform::trayAvailable()
{
    if (seams().trayAvailability)
        return seams().trayAvailability();
    return systemTrayAvailable();
}

DockTile& Platform::dock()
{
    auto& d = seams().dock;
    if (!d)
        d = std::make_unique<WindowIconDockTile>();
    return *d;
}

} // namespace orv
