#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace orv {

// Showing things in the desktop: a file in the file manager, a folder, a web page.
class Revealer {
public:
    virtual ~Revealer() = default;
    virtual bool revealFile(const QString& absolutePath) = 0;
    // The same for a path given as the file system's bytes (a name that is
    // not valid UTF-8 has no QString that leads back to it).
    virtual bool revealNativeFile(const QByteArray& absolutePath) = 0;
    virtual bool openFolder(const QString& absolutePath) = 0;
    virtual bool openUrl(const QUrl& url) = 0;
};

// FileManager1 over D-Bus to select a file, else the folder that holds it.
class DesktopRevealer final : public Revealer {
public:
    bool revealFile(const QString& absolutePath) override;
    bool revealNativeFile(const QByteArray& absolutePath) override;
    bool openFolder(const QString& absolutePath) override;
    bool openUrl(const QUrl& url) override;
};

} // namespace orv
