/*
 * Picks the daemon binary name: the default first, then a special build when the system-version
 * tool reports a ProductVersion containing "10.2."; a failed tool run keeps the default.
 */
#include "core/SystemVersion.h"

#include "core/AppConfig.h"
#include "core/KR_Updater.h"
#include "platform/Platform.h"
#include "platform/Shell.h"

namespace orv {

void ProbeSystemVersion(AppConfig& app)
{
    KR_Updater reader; // used only for its key-and-value reader
    app.DaemonBinaryName = QLatin1String(AppConfig::kDefaultDaemonBinaryName);
    const ShellResult r = Platform::shell().run(QStringLiteral("sw_vers"), {});
    if (r.exitCode != 0)
        return;
    QString output = r.output;
    // Tabs are stripped before the key lookup, so the ProductVersion value is read without them.
    output.remove(QChar(9));
    const QString version = reader.GetModuleMetaDataValue(output, QStringLiteral("ProductVersion"));
    if (version.contains(QLatin1String("10.2.")))
        app.DaemonBinaryName = QStringLiteral("korveld-osx10.2");
}

} // namespace orv
