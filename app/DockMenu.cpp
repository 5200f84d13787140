#include "app/DockMenu.h"

#include "app/MenuTexts.h"
#include "core/DaemonControl.h"
#include "gui/AppHost.h"
#include "gui/WindowCtrl.h"
#include "platform/Platform.h"

#include <QAction>
#include <QTimer>

namespace orv {

namespace {
constexpr quint32 kServ = fourCharCode("Serv");
constexpr quint32 kWind = fourCharCode("Wind");
constexpr quint32 kLog = fourCharCode("Log");
constexpr quint32 kPlug = fourCharCode("Plug");
} // namespace

DockMenu::DockMenu(QObject* parent) : QObject(parent) {}

DockMenu::~DockMenu()
{
    delete m_attached;
    delete dockmenu;
}

void DockMenu::Listen()
{
    m_listening = true;
#ifdef Q_OS_MACOS
    if (!m_attached) {
        m_attached = new QMenu;
        connect(m_attached, &QMenu::aboutToShow, this, &DockMenu::refreshAttached);
        m_attached->setAsDockMenu();
        // A first filling once the main window exists (Listen runs before it does).
        QTimer::singleShot(0, this, &DockMenu::refreshAttached);
    }
#endif
}

void DockMenu::refreshAttached()
{
    if (!m_attached)
        return;
    QMenu* fresh = Event_ApplicationGetDockTileMenu();
    m_attached->clear();
    m_attached->addActions(fresh->actions());
}

QMenu* DockMenu::Event_ApplicationGetDockTileMenu()
{
    auto* menu = new QMenu;
    menu->setTitle(QStringLiteral("Dockmenu"));

    // Without a main window (while it closes) the daemon is looked up all the same.
    const WindowCtrl* w = Host().mainWindow();
    const AppHost& app = Host();
    const bool running =
        lookUpDaemonPid(Platform::processes(), daemonFileForLookUp(app.WorkingMacDir, app.DaemonBinaryName),
                        app.ModulesVersionCheckCommand)
        != -1;
    const auto add = [&](const QString& text, quint32 code) {
        QAction* item = menu->addAction(text);
        item->setProperty(kCommandProperty, code);
        // The command runs once the menu's own event has been handled.
        connect(
            item, &QAction::triggered, this, [this, code] { Event_ProcessCommand(code); }, Qt::QueuedConnection);
    };
    add(startStopServiceText(running), kServ);
    add(showHideWindowText(w && w->isShownToUser()), kWind);
    add(showLogText(), kLog);
    add(showPluginsFolderText(), kPlug);

    if (dockmenu)
        dockmenu->deleteLater();
    dockmenu = menu;
    return menu;
}

bool DockMenu::Event_ProcessCommand(quint32 code)
{
    if (!dockmenu)
        return false;
    if (code == kServ) {
        // The status poll rebuilds the status-bar menu when it sees the change.
        if (WindowCtrl* w = Host().mainWindow())
            w->StartStopServer();
        return true;
    }
    if (code == kWind) {
        Host().MenuFinestra_Action();
        return true;
    }
    if (code == kLog) {
        Host().MenuResoconto_Action();
        return true;
    }
    if (code == kPlug) {
        Host().MostraCartellaPlugins();
        return true;
    }
    return false;
}

} // namespace orv
