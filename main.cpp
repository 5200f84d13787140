// Orvanta: the control panel of the korveld POP3 gateway daemon.
#include "control/WindowCtrl.h"
#include "shell/App.h"
#include "shell/Pictures.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QStringLiteral("2.5"));
    // Only the main window's close path quits, whatever asked for the quit.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(orv::applicationIcon());

    int code = 0;
    {
        orv::OrvantaApp app;
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &app, [&app] { app.Event_Close(); });
        app.Event_Open();
        orv::WindowCtrl::instance();
        code = QApplication::exec();
    }
    orv::releasePictures();
    return code;
}
