/*
 * Keeps one application-wide configuration reachable through Config(): constructing one with
 * application scope registers it, and destroying it ends that. A local-scope configuration is
 * never registered. Configure() fills the names, file names, commands and update addresses from
 * build constants. The update addresses all share one folder under the update base.
 */
#include "core/AppConfig.h"

#include "BuildConfig.h"
#include "platform/Text.h"

#include <QStringList>

namespace orv {

namespace {
// The application's configuration while it lives; a local one is never it.
AppConfig* g_config = nullptr;
} // namespace

AppConfig::AppConfig(Scope scope)
{
    if (scope == Scope::Local)
        return;
    // At most one application configuration may exist at a time.
    Q_ASSERT(!g_config);
    g_config = this;
}

AppConfig::~AppConfig()
{
    // Only the registered one clears the pointer, so destroying a local configuration leaves
    // Config() intact.
    if (g_config == this)
        g_config = nullptr;
}

AppConfig& Config()
{
    Q_ASSERT(g_config);
    return *g_config;
}

bool AppExists()
{
    return g_config != nullptr;
}

QString AppConfig::supportPath(const QString& relative) const
{
    // An empty folder yields an empty path rather than "/relative", which would point at the file
    // system's root.
    if (WorkingMacDir.isEmpty())
        return QString();
    return WorkingMacDir + QLatin1Char('/') + relative;
}

void AppConfig::Configure()
{
    AppVersion = QStringLiteral(ORVANTA_VERSION);
    AppName = QStringLiteral("Orvanta");
    AppPreferencesFileName = QStringLiteral("Preferenze Orvanta 2");
    BinaryDistributionArchiveName = QStringLiteral("korvel_engine_osx.tar.gz");
    DonationURL = buildDonationURL(QStringLiteral(ORVANTA_DONATION_HOST), QStringLiteral(ORVANTA_DONATION_RECIPIENT),
                                   kItalianEdition);
    QString base = QStringLiteral(ORVANTA_UPDATE_BASE_URL);
    // Trailing slashes are chopped so the folder joins with exactly one: "base//" becomes "base".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString folder = base + QStringLiteral("/orvanta/online_update/version_2.1/");
    AppVersionCheckURL = folder + QStringLiteral("Orvanta_version.txt");
    // Check and download addresses are the folder itself; the file names are kept in separate
    // fields.
    EngineVersionCheckURL = folder;
    EngineVersionCheckFileName = QStringLiteral("korvel_engine_osx_version.txt");
    EngineVersionDownloadURL = folder;
    EngineVersionDownloadFileName = QStringLiteral("korvel_engine_osx.tar.gz");
    ModulesVersionCheckCommand = QStringLiteral("-e updater.lua php");
    ModulesFetchDataCommand = QStringLiteral("fetch_modules_metadata");
    ModulesFetchCommand = QStringLiteral("fetch_module");
}

} // namespace orv
