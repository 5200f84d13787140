#include "core/UpdateRun.h"

namespace orv {

using Stage = KR_Updater::Stage;
using Run = KR_Updater::Run;

void UpdateRun::start()
{
    m_application = Pending::NotReported;
    m_engine = Pending::NotReported;
    m_modules = Pending::NotReported;
    m_applicationResult = VersionCheckResult();
    m_someCheckFailed = false;
}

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

UpdateRun::Step UpdateRun::closeOffered()
{
    m_application = Pending::Nothing;
    m_engine = Pending::Nothing;
    m_modules = Pending::Nothing;
    return {Next::Wait, Offer::Close, false};
}

UpdateRun::Step UpdateRun::versionChecked(Stage stage, const VersionCheckResult& result)
{
    if (stage != Stage::ApplicationDone && stage != Stage::EngineDone)
        return {};
    const Next following = stage == Stage::ApplicationDone ? Next::EngineCheck : Next::ModulesCheck;
    if (m_kind == Kind::Background) {
        // The first thing found ends the quiet run.
        const bool nothingNewer = result.outcome == VersionCheckResult::Outcome::NothingNewer
                                  || result.outcome == VersionCheckResult::Outcome::ServiceOff;
        return {nothingNewer ? following : Next::Stop, Offer::Unchanged, false};
    }
    const Pending pending = pendingOf(result);
    if (stage == Stage::ApplicationDone) {
        m_application = pending;
        m_applicationResult = result;
    } else {
        // Past the application's row: the button's next press is the engine's.
        if (pending == Pending::ServiceOff || pending == Pending::CheckFailed)
            m_application = Pending::Nothing;
        m_engine = pending;
    }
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
            return {stage != Stage::ModulesRunning ? Next::Stop : Next::Wait, Offer::Unchanged, false};
        case Run::None:
        case Run::ModulesDownload: break;
        }
        return {};
    }
    switch (run) {
    case Run::ApplicationCheck:
        m_someCheckFailed = true;
        m_application = Pending::CheckFailed;
        return {Next::Wait, Offer::Continue, true};
    case Run::EngineCheck:
        m_someCheckFailed = true;
        m_application = Pending::Nothing;
        m_engine = Pending::CheckFailed;
        return {Next::Wait, Offer::Continue, true};
    case Run::ModulesCheck: {
        // A module step fails only by its time-out: the stop that follows
        // sets the button.
        if (stage == Stage::ModulesRunning)
            return {Next::Wait, Offer::Unchanged, true};
        Step step = closeOffered();
        step.lastRowFailed = true;
        return step;
    }
    case Run::ModulesDownload: {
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
    return {};
}

UpdateRun::Step UpdateRun::modulesChecked(const ModuleCheckResult& result, bool anySelected)
{
    if (m_kind == Kind::Background)
        return {Next::Stop, Offer::Unchanged, false};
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
        return {Next::OpenDownloadPage, Offer::Unchanged, false};
    }
    if (m_engine != Pending::Nothing) {
        if (passedOver(m_engine)) {
            m_engine = Pending::Nothing;
            return {Next::ModulesCheck, Offer::Unchanged, false};
        }
        return {Next::EngineDownload, Offer::Unchanged, false};
    }
    if (m_modules != Pending::Nothing)
        return {Next::ModulesDownload, Offer::Unchanged, false};
    return {Next::CloseWindow, Offer::Unchanged, false};
}

void UpdateRun::startNext(KR_Updater& engine, Next next, const QString& downloadList)
{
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
    QObject::connect(
        engine, &KR_Updater::versionCheckDone, engine,
        [engine](Stage stage, const VersionCheckResult& result) {
            startNext(*engine, UpdateRun(Kind::Background).versionChecked(stage, result).next);
        },
        direct);
    QObject::connect(
        engine, &KR_Updater::modulesCheckDone, engine,
        [engine](const ModuleCheckResult& result) {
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

} // namespace orv
