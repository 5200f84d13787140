/*
 * Derives the mail client's server address and port, from the free parameter line's "-b" and "-p"
 * values when that line is on, else from the two fields.
 */
#include "core/MailClient.h"

namespace orv {

namespace {

const QString kAllAddresses = QStringLiteral("0.0.0.0");
const QString kDefaultAddress = QStringLiteral("127.0.0.1");
const QString kDefaultPort = QStringLiteral("2000");

} // namespace

std::optional<QString> freeLineOptionValue(const QString& line, const QString& option)
{
    const QChar blank(QLatin1Char(' '));
    const QString s = line + blank;
    const QString inner = blank + option + blank;
    qsizetype start = s.indexOf(inner);
    if (start >= 0)
        start += inner.size();
    else if (s.startsWith(option + blank))
        start = option.size() + 1;
    else
        return std::nullopt;
    qsizetype end = s.indexOf(blank, start);
    if (end < 0)
        end = s.size();
    return s.mid(start, end - start);
}

MailClientServer mailClientServer(bool freeLineOn, const QString& freeLine, const QString& addressField,
                                  const QString& portField)
{
    if (freeLineOn) {
        return {freeLineOptionValue(freeLine, QStringLiteral("-b")).value_or(kDefaultAddress),
                freeLineOptionValue(freeLine, QStringLiteral("-p")).value_or(kDefaultPort)};
    }
    return {addressField == kAllAddresses ? kDefaultAddress : addressField, portField};
}

} // namespace orv
