#pragma once
// The status-bar menu's items, and the texts of the commands that the status-bar
// menu and the dock menu share. App::CreaMenuStato builds the menu.
#include "app/MenuTexts.h"

#include <QAction>
#include <QString>

class QWidget;

namespace orv {

// An item of the status-bar menu. Its command is the one its tag names.
class StatusMenuItem : public QAction {
    Q_OBJECT
public:
    enum Tag {
        NoCommand = 0,
        StartStopService = 1,
        ShowHideWindow = 2,
        ShowLog = 3,
        ShowPluginsFolder = 4,
    };

    explicit StatusMenuItem(QObject* parent = nullptr);

    int tag = NoCommand;

    // Handler of the item's triggered signal: reads the tag and runs its command
    // once the menu's own event has been handled. A command may rebuild the menu
    // (and so replace this item) or open a modal window; neither then happens
    // inside the menu's event handling.
    void Event_Action();

    // The command of a tag, run at once. An unknown tag does nothing.
    static void runCommand(int tag);
};

// Whether App::SelectWindow may bring `window` to the front while the
// application is in `state`: only a window that is shown (not hidden, not
// minimised) of an application that is already the active one, and only when
// no other window of it is modal.
bool mayBringToFront(const QWidget* window, Qt::ApplicationState state);

// The status-bar images (daemon running or stopped) drawn through their masks:
// 22 x 22, and the same drawn at twice the size for high-density screens.
QPixmap statusItemImage(bool running);
QPixmap statusItemImage2x(bool running);

} // namespace orv
