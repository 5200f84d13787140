#pragma once
// The one registry of the application's objects: the configuration, the
// application object as the windows see it, and the application object
// itself. Each object enters its place when it is made and leaves it when it
// ends; the accessors of the layers that declare them (Config() in core/,
// Host() in gui/, App() in app/) reach them here. The registry knows none of
// their types, so it sits below every layer that declares one, and no layer
// includes a layer above it to reach an object.

namespace orv {

class AppRegistry {
public:
    enum class Place {
        Configuration, // the AppConfig that Config() returns
        Host,          // the AppHost that Host() returns
        Application,   // the OrvantaApp that App() returns
    };

    // Puts an object in its place, which is expected to be empty.
    static void enter(Place place, void* object);
    // Empties the place when it holds this object; another object there stays.
    static void leave(Place place, const void* object);
    // The object in the place, nullptr when there is none.
    static void* find(Place place);
    // The same, as the type the place holds. The object must have entered as
    // a pointer to T (the `this` of T's own constructor).
    template <class T>
    static T* object(Place place)
    {
        return static_cast<T*>(find(place));
    }
};

} // namespace orv
