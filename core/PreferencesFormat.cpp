// The preferences file's format: one "<key=value>" entry a line.
#include "core/PreferencesFormat.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <climits>

namespace orv {

namespace {

// The mark after a value written in the escaped form. An entry's value ends
// at its first "=" or ">", so a value holding either of them is written with
// "%", "=" and ">" as %25, %3D and %3E and followed by "=%"; a value without
// them never has a second "=", so it is written and read exactly as it stands.
const QString kEscapedMark = QStringLiteral("%");

// Window positions are kept within this many pixels of the origin.
constexpr int kMaxCoordinate = 1 << 20;

// A text read as a number: its leading whole number, 0 without one.
int leadingInteger(const QString& v)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([-+]?\\d+)"));
    const QRegularExpressionMatch m = number.match(v);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const qlonglong n = m.captured(1).toLongLong(&ok);
    if (!ok)
        return m.captured(1).startsWith(QLatin1Char('-')) ? INT_MIN : INT_MAX;
    return static_cast<int>(std::clamp<qlonglong>(n, INT_MIN, INT_MAX));
}

QString entry(const QString& key, const QString& value)
{
    return QLatin1Char('<') + key + QLatin1Char('=') + value + QLatin1Char('>');
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QByteArray writePreferences(const Preferences& p)
{
    // Each option's entry, in the table's order, for one section.
    auto options = [&p](QStringList& lines, OptionSection section) {
        for (const OptionRow& row : optionTable()) {
            if (row.section != section)
                continue;
            QString value;
            switch (row.kind) {
            case OptionKind::Flag: value = flag(p.*row.flag); break;
            case OptionKind::InvertedFlag: value = flag(!(p.*row.flag)); break;
            case OptionKind::Text:
            case OptionKind::TextWithDefault: value = escapePreferenceValue(p.*row.text); break;
            }
            lines << entry(QString::fromLatin1(row.key), value);
        }
    };
    QStringList lines{
        QStringLiteral("<Orvanta section>"),
        entry(PrefKey::Win_X, QString::number(p.x)),
        entry(PrefKey::Win_Y, QString::number(p.y)),
    };
    options(lines, OptionSection::Application);
    lines << entry(PrefKey::DisableDonationWindow, flag(p.disableDonationWindow))
          << QStringLiteral("</Orvanta section>") << QStringLiteral("<korveld section>");
    options(lines, OptionSection::Daemon);
    lines << QStringLiteral("</korveld section>");
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

Preferences readPreferences(const QString& text)
{
    auto v = [&text](const char* key) { return GetParam(text, QString::fromLatin1(key)); };
    auto on = [&v](const char* key) { return v(key) == QLatin1String("1"); };
    // Far beyond any screen is no position a window had: kept in a range
    // where the geometry's arithmetic cannot overflow.
    auto coordinate = [&v](const char* key) {
        return std::clamp(leadingInteger(v(key)), -kMaxCoordinate, kMaxCoordinate);
    };
    Preferences p;
    p.x = coordinate(PrefKey::Win_X);
    p.y = coordinate(PrefKey::Win_Y);
    p.disableDonationWindow = on(PrefKey::DisableDonationWindow);
    for (const OptionRow& row : optionTable()) {
        switch (row.kind) {
        case OptionKind::Flag: p.*row.flag = on(row.key); break;
        case OptionKind::InvertedFlag: p.*row.flag = !on(row.key); break;
        case OptionKind::Text: p.*row.text = v(row.key); break;
        case OptionKind::TextWithDefault: {
            // The box is checked when the field held anything but its
            // default, an empty text too. An option the file does not hold
            // at all (an older or hand-made file) keeps its field's default.
            const QString fallback = QString::fromLatin1(row.defaultText);
            const bool held = text.contains(QLatin1Char('<') + QLatin1String(row.key) + QLatin1Char('='));
            p.*row.text = held ? v(row.key) : fallback;
            p.*row.flag = p.*row.text != fallback;
            break;
        }
        }
    }
    return p;
}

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

QString GetParam(const QString& text, const QString& key)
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
