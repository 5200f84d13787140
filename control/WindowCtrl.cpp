/*
 * A single main window that is created on first request and titled with the application's name and
 * version and the daemon's version text. It reads that text by running the daemon with "-V" from
 * the support folder. When the window closes it deletes itself and forgets the instance; the
 * application then quits unless ReopenWindow is set.
 */
#include "control/WindowCtrl.h"

#include "platform/Platform.h"
#include "platform/Shell.h"
#include "shell/App.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>

namespace orv {

// QPointer turns null by itself once the window is deleted, as WA_DeleteOnClose does after
// closing.
QPointer<WindowCtrl> WindowCtrl::s_instance;

WindowCtrl* WindowCtrl::instance()
{
    if (!s_instance) {
        auto* w = new WindowCtrl();
        // Registered before its Open runs: code called from Open reaches it here.
        s_instance = w;
        w->Event_Open();
        w->show();
    }
    return s_instance;
}

WindowCtrl* WindowCtrl::existing()
{
    return s_instance;
}

WindowCtrl::WindowCtrl()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("WindowCtrl"));
    setFixedSize(404, 120);
}

QString WindowCtrl::ParseVersion()
{
    const OrvantaApp& app = App();
    // Without a support folder, no daemon is run, and the title ends in " - ".
    if (app.WorkingMacDir.isEmpty())
        return QString();
    const ShellResult r = Platform::shell().run(app.WorkingUNIXDir + app.DaemonBinaryName, {QStringLiteral("-V")},
                                                app.WorkingMacDir, 10000);
    QString text = r.output;
    // Carriage returns and line feeds are removed anywhere in the output, not only at its end.
    text.remove(QChar(13));
    text.remove(QChar(10));
    return text;
}

void WindowCtrl::Event_Open()
{
    const OrvantaApp& app = App();
    setWindowTitle(app.AppName + QLatin1Char(' ') + app.AppVersion + QStringLiteral(" - ") + ParseVersion());
}

void WindowCtrl::Event_Close()
{
    // When the window is to be reopened, the application keeps running after this close.
    if (App().ReopenWindow)
        return;
    QApplication::quit();
}

void WindowCtrl::closeEvent(QCloseEvent* event)
{
    // Forget the instance when it closes, so the next use constructs a new one.
    if (s_instance == this)
        s_instance = nullptr;
    Event_Close();
    event->accept();
}

} // namespace orv
