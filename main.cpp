// Orvanta: the control panel of the korveld POP3 gateway daemon.
#include "BuildConfig.h"
#include "app/App.h"
#include "app/SingleInstance.h"
#include "core/SupportFolder.h"
#include "gui/MenuBar.h"
#include "gui/Pictures.h"
#include "gui/WindowCtrl.h"
#include "platform/QuitSignals.h"
#include "platform/Style.h"
#include "platform/WarmUp.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <cstdio>
#include <ctime>

namespace {

// ORVANTA_TRACE_STARTUP (off unless set): for the start-up benchmark (bench/),
// writes a line to standard error with the CLOCK_MONOTONIC time in
// nanoseconds once the main window has first been drawn and once its first
// status display (the control button enabled) has been drawn:
//   orvanta-trace: first-window <nanoseconds>
//   orvanta-trace: first-status-display <nanoseconds>
// Each line comes after the status text has been painted.
class StartupTrace final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_painting || event->type() != QEvent::Paint)
            return false;
        orv::WindowCtrl* w = m_app ? m_app->mainWindow() : nullptr;
        if (!w || !w->isStatusLabel(watched))
            return false;
        const bool status = w->startStopEnabled();
        if (m_windowDrawn && !status)
            return false;
        m_painting = true;
        QCoreApplication::sendEvent(watched, event);
        m_painting = false;
        if (!m_windowDrawn) {
            m_windowDrawn = true;
            trace("first-window");
        }
        if (status) {
            trace("first-status-display");
            qApp->removeEventFilter(this);
        }
        return true;
    }

    // The application object whose main window is watched.
    void watch(orv::OrvantaApp* app) { m_app = app; }

private:
    static void trace(const char* what)
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "orvanta-trace: %s %lld\n", what,
                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stderr);
    }

    QPointer<orv::OrvantaApp> m_app;
    bool m_painting = false;
    bool m_windowDrawn = false;
};

} // namespace

int main(int argc, char** argv)
{
    orv::setAllocatorPolicy();
    // Begun first: they run while the application object is made.
    orv::WarmUpThread fonts(orv::readFontConfiguration);
    orv::EngineVersionAhead versionAhead;
    QApplication application(argc, argv);
    QApplication::setStyle(orv::newApplicationStyle());
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvanta.Orvanta"));
    // Only the main window's close path quits, whatever asked for the quit.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(orv::applicationIcon());

    // One Orvanta per user: a second launch brings the first one to the front.
    orv::SingleInstance single;
    if (single.forwardToRunningInstance())
        return 0;

    StartupTrace startupTrace;
    if (!qEnvironmentVariableIsEmpty("ORVANTA_TRACE_STARTUP"))
        application.installEventFilter(&startupTrace);

    int code = 0;
    {
        orv::OrvantaApp app;
        startupTrace.watch(&app);
        orv::QuitSignals quitSignals;
        QObject::connect(&single, &orv::SingleInstance::raiseRequested, &app, [] { orv::raiseMainWindow(); });
        // A kill, Ctrl+C or the end of the session quits as the Quit command
        // does (automatic stop, preferences written), but waits on no box:
        // nobody may be there to answer it.
        QObject::connect(&quitSignals, &orv::QuitSignals::quitRequested, &app, [] { orv::quitWithoutAsking(); });
        QObject::connect(
            &application, &QGuiApplication::commitDataRequest, &app, [] { orv::quitWithoutAsking(); },
            Qt::DirectConnection);
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &app, [&app] {
            // Whatever ended the event loop, the main window's close path runs
            // once, and can no longer be taken back.
            if (app.mainWindow())
                orv::quitThatCannotBeCancelled();
            app.Event_Close();
        });
        app.setEngineVersionAhead(&versionAhead);
        app.Event_Open();
        if (!orv::WindowCtrl::quitRequested())
            app.openMainWindow();
        if (!orv::WindowCtrl::quitRequested())
            code = QApplication::exec();
    }
    orv::releasePictures();
    return code;
}
