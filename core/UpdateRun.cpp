/*
 * Decides, after each end of an engine stage and each press of the action button, what runs next
 * and what the button offers. The interactive run also keeps the window's rows and drives the
 * engine itself. The decision methods return a Step and, for the interactive kind, update three
 * Pending fields that pressed later walks in order: application, engine, modules. follow connects
 * the engine's signals directly to the on* handlers. Each handler calls a decision method, updates
 * rows through addRow and setRow so the display repaints, tells the display, and then starts the
 * next engine stage through proceed. followQuietly instead builds a fresh background run for each
 * signal, so nothing carries between stages.
 */
#include "core/UpdateRun.h"

#include "core/AppConfig.h"
#include "core/Versions.h"
#include "platform/Text.h"

#include <algorithm>

namespace orv {

using Stage = KR_Updater::Stage;
using Run = KR_Updater::Run;
using State = UpdateRow::State;
using Item = UpdateRow::Item;

namespace {

const QString kApplicationName = QStringLiteral("Orvanta application");
const QString kEngineName = QStringLiteral("Korvel engine (korveld service)");
// Shown in the available column while a row's check runs.
const QString kChecking = QStringLiteral("(checking...)");
const QString kInactive = QStringLiteral("(inactive)");
// Shown as available when nothing newer exists, including on the modules' up-to-date row.
const QString kNothingNewer = QStringLiteral("-");
// Written into the last row's available column when onError's step sets lastRowFailed.
const QString kFailed = QStringLiteral("(error)");

// A row whose check has just started.
UpdateRow checkingRow(Item item, const QString& name, const QString& installed)
{
    // The state stays Checking and the row has no box and no tick until its check ends.
    UpdateRow row;
    row.item = item;
    row.name = name;
    row.installed = installed;
    row.available = kChecking;
    return row;
}

} // namespace

UpdateRun::UpdateRun(Kind kind) : m_kind(kind) {}

UpdateRun::~UpdateRun() = default;

// Resets only the decision state and keeps m_kind; startCheck clears the rows and row indexes
// besides.
void UpdateRun::start()
{
    m_application = Pending::NotReported;
    m_engine = Pending::NotReported;
    m_modules = Pending::NotReported;
    m_applicationResult = VersionCheckResult();
    m_someCheckFailed = false;
}

// Maps each outcome one to one; the trailing return is reached only for a value outside the enum.
UpdateRun::Pending UpdateRun::pendingOf(const VersionCheckResult& result)
{
    switch (result.outcome) {
    case VersionCheckResult::Outcome::NothingNewer: return Pending::Nothing;
    case VersionCheckResult::Outcome::ServiceOff: return Pending::ServiceOff;
    case VersionCheckResult::Outcome::CheckFailed: return Pending::CheckFailed;
    case VersionCheckResult::Outcome::Newer: return Pending::Found;
    }
    return Pending::Nothing;
}

// Setting all three entries to Nothing makes the next press fall through every test in pressed to
// CloseWindow.
UpdateRun::Step UpdateRun::closeOffered()
{
    m_application = Pending::Nothing;
    m_engine = Pending::Nothing;
    m_modules = Pending::Nothing;
    return {Next::Wait, Offer::Close, false};
}

// Any stage other than ApplicationDone or EngineDone gives a default Step: Wait, Unchanged, no
// failed row.
UpdateRun::Step UpdateRun::versionChecked(Stage stage, const VersionCheckResult& result)
{
    if (stage != Stage::ApplicationDone && stage != Stage::EngineDone)
        return {};
    // Example: ApplicationDone with nothing newer leads straight to EngineCheck; EngineDone leads
    // to ModulesCheck.
    const Next following = stage == Stage::ApplicationDone ? Next::EngineCheck : Next::ModulesCheck;
    // ServiceOff counts as nothing newer here, so a switched-off service moves on. Newer and
    // CheckFailed outcomes both stop the engine.
    if (m_kind == Kind::Background) {
        // The first thing found ends the quiet run.
        const bool nothingNewer = result.outcome == VersionCheckResult::Outcome::NothingNewer
                                  || result.outcome == VersionCheckResult::Outcome::ServiceOff;
        return {nothingNewer ? following : Next::Stop, Offer::Unchanged, false};
    }
    const Pending pending = pendingOf(result);
    if (stage == Stage::ApplicationDone) {
        m_application = pending;
        // Kept whatever the outcome, so applicationResult() gives the download page and address
        // after a Newer check.
        m_applicationResult = result;
    } else {
        // Past the application's row: the button's next press is the engine's.
        if (pending == Pending::ServiceOff || pending == Pending::CheckFailed)
            m_application = Pending::Nothing;
        m_engine = pending;
    }
    // Example: an application check with nothing newer goes straight on. A Found engine waits with
    // EngineUpdate. A failed or switched-off check waits with Continue, for the press that passes
    // over it.
    switch (pending) {
    case Pending::Nothing: return {following, Offer::Unchanged, false};
    case Pending::Found:
        return {Next::Wait, stage == Stage::ApplicationDone ? Offer::DownloadPage : Offer::EngineUpdate, false};
    case Pending::ServiceOff:
    case Pending::CheckFailed:
    case Pending::NotReported: break;
    }
    return {Next::Wait, Offer::Continue, false};
}

UpdateRun::Step UpdateRun::failed(Stage stage)
{
    const Run run = KR_Updater::runOf(stage);
    if (m_kind == Kind::Background) {
        // A failed check is passed over. A module step fails only by its
        // time-out, whose stop follows.
        switch (run) {
        case Run::ApplicationCheck: return {Next::EngineCheck, Offer::Unchanged, false};
        case Run::EngineCheck: return {Next::ModulesCheck, Offer::Unchanged, false};
        case Run::ModulesCheck:
            // Stages of the module check other than ModulesRunning stop the engine at once.
            // ModulesRunning waits for the stop that follows its time-out.
            return {stage != Stage::ModulesRunning ? Next::Stop : Next::Wait, Offer::Unchanged, false};
        case Run::None:
        case Run::ModulesDownload: break;
        }
        return {};
    }
    switch (run) {
    case Run::ApplicationCheck:
        // Recording CheckFailed makes the first press pass over the application and start the
        // engine check; lastRowFailed marks the application's row, the last one added.
        m_someCheckFailed = true;
        m_application = Pending::CheckFailed;
        return {Next::Wait, Offer::Continue, true};
    case Run::EngineCheck:
        m_someCheckFailed = true;
        // With the application cleared, the next press meets the engine's CheckFailed and so moves
        // on to the module check.
        m_application = Pending::Nothing;
        m_engine = Pending::CheckFailed;
        return {Next::Wait, Offer::Continue, true};
    case Run::ModulesCheck: {
        // A module step fails only by its time-out: the stop that follows
        // sets the button.
        if (stage == Stage::ModulesRunning)
            return {Next::Wait, Offer::Unchanged, true};
        // Module-check stages other than ModulesRunning end the run: every entry settled, Close
        // offered, and the last row shown as failed.
        Step step = closeOffered();
        step.lastRowFailed = true;
        return step;
    }
    case Run::ModulesDownload: {
        // A failure while the download runs gives a default Step; failures at other download
        // stages close the run like a module-check failure.
        if (stage == Stage::DownloadRunning)
            return {};
        Step step = closeOffered();
        step.lastRowFailed = true;
        return step;
    }
    case Run::None: break;
    }
    return {};
}

UpdateRun::Step UpdateRun::moduleFound()
{
    // The quiet run ends at the first module with an update; the window lists them all.
    if (m_kind == Kind::Background)
        return {Next::Stop, Offer::Unchanged, false};
    // In the interactive run the found module's row is added by onModuleFound; the decision itself
    // is Wait, Unchanged.
    return {};
}

UpdateRun::Step UpdateRun::modulesChecked(const ModuleCheckResult& result, bool anySelected)
{
    if (m_kind == Kind::Background)
        return {Next::Stop, Offer::Unchanged, false};
    // anySelected comes from tickedRows, which counts every ticked row, not only module rows.
    // Found updates with no ticked row fall through to Close.
    if (result.foundUpdates() && anySelected) {
        m_modules = Pending::Found;
        return {Next::Wait, Offer::ModulesUpdate, false};
    }
    // Nothing newer, or updates that can't be installed now.
    m_modules = Pending::Nothing;
    return {Next::Wait, Offer::Close, false};
}

UpdateRun::Step UpdateRun::downloaded(const ModuleDownloadResult& result)
{
    Q_UNUSED(result);
    // The background engine never downloads.
    if (m_kind == Kind::Background)
        return {};
    // The download's outcome reaches the display in onDownloadDone; here only the modules entry
    // settles, so the next press closes the window.
    m_modules = Pending::Nothing;
    return {Next::Wait, Offer::Close, false};
}

UpdateRun::Step UpdateRun::stopped()
{
    if (m_kind == Kind::Background)
        return {};
    return closeOffered();
}

UpdateRun::Step UpdateRun::pressed()
{
    // Example: application ServiceOff, engine Found. The first press clears the application and
    // gives EngineCheck; after the engine's Found, the next press gives EngineDownload.
    if (m_kind == Kind::Background)
        return {};
    // The rows are gone through in order; a row not reported yet counts as
    // one with something to offer.
    auto passedOver = [](Pending p) { return p == Pending::ServiceOff || p == Pending::CheckFailed; };
    if (m_application != Pending::Nothing) {
        if (passedOver(m_application)) {
            m_application = Pending::Nothing;
            return {Next::EngineCheck, Offer::Unchanged, false};
        }
        // A Found or NotReported application leads to the download page.
        return {Next::OpenDownloadPage, Offer::Unchanged, false};
    }
    if (m_engine != Pending::Nothing) {
        if (passedOver(m_engine)) {
            m_engine = Pending::Nothing;
            return {Next::ModulesCheck, Offer::Unchanged, false};
        }
        return {Next::EngineDownload, Offer::Unchanged, false};
    }
    // Found or NotReported modules lead to the download; press supplies the ticked modules' names.
    if (m_modules != Pending::Nothing)
        return {Next::ModulesDownload, Offer::Unchanged, false};
    return {Next::CloseWindow, Offer::Unchanged, false};
}

void UpdateRun::startNext(KR_Updater& engine, Next next, const QString& downloadList)
{
    // Only the Next values that belong to the engine call it; Wait and the window's own actions do
    // nothing here.
    switch (next) {
    case Next::EngineCheck: engine.CheckUpdate_Engine(); break;
    case Next::ModulesCheck: engine.CheckUpdate_Modules(); break;
    case Next::ModulesDownload: engine.DownloadUpdate_Modules(downloadList); break;
    case Next::Stop: engine.StopUpdateProcess(); break;
    case Next::Wait:
    case Next::OpenDownloadPage:
    case Next::EngineDownload:
    case Next::CloseWindow: break;
    }
}

void UpdateRun::followQuietly(KR_Updater* engine)
{
    // The quiet run keeps no state of its own: each end of a stage decides alone.
    const auto direct = Qt::DirectConnection;
    // The engine is each connection's context object, so Qt drops these connections when the
    // engine is destroyed. Direct connections make the next stage start inside the emitting call.
    QObject::connect(
        engine, &KR_Updater::versionCheckDone, engine,
        [engine](Stage stage, const VersionCheckResult& result) {
            startNext(*engine, UpdateRun(Kind::Background).versionChecked(stage, result).next);
        },
        direct);
    QObject::connect(
        engine, &KR_Updater::modulesCheckDone, engine,
        [engine](const ModuleCheckResult& result) {
            // anySelected does not matter to the background kind, which always stops here.
            startNext(*engine, UpdateRun(Kind::Background).modulesChecked(result, false).next);
        },
        direct);
    QObject::connect(
        engine, &KR_Updater::module_check_done, engine,
        [engine] { startNext(*engine, UpdateRun(Kind::Background).moduleFound().next); }, direct);
    QObject::connect(
        engine, &KR_Updater::UpdateProcessError, engine,
        [engine](Stage stage) { startNext(*engine, UpdateRun(Kind::Background).failed(stage).next); }, direct);
}

// ---- the interactive run, driven ------------------------------------------------------

void UpdateRun::follow(KR_Updater* engine, Display* display)
{
    Q_ASSERT(engine && display);
    // The run keeps raw pointers; both must outlive it or be replaced by another follow call.
    m_updater = engine;
    m_display = display;
    // m_following receives every signal, so destroying it (with the run, or on a repeated follow)
    // disconnects them all and no handler runs on a destroyed run.
    m_following = std::make_unique<QObject>();
    QObject* me = m_following.get();
    // Direct: each step runs inside the engine operation that raised its
    // event, and may call back into the engine.
    const auto direct = Qt::DirectConnection;
    QObject::connect(
        engine, &KR_Updater::stageStarted, me,
        [this](Stage stage, const QString& text) { onStageStarted(stage, text); }, direct);
    QObject::connect(
        engine, &KR_Updater::versionCheckDone, me,
        [this](Stage stage, const VersionCheckResult& result) { onVersionCheckDone(stage, result); }, direct);
    QObject::connect(
        engine, &KR_Updater::moduleStarted, me,
        [this](Stage stage, const QString&, int number, int count, const QString& text) {
            onModuleStarted(stage, number, count, text);
        },
        direct);
    QObject::connect(
        engine, &KR_Updater::module_check_done, me, [this](const QString& name) { onModuleFound(name); }, direct);
    QObject::connect(
        engine, &KR_Updater::modulesCheckDone, me,
        [this](const ModuleCheckResult& result) { onModulesCheckDone(result); }, direct);
    QObject::connect(
        engine, &KR_Updater::moduleDone, me,
        [this](KR_Updater::ModuleStep step, bool success, const QString& name, int number, int count,
               const QString& text) { onModuleDone(step, success, name, number, count, text); },
        direct);
    QObject::connect(
        engine, &KR_Updater::downloadDone, me, [this](const ModuleDownloadResult& result) { onDownloadDone(result); },
        direct);
    QObject::connect(
        engine, &KR_Updater::UpdateProcessError, me,
        [this](Stage stage, const QString& message) { onError(stage, message); }, direct);
    QObject::connect(
        engine, &KR_Updater::UpdateProcessStopped, me, [this] { onStopped(); }, direct);
}

void UpdateRun::startCheck()
{
    start();
    // The rows and row indexes are cleared before the engine starts, because its directly
    // connected stage signals append rows.
    m_rows.clear();
    m_engineRow = -1;
    m_modulesRow = -1;
    if (m_updater)
        m_updater->StartUpdateCheck();
}

// The display hears the choice before the engine starts the stage, so it can disable the button
// first. The module list is built only for ModulesDownload.
UpdateRun::Step UpdateRun::press()
{
    const Step step = pressed();
    if (m_display)
        m_display->actionChosen(step.next);
    if (m_updater)
        startNext(*m_updater, step.next, step.next == Next::ModulesDownload ? modulesToFetch() : QString());
    return step;
}

void UpdateRun::tick(int row, bool ticked)
{
    // Out-of-range rows are ignored, and the display is not told, since the box changed in the
    // window already.
    if (row >= 0 && row < m_rows.size())
        m_rows[row].ticked = ticked;
}

int UpdateRun::tickedRows() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const UpdateRow& row) { return row.ticked; }));
}

void UpdateRun::engineInstalled(const QString& version)
{
    // Ignored before the engine's check has a row (index -1) or when the index is past the list;
    // the updated row loses its box.
    if (m_engineRow < 0 || m_engineRow >= m_rows.size())
        return;
    UpdateRow row = m_rows.at(m_engineRow);
    row.installed = version;
    row.state = State::UpToDate;
    row.tickable = false;
    setRow(m_engineRow, row);
}

void UpdateRun::proceed(const Step& step)
{
    if (m_updater)
        startNext(*m_updater, step.next);
}

void UpdateRun::onStageStarted(Stage stage, const QString& text)
{
    switch (stage) {
    case Stage::ApplicationStarting:
        // The application's row index is not kept: onVersionCheckDone finds it as the last row.
        addRow(checkingRow(Item::Application, kApplicationName, Config().AppVersion));
        m_display->applicationStarting();
        break;
    case Stage::EngineStarting:
        m_engineRow = addRow(checkingRow(Item::Engine, kEngineName, installedEngineVersion()));
        m_display->engineStarting();
        break;
    case Stage::ModulesStarting:
        // The heading has no installed text; m_modulesRow lets onModulesCheckDone clear its
        // "(checking...)" later.
        m_modulesRow = addRow(checkingRow(Item::Modules, QStringLiteral("Modules & Plug-ins:"), QString()));
        m_display->modulesStarting();
        break;
    case Stage::ModulesFetchingMetadata: m_display->modulesFetchingMetadata(text); break;
    case Stage::DownloadStarting: m_display->downloadStarting(); break;
    default: break; // the running stages of the version checks show nothing of their own
    }
}

// Rebuilds the row from scratch, so a newer version is ticked while tickable stays false. Example:
// ServiceOff or CheckFailed shows "(inactive)" greyed; Newer "0.3.0" shows "0.3.0", ticked.
UpdateRow UpdateRun::versionRow(Item item, const VersionCheckResult& result) const
{
    using Outcome = VersionCheckResult::Outcome;
    UpdateRow row;
    row.item = item;
    if (item == Item::Application) {
        row.name = kApplicationName;
        row.installed = Config().AppVersion;
    } else {
        row.name = kEngineName;
        row.installed = installedEngineVersion();
    }
    if (result.outcome == Outcome::ServiceOff || result.outcome == Outcome::CheckFailed) {
        row.available = kInactive;
        row.state = State::CannotUpdate;
    } else if (result.isNewer()) {
        row.available = result.version;
        row.state = State::NewVersion;
        row.ticked = true;
    } else {
        row.available = kNothingNewer;
        row.state = State::UpToDate;
    }
    return row;
}

void UpdateRun::onVersionCheckDone(Stage stage, const VersionCheckResult& result)
{
    if (stage != Stage::ApplicationDone && stage != Stage::EngineDone)
        return;
    // The step is decided first so its offer reaches the display. proceed comes last, so the next
    // check's row is added only after this row and the display are updated.
    const Step step = versionChecked(stage, result);
    // The row added last is the one checked.
    const int row = int(m_rows.size()) - 1;
    if (stage == Stage::ApplicationDone) {
        if (row >= 0)
            setRow(row, versionRow(Item::Application, result));
        m_display->applicationDone(result, step.offer);
    } else {
        // The engine's row is re-read as the last row, the one its stage start added.
        m_engineRow = row;
        if (row >= 0)
            setRow(row, versionRow(Item::Engine, result));
        m_display->engineDone(result, step.offer);
    }
    proceed(step);
}

void UpdateRun::onModuleStarted(Stage stage, int number, int count, const QString& text)
{
    // The same engine event reports progress for both the module check and the download; the stage
    // tells which bar the window shows.
    if (stage == Stage::DownloadRunning)
        m_display->downloadRunning(true, number, count, text);
    else
        m_display->modulesRunning(number, count, text);
}

void UpdateRun::onModuleFound(const QString& name)
{
    const KR_Updater::Module module = m_updater->module(name);
    UpdateRow row;
    row.item = Item::Module;
    row.name = name;
    // A local version of "0.0.0" shows the not-installed text instead of the version.
    row.installed = module.local_version == QLatin1String("0.0.0") ? Bi("(not installed)", "(non installato)")
                                                                   : module.local_version;
    row.available = module.available_version;
    row.path = module.local_path_old;
    // Only a module that can update gets a ticked box. One that can't is greyed, and its name gets
    // the reason in parentheses, as in "name (reason)".
    if (module.can_update) {
        row.state = State::NewVersion;
        row.tickable = true;
        row.ticked = true;
    } else {
        row.state = State::CannotUpdate;
        row.name += QStringLiteral(" (") + module.why_cannont_update + QLatin1Char(')');
    }
    addRow(row);
}

void UpdateRun::onModulesCheckDone(const ModuleCheckResult& result)
{
    // Counted before any row changes, and over all ticked rows.
    const bool anyTicked = tickedRows() > 0;
    const Step step = modulesChecked(result, anyTicked);
    if (result.foundUpdates()) {
        // The heading no longer says it is checking.
        if (m_modulesRow >= 0) {
            UpdateRow heading = m_rows.at(m_modulesRow);
            heading.available.clear();
            setRow(m_modulesRow, heading);
        }
    } else if (!m_rows.isEmpty()) {
        const int last = int(m_rows.size()) - 1;
        UpdateRow row = m_rows.at(last);
        row.name = QStringLiteral("Modules & Plug-ins");
        row.installed = QStringLiteral("OK");
        row.available = kNothingNewer;
        row.state = State::UpToDate;
        row.tickable = false;
        setRow(last, row);
    }
    m_display->modulesDone(result, anyTicked, step.offer);
    proceed(step);
}

void UpdateRun::onModuleDone(KR_Updater::ModuleStep step, bool success, const QString& name, int number, int count,
                             const QString& text)
{
    // A fetch that succeeded is followed at once by its installation's
    // result; how the module's fetch or installation ended, its row says.
    if (step != KR_Updater::ModuleStep::Download || !success) {
        // The row is found by exact name; a module without a row still reports its progress.
        const int index = rowNamed(name);
        if (index >= 0) {
            UpdateRow row = m_rows.at(index);
            // An installed module's row shows the version now installed.
            if (success)
                row.installed = m_updater->module(name).available_version;
            row.state = success ? State::UpToDate : State::CannotUpdate;
            row.tickable = false;
            setRow(index, row);
        }
    }
    m_display->downloadRunning(false, number, count, text);
}

void UpdateRun::onDownloadDone(const ModuleDownloadResult& result)
{
    const Step step = downloaded(result);
    m_display->downloadDone(result, step.offer);
    proceed(step);
}

void UpdateRun::onError(Stage stage, const QString& message)
{
    const Step step = failed(stage);
    // Example: a module-check failure outside ModulesRunning closes the run, and the last row
    // shows "(error)" greyed without a box.
    if (step.lastRowFailed && !m_rows.isEmpty()) {
        const int last = int(m_rows.size()) - 1;
        UpdateRow row = m_rows.at(last);
        row.available = kFailed;
        row.state = State::CannotUpdate;
        row.tickable = false;
        setRow(last, row);
    }
    m_display->failed(stage, message, step.offer);
    proceed(step);
}

void UpdateRun::onStopped()
{
    // No proceed follows: the stop never leads to another stage, and the interactive run offers
    // Close.
    m_display->stopped(stopped().offer);
}

int UpdateRun::addRow(const UpdateRow& row)
{
    // Rows are only appended; the returned index stays valid until startCheck clears the list.
    m_rows.append(row);
    const int index = int(m_rows.size()) - 1;
    if (m_display)
        m_display->rowChanged(index);
    return index;
}

void UpdateRun::setRow(int row, const UpdateRow& record)
{
    // The index must name an existing row; each caller checks it first.
    m_rows[row] = record;
    if (m_display)
        m_display->rowChanged(row);
}

int UpdateRun::rowNamed(const QString& name) const
{
    // Exact, case-sensitive match; the first row with the name wins.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).name == name)
            return row;
    }
    return -1;
}

QString UpdateRun::modulesToFetch() const
{
    QString names;
    for (const UpdateRow& row : m_rows) {
        // Example: ticked NewVersion rows "a" and "b" give "a" CR "b" CR; unticked, up-to-date and
        // greyed rows are skipped.
        if (row.state == State::NewVersion && row.ticked)
            names += row.name + CR;
    }
    return names;
}

QString UpdateRun::installedEngineVersion() const
{
    // Empty while no engine is followed.
    return m_updater ? versionWord(m_updater->installedEngineVersion()) : QString();
}

} // namespace orv
