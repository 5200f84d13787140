// The free parameter line as the mail-client settings panel reads it.
#include "FuzzSupport.h"
#include "core/MailClient.h"

ORVFUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Decoded as UTF-8 only, without the line-end normalisation that command output gets.
    const QString line = orvfuzz::text(data, size);
    for (const char* option : {"-b", "-p"}) {
        const std::optional<QString> v = orv::freeLineOptionValue(line, QString::fromLatin1(option));
        // A value is checked only when the option yields one; the line then bounds its length and
        // forbids blanks in it.
        if (v && (v->contains(QLatin1Char(' ')) || v->size() > line.size()))
            orvfuzz::fail("an option value with a blank or longer than the line", *v);
    }
    (void)orv::mailClientServer(true, line, QString(), QString());
    (void)orv::mailClientServer(false, QString(), line, line);
    return 0;
}
