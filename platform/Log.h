#pragma once
// The program's logging categories. A failure that nothing shows the user
// leaves a warning in one of them, so that a report can tell what happened;
// QT_LOGGING_RULES (e.g. "orvanta.*.debug=true") selects what is written.
#include <QLoggingCategory>

namespace orv {

// Programs and commands run by the program (orvanta.shell).
Q_DECLARE_LOGGING_CATEGORY(lcShell)
// The preferences file (orvanta.preferences).
Q_DECLARE_LOGGING_CATEGORY(lcPreferences)
// The engine's installation in the support folder (orvanta.engine).
Q_DECLARE_LOGGING_CATEGORY(lcEngine)

} // namespace orv
