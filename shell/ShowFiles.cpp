// Showing the engine's files and folders in the desktop's file manager, and
// reading values out of a plug-in file.
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/Revealer.h"
#include "platform/Text.h"
#include "shell/App.h"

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
        Platform::dialogs().message(missingMessage);
}

} // namespace

void OrvantaApp::MostraCartellaPlugins()
{
    const QString folder = pluginsFolder(*this);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        openFolderOrTell(folder);
    else
        Platform::dialogs().message(
            Bi("The plug-ins folder could not be found.", "Impossibile localizzare la cartella dei plug-ins."));
}

void OrvantaApp::MostraFilePlugin(const QString& fileName)
{
    revealOrReport(fileInside(pluginsFolder(*this), fileName),
                   Bi("The plug-in file could not be found.", "Impossibile localizzare il file del plug-in."));
}

void OrvantaApp::MostraFileResoconto(const QString& fileName)
{
    revealOrReport(fileInside(WorkingMacDir, fileName),
                   Bi("The log file could not be found.", "Impossibile localizzare il file del resoconto."));
}

QString OrvantaApp::GetPlugInFileValue(const QString& text, const QString& key)
{
    // The first double-quoted text after the key's first occurrence, whatever
    // stands between them. The key is matched case-sensitively. With fewer
    // than two double quotes after the key the value is "", like an absent key.
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return QString();
    const qsizetype open = text.indexOf(QLatin1Char('"'), at);
    if (open < 0)
        return QString();
    const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return QString();
    return text.mid(open + 1, close - open - 1);
}

} // namespace orv
