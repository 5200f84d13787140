// The options' table.
#include "core/Options.h"

#include <array>

namespace orv {

namespace {

using Section = OptionSection;
using Kind = OptionKind;

// An option's letter and its value, always as two arguments: an empty value
// is an empty argument, so the next letter never becomes this one's value
// and the daemon names the fault itself.
QStringList letterAndValue(const char* letter, const QString& value)
{
    return {QString::fromLatin1(letter), value};
}

// A ticked box's letter and value; nothing while the box is unticked.
template <bool Options::*use, QString Options::*value>
QStringList whenTicked(const char* letter, const Options& o)
{
    return o.*use ? letterAndValue(letter, o.*value) : QStringList();
}

const std::array kRows{
    // ---- the application section ----
    OptionRow{.key = PrefKey::AutoStart,
              .section = Section::Application,
              .kind = Kind::Flag,
              .flag = &Options::autoStart,
              .control = "CheckAvvioAuto"},
    OptionRow{.key = PrefKey::AutoCloseApp,
              .section = Section::Application,
              .kind = Kind::Flag,
              .flag = &Options::autoCloseApp,
              .control = "CheckChiudiAppDopoAvvio"},
    OptionRow{.key = PrefKey::AutoStop,
              .section = Section::Application,
              .kind = Kind::Flag,
              .flag = &Options::autoStop,
              .control = "CheckArrestoAuto"},
    OptionRow{.key = PrefKey::CrashSafe,
              .section = Section::Application,
              .kind = Kind::Flag,
              .flag = &Options::crashSafe,
              .control = "CheckRiavvioAuto"},
    OptionRow{.key = PrefKey::HideWin,
              .section = Section::Application,
              .kind = Kind::Flag,
              .flag = &Options::hideWindow,
              .control = "CheckNascondiFinestra"},
    OptionRow{.key = PrefKey::MenuBar,
              .section = Section::Application,
              .kind = Kind::Flag,
              .flag = &Options::statusMenu,
              .control = "CheckVisualizzaMenu"},
    OptionRow{.key = PrefKey::DisableAutoUpdateCheck,
              .section = Section::Application,
              .kind = Kind::InvertedFlag,
              .flag = &Options::updateNotification,
              .control = "CheckDisabilitaSegnalazioneAggiornamenti"},

    // ---- the daemon section ----
    OptionRow{
        .key = PrefKey::Address,
        .section = Section::Daemon,
        .kind = Kind::TextWithDefault,
        .flag = &Options::useAddress,
        .text = &Options::address,
        .defaultText = "0.0.0.0",
        .control = "FieldIndirizzo",
        .box = "CheckIndirizzo",
        .lockedWhileRunning = true,
        .arguments = [](const Options& o) { return whenTicked<&Options::useAddress, &Options::address>("-b", o); },
        .argumentPosition = 1},
    OptionRow{.key = PrefKey::Port,
              .section = Section::Daemon,
              .kind = Kind::TextWithDefault,
              .flag = &Options::usePort,
              .text = &Options::port,
              .defaultText = "2000",
              .control = "FieldPorta",
              .box = "CheckPorta",
              .lockedWhileRunning = true,
              .arguments = [](const Options& o) { return whenTicked<&Options::usePort, &Options::port>("-p", o); },
              .argumentPosition = 2},
    OptionRow{.key = PrefKey::UserAgent,
              .section = Section::Daemon,
              .kind = Kind::TextWithDefault,
              .flag = &Options::useUserAgent,
              .text = &Options::userAgent,
              .defaultText = "(a random browser)",
              .control = "FieldIdentificazione",
              .box = "CheckIdentificazione",
              .companion = "MenuIdentificazione",
              .lockedWhileRunning = true,
              // The default stands for no identity chosen: the daemon then picks one.
              .arguments =
                  [](const Options& o) {
                      return o.useUserAgent && o.userAgent != QLatin1String(optionRow(PrefKey::UserAgent)->defaultText)
                                 ? letterAndValue("-u", o.userAgent)
                                 : QStringList();
                  },
              .argumentPosition = 4},
    OptionRow{
        .key = PrefKey::MaxConnections,
        .section = Section::Daemon,
        .kind = Kind::TextWithDefault,
        .flag = &Options::useMaxConnections,
        .text = &Options::maxConnections,
        .defaultText = "5",
        .control = "FieldMaxConnessioni",
        .box = "CheckMaxConnessioni",
        .lockedWhileRunning = true,
        .arguments =
            [](const Options& o) { return whenTicked<&Options::useMaxConnections, &Options::maxConnections>("-t", o); },
        .argumentPosition = 3},
    OptionRow{.key = PrefKey::UseLog,
              .section = Section::Daemon,
              .kind = Kind::Flag,
              .flag = &Options::useLog,
              .control = "CheckFormatoResoconto",
              .lockedWhileRunning = true},
    // The standard format's row is tagged "-v"; any other is the detailed one.
    OptionRow{.key = PrefKey::LogFormat,
              .section = Section::Daemon,
              .kind = Kind::Text,
              .text = &Options::logFormat,
              .control = "MenuFormatoResoconto",
              .under = PrefKey::UseLog,
              .lockedWhileRunning = true,
              .arguments =
                  [](const Options& o) {
                      if (!o.useLog)
                          return QStringList();
                      return QStringList{o.logFormat == QLatin1String("-v") ? QStringLiteral("-v")
                                                                            : QStringLiteral("-w")};
                  },
              .argumentPosition = 5},
    OptionRow{.key = PrefKey::UseProxy,
              .section = Section::Daemon,
              .kind = Kind::Flag,
              .flag = &Options::useProxy,
              .control = "CheckProxy",
              .lockedWhileRunning = true,
              .arguments =
                  [](const Options& o) {
                      return o.useProxy ? letterAndValue("-P", o.proxyAddress + QLatin1Char(':') + o.proxyPort)
                                        : QStringList();
                  },
              .argumentPosition = 6},
    OptionRow{.key = PrefKey::ProxyAddress,
              .section = Section::Daemon,
              .kind = Kind::Text,
              .text = &Options::proxyAddress,
              .control = "FieldProxyAddress",
              .under = PrefKey::UseProxy,
              .lockedWhileRunning = true},
    OptionRow{.key = PrefKey::ProxyPort,
              .section = Section::Daemon,
              .kind = Kind::Text,
              .text = &Options::proxyPort,
              .control = "FieldProxyPort",
              .label = "LabelProxyPort",
              .under = PrefKey::UseProxy,
              .heard = OptionHeard::ByBoxAboveThenLabel,
              .lockedWhileRunning = true},
    OptionRow{.key = PrefKey::ProxyAuth,
              .section = Section::Daemon,
              .kind = Kind::Flag,
              .flag = &Options::proxyAuth,
              .control = "CheckProxyAuth",
              .under = PrefKey::UseProxy,
              .lockedWhileRunning = true,
              .arguments =
                  [](const Options& o) {
                      return o.useProxy && o.proxyAuth
                                 ? letterAndValue("-A", o.proxyUsername + QLatin1Char(':') + o.proxyPassword)
                                 : QStringList();
                  },
              .argumentPosition = 7},
    OptionRow{.key = PrefKey::ProxyUsername,
              .section = Section::Daemon,
              .kind = Kind::Text,
              .text = &Options::proxyUsername,
              .control = "FieldProxyUsername",
              .label = "LabelProxyUsername",
              .under = PrefKey::ProxyAuth,
              .lockedWhileRunning = true},
    OptionRow{.key = PrefKey::ProxyPassword,
              .section = Section::Daemon,
              .kind = Kind::Text,
              .text = &Options::proxyPassword,
              .control = "FieldProxyPassword",
              .label = "LabelProxyPassword",
              .under = PrefKey::ProxyAuth,
              .lockedWhileRunning = true,
              .secret = true},
    OptionRow{.key = PrefKey::UseCustomParam,
              .section = Section::Daemon,
              .kind = Kind::Flag,
              .flag = &Options::useCustomParam,
              .control = "CheckCustomParam",
              .lockedWhileRunning = true,
              .replacesOthers = true,
              .arguments = [](const Options& o) { return splitParameterLine(o.customParam); }},
    OptionRow{.key = PrefKey::CustomParam,
              .section = Section::Daemon,
              .kind = Kind::Text,
              .text = &Options::customParam,
              .control = "FieldCustomParam",
              .label = "LabelComando",
              .under = PrefKey::UseCustomParam,
              .heard = OptionHeard::ByBoxAbove,
              .lockedWhileRunning = true},
};

} // namespace

QStringList splitParameterLine(const QString& line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else if (c == QLatin1Char('\\') && quote == QLatin1Char('"') && i + 1 < line.size()
                       && (line.at(i + 1) == QLatin1Char('"') || line.at(i + 1) == QLatin1Char('\\'))) {
                word += line.at(++i);
            } else {
                word += c;
            }
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            inWord = true;
        } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            word += line.at(++i);
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

std::span<const OptionRow> optionTable()
{
    return kRows;
}

const OptionRow* optionRow(const QString& key)
{
    for (const OptionRow& row : kRows) {
        if (key == QLatin1String(row.key))
            return &row;
    }
    return nullptr;
}

QList<const OptionRow*> optionsUnder(const OptionRow& row)
{
    QList<const OptionRow*> rows;
    for (const OptionRow& other : kRows) {
        if (other.under && QLatin1String(other.under) == QLatin1String(row.key))
            rows << &other;
    }
    return rows;
}

} // namespace orv
