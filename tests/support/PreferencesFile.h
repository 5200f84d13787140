#pragma once
// What a test checks of a preferences file the program wrote: that it holds
// every line the program writes, in their order, whatever the options.
#include "core/PreferencesFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvtest {

// The lines of a preferences file by what they are: an entry by its key
// ("<Port"), a section's mark as it stands; last, what follows the last line
// end (nothing when the file ends with one).
inline QStringList lineKeys(const QByteArray& file)
{
    QStringList keys;
    for (const QByteArray& line : file.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        keys << QString::fromUtf8(line.startsWith('<') && eq > 0 ? line.left(eq) : line);
    }
    return keys;
}

// The lines every file the program writes holds, by what they are.
inline QStringList writtenLineKeys()
{
    return lineKeys(orv::writePreferences(orv::Preferences()));
}

} // namespace orvtest
