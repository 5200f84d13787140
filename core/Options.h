#pragma once
// The program's options: one value carries them everywhere (the preferences
// file, the daemon's command line, the update commands' proxy, the daemon's
// supervision), and one table declares each of them once, from which the
// file's entries, the command line and the main window's handling of its
// option controls all come.
#include <QList>
#include <QString>
#include <QStringList>

#include <span>

namespace orv {

// A row of an option's menu: what it shows, in English and in Italian
// (nullptr: the English text in both editions), and its tag, the value it
// stands for.
struct OptionChoice {
    const char* text;
    const char* textItalian;
    const char* tag;
};

// The preferences file's keys, in the order the file lists them: the
// application section, then the daemon section.
namespace PrefKey {
inline constexpr char Win_X[] = "Win_X";
inline constexpr char Win_Y[] = "Win_Y";
inline constexpr char AutoStart[] = "AutoStart";
inline constexpr char AutoCloseApp[] = "AutoCloseApp";
inline constexpr char AutoStop[] = "AutoStop";
inline constexpr char CrashSafe[] = "CrashSafe";
inline constexpr char HideWin[] = "HideWin";
inline constexpr char MenuBar[] = "MenuBar";
inline constexpr char DisableAutoUpdateCheck[] = "DisableAutoUpdateCheck";
inline constexpr char DisableDonationWindow[] = "DisableDonationWindow";
inline constexpr char Address[] = "Address";
inline constexpr char Port[] = "Port";
inline constexpr char UserAgent[] = "UserAgent";
inline constexpr char MaxConnections[] = "MaxConnections";
inline constexpr char UseLog[] = "UseLog";
inline constexpr char LogFormat[] = "LogFormat";
inline constexpr char UseProxy[] = "UseProxy";
inline constexpr char ProxyAddress[] = "ProxyAddress";
inline constexpr char ProxyPort[] = "ProxyPort";
inline constexpr char ProxyAuth[] = "ProxyAuth";
inline constexpr char ProxyUsername[] = "ProxyUsername";
inline constexpr char ProxyPassword[] = "ProxyPassword";
inline constexpr char UseCustomParam[] = "UseCustomParam";
inline constexpr char CustomParam[] = "CustomParam";
} // namespace PrefKey

// Every option of the main window, as its controls hold it.
struct Options {
    // ---- the "Orvanta" page ----
    bool autoStart = false;         // the daemon is started when the window opens
    bool autoCloseApp = false;      // the program quits once the daemon runs
    bool autoStop = false;          // the daemon is stopped when the window closes
    bool crashSafe = false;         // the daemon is started again when found gone, and may not be stopped
    bool hideWindow = false;        // the window hides once the daemon runs
    bool statusMenu = false;        // the status-bar menu is shown
    bool updateNotification = true; // the background update check is on

    // ---- the "korveld service" page ----
    // A value with a box of its own is passed to the daemon only while its
    // box is ticked.
    bool useAddress = false;
    QString address;
    bool usePort = false;
    QString port;
    bool useUserAgent = false;
    QString userAgent;
    bool useMaxConnections = false;
    QString maxConnections;
    bool useLog = false;
    // The tag of the log format's row ("-v", "-w"), empty when none is selected.
    QString logFormat;
    bool useProxy = false;
    QString proxyAddress;
    QString proxyPort;
    bool proxyAuth = false; // counts only while useProxy is set
    QString proxyUsername;
    QString proxyPassword;
    // The free parameter line, which replaces every other daemon option.
    bool useCustomParam = false;
    QString customParam;

    bool operator==(const Options&) const = default;
};

// Where an option's entry stands in the preferences file.
enum class OptionSection { Application, Daemon };

// How an option's value is kept and read.
enum class OptionKind {
    // A flag: a check box; the file holds "1" or "0".
    Flag,
    // A flag the file keeps as its opposite.
    InvertedFlag,
    // A text: an edit field, or a menu whose selected row's tag is the value.
    Text,
    // A text with a box of its own and a default: an entry that is missing
    // or empty reads as the default, and only a value other than the default
    // ticks the box; an unticked box puts the default back in the field.
    TextWithDefault,
};

// How assistive tools hear an option's field or menu, where not by the
// control in front of it alone.
enum class OptionHeard {
    // By its own box, its label, or the box of the option it depends on.
    InFront,
    // By the box of the option it depends on: the text in front of the
    // field begins the line the field ends (the daemon's command), it does
    // not name it.
    ByBoxAbove,
    // By the box of the option it depends on, then its label: the label on
    // that box's line says which of the box's values it is ("port:").
    ByBoxAboveThenLabel,
};

// One option: everything the program knows of it, declared once.
struct OptionRow {
    // Its key in the preferences file, and the section the entry stands in.
    const char* key;
    OptionSection section;
    OptionKind kind;
    // Its value: the flag, or the text (and, for a text with a default, its box's flag).
    bool Options::*flag = nullptr;
    QString Options::*text = nullptr;
    // The text the field starts with and goes back to (a text with a default).
    const char* defaultText = nullptr;

    // Its controls in the main window, by object name: the control holding
    // the value (a check box, an edit field or a menu), the box of a text
    // with a default, a menu of ready values that fills the field (its row 0
    // is the default), the label naming the control. Assistive tools hear a
    // field or menu by the control in front of it: its box, its label, or
    // the box of the option it depends on.
    const char* control = nullptr;
    const char* box = nullptr;
    const char* companion = nullptr;
    const char* label = nullptr;
    // What its controls show, each text in English and in Italian (nullptr:
    // the English text in both editions), "%1" standing for the
    // application's name: the text of its check box (for a text with a
    // default, of its box) and the tip the box gives; the label's text and
    // its tip. The width of its field or menu (0: as wide as its text asks).
    const char* caption = nullptr;
    const char* captionItalian = nullptr;
    const char* toolTip = nullptr;
    const char* labelText = nullptr;
    const char* labelToolTip = nullptr;
    int width = 0;
    // A text whose value is one of these rows' tags is held by a menu of
    // them; a text with a default may offer ready values in a menu beside
    // its field (the companion, whose row 0 is the default).
    std::span<const OptionChoice> choices = {};
    std::span<const char* const> readyValues = {};
    // The key of the flag this option depends on: its controls are enabled
    // only while that flag's box is ticked.
    const char* under = nullptr;
    // How assistive tools hear its field or menu; a label names the field
    // (is its buddy) only when it is heard by the control in front of it.
    OptionHeard heard = OptionHeard::InFront;
    // Its controls are locked while the daemon runs.
    bool lockedWhileRunning = false;
    // The value is the proxy password: the keyring keeps it, not the file.
    bool secret = false;
    // Ticked, this option's argument replaces every other one.
    bool replacesOthers = false;

    // Its arguments on the daemon's command line (none when it is not the
    // daemon's), and their place there: the command line lists the options'
    // arguments by this position, from 1. The arguments of an option that
    // replaces the others are the only ones while its flag is set.
    QStringList (*arguments)(const Options& options) = nullptr;
    int argumentPosition = 0;
};

// Every option, in the order the preferences file lists them: the
// application section's, then the daemon section's.
std::span<const OptionRow> optionTable();
// The option of `key`, or nullptr.
const OptionRow* optionRow(const QString& key);
// The options that depend on the flag of `row` (their `under` is its key).
QList<const OptionRow*> optionsUnder(const OptionRow& row);

// Splits a parameter line (the free parameter line) into words: blanks
// separate, '…' and "…" group, a backslash takes the next character
// literally. Nothing is expanded.
QStringList splitParameterLine(const QString& line);

} // namespace orv
