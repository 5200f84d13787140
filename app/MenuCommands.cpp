// The menu bar's application-level commands.
#include "app/App.h"
#include "gui/MenuBar.h"
#include "gui/WindowAboutBox.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowDonate.h"
#include "gui/WindowLog.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"

namespace orv {

void OrvantaApp::InstallMenuBar()
{
    m_menuBar1 = new MenuBar1(this);
    m_menuBar1->setQuitAction(quitThroughMainWindow);
    m_menuBar1->addHandler(QStringLiteral("AppleAboutBox"), [this] { return AppleAboutBox_Action(); });
    m_menuBar1->addHandler(QStringLiteral("MenuResoconto"), [this] { return MenuResoconto_Action(); });
    m_menuBar1->addHandler(QStringLiteral("MenuAvviaArrestaServer"),
                           [this] { return MenuAvviaArrestaServer_Action(); });
    m_menuBar1->addHandler(QStringLiteral("MenuFinestra"), [this] { return MenuFinestra_Action(); });
    m_menuBar1->addHandler(QStringLiteral("MenuCartellaPlugins"), [this] { return MenuCartellaPlugins_Action(); });
    m_menuBar1->addHandler(QStringLiteral("MenuMakeDonation"), [this] { return MenuMakeDonation_Action(); });
}

bool OrvantaApp::AppleAboutBox_Action()
{
    WindowAboutBox box(mainWindow());
    Platform::dialogs().showModal(box);
    return false;
}

bool OrvantaApp::MenuResoconto_Action()
{
    // One viewer: the command brings it forward; once closed, it is made anew.
    if (!m_logWindow || m_logWindow->isClosed())
        m_logWindow = WindowLog::openNew();
    WindowLog* log = m_logWindow;
    log->show();
    log->raise();
    log->activateWindow();
    return false;
}

bool OrvantaApp::MenuAvviaArrestaServer_Action()
{
    if (WindowCtrl* w = mainWindow())
        w->StartStopServer();
    return false;
}

bool OrvantaApp::MenuFinestra_Action()
{
    WindowCtrl* w = mainWindow();
    if (!w)
        return true;
    // The settings panel goes before the window and comes back before it.
    if (w->isShownToUser())
        WindowClientSetting::hideWithMainWindow();
    else if (w->GetPID() != -1)
        WindowClientSetting::openWithMainWindow(w);
    if (w->isShownToUser()) {
        w->hideWindow();
    } else {
        w->showWindow();
        // Shown from the status-bar or dock menu, it comes to the front.
        w->raise();
        w->activateWindow();
    }
    // The status-bar menu's window item names the new state.
    CreaMenuStato();
    return true;
}

bool OrvantaApp::MenuCartellaPlugins_Action()
{
    MostraCartellaPlugins();
    return false;
}

bool OrvantaApp::MenuMakeDonation_Action()
{
    // Opened from the menu, the donation window runs no countdown.
    WindowDonate donate(WindowDonate::Countdown::Off, mainWindow());
    Platform::dialogs().showModal(donate);
    return false;
}

} // namespace orv
