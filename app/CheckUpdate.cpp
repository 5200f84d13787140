// The update command: the update window, shown modally while the main
// window's own checks rest, and the reopening of the main window after an
// engine update, at the same place, with the same tab selected and the
// options view open or closed as it was.
#include "app/App.h"
#include "gui/RuleControls.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowUpdate.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"

#include <QPointer>

namespace orv {

void OrvantaApp::CheckUpdate()
{
    // One update window at a time: a second request only brings it forward.
    if (WindowUpdate* shown = m_updateWindow) {
        shown->raise();
        shown->activateWindow();
        return;
    }
    QPointer<WindowCtrl> w = m_mainWindow;
    if (w) {
        w->resetUpdateCheck();
        w->stopStatusPoll();
    }

    {
        QPointer<WindowUpdate> update = WindowUpdate::openNew();
        m_updateWindow = update;
        Platform::dialogs().showModal(*update);
        // The show returns once the window has closed; a window still open
        // here (its event loop ended early) is closed now, so that its run
        // stops and the next command makes a new one.
        m_updateWindow = nullptr;
        if (update)
            update->done(QDialog::Rejected);
    }

    // The program is ending (a quit chosen while the update window was in front).
    if (WindowCtrl::quitRequested())
        return;

    if (reopenWindow()) {
        if (w && m_mainWindow == w) {
            // Where the user had it, not where a drawer moved it.
            const int left = w->userPosition().x();
            const int top = w->userPosition().y();
            const bool optionsShown = w->optionsViewOpen();
            const int tab = w->optionsTab();
            // Written before the close: the close writes nothing while the
            // mark is set. A write that fails is told as the close tells it.
            const QString problem = RegistraPreferenze();
            if (!problem.isEmpty())
                tellAboutSettings(problem, MessageBoxRequest::Icon::Critical);
            w->close();

            // A new main window, its Open run; the closed one is no longer this object's.
            WindowCtrl* reopened = openMainWindow();
            // A quit asked for while it opened (from its donation window) has
            // closed it through the whole quit path.
            if (!reopened || WindowCtrl::quitRequested()) {
                setReopenWindow(false);
                return;
            }
            QRect place = reopened->geometry();
            place.moveLeft(left);
            reopened->setGeometry(place);
            place = reopened->geometry();
            place.moveTop(top);
            reopened->setGeometry(place);
            reopened->showWindow();
            reopened->setOptionsTab(tab);
            reopened->setOptionsViewOpen(optionsShown);
            setReopenWindow(false);
        } else {
            // The main window was closed while the mark was set, so its close
            // skipped the quit it stood for: the program ends now.
            setReopenWindow(false);
            WindowCtrl::requestQuit();
            return;
        }
    }

    WindowCtrl* current = m_mainWindow;
    if (!current)
        return;
    // Setting the option to its own value runs its rule: the background check
    // starts again when it is on.
    current->setUpdateNotification(current->updateNotification());
    current->startStatusPoll();
}

} // namespace orv
