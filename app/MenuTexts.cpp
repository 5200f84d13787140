/*
 * Builds the shared menu texts from the daemon's running state and the main window's visibility;
 * the service-state and window texts come in two languages through Bi, and the window text is
 * filled in with the application's AppName.
 */
#include "app/MenuTexts.h"

#include "gui/AppHost.h"
#include "platform/Text.h"

namespace orv {

QString serviceStateText(bool running, bool restarting)
{
    // Running is checked first, so (running=true, restarting=true) gives the running text and
    // restarting only matters when the daemon is not running.
    if (running)
        return Bi("korveld service: running", "Servizio korveld: attivo");
    return restarting ? Bi("korveld service: restarting", "Servizio korveld: in riavvio")
                      : Bi("korveld service: not running", "Servizio korveld: disattivo");
}

QString startStopServiceText(bool running)
{
    return running ? QStringLiteral("Stop korveld service") : QStringLiteral("Start korveld service");
}

QString showHideWindowText(bool visible)
{
    const QString& name = Host().AppName;
    return (visible ? Bi("Hide %1 Window", "Nascondi Finestra %1") : Bi("Show %1 Window", "Mostra Finestra %1"))
        .arg(name);
}

QString showLogText()
{
    return QStringLiteral("Show Log...");
}

QString showPluginsFolderText()
{
    return QStringLiteral("Show Plug-ins Folder...");
}

} // namespace orv
