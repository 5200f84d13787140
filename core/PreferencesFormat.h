#pragma once
// The preferences file's format: one "<key=value>" entry a line. The reader of
// one entry is AppConfig::GetParam.
#include <QString>

namespace orv {

// A value as an entry holds it: "%", "=" and ">" become %25, %3D and %3E.
QString escapePreferenceValue(QString value);
// The value an entry holds, its escapes undone.
QString unescapePreferenceValue(QString value);

} // namespace orv
