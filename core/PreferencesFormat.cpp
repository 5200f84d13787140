// The preferences file's format: one "<key=value>" entry a line.
#include "core/PreferencesFormat.h"

#include "core/AppConfig.h"

#include <QRegularExpression>

namespace orv {

namespace {

// The mark after a value written in the escaped form. An entry's value ends
// at its first "=" or ">", so a value holding either of them is written with
// "%", "=" and ">" as %25, %3D and %3E and followed by "=%"; a value without
// them never has a second "=", so it is written and read exactly as it stands.
const QString kEscapedMark = QStringLiteral("%");

} // namespace

QString escapePreferenceValue(QString value)
{
    if (!value.contains(QLatin1Char('=')) && !value.contains(QLatin1Char('>')))
        return value;
    value.replace(QLatin1String("%"), QLatin1String("%25"));
    value.replace(QLatin1String("="), QLatin1String("%3D"));
    value.replace(QLatin1String(">"), QLatin1String("%3E"));
    return value + QLatin1Char('=') + kEscapedMark;
}

QString unescapePreferenceValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QStringView rest = QStringView(value).mid(i, 3);
        if (rest == QLatin1String("%25")) {
            out += QLatin1Char('%');
            i += 2;
        } else if (rest == QLatin1String("%3D")) {
            out += QLatin1Char('=');
            i += 2;
        } else if (rest == QLatin1String("%3E")) {
            out += QLatin1Char('>');
            i += 2;
        } else {
            out += value.at(i);
        }
    }
    return out;
}

QString AppConfig::GetParam(const QString& text, const QString& key)
{
    const QString pattern = QLatin1Char('<') + key + QLatin1Char('=');
    const int start = text.indexOf(pattern);
    if (start < 0)
        return QString();
    int end = text.indexOf(QLatin1Char('>'), start);
    if (end < 0) {
        // A file cut short: the entry ends with its line.
        static const QRegularExpression lineEnd(QStringLiteral("[\\r\\n]"));
        end = text.indexOf(lineEnd, start);
        if (end < 0)
            end = text.size();
    }
    const QString piece = text.mid(start, end - start);
    const int firstEq = piece.indexOf(QLatin1Char('='));
    const int nextEq = piece.indexOf(QLatin1Char('='), firstEq + 1);
    if (nextEq < 0)
        return piece.mid(firstEq + 1);
    const QString raw = piece.mid(firstEq + 1, nextEq - firstEq - 1);
    return piece.mid(nextEq + 1) == kEscapedMark ? unescapePreferenceValue(raw) : raw;
}

} // namespace orv
