// Orvanta: the control panel of the korveld POP3 gateway daemon.
#include "control/WindowCtrl.h"
#include "platform/QuitSignals.h"
#include "shell/App.h"
#include "shell/MenuBar.h"
#include "shell/Pictures.h"
#include "shell/SingleInstance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QStringLiteral("2.5"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvanta.Orvanta"));
    // Only the main window's close path quits, whatever asked for the quit.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(orv::applicationIcon());

    // One Orvanta per user: a second launch brings the first one to the front.
    orv::SingleInstance single;
    if (single.forwardToRunningInstance())
        return 0;

    int code = 0;
    {
        orv::OrvantaApp app;
        orv::QuitSignals quitSignals;
        QObject::connect(&single, &orv::SingleInstance::raiseRequested, &app, [] { orv::raiseMainWindow(); });
        // A kill, Ctrl+C or the end of the session quits as the Quit command
        // does: automatic stop, preferences written.
        QObject::connect(&quitSignals, &orv::QuitSignals::quitRequested, &app, [] { orv::quitThroughMainWindow(); });
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &app,
                         [] { orv::quitThroughMainWindow(); }, Qt::DirectConnection);
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &app, [&app] {
            // Whatever ended the event loop, the main window's close path runs once.
            if (orv::WindowCtrl* w = orv::WindowCtrl::existing())
                w->close();
            app.Event_Close();
        });
        app.Event_Open();
        if (!orv::WindowCtrl::quitRequested())
            orv::WindowCtrl::instance();
        if (!orv::WindowCtrl::quitRequested())
            code = QApplication::exec();
    }
    orv::releasePictures();
    return code;
}
