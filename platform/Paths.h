#pragma once
#include <QString>

namespace orv::Paths {

// Folder that holds the running executable (the engine archive lies there).
QString executableDir();
// The user's Preferences folder (created when missing); empty when none can be found.
QString preferencesDir();
// The user's data folder, the parent of the support folder; empty when none can be found.
QString applicationSupportDir();

// Tests and the benchmark put the executable's folder elsewhere.
void setExecutableDirOverride(const QString& dir);

} // namespace orv::Paths
