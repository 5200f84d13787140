#pragma once
// The tests' access to an update engine's own state, to put the engine in a
// state its owner's handlers are then shown: internals(engine).UpdateStage =
// ... The program reads the state only through the engine's accessors.
#include "core/KR_Updater.h"

namespace orv {

struct KR_UpdaterInternals {
    explicit KR_UpdaterInternals(KR_Updater* e)
        : UpdateStage(e->m_stage),
          SomeUpdatesAvailables(e->m_someUpdatesAvailable),
          ModulesArray_module_name(e->m_moduleNames),
          Modules(e->m_modules)
    {}
    KR_Updater::Stage& UpdateStage;
    bool& SomeUpdatesAvailables;
    QStringList& ModulesArray_module_name;
    QHash<QString, KR_Updater::Module>& Modules;
};

inline KR_UpdaterInternals internals(KR_Updater* engine)
{
    return KR_UpdaterInternals(engine);
}
inline KR_UpdaterInternals internals(KR_Updater& engine)
{
    return KR_UpdaterInternals(&engine);
}

} // namespace orv
