#include "app/App.h"

#include "gui/WindowCtrl.h"
#include "platform/AppRegistry.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/Tray.h"
#include "app/DockMenu.h"
#include "gui/Pictures.h"
#include "core/SupportFolder.h"
#include "core/SystemVersion.h"

#include <QDir>
#include <QMenu>

namespace orv {

OrvantaApp::OrvantaApp()
{
    AppRegistry::enter(AppRegistry::Place::Application, this);
    InstallMenuBar();
}

OrvantaApp::~OrvantaApp()
{
    delete m_statusMenu;
    AppRegistry::leave(AppRegistry::Place::Application, this);
}

OrvantaApp& App()
{
    OrvantaApp* app = AppRegistry::object<OrvantaApp>(AppRegistry::Place::Application);
    Q_ASSERT(app);
    return *app;
}

void OrvantaApp::Event_Open()
{
    // 1. Which daemon build this system wants.
    ProbeSystemVersion(*this);
    // 2. Configuration.
    Configure();
    // 3. The shell of the start-up commands.
    MyShell = &Platform::shell();
    // 4. Support folder, first-run wipe, engine installation or upgrade.
    if (m_versionAhead)
        m_versionAhead->handTo(*this);
    const SupportFolderReport report = PrepareSupportFolder(*this, *MyShell);
    if (!report.folderFound) {
        Platform::dialogs().message(Bi("Orvanta cannot find the folder where it keeps its data, so the korveld engine "
                                       "could not be installed.",
                                       "Orvanta non trova la cartella dei propri dati: impossibile installare il "
                                       "motore korveld."),
                                    MessageBoxRequest::Icon::Critical);
    } else if (!report.message.isEmpty()) {
        Platform::dialogs().message(report.message, MessageBoxRequest::Icon::Critical);
    }
    // 5. The dock-menu listener.
    m_dockMenu = std::make_unique<DockMenu>();
    aevents = m_dockMenu.get();
    aevents->Listen();
    // 6. The status-bar item. Where the desktop has a tray, it is made once
    // the main window has been drawn (see finishOpening()), so that the window
    // comes up without waiting for it; where it has none, the start-up says so
    // now, before the main window opens.
    m_statusItemWanted = true;
    if (!Platform::trayAvailable())
        makeStatusItem();
}

void OrvantaApp::makeStatusItem()
{
    m_statusItem = Platform::newTrayItem();
    StatusItem = m_statusItem.get();
    if (!StatusItem->isAvailable())
        Platform::dialogs().message(QStringLiteral("Impossibile utilizzare il menu di stato."),
                                    MessageBoxRequest::Icon::Warning);
}

void OrvantaApp::finishOpening()
{
    placeStatusItem();
    if (m_keyringReadPending) {
        m_keyringReadPending = false;
        readKeyringPassword();
    }
}

void OrvantaApp::placeStatusItem()
{
    if (m_statusItemWanted && !m_statusItem)
        makeStatusItem();
    if (m_statusItemPlaced || !StatusItem)
        return;
    m_statusItemPlaced = true;
    CreaMenuStato();
}

void OrvantaApp::Event_Close()
{
    if (StatusItem && StatusItem->handle() != 0)
        StatusItem->close();
}

} // namespace orv
