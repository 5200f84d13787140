#pragma once
// The system-version probe of the start-up.

namespace orv {

class AppConfig;

// Sets app.DaemonBinaryName from the system-version probe ("sw_vers"): the
// daemon build this system wants.
void ProbeSystemVersion(AppConfig& app);

} // namespace orv
