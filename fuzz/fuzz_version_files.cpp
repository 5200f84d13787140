// The update server's two version files.
#include "FuzzSupport.h"
#include "core/KR_Updater.h"

#include <cmath>

ORVFUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Decoded as command output, so the parsers see CR line ends.
    const QString text = orvfuzz::output(data, size);
    double version = 0;
    // A parsed application version may be any value except NaN; infinities pass this check.
    if (orv::parseApplicationVersionFile(text, &version) && std::isnan(version))
        orvfuzz::fail("an application version that is no number", text);
    QString engineVersion;
    if (orv::parseEngineVersionFile(text, &engineVersion)
        && (engineVersion.contains(QChar(13)) || engineVersion.contains(QChar(10))))
        orvfuzz::fail("an engine version with a line end", engineVersion);
    return 0;
}
