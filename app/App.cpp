#include "app/App.h"

#include "app/DockMenu.h"
#include "core/DaemonSupervisor.h"
#include "core/KR_Updater.h"
#include "core/OptionsModel.h"
#include "core/ProxyPasswordGate.h"
#include "core/SupportFolder.h"
#include "core/SystemVersion.h"
#include "core/UpdateRun.h"
#include "gui/Pictures.h"
#include "gui/WindowCtrl.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "platform/Tray.h"

#include <QDir>
#include <QMenu>
#include <QSignalBlocker>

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

AppServices OrvantaApp::services()
{
    if (!m_options)
        makeServices();
    return {*m_options, *m_supervisor, *m_updater, *m_passwordGate};
}

void OrvantaApp::makeServices()
{
    m_options = new OptionsModel(this);
    const OptionsModel* options = m_options;
    auto liveOptions = [options] { return options->value(); };

    m_updater = new KR_Updater(this);
    m_updater->setObjectName(QStringLiteral("UpdaterEngine"));
    m_updater->setProxySource(liveOptions);
    // The installed engine's version: asked of the daemon again only when
    // its file changed.
    m_updater->setEngineVersionSource([] { return engineVersionText(); });
    m_updater->setFastCheckMode(false);
    m_updater->stageClock().setPeriod(1000);
    m_updater->stageClock().setMode(ModeTimer::Mode::Repeating);
    // What runs after each of the background check's stages is the quiet
    // run's rule; the main window only shows the run.
    UpdateRun::followQuietly(m_updater);

    m_passwordGate = new ProxyPasswordGate(
        liveOptions, [] { return WindowCtrl::quitRequested(); }, this);
    KR_Updater* updater = m_updater;
    m_passwordGate->setRelease(ProxyPasswordGate::Waiter::UpdateCheck, [updater] {
        updater->setFastCheckMode(true);
        updater->StartUpdateCheck();
    });
    connect(
        m_passwordGate, &ProxyPasswordGate::tell, this,
        [](const QString& text, MessageBoxRequest::Icon kind) { Platform::dialogs().message(text, kind); },
        Qt::DirectConnection);

    DaemonSupervisor::Window sources;
    sources.options = liveOptions;
    // The background update run, as the automatic quit needs it.
    sources.updateRunIdle = [updater] { return updater->UpdateStage() == KR_Updater::Stage::Idle; };
    sources.updatesFound = [updater] { return updater->SomeUpdatesAvailables(); };
    m_supervisor = new DaemonSupervisor(std::move(sources), *m_passwordGate, this);
    // A tick begins: a main window that was not drawn yet finishes its
    // opening first, since a display may hide it into the status-bar item.
    connect(
        m_supervisor, &DaemonSupervisor::tickBegins, this, [this] { finishOpening(); }, Qt::DirectConnection);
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
    // A new main window begins afresh, as the first one of the run did.
    if (m_options) {
        m_supervisor->reset();
        m_passwordGate->reset();
    }
    m_mainWindow = window;
    watchProxyPassword(window);
}

void OrvantaApp::releaseMainWindow(WindowCtrl* window)
{
    if (m_mainWindow == window)
        m_mainWindow = nullptr;
    // The services outlive the window: the background check it showed ends
    // with it, quietly, as if its engine had gone with the window.
    if (m_options) {
        m_supervisor->disconnect(window);
        m_updater->disconnect(window);
        const QSignalBlocker quietly(m_updater);
        m_updater->ResetUpdateProcess();
        m_updater->setFastCheckMode(false);
    }
}

void OrvantaApp::Event_Open()
{
    // 1. Which daemon build this system wants.
    ProbeSystemVersion(*this);
    // 2. Configuration. The donation window shows unless the preferences
    // turn it off.
    Configure();
    setDisableDonationWindow(false);
    // 3. The shell of the start-up commands.
    MyShell = &Platform::shell();
    // 4. Support folder, first-run wipe, engine installation or upgrade.
    if (m_versionAhead)
        m_versionAhead->handTo(m_engineVersions);
    const SupportFolderReport report = PrepareSupportFolder(*this, m_engineVersions, *MyShell);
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
