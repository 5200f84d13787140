// The preferences reader: every key of the file read from any text.
#include "FuzzSupport.h"
#include "core/AppConfig.h"

ORVFUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const keys[] = {"Win_X",
                                       "Win_Y",
                                       "AutoStart",
                                       "AutoCloseApp",
                                       "AutoStop",
                                       "CrashSafe",
                                       "HideWin",
                                       "MenuBar",
                                       "DisableAutoUpdateCheck",
                                       "DisableDonationWindow",
                                       "Address",
                                       "Port",
                                       "UserAgent",
                                       "MaxConnections",
                                       "UseLog",
                                       "LogFormat",
                                       "UseProxy",
                                       "ProxyAddress",
                                       "ProxyPort",
                                       "ProxyAuth",
                                       "ProxyUsername",
                                       "ProxyPassword",
                                       "UseCustomParam",
                                       "CustomParam",
                                       ""};
    const QString text = orvfuzz::text(data, size);
    for (const char* key : keys) {
        const QString value = orv::AppConfig::GetParam(text, QString::fromLatin1(key));
        if (value.size() > text.size())
            orvfuzz::fail("a value longer than the file", value);
    }
    return 0;
}
