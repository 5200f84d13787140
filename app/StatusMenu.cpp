// The status-bar menu's items, texts and pictures. The menu is an icon in the
// system tray whose menu tells whether the daemon runs and repeats four
// commands (start/stop, show/hide the main window, the log, the plug-ins
// folder); the application builds it anew from the current state at every
// call of CreaMenuStato while its option is on (app/App.cpp).
#include "app/StatusMenu.h"

#include "gui/WindowCtrl.h"
#include "platform/Text.h"
#include "platform/Tray.h"
#include "gui/AppHost.h"
#include "gui/Pictures.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>

namespace orv {

namespace {

constexpr QSize kImageSize(22, 22);
constexpr QSize kImageSize2x(44, 44);

} // namespace

// ---- texts ---------------------------------------------------------------------

QString serviceStateText(bool running)
{
    return running ? Bi("korveld service: running", "Servizio korveld: attivo")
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

// ---- images --------------------------------------------------------------------

QPixmap statusItemImage(bool running)
{
    return running ? composeWithMask(statusitem_image_on(), statusitem_image_on_mask(), kImageSize)
                   : composeWithMask(statusitem_image_off(), statusitem_image_off_mask(), kImageSize);
}

QPixmap statusItemImage2x(bool running)
{
    const QString base = running ? QStringLiteral(":/images/statusitem_image_on")
                                 : QStringLiteral(":/images/statusitem_image_off");
    const QPixmap picture = loadPicture(base + QStringLiteral("_2x.png"), false);
    const QPixmap mask = loadPicture(base + QStringLiteral("_mask_2x.png"), false);
    if (picture.isNull() || mask.isNull())
        return QPixmap();
    return composeWithMask(picture, mask, kImageSize2x);
}

// ---- menu items ----------------------------------------------------------------

StatusMenuItem::StatusMenuItem(QObject* parent)
    : QAction(parent)
{
    connect(this, &QAction::triggered, this, &StatusMenuItem::Event_Action);
}

void StatusMenuItem::Event_Action()
{
    const int command = tag;
    if (command == NoCommand || !HostExists())
        return;
    QMetaObject::invokeMethod(
        &Host(), [command] { runCommand(command); }, Qt::QueuedConnection);
}

void StatusMenuItem::runCommand(int tag)
{
    switch (tag) {
    case StartStopService:
        if (WindowCtrl* w = WindowCtrl::existing())
            w->StartStopServer();
        break;
    case ShowHideWindow:
        // Hides or shows the mail-client panel with the window, then rebuilds this menu.
        Host()._MenuFinestra_Action();
        break;
    case ShowLog:
        Host()._MenuResoconto_Action();
        break;
    case ShowPluginsFolder:
        Host().MostraCartellaPlugins();
        break;
    default:
        break;
    }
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

} // namespace orv
