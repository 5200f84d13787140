#pragma once
// Small text helpers shared by every part of the program.
#include <QString>

#ifndef ORVANTA_ITALIAN
#define ORVANTA_ITALIAN 0
#endif

namespace orv {

// True in the Italian edition (build setting ORVANTA_LANGUAGE=it).
inline constexpr bool kItalianEdition = ORVANTA_ITALIAN != 0;

// A text with an English and an Italian wording: the edition built picks one.
// Every text that has both wordings is written through here, the two side by
// side; a text with a part that varies marks it %1 (and fills it with arg()).
inline QString Bi(const char* english, const char* italian)
{
    return QString::fromUtf8(kItalianEdition ? italian : english);
}

// Carriage return, the line break of the program's own texts.
inline constexpr QChar CR = QChar(13);

// Texts keep CR line breaks as constants; a widget wants LF.
inline QString crToDisplay(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QChar(13), QChar(10));
    return text;
}

// Command output is delivered with its line ends as CR, whatever the program wrote.
inline QString normaliseLineEndsToCR(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QChar(10), QChar(13));
    return text;
}

} // namespace orv
