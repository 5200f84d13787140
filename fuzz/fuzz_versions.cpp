// The version comparisons: two versions from one input, split at its first newline.
#include "FuzzSupport.h"
#include "core/Versions.h"

ORVFUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = orvfuzz::text(data, size);
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString a = cut < 0 ? text : text.left(cut);
    const QString b = cut < 0 ? QString() : text.mid(cut + 1);
    // Newer is a strict order: never both ways, never a version newer than itself.
    if (orv::CheckNewVersion_3Level(a, b) && orv::CheckNewVersion_3Level(b, a))
        orvfuzz::fail("3 levels: each newer than the other", text);
    if (orv::CheckNewVersion_4Level(a, b) && orv::CheckNewVersion_4Level(b, a))
        orvfuzz::fail("4 levels: each newer than the other", text);
    if (orv::CheckNewVersion_3Level(a, a) || orv::CheckNewVersion_4Level(a, a))
        orvfuzz::fail("a version newer than itself", a);
    (void)orv::versionWord(a);
    return 0;
}
