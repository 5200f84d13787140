#pragma once
// The preferences file's format: one "<key=value>" entry a line. The reader of
// one entry is AppConfig::GetParam.
#include <QByteArray>
#include <QString>

namespace orv {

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

// The defaults of the daemon options that have a field of their own, as the
// main window's fields start: a file without such a value opens with it.
inline constexpr char kDefaultAddress[] = "0.0.0.0";
inline constexpr char kDefaultPort[] = "2000";
inline constexpr char kDefaultUserAgent[] = "(a random browser)";
inline constexpr char kDefaultMaxConnections[] = "5";

// Every preference the file keeps, as the file holds it: the main window's
// position and options, and the flag that turns the donation window off.
struct Preferences {
    // Where the main window's content stands.
    int x = 0;
    int y = 0;
    bool autoStart = false;
    bool autoCloseApp = false;
    bool autoStop = false;
    bool crashSafe = false;
    bool hideWindow = false;
    bool statusMenu = false;
    // The update notification's box; the file keeps its opposite.
    bool updateNotification = true;
    bool disableDonationWindow = false;
    QString address;
    QString port;
    QString userAgent;
    QString maxConnections;
    bool useLog = false;
    // The tag of the log format's row ("-v", "-w"), empty when none is selected.
    QString logFormat;
    bool useProxy = false;
    QString proxyAddress;
    QString proxyPort;
    bool proxyAuth = false;
    QString proxyUsername;
    QString proxyPassword;
    bool useCustomParam = false;
    QString customParam;

    bool operator==(const Preferences&) const = default;
};

// The file's bytes for `preferences`: its 28 lines in their order, each ended
// by a line end.
QByteArray writePreferences(const Preferences& preferences);
// The preferences a file's text holds, each found by its key alone; an entry
// that is missing reads as the empty text (a flag off, a position of 0), but
// a missing or empty address, port, user agent or number of connections
// reads as its field's default, so that the window leaves the option
// unchecked. A position is the leading whole number of its text, kept within
// 2^20 pixels of the origin.
Preferences readPreferences(const QString& text);

// A value as an entry holds it: a value holding "=" or ">" has "%", "=" and
// ">" as %25, %3D and %3E and is followed by "=%"; any other value stands as it is.
QString escapePreferenceValue(QString value);
// An escaped value (the part before its "=%" mark) with its escapes undone.
QString unescapePreferenceValue(const QString& value);

} // namespace orv
