// The preferences reader: every key of the file read from any text.
#include "FuzzSupport.h"
#include "core/Options.h"
#include "core/PreferencesFormat.h"

ORVFUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The keys the options' table does not hold, and the empty key.
    static const QStringList others{QStringLiteral("Win_X"), QStringLiteral("Win_Y"),
                                    QStringLiteral("DisableDonationWindow"), QString()};
    static const QStringList keys = [] {
        QStringList all = others;
        for (const orv::OptionRow& row : orv::optionTable())
            all << QString::fromLatin1(row.key);
        return all;
    }();
    const QString text = orvfuzz::text(data, size);
    for (const QString& key : keys) {
        const QString value = orv::GetParam(text, key);
        if (value.size() > text.size())
            orvfuzz::fail("a value longer than the file", value);
    }
    return 0;
}
