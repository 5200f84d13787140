// The status-bar menu: an icon in the system tray whose menu tells whether the
// daemon runs and repeats four commands (start/stop, show/hide the main window,
// the log, the plug-ins folder). It is built anew from the current state at
// every call of CreaMenuStato while its option is on.
#include "app/StatusMenu.h"

#include "app/App.h"
#include "core/DaemonSupervisor.h"
#include "core/OptionsModel.h"
#include "gui/Pictures.h"
#include "gui/WindowCtrl.h"
#include "platform/Text.h"
#include "platform/Tray.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>

namespace orv {

namespace {

constexpr QSize kImageSize(22, 22);
constexpr QSize kImageSize2x(44, 44);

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

// ---- images --------------------------------------------------------------------

QPixmap statusItemImage(bool running)
{
    return running ? composeWithMask(statusitem_image_on(), statusitem_image_on_mask(), kImageSize)
                   : composeWithMask(statusitem_image_off(), statusitem_image_off_mask(), kImageSize);
}

QPixmap statusItemImage2x(bool running)
{
    const QString base =
        running ? QStringLiteral(":/images/statusitem_image_on") : QStringLiteral(":/images/statusitem_image_off");
    const QPixmap picture = loadPicture(base + QStringLiteral("_2x.png"), false);
    const QPixmap mask = loadPicture(base + QStringLiteral("_mask_2x.png"), false);
    if (picture.isNull() || mask.isNull())
        return QPixmap();
    return composeWithMask(picture, mask, kImageSize2x);
}

// ---- menu items ----------------------------------------------------------------

StatusMenuItem::StatusMenuItem(QObject* parent) : QAction(parent)
{
    connect(this, &QAction::triggered, this, &StatusMenuItem::Event_Action);
}

void StatusMenuItem::Event_Action()
{
    const int command = tag;
    if (command == NoCommand || !AppExists())
        return;
    QMetaObject::invokeMethod(
        &App(), [command] { runCommand(command); }, Qt::QueuedConnection);
}

void StatusMenuItem::runCommand(int tag)
{
    switch (tag) {
    case StartStopService:
        if (WindowCtrl* w = App().mainWindow())
            w->StartStopServer();
        break;
    case ShowHideWindow:
        // Hides or shows the mail-client panel with the window, then rebuilds this menu.
        App().MenuFinestra_Action();
        break;
    case ShowLog: App().MenuResoconto_Action(); break;
    case ShowPluginsFolder: App().MostraCartellaPlugins(); break;
    default: break;
    }
}

// ---- the menu ------------------------------------------------------------------

void OrvantaApp::CreaMenuStato()
{
    // 1. One daemon look-up, also while the option is off. Nothing without a
    //    main window (while it closes): its options are gone with it.
    WindowCtrl* w = mainWindow();
    if (!w)
        return;
    const AppServices run = services();
    const bool running = run.supervisor.pid() != -1;

    // 2. Nothing more while the option is off.
    if (!run.options.value().statusMenu || !StatusItem)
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
    state->setText(serviceStateText(running, run.supervisor.restarting()));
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

bool mayBringToFront(const QWidget* window, Qt::ApplicationState state)
{
    if (!window || !window->isVisible() || window->isMinimized())
        return false;
    if (state != Qt::ApplicationActive)
        return false;
    const QWidget* modal = QApplication::activeModalWidget();
    return !modal || modal == window;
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
