#pragma once
#include <QString>

namespace orv {

// True when candidate is newer than current by the three dotted levels.
bool CheckNewVersion_3Level(const QString& current, const QString& candidate);
// The same with a fourth level, the build number after the first "-".
bool CheckNewVersion_4Level(const QString& current, const QString& candidate);

// The second blank-separated word of a version text ("korveld 0.2.9" gives
// "0.2.9"): the text between the first and the second blank, or up to the end
// when there is no second blank; empty when there is no blank at all.
QString versionWord(const QString& versionText);

} // namespace orv
