#include "core/EngineVersionCache.h"

namespace orv {

namespace {
// The application's engine version cache while it lives.
EngineVersionCache* g_cache = nullptr;
} // namespace

EngineVersionCache::EngineVersionCache()
{
    Q_ASSERT(!g_cache);
    g_cache = this;
}

EngineVersionCache::~EngineVersionCache()
{
    if (g_cache == this)
        g_cache = nullptr;
}

EngineVersionCache& engineVersionCache()
{
    Q_ASSERT(g_cache);
    return *g_cache;
}

} // namespace orv
