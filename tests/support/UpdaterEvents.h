#pragma once
// Records the events of an update engine as a list of typed events, each with
// the stage the engine was in while it was delivered. Every test of the update
// engine and its owners watches the engine through it.
#include "core/KR_Updater.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace orvtest {

// The stage of that name ("application_check_running"), for tables of cases
// written with the names.
inline orv::KR_Updater::Stage stageNamed(const QString& name)
{
    using Stage = orv::KR_Updater::Stage;
    for (int i = int(Stage::Idle); i <= int(Stage::DownloadDone); ++i) {
        if (orv::KR_Updater::stageName(Stage(i)) == name)
            return Stage(i);
    }
    qFatal("no stage is named %s", qPrintable(name));
}

// A version check's result as the events write it: "nothing", "off",
// "failed", "newer 2.6 http://..." (the application's page address after its
// version) or "newer 0.3.0".
inline QString describe(const orv::VersionCheckResult& r)
{
    using Outcome = orv::VersionCheckResult::Outcome;
    switch (r.outcome) {
    case Outcome::NothingNewer: return QStringLiteral("nothing");
    case Outcome::ServiceOff: return QStringLiteral("off");
    case Outcome::CheckFailed: return QStringLiteral("failed");
    case Outcome::Newer:
        return QStringLiteral("newer ") + r.version + (r.pageAddress.isEmpty() ? QString() : " " + r.pageAddress);
    }
    return QString();
}
// The module check's result: the modules to update, by spaces; "none".
inline QString describe(const orv::ModuleCheckResult& r)
{
    return r.foundUpdates() ? r.modulesToUpdate.join(QLatin1Char(' ')) : QStringLiteral("none");
}
// The download's result: "installed a b; failed c", each list "-" when empty.
inline QString describe(const orv::ModuleDownloadResult& r)
{
    auto list = [](const QStringList& names) {
        return names.isEmpty() ? QStringLiteral("-") : names.join(QLatin1Char(' '));
    };
    return QStringLiteral("installed ") + list(r.installed) + QStringLiteral("; failed ") + list(r.failed);
}

struct UpdaterEvent {
    enum class Kind { StageStarted, StageDone, ModuleStarted, ModuleDone, ModuleCheckDone, Stopped, Error };
    using Stage = orv::KR_Updater::Stage;
    using ModuleStep = orv::KR_Updater::ModuleStep;

    Kind kind = Kind::Stopped;
    // The stage the event names (the started, done or failed stage).
    Stage stage = Stage::Idle;
    ModuleStep step = ModuleStep::Download;
    bool success = false;
    QString name;
    int number = 0;
    int count = 0;
    // The typed result of a stage's end, written by describe().
    QString result;
    QString text;
    QString message;
    // UpdateStage() while the event was delivered.
    Stage during = Stage::Idle;

    // The event's own name: the stage's name for a stage event
    // ("application_check_done"), module_download_done, module_install_done,
    // module_check_done, UpdateProcessStopped or UpdateProcessError.
    QString eventName() const
    {
        switch (kind) {
        case Kind::StageStarted:
        case Kind::StageDone:
        case Kind::ModuleStarted: return orv::KR_Updater::stageName(stage);
        case Kind::ModuleDone:
            return step == ModuleStep::Download ? QStringLiteral("module_download_done")
                                                : QStringLiteral("module_install_done");
        case Kind::ModuleCheckDone: return QStringLiteral("module_check_done");
        case Kind::Stopped: return QStringLiteral("UpdateProcessStopped");
        case Kind::Error: return QStringLiteral("UpdateProcessError");
        }
        return QString();
    }

    QStringList arguments() const
    {
        const QString ok = QString::fromLatin1(success ? "true" : "false");
        switch (kind) {
        case Kind::StageStarted: return {text};
        case Kind::StageDone: return {result, text};
        case Kind::ModuleStarted: return {name, QString::number(number), QString::number(count), text};
        case Kind::ModuleDone: return {ok, name, QString::number(number), QString::number(count), text};
        case Kind::ModuleCheckDone: return {name};
        case Kind::Stopped: return {};
        case Kind::Error: return {orv::KR_Updater::stageName(stage), message};
        }
        return {};
    }

    // "name(arguments)@stage", with each CR of an argument written "\r".
    QString toString() const
    {
        QStringList shown;
        for (QString a : arguments())
            shown << a.replace(QChar(13), QLatin1String("\\r"));
        return eventName() + QLatin1Char('(') + shown.join(QLatin1Char(',')) + QStringLiteral(")@")
               + orv::KR_Updater::stageName(during);
    }
};

class UpdaterEvents : public QObject {
public:
    explicit UpdaterEvents(orv::KR_Updater* e) : engine(e)
    {
        using E = UpdaterEvent;
        using K = E::Kind;
        using Stage = E::Stage;
        // Direct: recorded inside the operation that raises the event, as the
        // owners' handlers run.
        const auto direct = Qt::DirectConnection;
        connect(
            e, &orv::KR_Updater::stageStarted, this,
            [this](Stage s, const QString& t) {
                E ev;
                ev.kind = K::StageStarted;
                ev.stage = s;
                ev.text = t;
                record(ev);
            },
            direct);
        connect(
            e, &orv::KR_Updater::versionCheckDone, this,
            [this](Stage s, const orv::VersionCheckResult& r, const QString& t) {
                E ev;
                ev.kind = K::StageDone;
                ev.stage = s;
                ev.result = describe(r);
                ev.text = t;
                record(ev);
            },
            direct);
        connect(
            e, &orv::KR_Updater::modulesCheckDone, this,
            [this](const orv::ModuleCheckResult& r, const QString& t) {
                E ev;
                ev.kind = K::StageDone;
                ev.stage = Stage::ModulesDone;
                ev.result = describe(r);
                ev.text = t;
                record(ev);
            },
            direct);
        connect(
            e, &orv::KR_Updater::downloadDone, this,
            [this](const orv::ModuleDownloadResult& r, const QString& t) {
                E ev;
                ev.kind = K::StageDone;
                ev.stage = Stage::DownloadDone;
                ev.result = describe(r);
                ev.text = t;
                record(ev);
            },
            direct);
        connect(
            e, &orv::KR_Updater::moduleStarted, this,
            [this](Stage s, const QString& m, int i, int c, const QString& t) {
                E ev;
                ev.kind = K::ModuleStarted;
                ev.stage = s;
                ev.name = m;
                ev.number = i;
                ev.count = c;
                ev.text = t;
                record(ev);
            },
            direct);
        connect(
            e, &orv::KR_Updater::moduleDone, this,
            [this](E::ModuleStep step, bool ok, const QString& m, int i, int c, const QString& t) {
                E ev;
                ev.kind = K::ModuleDone;
                ev.step = step;
                ev.success = ok;
                ev.name = m;
                ev.number = i;
                ev.count = c;
                ev.text = t;
                record(ev);
            },
            direct);
        connect(
            e, &orv::KR_Updater::module_check_done, this,
            [this](const QString& m) {
                E ev;
                ev.kind = K::ModuleCheckDone;
                ev.name = m;
                record(ev);
            },
            direct);
        connect(
            e, &orv::KR_Updater::UpdateProcessStopped, this,
            [this] {
                E ev;
                ev.kind = K::Stopped;
                record(ev);
            },
            direct);
        connect(
            e, &orv::KR_Updater::UpdateProcessError, this,
            [this](Stage s, const QString& m) {
                E ev;
                ev.kind = K::Error;
                ev.stage = s;
                ev.message = m;
                record(ev);
            },
            direct);
    }

    // The events as "name(arguments)@stage".
    QStringList texts() const
    {
        QStringList out;
        for (const UpdaterEvent& e : events)
            out << e.toString();
        return out;
    }
    // The texts, and the record emptied.
    QStringList take()
    {
        const QStringList out = texts();
        events.clear();
        return out;
    }
    // An event whose text begins with the prefix was recorded.
    bool has(const QString& prefix) const
    {
        for (const UpdaterEvent& e : events)
            if (e.toString().startsWith(prefix))
                return true;
        return false;
    }
    // How many events of that name were recorded.
    int count(const QString& eventName) const
    {
        int n = 0;
        for (const UpdaterEvent& e : events)
            n += e.eventName() == eventName ? 1 : 0;
        return n;
    }

    orv::KR_Updater* engine;
    QList<UpdaterEvent> events;
    // Runs after each record, so that a test can call back into the engine
    // the way an owner does.
    std::function<void(const UpdaterEvent&)> then;

private:
    void record(UpdaterEvent e)
    {
        e.during = engine->UpdateStage();
        events << e;
        if (then)
            then(e);
    }
};

} // namespace orvtest
