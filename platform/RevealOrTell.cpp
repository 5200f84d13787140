// The revealer's commands that tell the user when nothing could show the
// address or the path.
#include "platform/RevealOrTell.h"

#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/Revealer.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace orv {

namespace {

// An address or path may be one long word, which a message box cannot wrap:
// it is shown in lines of at most this many characters.
constexpr qsizetype kLineLength = 64;

bool toldWhenNotShown(bool shown, const QString& what, const QString& where)
{
    if (!shown) {
        QString lines;
        for (qsizetype at = 0; at < where.size(); at += kLineLength)
            lines += CR + where.mid(at, kLineLength);
        Platform::dialogs().message(what + lines, MessageBoxRequest::Icon::Warning);
    }
    return shown;
}

QString noProgramForFile()
{
    return Bi("No program was found to show the file:", "Non è stato trovato alcun programma per mostrare il file:");
}

} // namespace

bool openUrlOrTell(const QUrl& url)
{
    return toldWhenNotShown(Platform::revealer().openUrl(url),
                            Bi("No program was found to open the web address:",
                               "Non è stato trovato alcun programma per aprire l'indirizzo web:"),
                            url.toString());
}

bool openFolderOrTell(const QString& absolutePath)
{
    return toldWhenNotShown(
        Platform::revealer().openFolder(absolutePath),
        Bi("No program was found to show the folder:", "Non è stato trovato alcun programma per mostrare la cartella:"),
        QDir::toNativeSeparators(absolutePath));
}

bool revealFileOrTell(const QString& absolutePath)
{
    return toldWhenNotShown(Platform::revealer().revealFile(absolutePath), noProgramForFile(),
                            QDir::toNativeSeparators(absolutePath));
}

bool revealNativeFileOrTell(const QByteArray& absolutePath)
{
    return toldWhenNotShown(Platform::revealer().revealNativeFile(absolutePath), noProgramForFile(),
                            QDir::toNativeSeparators(QFile::decodeName(absolutePath)));
}

} // namespace orv
