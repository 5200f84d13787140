// The payment page address of the donation window.
#include "core/AppConfig.h"

#include <QStringList>

namespace orv {

namespace {

// Percent-encodes the UTF-8 bytes of text, keeping only ASCII letters, digits and - . _ ~ as they
// are; a space becomes %20, "@" becomes %40.
QString percentEncodeLower(const QString& text)
{
    QString out;
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
            || u == '_' || u == '~') {
            out += QLatin1Char(c);
        } else {
            // Two lowercase hex digits, zero-padded: byte 0x0a gives %0a.
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace

// The pairs join with "&"; only the recipient is encoded here, the other values are already
// written encoded, and italian chooses the lc value.
QString buildDonationURL(const QString& host, const QString& recipient, bool italian)
{
    const QStringList pairs{
        QStringLiteral("cmd=_xclick"),
        QStringLiteral("business=") + percentEncodeLower(recipient),
        QStringLiteral("item_name=Orvanta"),
        QStringLiteral("item_number=1"),
        QStringLiteral("page_style=Orvanta"),
        QStringLiteral("no_shipping=1"),
        QStringLiteral("cn=Commento%20su%20Orvanta"),
        QStringLiteral("tax=0"),
        QStringLiteral("currency_code=EUR"),
        QStringLiteral("lc=") + (italian ? QStringLiteral("IT") : QStringLiteral("EN")),
        QStringLiteral("bn=PP%2dDonationsBF"),
        QStringLiteral("charset=UTF%2d8"),
    };
    return QStringLiteral("https://") + host + QStringLiteral("/cgi-bin/webscr?") + pairs.join(QLatin1Char('&'));
}

} // namespace orv
