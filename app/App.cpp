#include "app/App.h"

#include "gui/WindowCtrl.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "platform/Tray.h"
#include "app/DockMenu.h"
#include "app/StatusMenu.h"
#include "gui/Pictures.h"
#include "core/SupportFolder.h"
#include "core/SystemVersion.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMenu>

namespace orv {

namespace {

// The main window counts as visible while the user can see it: a window that was
// minimised because no tray icon could take it back is hidden too.
bool mainWindowVisible(WindowCtrl* w)
{
    return w->isShownToUser();
}

// Drops a menu that a rebuild has replaced. The deletion waits until the event
// being handled has ended; a menu that is still open waits until it closes.
void releaseMenu(QMenu* menu)
{
    if (!menu)
        return;
    if (menu->isVisible())
        QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    else
        menu->deleteLater();
}

} // namespace

OrvantaApp::OrvantaApp()
{
    InstallMenuBar();
}

OrvantaApp::~OrvantaApp()
{
    delete m_statusMenu;
}

OrvantaApp& App()
{
    return static_cast<OrvantaApp&>(Host());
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
    const SupportFolderReport report = PrepareSupportFolder(*this, *MyShell);
    if (!report.folderFound) {
        Platform::dialogs().message(Bi("Orvanta cannot find the folder where it keeps its data, so the korveld engine "
                                       "could not be installed.",
                                       "Orvanta non trova la cartella dei propri dati: impossibile installare il "
                                       "motore korveld."));
    }
    // 5. The dock-menu listener.
    m_dockMenu = std::make_unique<DockMenu>();
    aevents = m_dockMenu.get();
    aevents->Listen();
    // 6. The status-bar item.
    m_statusItem = Platform::newTrayItem();
    StatusItem = m_statusItem.get();
    if (!StatusItem->isAvailable())
        Platform::dialogs().message(QStringLiteral("Impossibile utilizzare il menu di stato."));
}

void OrvantaApp::Event_Close()
{
    if (StatusItem && StatusItem->handle() != 0)
        StatusItem->close();
}

// ---- the menu ------------------------------------------------------------------

void OrvantaApp::CreaMenuStato()
{
    // 1. One daemon look-up, also while the option is off. Nothing without a
    //    main window (while it closes): its options are gone with it.
    WindowCtrl* w = WindowCtrl::existing();
    if (!w)
        return;
    const bool running = w->GetPID() != -1;

    // 2. Nothing more while the option is off.
    if (!w->CheckVisualizzaMenu->Value() || !StatusItem)
        return;

    // 3. An item that is not in the tray (never placed, or closed when the option
    //    went off) is placed once its picture and menu are set, below.
    const bool place = StatusItem->handle() == 0;

    // 4. The picture, at every rebuild.
    StatusItem->setImages(statusItemImage(running), statusItemImage2x(running));

    // 5.-6. A new menu with its six items.
    auto* menu = new QMenu;
    menu->setTitle(QString());
    QList<QPointer<StatusMenuItem>> items;
    const auto add = [&](StatusMenuItem* item) {
        items << item;
        menu->addAction(item);
    };
    auto* state = new StatusMenuItem(menu);
    state->setText(serviceStateText(running));
    state->setEnabled(false);
    add(state);
    auto* separator = new StatusMenuItem(menu);
    separator->setSeparator(true);
    add(separator);
    auto* service = new StatusMenuItem(menu);
    service->setText(startStopServiceText(running));
    service->tag = StatusMenuItem::StartStopService;
    add(service);
    auto* window = new StatusMenuItem(menu);
    window->setText(showHideWindowText(mainWindowVisible(w)));
    window->tag = StatusMenuItem::ShowHideWindow;
    add(window);
    auto* log = new StatusMenuItem(menu);
    log->setText(showLogText());
    log->tag = StatusMenuItem::ShowLog;
    add(log);
    auto* plugins = new StatusMenuItem(menu);
    plugins->setText(showPluginsFolderText());
    plugins->tag = StatusMenuItem::ShowPluginsFolder;
    add(plugins);

    // 7. The new menu replaces the previous one, which is released.
    QMenu* previous = m_statusMenu;
    m_statusMenu = menu;
    StatusItemMenuitems = items;
    StatusItem->setMenu(menu);
    if (place) {
        StatusItem->setToolTip(AppName);
        StatusItem->show();
    }
    connect(StatusItem, &TrayItem::clicked, this, &OrvantaApp::popUpStatusMenu, Qt::UniqueConnection);
    releaseMenu(previous);

    // 8. The main window to the front.
    SelectWindow(w);
}

void OrvantaApp::popUpStatusMenu()
{
#ifndef Q_OS_MACOS // there the status item opens its menu itself
    if (m_statusMenu && !m_statusMenu->isVisible())
        m_statusMenu->popup(QCursor::pos());
#endif
}

// Brings the window to the front, but only while this application is the active
// one: a rebuild runs on the status poll too, and must never take the focus from
// another application, nor show a window that is hidden or minimised.
void OrvantaApp::SelectWindow(QWidget* window)
{
    if (!mayBringToFront(window, QGuiApplication::applicationState()))
        return;
    window->raise();
    window->activateWindow();
}

} // namespace orv
