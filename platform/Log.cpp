/*
 * Defines the three categories; each writes warnings and above unless logging rules enable more.
 */
#include "platform/Log.h"

namespace orv {

Q_LOGGING_CATEGORY(lcShell, "orvanta.shell", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPreferences, "orvanta.preferences", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEngine, "orvanta.engine", QtWarningMsg)

} // namespace orv
