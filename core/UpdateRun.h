#pragma once
// The rules of an update run: after each end of a stage of the update engine,
// what runs next, what the update window's action button offers, and what
// pressing it does. The main window's quiet background check and the update
// window both follow them, and the run drives its engine in both: it starts
// each stage itself and tells the window what to show, step by step, with
// the rows of the window's list kept here as records.
#include "core/KR_Updater.h"
#include "core/UpdateResults.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace orv {

// One row of the update window's list as the interactive run keeps it: what
// its cells show and the state its icon and colours show. The list paints
// it; the modules to fetch are read from these records.
struct UpdateRow {
    enum class Item {
        Application, // the application's row
        Engine,      // the engine's row
        Modules,     // the heading of the module rows
        Module,      // one module of the engine
    };
    enum class State {
        Checking,     // no icon: being checked, or the modules' heading
        UpToDate,     // a tick: nothing newer, or installed
        NewVersion,   // a newer version to fetch
        CannotUpdate, // greyed with an alert: inactive, failed, or not installable now
    };

    Item item = Item::Module;
    // The name column: the item's name, or the module's (followed by why it
    // can't update, for a module that can't).
    QString name;
    QString installed;
    QString available;
    State state = State::Checking;
    // A box the user ticks is shown.
    bool tickable = false;
    // Its check value, which a row without a box keeps too (a newer
    // application or engine is ticked without one).
    bool ticked = false;
    // The module's file in the support folder, never shown.
    QString path;

    bool operator==(const UpdateRow& other) const = default;
};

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

    // What the interactive run tells the window that shows it, one call for
    // each step, named after the engine's stages. Each call comes before the
    // run moves on (before the next stage starts), from inside the engine's
    // signal; an offer is what the action button now offers.
    class Display {
    public:
        virtual ~Display() = default;
        // A row was added (at the end) or changed: paint it from rows().
        virtual void rowChanged(int row) = 0;
        virtual void applicationStarting() = 0;
        virtual void applicationDone(const VersionCheckResult& result, Offer offer) = 0;
        virtual void engineStarting() = 0;
        virtual void engineDone(const VersionCheckResult& result, Offer offer) = 0;
        virtual void modulesStarting() = 0;
        virtual void modulesFetchingMetadata(const QString& text) = 0;
        // A module's check began (number is 1-based of count).
        virtual void modulesRunning(int number, int count, const QString& text) = 0;
        // anyTicked: a row of the list is ticked.
        virtual void modulesDone(const ModuleCheckResult& result, bool anyTicked, Offer offer) = 0;
        virtual void downloadStarting() = 0;
        // A module's fetch began (began), or its fetch or installation ended.
        virtual void downloadRunning(bool began, int number, int count, const QString& text) = 0;
        virtual void downloadDone(const ModuleDownloadResult& result, Offer offer) = 0;
        // A step failed or ran out of time in that stage.
        virtual void failed(KR_Updater::Stage stage, const QString& message, Offer offer) = 0;
        virtual void stopped(Offer offer) = 0;
        // The action button's press chose `next`. The window does its own
        // part: the download page, the engine download, the close; before a
        // stage that the run then starts, it disables the button.
        virtual void actionChosen(Next next) = 0;
    };

    explicit UpdateRun(Kind kind);
    ~UpdateRun();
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

    // The quiet run: from now on the engine's ends of stages are followed by
    // the background run's rules, from inside the signal (the engine's
    // signals are synchronous), for as long as the engine lives.
    static void followQuietly(KR_Updater* engine);

    // ---- the interactive run, driven ----
    // From now on the engine's events are followed by this run, from inside
    // their signals, for as long as the run lives: the rows kept, the next
    // stage started, each step told to the display.
    void follow(KR_Updater* engine, Display* display);
    // A new run (start()), the rows emptied, and the engine's check started.
    void startCheck();
    // The action button: its press decided, told to the display, and the
    // stage it leads to started (the download fetches the ticked modules).
    Step press();
    // The user ticked or unticked a row's box.
    void tick(int row, bool ticked);
    // The rows whose check value is set, those without a box included.
    int tickedRows() const;
    // The new engine was installed: its row shows that version, installed.
    void engineInstalled(const QString& version);

    // ---- the interactive run's state ----
    Pending application() const { return m_application; }
    Pending engine() const { return m_engine; }
    Pending modules() const { return m_modules; }
    // The application's newer version: its download page and address.
    const VersionCheckResult& applicationResult() const { return m_applicationResult; }
    // The application or engine check failed and was passed over.
    bool someCheckFailed() const { return m_someCheckFailed; }
    // The rows of the window's list, in its order.
    const QList<UpdateRow>& rows() const { return m_rows; }
    // The engine's row; -1 before its check starts.
    int engineRow() const { return m_engineRow; }

private:
    // Starts what the step's next is, when it is the engine's: the checks,
    // the download of the listed modules (names each followed by CR) and the
    // stop. Anything else is the window's.
    static void startNext(KR_Updater& engine, Next next, const QString& downloadList = QString());

    // ---- following the engine ----
    void onStageStarted(KR_Updater::Stage stage, const QString& text);
    void onVersionCheckDone(KR_Updater::Stage stage, const VersionCheckResult& result);
    void onModuleStarted(KR_Updater::Stage stage, int number, int count, const QString& text);
    void onModuleFound(const QString& name);
    void onModulesCheckDone(const ModuleCheckResult& result);
    void onModuleDone(KR_Updater::ModuleStep step, bool success, const QString& name, int number, int count,
                      const QString& text);
    void onDownloadDone(const ModuleDownloadResult& result);
    void onError(KR_Updater::Stage stage, const QString& message);
    void onStopped();
    // Starts the step's next on the followed engine.
    void proceed(const Step& step);

    // ---- the rows ----
    int addRow(const UpdateRow& row);
    void setRow(int row, const UpdateRow& record);
    // The application's or the engine's row after its version check.
    UpdateRow versionRow(UpdateRow::Item item, const VersionCheckResult& result) const;
    // The first row whose name is `name`; -1 when none.
    int rowNamed(const QString& name) const;
    // The names of the ticked rows with a newer version, each followed by CR.
    QString modulesToFetch() const;
    // The installed engine version: the second word of the daemon's version text.
    QString installedEngineVersion() const;

    static Pending pendingOf(const VersionCheckResult& result);
    // Close offered and every row settled.
    Step closeOffered();

    Kind m_kind;
    Pending m_application = Pending::NotReported;
    Pending m_engine = Pending::NotReported;
    Pending m_modules = Pending::NotReported;
    VersionCheckResult m_applicationResult;
    bool m_someCheckFailed = false;

    QList<UpdateRow> m_rows;
    int m_engineRow = -1;
    int m_modulesRow = -1;
    KR_Updater* m_updater = nullptr;
    Display* m_display = nullptr;
    // The receiver of the followed engine's signals: they end with the run.
    std::unique_ptr<QObject> m_following;
};

} // namespace orv
