// Showing the engine's files and folders in the desktop's file manager.
#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"
#include "platform/RevealOrTell.h"
#include "platform/Revealer.h"
#include "platform/Text.h"

#include <QFile>
#include <QFileInfo>

namespace orv {

namespace {

// The plug-ins folder: the engine's "src/lua" inside the support folder.
QString pluginsFolder(const OrvantaApp& app)
{
    if (app.WorkingMacDir.isEmpty())
        return QString();
    return app.WorkingMacDir + QStringLiteral("/src/lua");
}

// The path of a file directly inside folder; empty when the name is not a
// plain file name (empty, ".", "..", or holding a separator), so that the
// path can never leave the folder.
QString fileInside(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')))
        return QString();
    return folder + QLatin1Char('/') + name;
}

// Shows an existing file (or folder) in the file manager, else the message.
void revealOrReport(const QString& path, const QString& missingMessage)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        revealFileOrTell(path);
    else
        Platform::dialogs().message(missingMessage, MessageBoxRequest::Icon::Warning);
}

} // namespace

void OrvantaApp::MostraCartellaPlugins()
{
    const QString folder = pluginsFolder(*this);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        openFolderOrTell(folder);
    else
        Platform::dialogs().message(
            Bi("The plug-ins folder could not be found.", "Impossibile localizzare la cartella dei plug-ins."),
            MessageBoxRequest::Icon::Warning);
}

void OrvantaApp::MostraFilePlugin(const QString& fileName)
{
    MostraFilePlugin(QFile::encodeName(fileName));
}

void OrvantaApp::MostraFilePlugin(const QByteArray& fileName)
{
    // The file is reached by the bytes of its name, which may be no valid UTF-8.
    const QString folder = pluginsFolder(*this);
    const bool plainName = !fileName.isEmpty() && fileName != "." && fileName != ".." && !fileName.contains('/');
    const QByteArray path = QFile::encodeName(folder) + '/' + fileName;
    if (!folder.isEmpty() && plainName && nativePathExists(path))
        revealNativeFileOrTell(path);
    else
        Platform::dialogs().message(
            Bi("The plug-in file could not be found.", "Impossibile localizzare il file del plug-in."),
            MessageBoxRequest::Icon::Warning);
}

void OrvantaApp::MostraFileResoconto(const QString& fileName)
{
    revealOrReport(fileInside(WorkingMacDir, fileName),
                   Bi("The log file could not be found.", "Impossibile localizzare il file del resoconto."));
}

} // namespace orv
