#include "gui/AppHost.h"

#include "platform/AppRegistry.h"

namespace orv {

AppHost::AppHost()
{
    AppRegistry::enter(AppRegistry::Place::Host, this);
}

AppHost::~AppHost()
{
    AppRegistry::leave(AppRegistry::Place::Host, this);
}

AppHost& Host()
{
    AppHost* host = AppRegistry::object<AppHost>(AppRegistry::Place::Host);
    Q_ASSERT(host);
    return *host;
}

bool HostExists()
{
    return AppRegistry::find(AppRegistry::Place::Host) != nullptr;
}

} // namespace orv
