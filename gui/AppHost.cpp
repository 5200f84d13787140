#include "gui/AppHost.h"

namespace orv {

namespace {
// The application object as the windows see it, while it lives.
AppHost* g_host = nullptr;
} // namespace

AppHost::AppHost()
{
    Q_ASSERT(!g_host);
    g_host = this;
}

AppHost::~AppHost()
{
    if (g_host == this)
        g_host = nullptr;
}

void AppHost::markEngineUpdated()
{
    m_reopenWindow = true;
    m_disableDonationWindow = false;
}

AppHost& Host()
{
    Q_ASSERT(g_host);
    return *g_host;
}

bool HostExists()
{
    return g_host != nullptr;
}

} // namespace orv
