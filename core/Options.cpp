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
    // Latin-1 is enough for the letter, an ASCII literal such as "-p". An empty port gives {"-p",
    // ""}: two entries, not one.
    return {QString::fromLatin1(letter), value};
}

// A ticked box's letter and value; nothing while the box is unticked.
template <bool Options::*use, QString Options::*value>
QStringList whenTicked(const char* letter, const Options& o)
{
    return o.*use ? letterAndValue(letter, o.*value) : QStringList();
}

// The browser identities the identity's menu offers.
const char* const kIdentities[] = {
    "Mozilla/4.0 (compatible; MSIE 5.23; Mac_PowerPC)",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)",
    "Mozilla/5.0 (Macintosh; U; PPC Mac OS X Mach-O; en-US; rv:1.4) Gecko/20030624 Netscape/7.1",
    "Mozilla/5.0 (Windows; U; Windows NT 5.0; rv:0.9.4) Gecko/20011128 Netscape6/6.2.1",
};

// The log's formats: the standard one, and the detailed one.
const OptionChoice kLogFormats[] = {
    {"Standard (-v)", nullptr, "-v"},
    {"Detailed (-w)", "Dettagliato (-w)", "-w"},
};

// The element type and count are deduced from the rows. Designated initializers must follow
// OptionRow's member order, so a member added or moved there sets the order here. The table's
// order is the file's; the command line's order is argumentPosition: Address 1, Port 2,
// MaxConnections 3, UserAgent 4, LogFormat 5, UseProxy 6, ProxyAuth 7. Rows without arguments
// reach the command line through another row, as ProxyAddress and ProxyPort do through UseProxy's.
const std::array kRows{
    // ---- the application section ----
    OptionRow{.key = PrefKey::AutoStart,
              .section = Section::Application,
              .kind = Kind::Flag,
              .flag = &Options::autoStart,
              .control = "CheckAvvioAuto",
              .caption = "Auto start service when %1 is opened",
              .captionItalian = "Avvio automatico del servizio all'apertura di %1"},
    OptionRow{.key = PrefKey::AutoCloseApp,
              .section = Section::Application,
              .kind = Kind::Flag,
              .flag = &Options::autoCloseApp,
              .control = "CheckChiudiAppDopoAvvio",
              .caption = "Quit %1 after starting the service",
              .captionItalian = "Esci da %1 dopo aver avviato il servizio"},
    OptionRow{.key = PrefKey::AutoStop,
              .section = Section::Application,
              .kind = Kind::Flag,
              .flag = &Options::autoStop,
              .control = "CheckArrestoAuto",
              .caption = "Auto stop service when %1 is being closed",
              .captionItalian = "Arresto automatico del servizio alla chiusura di %1"},
    OptionRow{.key = PrefKey::CrashSafe,
              .section = Section::Application,
              .kind = Kind::Flag,
              .flag = &Options::crashSafe,
              .control = "CheckRiavvioAuto",
              .caption = "Keep service alive while %1 is opened (crash-safe)",
              .captionItalian = "Mantieni attivo il servizio finché %1 è aperto (crash-safe)"},
    OptionRow{.key = PrefKey::HideWin,
              .section = Section::Application,
              .kind = Kind::Flag,
              .flag = &Options::hideWindow,
              .control = "CheckNascondiFinestra",
              .caption = "Hide this window after starting the service",
              .captionItalian = "Nascondi questa finestra dopo l'avvio del servizio"},
    OptionRow{.key = PrefKey::MenuBar,
              .section = Section::Application,
              .kind = Kind::Flag,
              .flag = &Options::statusMenu,
              .control = "CheckVisualizzaMenu",
              .caption = "Show %1 menu on the status bar",
              .captionItalian = "Visualizza il menu %1 nella barra dei menu"},
    OptionRow{.key = PrefKey::DisableAutoUpdateCheck,
              .section = Section::Application,
              .kind = Kind::InvertedFlag,
              .flag = &Options::updateNotification,
              .control = "CheckDisabilitaSegnalazioneAggiornamenti",
              .caption = "Automatically notify for available on-line updates",
              .captionItalian = "Segnala automaticamente gli aggiornamenti disponibili on-line"},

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
        .caption = "of the address:",
        .toolTip = "Bind korveld to the IP address specified.\r"
                   "The default value is INADDR_ANY (all IP address assigned for the computer).",
        .width = 85,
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
              .caption = "Answer on the port:",
              .toolTip = "Tell korveld to listen on the specified port number.\r"
                         "The default port is 2000 (the port must be available and greater than 1023).",
              .width = 50,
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
              .caption = "Identify as:",
              .toolTip =
                  "korveld identify itself with the specified string when connect via HTTP to the webmail web server.\r"
                  "The default value is a random one choosen between the major browser identity strings.",
              .width = 235,
              .readyValues = kIdentities,
              .lockedWhileRunning = true,
              // The default stands for no identity chosen: the daemon then picks one.
              .arguments =
                  [](const Options& o) {
                      // The default is read back from this row at call time, so it is written only
                      // once; the key is in kRows, so the lookup finds it. Ticked, with "(a random
                      // browser)" still in the field, no "-u" is passed; ticked with any other
                      // text, the result is {"-u", text}.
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
        .caption = "Max number of concurrent connections:",
        .toolTip = "Specify the maximum number of concurrent connection handled by the korveld service.",
        .width = 42,
        .lockedWhileRunning = true,
        .arguments =
            [](const Options& o) { return whenTicked<&Options::useMaxConnections, &Options::maxConnections>("-t", o); },
        .argumentPosition = 3},
    OptionRow{.key = PrefKey::UseLog,
              .section = Section::Daemon,
              .kind = Kind::Flag,
              .flag = &Options::useLog,
              .control = "CheckFormatoResoconto",
              .caption = "Create the log file with the format:",
              .toolTip = "Set the output format of the log file.",
              .lockedWhileRunning = true},
    // The standard format's row is tagged "-v"; any other is the detailed one.
    OptionRow{.key = PrefKey::LogFormat,
              .section = Section::Daemon,
              .kind = Kind::Text,
              .text = &Options::logFormat,
              .control = "MenuFormatoResoconto",
              .width = 130,
              .choices = kLogFormats,
              .under = PrefKey::UseLog,
              .lockedWhileRunning = true,
              .arguments =
                  [](const Options& o) {
                      // The format's menu sits under UseLog, so with the box unticked no format
                      // argument is given, whatever the menu holds.
                      if (!o.useLog)
                          return QStringList();
                      // Only the exact tag "-v" picks the standard format; "-w", an empty value
                      // (no row selected) or any other text gives "-w". The result is one argument
                      // with no value after it.
                      return QStringList{o.logFormat == QLatin1String("-v") ? QStringLiteral("-v")
                                                                            : QStringLiteral("-w")};
                  },
              .argumentPosition = 5},
    OptionRow{.key = PrefKey::UseProxy,
              .section = Section::Daemon,
              .kind = Kind::Flag,
              .flag = &Options::useProxy,
              .control = "CheckProxy",
              .caption = "Use the proxy:",
              .toolTip = "If you use a proxy server to connect to the Internet set its address here.",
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
              .width = 162,
              .under = PrefKey::UseProxy,
              .lockedWhileRunning = true},
    OptionRow{.key = PrefKey::ProxyPort,
              .section = Section::Daemon,
              .kind = Kind::Text,
              .text = &Options::proxyPort,
              .control = "FieldProxyPort",
              .label = "LabelProxyPort",
              .labelText = "port:",
              .labelToolTip = "If you use a proxy server to connect to the Internet set its port number here.",
              .width = 50,
              .under = PrefKey::UseProxy,
              .heard = OptionHeard::ByBoxAboveThenLabel,
              .lockedWhileRunning = true},
    OptionRow{.key = PrefKey::ProxyAuth,
              .section = Section::Daemon,
              .kind = Kind::Flag,
              .flag = &Options::proxyAuth,
              .control = "CheckProxyAuth",
              .caption = "proxy require authentication:",
              .toolTip = "If your proxy server require authentication check this option and specify your username and "
                         "password here.",
              .under = PrefKey::UseProxy,
              .lockedWhileRunning = true,
              .arguments =
                  [](const Options& o) {
                      // proxyAuth is tested together with useProxy because it counts only while
                      // the proxy box is ticked. Username "u" and password "p" give {"-A", "u:p"}.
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
              .labelText = "username:",
              .width = 109,
              .under = PrefKey::ProxyAuth,
              .lockedWhileRunning = true},
    OptionRow{.key = PrefKey::ProxyPassword,
              .section = Section::Daemon,
              .kind = Kind::Text,
              .text = &Options::proxyPassword,
              .control = "FieldProxyPassword",
              .label = "LabelProxyPassword",
              .labelText = "password:",
              .width = 109,
              .under = PrefKey::ProxyAuth,
              .lockedWhileRunning = true,
              .secret = true},
    OptionRow{.key = PrefKey::UseCustomParam,
              .section = Section::Daemon,
              .kind = Kind::Flag,
              .flag = &Options::useCustomParam,
              .control = "CheckCustomParam",
              .caption = "Ignore all the previous parameters and use:",
              .toolTip = "Specify directly the parameters list passed when starting the korveld service.",
              .lockedWhileRunning = true,
              .replacesOthers = true,
              .arguments = [](const Options& o) { return splitParameterLine(o.customParam); }},
    OptionRow{.key = PrefKey::CustomParam,
              .section = Section::Daemon,
              .kind = Kind::Text,
              .text = &Options::customParam,
              .control = "FieldCustomParam",
              .label = "LabelComando",
              .labelText = "./korveld",
              .width = 292,
              .under = PrefKey::UseCustomParam,
              .heard = OptionHeard::ByBoxAbove,
              .lockedWhileRunning = true},
};

} // namespace

// One pass over the characters. quote holds the open quote character and is null outside quotes;
// inWord records that a word has begun, even while it is still empty; a blank outside quotes ends
// the word. For `-b "my host" -p 25` this gives {"-b", "my host", "-p", "25"}.
QStringList splitParameterLine(const QString& line)
{
    QStringList words;
    QString word;
    // Kept apart from word.isEmpty() so that an empty quoted pair still makes a word: `a '' b`
    // splits as {"a", "", "b"}.
    bool inWord = false;
    QChar quote;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!quote.isNull()) {
            // A closing quote ends the quoting, not the word: `a"b c"d` is the single word `ab
            // cd`.
            if (c == quote) {
                quote = QChar();
            } else if (c == QLatin1Char('\\') && quote == QLatin1Char('"') && i + 1 < line.size()
                       && (line.at(i + 1) == QLatin1Char('"') || line.at(i + 1) == QLatin1Char('\\'))) {
                // Inside double quotes, a backslash escapes only a double quote or another
                // backslash. Before any other character, or anywhere inside single quotes, it is
                // kept: "a\nb" in double quotes stays the four characters a, \, n, b.
                word += line.at(++i);
            } else {
                word += c;
            }
            // Characters inside quotes never reach the blank and backslash handling below.
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // The opening quote begins a word even when nothing comes before the closing one.
            quote = c;
            inWord = true;
        } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            word += line.at(++i);
            inWord = true;
        } else if (c.isSpace()) {
            // Runs of blanks, and blanks at the start, push nothing, because inWord is false
            // between words.
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word is pushed here because no blank follows it. An unclosed quote simply ends at
    // the line's end: `"abc` gives {"abc"}.
    if (inWord)
        words << word;
    return words;
}

std::span<const OptionRow> optionTable()
{
    // The span views the static kRows, so the span and the rows it reaches stay valid for the
    // whole run.
    return kRows;
}

const OptionRow* optionRow(const QString& key)
{
    for (const OptionRow& row : kRows) {
        // A linear search by exact string comparison. Keys that have a PrefKey constant but no row
        // (Win_X, Win_Y and DisableDonationWindow) give nullptr, as does any unknown key; a row
        // that is found lives in static storage.
        if (key == QLatin1String(row.key))
            return &row;
    }
    return nullptr;
}

QList<const OptionRow*> optionsUnder(const OptionRow& row)
{
    QList<const OptionRow*> rows;
    for (const OptionRow& other : kRows) {
        // Only direct dependents are returned, in table order: for UseProxy these are
        // ProxyAddress, ProxyPort and ProxyAuth, while ProxyUsername and ProxyPassword come only
        // for ProxyAuth. Rows with no under are skipped before the comparison.
        if (other.under && QLatin1String(other.under) == QLatin1String(row.key))
            rows << &other;
    }
    return rows;
}

} // namespace orv
