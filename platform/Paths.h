#pragma once
#include <QString>

namespace orv::Paths {

// Folder that holds the running executable (the engine archive lies there).
QString executableDir();
// Where the packaged engine archive of that name lies: beside the executable,
// or in the installed data folder (../share/orvanta); empty when neither has it.
QString engineArchive(const QString& fileName);
// The user's Preferences folder (created when missing); empty when none can be found.
QString preferencesDir();
// The user's data folder, the parent of the support folder; empty when none can be found.
QString applicationSupportDir();

// Tests and the benchmark put the executable's folder elsewhere.
void setExecutableDirOverride(const QString& dir);

} // namespace orv::Paths
