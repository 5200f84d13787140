#pragma once
// Opening an address, a folder or a file through the revealer (Revealer.h),
// with a message box when the desktop has no program for it.
#include <QByteArray>
#include <QString>

class QUrl;

namespace orv {

// The revealer's commands, telling the user, with the address or the path,
// when the desktop has no program that can do it. Each answers whether it was shown.
bool openUrlOrTell(const QUrl& url);
bool openFolderOrTell(const QString& absolutePath);
bool revealFileOrTell(const QString& absolutePath);
// The same for a path given as the file system's bytes (Revealer::revealNativeFile).
bool revealNativeFileOrTell(const QByteArray& absolutePath);

} // namespace orv
