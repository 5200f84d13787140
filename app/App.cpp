#include "app/App.h"

#include "app/DockMenu.h"
#include "core/SupportFolder.h"
#include "core/SystemVersion.h"
#include "gui/Pictures.h"
#include "gui/WindowCtrl.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/Tray.h"

#include <QDir>
#include <QMenu>

namespace orv {

namespace {
// The application object while it lives.
OrvantaApp* g_app = nullptr;
} // namespace

OrvantaApp::OrvantaApp()
{
    Q_ASSERT(!g_app);
    g_app = this;
    InstallMenuBar();
}

OrvantaApp::~OrvantaApp()
{
    delete m_statusMenu;
    if (g_app == this)
        g_app = nullptr;
}

OrvantaApp& App()
{
    Q_ASSERT(g_app);
    return *g_app;
}

WindowCtrl* OrvantaApp::openMainWindow()
{
    // The new window tells this object it is the main window (adoptMainWindow())
    // before its Open runs.
    if (!m_mainWindow)
        WindowCtrl::openNew();
    return m_mainWindow;
}

WindowCtrl* OrvantaApp::mainWindow() const
{
    return m_mainWindow;
}

void OrvantaApp::adoptMainWindow(WindowCtrl* window)
{
    m_mainWindow = window;
    watchProxyPassword(window);
}

void OrvantaApp::releaseMainWindow(WindowCtrl* window)
{
    if (m_mainWindow == window)
        m_mainWindow = nullptr;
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
    // The program does not end before the keyring has answered a question
    // still open (the preferences writer awaits it, unless it could not
    // write): the keyring's prompt is never left behind for a program that
    // is gone, within the keyring's time limit.
    if (m_keyringAsked)
        Platform::secrets().waitForWrites();
}

} // namespace orv
