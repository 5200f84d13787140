// The "key: value" reader of the module metadata and the plug-in file reader.
#include "FuzzSupport.h"
#include "core/AppConfig.h"
#include "core/KR_Updater.h"

ORVFUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static orv::KR_Updater engine;
    const QString text = orvfuzz::output(data, size);
    for (const char* key : {"module_name", "local_version", "version", "should_update", "why_cannot_update", ""}) {
        const QString value = engine.GetModuleMetaDataValue(text, QString::fromLatin1(key));
        if (value != value.trimmed())
            orvfuzz::fail("an untrimmed metadata value", value);
    }
    for (const char* key : {"PLUGIN_VERSION", "PLUGIN_NAME", "PLUGIN_REQUIRE_VERSION", ""})
        (void)orv::AppConfig::GetPlugInFileValue(text, QString::fromLatin1(key));
    return 0;
}
