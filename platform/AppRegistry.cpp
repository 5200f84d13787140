/*
 * Keeps one untyped pointer per place in a fixed array indexed by the enum's value; enter fills a
 * slot, leave clears it, find reads it.
 */
#include "platform/AppRegistry.h"

#include <QtGlobal>

namespace orv {

namespace {
constexpr int kPlaces = 3;
void* g_objects[kPlaces] = {};

int indexOf(AppRegistry::Place place)
{
    const int index = static_cast<int>(place);
    Q_ASSERT(index >= 0 && index < kPlaces);
    return index;
}
} // namespace

void AppRegistry::enter(Place place, void* object)
{
    void*& slot = g_objects[indexOf(place)];
    // Only a debug build checks that the place was empty; otherwise the new object overwrites the
    // old.
    Q_ASSERT(!slot);
    slot = object;
}

void AppRegistry::leave(Place place, const void* object)
{
    void*& slot = g_objects[indexOf(place)];
    // A stale leave from an object that no longer holds the place leaves the current holder in
    // place.
    if (slot == object)
        slot = nullptr;
}

void* AppRegistry::find(Place place)
{
    return g_objects[indexOf(place)];
}

} // namespace orv
