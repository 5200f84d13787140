#pragma once
// The preferences file's format: one "<key=value>" entry a line. The reader of
// one entry is GetParam().
#include "core/Options.h"

#include <QByteArray>
#include <QString>

namespace orv {

// Every preference the file keeps: the main window's position, its options,
// and the flag that turns the donation window off.
struct Preferences : Options {
    // Where the main window's content stands.
    int x = 0;
    int y = 0;
    bool disableDonationWindow = false;

    bool operator==(const Preferences&) const = default;
};

// The file's bytes for `preferences`: its 28 lines in their order (the
// position, the options as the options' table lists them, the donation flag
// at the end of the application section), each ended by a line end.
QByteArray writePreferences(const Preferences& preferences);
// The preferences a file's text holds, each found by its key alone; an entry
// that is missing reads as the empty text (a flag off, a position of 0), but
// a missing or empty text with a default (the address, the port, the user
// agent, the number of connections) reads as its default, and its box is
// ticked only by a value other than the default. A position is the leading whole number of its text, kept within
// 2^20 pixels of the origin.
Preferences readPreferences(const QString& text);

// The value of one "<key=value>" entry in a preferences file's text; empty when none.
QString GetParam(const QString& text, const QString& key);

// A value as an entry holds it: a value holding "=" or ">" has "%", "=" and
// ">" as %25, %3D and %3E and is followed by "=%"; any other value stands as it is.
QString escapePreferenceValue(QString value);
// An escaped value (the part before its "=%" mark) with its escapes undone.
QString unescapePreferenceValue(const QString& value);

} // namespace orv
