// The main window's daemon control and its status poll.
#include "gui/BusySymbol.h"
#include "core/DaemonControl.h"
#include "core/EngineDownload.h"
#include "gui/WindowCtrl.h"
#include "platform/Dialogs.h"
#include "platform/Dock.h"
#include "platform/Platform.h"
#include "platform/Processes.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "gui/AppHost.h"
#include "gui/MenuBar.h"
#include "gui/Pictures.h"
#include "core/KR_Updater.h"
#include "gui/WindowClientSetting.h"

#include <QAction>
#include <QEvent>
#include <QWindowStateChangeEvent>
#include <QLabel>
#include <QPushButton>

#include <unistd.h>
#include <utility>

namespace orv {

// ---- daemon control --------------------------------------------------------------

QStringList WindowCtrl::daemonArguments() const
{
    return buildDaemonArguments(daemonOptions());
}

DaemonOptions WindowCtrl::daemonOptions() const
{
    DaemonOptions o;
    o.useCustom = CheckCustomParam->Value();
    o.customLine = FieldCustomParam->text();
    o.useAddress = CheckIndirizzo->Value();
    o.address = FieldIndirizzo->text();
    o.usePort = CheckPorta->Value();
    o.port = FieldPorta->text();
    o.useMaxConnections = CheckMaxConnessioni->Value();
    o.maxConnections = FieldMaxConnessioni->text();
    o.useIdentity = CheckIdentificazione->Value();
    o.identity = FieldIdentificazione->text();
    o.noIdentity = MenuIdentificazione->List(0);
    o.useLogFormat = CheckFormatoResoconto->Value();
    o.logFormatRow = MenuFormatoResoconto->ListIndex();
    o.useProxy = CheckProxy->Value();
    o.proxyAddress = FieldProxyAddress->text();
    o.proxyPort = FieldProxyPort->text();
    o.useProxyAuth = CheckProxyAuth->Value();
    o.proxyUser = FieldProxyUsername->text();
    o.proxyPassword = FieldProxyPassword->text();
    return o;
}

ProxySettings WindowCtrl::proxySettings() const
{
    ProxySettings p;
    p.useProxy = CheckProxy->Value();
    p.address = FieldProxyAddress->text();
    p.port = FieldProxyPort->text();
    p.useAuth = CheckProxyAuth->Value();
    p.username = FieldProxyUsername->text();
    p.password = FieldProxyPassword->text();
    return p;
}

qint64 WindowCtrl::GetPID()
{
    const AppHost& app = Host();
    m_daemonPid =
        lookUpDaemonPid(Platform::processes(), m_daemonPid,
                        daemonFileForLookUp(app.WorkingMacDir, app.DaemonBinaryName), app.ModulesVersionCheckCommand);
    return m_daemonPid;
}

void WindowCtrl::StartDaemon()
{
    const AppHost& app = Host();
    ForceStatusUpdate = true;
    if (app.WorkingMacDir.isEmpty())
        return;
    // The password goes on the command line: a start waits for the keyring's answer.
    if (!CheckCustomParam->Value() && proxyPasswordAwaited()) {
        m_startHeld = true;
        return;
    }
    if (EngineInstallation::anyUnderWay()) {
        if (!m_startRefusalShown) {
            m_startRefusalShown = true;
            Platform::dialogs().message(
                Bi("The korveld service was not started: a new Korvel engine is being installed. Start the service "
                   "once the installation has ended.",
                   "Il servizio korveld non è stato avviato: è in corso l'installazione di un nuovo Korvel engine. "
                   "Avvia il servizio quando l'installazione sarà terminata."),
                MessageBoxRequest::Icon::Warning);
        }
        return;
    }
    if (!daemonFileStartable(app.daemonPath())) {
        if (!m_startRefusalShown) {
            m_startRefusalShown = true;
            Platform::dialogs().message(
                Bi("The korveld service was not started: its program file %1 is not a plain file (it is a link, a "
                   "pipe, a device or a folder).\rRemove it and start %2 again: the engine that comes with %2 is "
                   "installed in its place.",
                   "Il servizio korveld non è stato avviato: il suo file eseguibile %1 non è un semplice file (è un "
                   "collegamento, una pipe, un dispositivo o una cartella).\rEliminalo e avvia di nuovo %2: al suo "
                   "posto verrà installato il motore fornito con %2.")
                    .arg(app.daemonPath(), app.AppName),
                MessageBoxRequest::Icon::Critical);
        }
        return;
    }
    // The log is opened here, once: a link put in its place would send the
    // daemon's output elsewhere, a pipe would block the start.
    const QString log = app.supportPath(app.DaemonBinaryName + QStringLiteral(".log"));
    const int output = openOutputFileForAppend(log);
    if (output < 0) {
        if (!m_startRefusalShown) {
            m_startRefusalShown = true;
            Platform::dialogs().message(
                Bi("The korveld service was not started: its log file %1 is not a plain file of its own (it is a "
                   "link, a pipe, a device or a folder) or can't be written.\rRemove it and start the service again.",
                   "Il servizio korveld non è stato avviato: il suo file di resoconto %1 non è un semplice file "
                   "(è un collegamento, una pipe, un dispositivo o una cartella) oppure non è scrivibile.\rEliminalo "
                   "e avvia di nuovo il servizio.")
                    .arg(log),
                MessageBoxRequest::Icon::Critical);
        }
        return;
    }
    m_startRefusalShown = false;
    DetachedStart start;
    start.program = app.daemonPath();
    start.arguments = daemonArguments();
    start.workingDirectory = app.WorkingMacDir;
    start.outputFile = log;
    start.outputDescriptor = output;
    const qint64 pid = Platform::launcher().startDetached(start);
    ::close(output);
    if (pid > 1)
        m_daemonPid = pid;
}

bool WindowCtrl::proxyPasswordAwaited() const
{
    return CheckProxy->Value() && CheckProxyAuth->Value() && Host().proxyPasswordAwaited();
}

void WindowCtrl::proxyPasswordAnswered()
{
    const bool start = std::exchange(m_startHeld, false);
    const bool updateCheck = std::exchange(m_updateCheckHeld, false);
    // Nothing starts once a quit has been asked or while the window closes.
    if (s_quitRequested || s_instance != this)
        return;
    if (updateCheck && CheckDisabilitaSegnalazioneAggiornamenti->Value()) {
        UpdaterEngine->setFastCheckMode(true);
        UpdaterEngine->StartUpdateCheck();
    }
    // A daemon started meanwhile (by the user, with a password typed, or from
    // outside) is not started a second time.
    if (start && GetPID() == -1)
        StartDaemon();
}

void WindowCtrl::StopDaemon()
{
    const qint64 pid = GetPID();
    if (pid != -1)
        Platform::processes().terminate(pid);
    ForceStatusUpdate = true;
}

void WindowCtrl::StartStopServer()
{
    // A command of the user is always answered, a refused start included,
    // and looks the daemon up in the whole process list.
    m_startRefusalShown = false;
    m_daemonPid = -1;
    BottoneControllo->setEnabled(false);
    SimboloAttesa->show();
    TimerControllo->setMode(0);
    const qint64 pid = GetPID();
    if (pid != -1) {
        if (CheckRiavvioAuto->Value()) {
            Platform::dialogs().message(Bi("Warning: unable to stop the service while crash-safe option is enabled",
                                           "Attenzione: impossibile arrestare il servizio mentre l'opzione "
                                           "crash-safe è attiva"),
                                        MessageBoxRequest::Icon::Warning);
            BottoneControllo->setEnabled(true);
            SimboloAttesa->hide();
            focusStartStopButton();
            TriangoloOpzioni->setValue(true);
        } else {
            StopDaemon();
        }
    } else {
        StartDaemon();
    }
    TimerControllo->setMode(1);
}

void WindowCtrl::BottoneControllo_Action()
{
    ServerRunningBeforeAppOpen = false;
    BottoneStatoAggiornamento->setEnabled(false);
    StartStopServer();
}

// ---- the status poll -------------------------------------------------------------

void WindowCtrl::TimerControllo_Action()
{
    // A command that arrives while a tick waits in its message box arms the
    // timer; the tick that is already running re-arms it when it ends.
    if (m_inTick)
        return;
    m_inTick = true;
    AppHost& app = Host();
    // A window that was not drawn yet finishes its opening first: a display
    // may hide the window into the status-bar item.
    app.finishOpening();

    if (WaitUpdateCheckBeforeQuit) {
        LabelStato->setText(crToDisplay(
            Bi("The auto-close option of %1 is enabled.\rFinishing updates check before quitting...",
               "L'opzione di uscita automatica da %1 è attiva.\rConcludo la verifica aggiornamenti prima di uscire...")
                .arg(app.AppName)));
        if (UpdaterEngine->UpdateStage() == KR_Updater::Stage::Idle) {
            if (UpdaterEngine->SomeUpdatesAvailables()) {
                Platform::dialogs().message(
                    Bi("The auto quit option of %1 is enabled but was ignored.\r\rSome udates are availables.\rStop "
                       "the service to download them or disable the auto update checking option.",
                       "L'opzione di chiusura automatica di %1 è attivata ma è stata ignorata.\r\rSono disponibili "
                       "alcuni aggiornamenti.\rArresta il servizio per scaricarli oppure disabilita l'opzione di "
                       "controllo automatico degli aggiornamenti.")
                        .arg(app.AppName),
                    MessageBoxRequest::Icon::Warning);
                WaitUpdateCheckBeforeQuit = false;
                ForceStatusUpdate = true;
                ServerRunningBeforeAppOpen = true;
            } else {
                m_inTick = false;
                close();
                return;
            }
        }
    } else {
        const bool running = GetPID() != -1;

        if (isShownToUser()) {
            if (running && !app.WinClientConfigVisible) {
                WindowClientSetting::instance()->ShowWithin(this, 1);
                app.WinClientConfigVisible = true;
            } else if (!running && app.WinClientConfigVisible) {
                if (WindowClientSetting* panel = WindowClientSetting::existing())
                    panel->Close();
                app.WinClientConfigVisible = false;
            }
        }

        if (!running && CheckRiavvioAuto->Value()) {
            LabelStato->setText(Bi("Restarting korveld service...", "Riavvio del servizio korveld..."));
            StartDaemon();
            LastDaemonStatus = false;
        }

        if (running && (!LastDaemonStatus || ForceStatusUpdate))
            showRunningDisplay();
        else if (!running && (LastDaemonStatus || ForceStatusUpdate))
            showStoppedDisplay();
    }

    m_inTick = false;
    TimerControllo->setPeriod(1000);
    TimerControllo->setMode(1);
}

void WindowCtrl::showRunningDisplay()
{
    const bool changed = !LastDaemonStatus;
    ForceStatusUpdate = false;
    LastDaemonStatus = true;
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
        CheckPorta->DeActivate();
        FieldPorta->DeActivate();
        CheckIndirizzo->DeActivate();
        FieldIndirizzo->DeActivate();
        CheckIdentificazione->DeActivate();
        FieldIdentificazione->DeActivate();
        MenuIdentificazione->DeActivate();
        CheckMaxConnessioni->DeActivate();
        FieldMaxConnessioni->DeActivate();
        CheckFormatoResoconto->DeActivate();
        MenuFormatoResoconto->DeActivate();
        CheckProxy->DeActivate();
        FieldProxyAddress->DeActivate();
        FieldProxyPort->DeActivate();
        CheckProxyAuth->DeActivate();
        FieldProxyUsername->DeActivate();
        FieldProxyPassword->DeActivate();
        CheckCustomParam->DeActivate();
        FieldCustomParam->DeActivate();
        if (focusLocked)
            BottoneControllo->setFocus(Qt::OtherFocusReason);
    }
    ImmagineStato->setPixmap(StatoON());
    Platform::dock().restore();
    Platform::dock().setOverlay(dockPicture(true));
    if (CheckNascondiFinestra->Value()) {
        if (WindowClientSetting* panel = WindowClientSetting::existing())
            panel->Hide();
        hideWindow();
    }
    Host().CreaMenuStato();
    if (CheckChiudiAppDopoAvvio->Value() && !ServerRunningBeforeAppOpen)
        WaitUpdateCheckBeforeQuit = true;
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
    ForceStatusUpdate = false;
    LastDaemonStatus = false;
    LabelStato->setText(QStringLiteral("korveld service is not running"));
    BottoneControllo->setText(QStringLiteral("Start korveld service"));
    BottoneControllo->setEnabled(true);
    SimboloAttesa->hide();
    focusStartStopButton();
    if (UpdaterEngine->UpdateStage() == KR_Updater::Stage::Idle)
        BottoneStatoAggiornamento->setEnabled(true);
    CheckPorta->ReActivate();
    FieldPorta->ReActivate();
    CheckIndirizzo->ReActivate();
    FieldIndirizzo->ReActivate();
    CheckIdentificazione->ReActivate();
    FieldIdentificazione->ReActivate();
    MenuIdentificazione->ReActivate();
    CheckMaxConnessioni->ReActivate();
    FieldMaxConnessioni->ReActivate();
    CheckFormatoResoconto->ReActivate();
    MenuFormatoResoconto->ReActivate();
    CheckProxy->ReActivate();
    FieldProxyAddress->ReActivate();
    FieldProxyPort->ReActivate();
    CheckProxyAuth->ReActivate();
    FieldProxyUsername->ReActivate();
    FieldProxyPassword->ReActivate();
    CheckCustomParam->ReActivate();
    FieldCustomParam->ReActivate();
    ImmagineStato->setPixmap(StatoOFF());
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
