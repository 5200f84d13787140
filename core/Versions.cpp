/*
 * Compares version texts such as "1.10.2-7" level by level, and takes the version word out of a
 * text like "name 1.2". levels reads the first three '.'-separated fields and the field after the
 * first '-' as numbers, each by its leading digits. isNewer compares the first three or four of
 * those numbers in order. The two public checks differ only in that count.
 */
#include "core/Versions.h"

#include <QStringList>
#include <array>
#include <cstdint>

namespace orv {

namespace {

// The decimal number a field begins with, 0 when it begins with none. Digits
// beyond the 32-bit range wrap as the conversion to a signed 32-bit level does.
int32_t leadingNumber(const QString& field)
{
    uint32_t value = 0;
    for (QChar c : field) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10u + static_cast<uint32_t>(c.unicode() - '0');
    }
    return static_cast<int32_t>(value);
}

QString field(const QString& text, QChar separator, int number)
{
    const QStringList parts = text.split(separator);
    // Fields are counted from 1. A missing field is an empty text, which leadingNumber reads as 0,
    // so "1.2" has patch level 0.
    return number - 1 < parts.size() ? parts.at(number - 1) : QString();
}

std::array<int32_t, 4> levels(const QString& text)
{
    // For "1.10.2-7" this gives {1, 10, 2, 7}: the third dotted field is "2-7", read as 2. For
    // "1.9.5" it gives {1, 9, 5, 0}.
    return {leadingNumber(field(text, QLatin1Char('.'), 1)), leadingNumber(field(text, QLatin1Char('.'), 2)),
            leadingNumber(field(text, QLatin1Char('.'), 3)), leadingNumber(field(text, QLatin1Char('-'), 2))};
}

bool isNewer(const QString& current, const QString& candidate, int count)
{
    const auto a = levels(current);
    const auto b = levels(candidate);
    for (int i = 0; i < count; ++i) {
        // The first differing level decides, so "1.10.2-7" is newer than "1.9.5" at the second
        // level (9 < 10). When every compared level is equal the result is false.
        if (a[i] != b[i])
            return a[i] < b[i];
    }
    return false;
}

} // namespace

bool CheckNewVersion_3Level(const QString& current, const QString& candidate)
{
    return isNewer(current, candidate, 3);
}

bool CheckNewVersion_4Level(const QString& current, const QString& candidate)
{
    return isNewer(current, candidate, 4);
}

QString versionWord(const QString& versionText)
{
    const int first = versionText.indexOf(QLatin1Char(' '));
    if (first < 0)
        return QString();
    const int second = versionText.indexOf(QLatin1Char(' '), first + 1);
    return second < 0 ? versionText.mid(first + 1) : versionText.mid(first + 1, second - first - 1);
}

} // namespace orv
