// The "key: value" reader of the module metadata and the plug-in file reader.
#include "FuzzSupport.h"
#include "core/KR_Updater.h"
#include "core/LogTail.h"
#include "core/PluginScan.h"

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
    // A plug-in file's value keeps at most its bound, a character across the
    // cut and the marker.
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* key : {"PLUGIN_VERSION", "PLUGIN_NAME", "PLUGIN_REQUIRE_VERSION", ""}) {
        const QString value = orv::GetPlugInFileValue(bytes, key);
        if (value.size() > orv::kPluginValueLimit + 3 + qsizetype(sizeof orv::kLogLineCutMarker))
            orvfuzz::fail("a plug-in file value over its bound", value.left(100));
    }
    return 0;
}
