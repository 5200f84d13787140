#pragma once
// The preferences file's format: one "<key=value>" entry a line. The reader of
// one entry is AppConfig::GetParam.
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

// A value as an entry holds it: a value holding "=" or ">" has "%", "=" and
// ">" as %25, %3D and %3E and is followed by "=%"; any other value stands as it is.
QString escapePreferenceValue(QString value);
// An escaped value (the part before its "=%" mark) with its escapes undone.
QString unescapePreferenceValue(const QString& value);

} // namespace orv
