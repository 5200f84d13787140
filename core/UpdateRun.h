#pragma once
// The rules of an update run: after each end of a stage of the update engine,
// what runs next, what the update window's action button offers, and what
// pressing it does. The main window's quiet background check and the update
// window both follow them; the windows only show the run.
#include "core/KR_Updater.h"
#include "core/UpdateResults.h"

#include <QObject>
#include <QString>

namespace orv {

class UpdateRun {
public:
    enum class Kind {
        // The main window's check: nothing shown but the update-status
        // button; it ends at the first thing found and passes over a check
        // that failed.
        Background,
        // The update window's run: application, engine, modules, each row
        // waiting for the user where it offers something.
        Interactive,
    };

    // What a row of the interactive run has pending for the action button.
    enum class Pending {
        NotReported, // its check has not ended yet
        Nothing,     // nothing to offer: the button goes on past it
        ServiceOff,  // the service is switched off: the button continues
        CheckFailed, // the check failed: the button continues
        Found,       // a newer version or modules to update
    };

    // What follows a step.
    enum class Next {
        Wait,             // nothing now: the engine or the user moves next
        EngineCheck,      // CheckUpdate_Engine
        ModulesCheck,     // CheckUpdate_Modules
        ModulesDownload,  // DownloadUpdate_Modules, of the modules the user ticked
        Stop,             // StopUpdateProcess
        OpenDownloadPage, // the application's download page in the browser, then the window closes
        EngineDownload,   // the engine archive's download and installation
        CloseWindow,      // the window closes
    };

    // What the action button offers once a step is taken: it is then enabled
    // with that caption and the bar is hidden. Unchanged: the button stays
    // as it was.
    enum class Offer { Unchanged, Continue, DownloadPage, EngineUpdate, ModulesUpdate, Close };

    struct Step {
        Next next = Next::Wait;
        Offer offer = Offer::Unchanged;
        // The row added last shows "(error)".
        bool lastRowFailed = false;
        bool operator==(const Step& other) const
        {
            return next == other.next && offer == other.offer && lastRowFailed == other.lastRowFailed;
        }
    };

    explicit UpdateRun(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }

    // A new run: nothing reported, nothing passed over.
    void start();

    // ---- the engine's ends of stages ----
    // A version check ended (stage ApplicationDone or EngineDone).
    Step versionChecked(KR_Updater::Stage stage, const VersionCheckResult& result);
    // A step failed or ran out of time in that stage (a time-out is followed
    // by the engine's stop).
    Step failed(KR_Updater::Stage stage);
    // The module check found a module to update.
    Step moduleFound();
    // The module check ended; anySelected: a row of the window is ticked.
    Step modulesChecked(const ModuleCheckResult& result, bool anySelected);
    // The module download ended.
    Step downloaded(const ModuleDownloadResult& result);
    // The engine stopped.
    Step stopped();

    // ---- the user ----
    // The action button was pressed (the interactive run).
    Step pressed();

    // Starts what the step's next is, when it is the engine's: the checks,
    // the download of the listed modules (names each followed by CR) and the
    // stop. Anything else is the window's.
    static void startNext(KR_Updater& engine, Next next, const QString& downloadList = QString());

    // The quiet run: from now on the engine's ends of stages are followed by
    // the background run's rules, from inside the signal (the engine's
    // signals are synchronous), for as long as the engine lives.
    static void followQuietly(KR_Updater* engine);

    // ---- the interactive run's state ----
    Pending application() const { return m_application; }
    Pending engine() const { return m_engine; }
    Pending modules() const { return m_modules; }
    // The application's newer version: its download page and address.
    const VersionCheckResult& applicationResult() const { return m_applicationResult; }
    // The application or engine check failed and was passed over.
    bool someCheckFailed() const { return m_someCheckFailed; }

private:
    static Pending pendingOf(const VersionCheckResult& result);
    // Close offered and every row settled.
    Step closeOffered();

    Kind m_kind;
    Pending m_application = Pending::NotReported;
    Pending m_engine = Pending::NotReported;
    Pending m_modules = Pending::NotReported;
    VersionCheckResult m_applicationResult;
    bool m_someCheckFailed = false;
};

} // namespace orv
