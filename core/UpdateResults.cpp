/*
 * Builds version-check results from version-file text. The application's text is split at "->"
 * into a version and a page address, and the address is accepted only as an http or https URL. The
 * engine's text is its version with trailing line ends removed.
 */
#include "core/UpdateResults.h"

namespace orv {

VersionCheckResult VersionCheckResult::newerApplication(const QString& versionFileText)
{
    VersionCheckResult result;
    result.outcome = Outcome::Newer;
    result.version = versionFileText.section(QStringLiteral("->"), 0, 0);
    result.pageAddress = versionFileText.section(QStringLiteral("->"), 1, 1).trimmed();
    result.downloadPage = applicationDownloadPage(result.pageAddress);
    return result;
}

VersionCheckResult VersionCheckResult::newerEngine(const QString& versionFileText)
{
    VersionCheckResult result;
    result.outcome = Outcome::Newer;
    qsizetype end = versionFileText.size();
    // Only CR and LF are stripped from the end: "0.3.0\r\n" gives "0.3.0", while trailing spaces
    // stay.
    while (end > 0 && (versionFileText.at(end - 1) == QChar(13) || versionFileText.at(end - 1) == QChar(10)))
        --end;
    result.version = versionFileText.left(end);
    return result;
}

QUrl applicationDownloadPage(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QUrl();
    return url;
}

} // namespace orv
