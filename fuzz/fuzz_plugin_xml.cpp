// The plug-in metadata the daemon prints with -x, as the details panel reads it.
#include "FuzzSupport.h"
#include "core/PluginScan.h"

ORVFUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString text = orvfuzz::output(data + 1, size - 1);
    (void)orv::pluginInfoEntries(text, data[0] & 1);
    return 0;
}
