#pragma once
// The stand-in engine's daemon under a name of the test's own.
#include <QString>

namespace orvtest {

// A daemon name no other test program uses: "korveld-<tag>-<pid>". A test that
// runs the stand-in under it never finds another test's daemon, nor another
// test its own, however many run at the same time.
QString ownDaemonName(const QString& tag);

// Copies the stand-in daemon into folder under name, executable; its path, or
// an empty text when it could not be copied.
QString installStandin(const QString& folder, const QString& name);

} // namespace orvtest
