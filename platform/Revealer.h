#pragma once
#include <QString>
#include <QUrl>

namespace orv {

// Showing things in the desktop: a file in the file manager, a folder, a web page.
class Revealer {
public:
    virtual ~Revealer() = default;
    virtual bool revealFile(const QString& absolutePath) = 0;
    virtual bool openFolder(const QString& absolutePath) = 0;
    virtual bool openUrl(const QUrl& url) = 0;
};

// The same, telling the user, with the address or the path, when the desktop
// has no program that can do it. Each answers whether it was shown.
bool openUrlOrTell(const QUrl& url);
bool openFolderOrTell(const QString& absolutePath);
bool revealFileOrTell(const QString& absolutePath);

// FileManager1 over D-Bus to select a file, else the folder that holds it.
class DesktopRevealer final : public Revealer {
public:
    bool revealFile(const QString& absolutePath) override;
    bool openFolder(const QString& absolutePath) override;
    bool openUrl(const QUrl& url) override;
};

} // namespace orv
