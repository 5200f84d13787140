#pragma once
// The server address and port a mail client is told to use, worked out from
// the daemon options or from the free parameter line.
#include <QString>
#include <optional>

namespace orv {

// The value of a daemon option in a free parameter line, as the panel shows
// it: `option` ("-b", "-p") found as a word after a blank, or at the very
// start of the line, its value running to the next blank (empty when a blank
// or the end follows the option). std::nullopt when the line holds no such
// option. The characters are compared exactly: "-P" is not "-p".
std::optional<QString> freeLineOptionValue(const QString& line, const QString& option);

struct MailClientServer {
    QString address;
    QString port;
};

// The address and port the panel shows. With the free line on, its "-b" and
// "-p" values, each "127.0.0.1" and "2000" when the line lacks it; with it
// off, the address field (its "0.0.0.0", every address, shown as
// "127.0.0.1") and the port field as they stand.
MailClientServer mailClientServer(bool freeLineOn, const QString& freeLine, const QString& addressField,
                                  const QString& portField);

} // namespace orv
