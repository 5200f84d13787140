// The main window's daemon control and its status poll: the options the
// daemon is started with, the supervisor's commands and the displays it asks for.
#include "core/DaemonControl.h"
#include "core/DaemonSupervisor.h"
#include "core/KR_Updater.h"
#include "gui/AppHost.h"
#include "gui/BusySymbol.h"
#include "gui/MenuBar.h"
#include "gui/Pictures.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowCtrl.h"
#include "platform/Dialogs.h"
#include "platform/Dock.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/Timer.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindowStateChangeEvent>

#include <utility>

namespace orv {

// ---- daemon control --------------------------------------------------------------

QStringList WindowCtrl::daemonArguments() const
{
    return buildDaemonArguments(options());
}

void WindowCtrl::bindSupervisor()
{
    DaemonSupervisor* supervisor = &m_services.supervisor;
    // Everything is shown before the supervisor goes on: its messages are
    // modal, and its displays come in the order it decides them.
    connect(
        supervisor, &DaemonSupervisor::tell, this,
        [](const QString& text, MessageBoxRequest::Icon kind) { Platform::dialogs().message(text, kind); },
        Qt::DirectConnection);
    connect(
        supervisor, &DaemonSupervisor::statusText, this, [this](const QString& text) { LabelStato->setText(text); },
        Qt::DirectConnection);
    connect(supervisor, &DaemonSupervisor::daemonSeen, this, &WindowCtrl::followMailClientPanel, Qt::DirectConnection);
    connect(supervisor, &DaemonSupervisor::runningDisplayDue, this, &WindowCtrl::showRunningDisplay,
            Qt::DirectConnection);
    connect(supervisor, &DaemonSupervisor::stoppedDisplayDue, this, &WindowCtrl::showStoppedDisplay,
            Qt::DirectConnection);
}

qint64 WindowCtrl::GetPID()
{
    return m_services.supervisor.pid();
}

bool WindowCtrl::serviceRestarting() const
{
    return m_services.supervisor.restarting();
}

void WindowCtrl::StartDaemon()
{
    m_services.supervisor.start();
}

void WindowCtrl::StopDaemon()
{
    m_services.supervisor.stop();
}

void WindowCtrl::StartStopServer()
{
    BottoneControllo->setEnabled(false);
    SimboloAttesa->show();
    TimerControllo->setMode(ModeTimer::Mode::Off);
    if (m_services.supervisor.startStop() == DaemonSupervisor::Command::StopRefused) {
        // Told why: the button is given back and the options view opened on
        // the crash-safe option.
        BottoneControllo->setEnabled(true);
        SimboloAttesa->hide();
        focusStartStopButton();
        TriangoloOpzioni->setValue(true);
    }
    TimerControllo->setMode(ModeTimer::Mode::OneShot);
}

void WindowCtrl::BottoneControllo_Action()
{
    m_services.supervisor.buttonPressed();
    BottoneStatoAggiornamento->setEnabled(false);
    StartStopServer();
}

// ---- the status poll -------------------------------------------------------------

void WindowCtrl::TimerControllo_Action()
{
    switch (m_services.supervisor.tick()) {
    case DaemonSupervisor::Tick::Nested:
        // The tick that is already running re-arms the timer when it ends.
        return;
    case DaemonSupervisor::Tick::Quit: close(); return;
    case DaemonSupervisor::Tick::Done: break;
    }
    TimerControllo->setPeriod(1000);
    TimerControllo->setMode(ModeTimer::Mode::OneShot);
}

void WindowCtrl::followMailClientPanel(bool running)
{
    if (!isShownToUser())
        return;
    if (running && !m_mailClientPanelShown) {
        WindowClientSetting::instance()->ShowWithin(this, DrawerEdge::Bottom);
        m_mailClientPanelShown = true;
    } else if (!running && m_mailClientPanelShown) {
        if (WindowClientSetting* panel = WindowClientSetting::existing())
            panel->Close();
        m_mailClientPanelShown = false;
    }
}

void WindowCtrl::showRunningDisplay(bool changed)
{
    LabelStato->setText(
        crToDisplay(QStringLiteral("korveld service is running.\r(to configure/update it click stop)")));
    BottoneControllo->setText(QStringLiteral("Stop korveld service"));
    BottoneControllo->setEnabled(true);
    SimboloAttesa->hide();
    focusStartStopButton();
    BottoneStatoAggiornamento->setEnabled(false);
    if (changed) {
        // A locked control's focus goes back to the start/stop button.
        const bool focusLocked = deactivableControls().contains(focusWidget());
        lockOptionControls();
        if (focusLocked)
            BottoneControllo->setFocus(Qt::OtherFocusReason);
    }
    ImmagineStato->setPixmap(StatoON());
    ImmagineStato->setAccessibleName(Bi("korveld service running", "Servizio korveld attivo"));
    Platform::dock().restore();
    Platform::dock().setOverlay(dockPicture(true));
    if (options().hideWindow) {
        if (WindowClientSetting* panel = WindowClientSetting::existing())
            panel->Hide();
        hideWindow();
    }
    Host().CreaMenuStato();
}

const QPixmap& WindowCtrl::dockPicture(bool running)
{
    // Composed when first shown, not while the window opens.
    QPixmap& picture = running ? IconaOn : IconaOff;
    if (picture.isNull()) {
        picture = running ? composeWithMask(DockOn(), DockOnMask(), QSize(128, 128))
                          : composeWithMask(DockOFF(), DockOFFMask(), QSize(128, 128));
    }
    return picture;
}

void WindowCtrl::showStoppedDisplay()
{
    // While crash-safe is starting it again, the service is not just stopped.
    LabelStato->setText(m_services.supervisor.restarting()
                            ? Bi("Restarting korveld service...", "Riavvio del servizio korveld...")
                            : QStringLiteral("korveld service is not running"));
    BottoneControllo->setText(QStringLiteral("Start korveld service"));
    BottoneControllo->setEnabled(true);
    SimboloAttesa->hide();
    focusStartStopButton();
    if (m_services.updater.UpdateStage() == KR_Updater::Stage::Idle)
        BottoneStatoAggiornamento->setEnabled(true);
    unlockOptionControls();
    ImmagineStato->setPixmap(StatoOFF());
    ImmagineStato->setAccessibleName(Bi("korveld service not running", "Servizio korveld non attivo"));
    Platform::dock().restore();
    Platform::dock().setOverlay(dockPicture(false));
    Host().CreaMenuStato();
}

// ---- menus -----------------------------------------------------------------------

void WindowCtrl::Event_EnableMenuItems()
{
    const MenuBar1* bar = Host().menuBar1();
    auto enable = [bar](const char* name, bool on) {
        if (QAction* action = bar->item(QString::fromLatin1(name)))
            action->setEnabled(on);
    };
    for (const char* name : {"AppleAboutBox", "MenuAvviaArrestaServer", "MenuFinestra", "MenuResoconto",
                             "MenuCartellaPlugins", "MenuMakeDonation", "MenuOpzioni"})
        enable(name, true);
    // Updating and resetting are offered only while the daemon is stopped.
    const bool stopped = GetPID() == -1;
    enable("MenuAggiornaServer", stopped);
    enable("MenuResettaOrvanta", stopped);
}

// ---- window state ----------------------------------------------------------------

void WindowCtrl::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // A minimised window (the hide where there is no tray) restored by the
    // user: the mail-client panel comes back with it while the daemon runs,
    // as it does through Show/Hide.
    if ((change->oldState() & Qt::WindowMinimized) && isShownToUser() && GetPID() != -1) {
        if (WindowClientSetting* panel = WindowClientSetting::existing())
            panel->Show();
    }
}

} // namespace orv
