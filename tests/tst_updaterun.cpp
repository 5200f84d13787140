// The rules of an update run: for the background check and the update
// window, what each end of a stage and each press of the action button leads
// to (the next stage, the button's offer, the row marked as failed, the
// rows' pending states); the typed results of the version checks; and whole
// runs driven through the engine with a fake shell.
#include "core/AppConfig.h"
#include "core/KR_Updater.h"
#include "core/UpdateResults.h"
#include "core/UpdateRun.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "support/Fakes.h"
#include "support/TestMain.h"
#include "support/UpdaterEvents.h"

#include <QTemporaryDir>

using namespace orv;
using orvtest::FakeAsyncShell;
using Next = UpdateRun::Next;
using Offer = UpdateRun::Offer;
using Pending = UpdateRun::Pending;

namespace {

// Turns the run's choice of next step into the short words the tables use, so a failing QCOMPARE
// prints readable text instead of an enum value; a value outside the listed cases falls through to
// an empty string.
QString nameOf(Next next)
{
    switch (next) {
    case Next::Wait: return QStringLiteral("wait");
    case Next::EngineCheck: return QStringLiteral("engine check");
    case Next::ModulesCheck: return QStringLiteral("module check");
    case Next::ModulesDownload: return QStringLiteral("module download");
    case Next::Stop: return QStringLiteral("stop");
    case Next::OpenDownloadPage: return QStringLiteral("open page");
    case Next::EngineDownload: return QStringLiteral("engine download");
    case Next::CloseWindow: return QStringLiteral("close window");
    }
    // Reached only for a value none of the cases lists; the empty string then differs from every
    // word a table can hold, so the comparison fails visibly.
    return QString();
}

// Unchanged is written "-" so a table row that expects the button to keep its current offer reads
// as a dash; the other words are the button captions the tables compare against.
QString nameOf(Offer offer)
{
    switch (offer) {
    case Offer::Unchanged: return QStringLiteral("-");
    case Offer::Continue: return QStringLiteral("Continue");
    case Offer::DownloadPage: return QStringLiteral("Download");
    case Offer::EngineUpdate: return QStringLiteral("Update engine");
    case Offer::ModulesUpdate: return QStringLiteral("Update modules");
    case Offer::Close: return QStringLiteral("Close");
    }
    return QString();
}

// NotReported reads "waiting": the row's check has not reported an end yet, which is how every row
// starts after run.start().
QString nameOf(Pending pending)
{
    switch (pending) {
    case Pending::NotReported: return QStringLiteral("waiting");
    case Pending::Nothing: return QStringLiteral("nothing");
    case Pending::ServiceOff: return QStringLiteral("off");
    case Pending::CheckFailed: return QStringLiteral("failed");
    case Pending::Found: return QStringLiteral("found");
    }
    return QString();
}

// The three rows' pending states, "application engine modules".
QString pendingOf(const UpdateRun& run)
{
    // The three states always come in the fixed order application, engine, modules, joined by
    // single spaces; after "app nothing" alone, for example, this gives "nothing waiting waiting".
    return nameOf(run.application()) + QLatin1Char(' ') + nameOf(run.engine()) + QLatin1Char(' ')
           + nameOf(run.modules());
}

// One event of a run, written as the tables write it:
//   "app nothing|off|newer", "engine nothing|off|newer": a version check's end;
//   "error <stage name>": a step failed in that stage;
//   "found": the module check found a module to update;
//   "modules ticked|unticked|none": the module check's end, with updates and
//     a row ticked, with updates and none ticked, without updates;
//   "downloaded", "stopped", "press" (the action button).
UpdateRun::Step apply(UpdateRun& run, const QString& event)
{
    using Stage = KR_Updater::Stage;
    // The first word picks the run method; section(' ', 1) keeps everything after the first space,
    // so "error modules_check_running" gives the whole stage name, and a one-word event such as
    // "press" leaves how empty.
    const QString what = event.section(QLatin1Char(' '), 0, 0);
    const QString how = event.section(QLatin1Char(' '), 1);
    // Builds a typed version result from how: "off" and "newer" are recognised and anything else,
    // "nothing" included, falls through to nothingNewer. The newer file texts end in a CR, like
    // shell answers after normaliseLineEndsToCR.
    auto version = [&](bool application) {
        if (how == QLatin1String("off"))
            return VersionCheckResult::serviceOff();
        if (how == QLatin1String("newer"))
            return application ? VersionCheckResult::newerApplication(QStringLiteral("2.6->http://example.test/dl\r"))
                               : VersionCheckResult::newerEngine(QStringLiteral("0.3.0\r"));
        return VersionCheckResult::nothingNewer();
    };
    // Each event reaches exactly one run method and its Step is handed back; the "before" events'
    // steps are dropped by the caller, so only the last event's Step is checked.
    if (what == QLatin1String("app"))
        return run.versionChecked(Stage::ApplicationDone, version(true));
    if (what == QLatin1String("engine"))
        return run.versionChecked(Stage::EngineDone, version(false));
    // orvtest::stageNamed turns the stage name into a KR_Updater::Stage, so "error idle" reports a
    // failure while no check is running.
    if (what == QLatin1String("error"))
        return run.failed(orvtest::stageNamed(how));
    if (what == QLatin1String("found"))
        return run.moduleFound();
    // Any how other than "none" gives one module to update; the tick flag is true only for
    // "ticked", so "unticked" means an update exists but no row is ticked.
    if (what == QLatin1String("modules")) {
        ModuleCheckResult result;
        if (how != QLatin1String("none"))
            result.modulesToUpdate = QStringList{QStringLiteral("alpha")};
        return run.modulesChecked(result, how == QLatin1String("ticked"));
    }
    // A download that reports alpha fetched, with the second list empty.
    if (what == QLatin1String("downloaded"))
        return run.downloaded(ModuleDownloadResult{{QStringLiteral("alpha")}, {}});
    if (what == QLatin1String("stopped"))
        return run.stopped();
    if (what == QLatin1String("press"))
        return run.pressed();
    // qFatal does not return, so a misspelled event in a table aborts the test run instead of
    // leaving this function without a Step.
    qFatal("no event is written %s", qPrintable(event));
}

// The application object with a private support folder; the engine's shells
// are fakes the test completes.
struct Fixture {
    // The overrides are assigned after Configure so they, not whatever Configure sets, are in
    // place when the engine runs; the support path comes from the QTemporaryDir member, which
    // already exists here and is deleted with the fixture.
    Fixture()
    {
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        app.WorkingMacDir = support.path();
        // Installed before any check starts, so every shell the engine creates is a FakeAsyncShell
        // that records its command and finishes only when complete() is called; the destructor's
        // Platform::reset undoes it for later tests.
        Platform::setAsyncShellFactory([] { return std::make_unique<FakeAsyncShell>(); });
        // A fixed version text for the installed engine; the row tables expect 0.2.9 as installed,
        // and kEngineSame answers with the same version so the engine check finds nothing newer.
        engine.setEngineVersionSource([] { return QStringLiteral("korveld 0.2.9"); });
        engine.setFastCheckMode(true);
        // The time-out loop in drivenRuns divides this period by the stage clock's period to get
        // its tick count.
        engine.setTimeOutPeriod(2000);
    }
    ~Fixture() { Platform::reset(); }

    // The static_cast holds only because the factory installed in the constructor makes
    // FakeAsyncShell objects; the pointer is the engine's, not the fixture's.
    FakeAsyncShell* shell() const { return static_cast<FakeAsyncShell*>(engine.UpdaterShell()); }
    // What each command the engine ran was: app, engine or metadata.
    QStringList commands() const
    {
        QStringList out;
        for (const ShellCommand& c : shell()->commands) {
            if (c.arguments.contains(app.AppVersionCheckURL))
                out << QStringLiteral("app");
            else if (c.program == QLatin1String("curl"))
                out << QStringLiteral("engine");
            else if (c.arguments.contains(QStringLiteral("fetch_modules_metadata")))
                out << QStringLiteral("metadata");
            else
                out << c.arguments.join(QLatin1Char(' '));
        }
        return out;
    }

    // Members are built in this order, so app and the temporary folder exist before the engine,
    // and destroyed in reverse, the engine first.
    AppConfig app;
    QTemporaryDir support;
    KR_Updater engine;
};

// The update window's part in a run, without the window: the run follows
// the engine, starts each stage from inside its signals and tells this
// display each step; the offers and the action's choices are noted.
struct WindowDriver : UpdateRun::Display {
    // The run follows the engine with this driver as its display, so offers, chosen actions and
    // row changes arrive here from inside the engine's signals, as they would reach the window.
    explicit WindowDriver(KR_Updater* engine) : engine(engine) { run.follow(engine, this); }

    // Only real changes of the button are kept, so offers lists the captions the window would have
    // shown, in order, and a step that leaves the button alone adds nothing.
    void note(Offer offer)
    {
        if (offer != Offer::Unchanged)
            offers << nameOf(offer);
    }
    // Every reported row index is appended, duplicates included; drivenRows only checks that each
    // row index appears at least once.
    void rowChanged(int row) override { changedRows << row; }
    void applicationStarting() override {}
    void applicationDone(const VersionCheckResult&, Offer offer) override { note(offer); }
    void engineStarting() override {}
    void engineDone(const VersionCheckResult&, Offer offer) override { note(offer); }
    void modulesStarting() override {}
    void modulesFetchingMetadata(const QString&) override {}
    void modulesRunning(int, int, const QString&) override {}
    void modulesDone(const ModuleCheckResult&, bool, Offer offer) override { note(offer); }
    void downloadStarting() override {}
    void downloadRunning(bool, int, int, const QString&) override {}
    void downloadDone(const ModuleDownloadResult&, Offer offer) override { note(offer); }
    void failed(KR_Updater::Stage, const QString&, Offer offer) override { note(offer); }
    void stopped(Offer offer) override { note(offer); }
    // Records the choice and the engine's stage at that moment; pressDrives compares this stage
    // with the stage after press() to show the run starts the next stage only after this call
    // returns.
    void actionChosen(Next next) override
    {
        chosen << nameOf(next);
        // The engine's stage as the window is told: the run starts the
        // next stage only after the window has had its say.
        stageWhenChosen = engine->UpdateStage();
    }

    KR_Updater* engine;
    // Interactive, so the run offers actions and waits for presses instead of moving on by itself
    // as a background run does.
    UpdateRun run{UpdateRun::Kind::Interactive};
    QStringList offers;
    QStringList chosen;
    QList<int> changedRows;
    // Stays Idle until a choice is reported; rows whose press reaches a stage of Idle rely on
    // comparing against the "after" stage too.
    KR_Updater::Stage stageWhenChosen = KR_Updater::Stage::Idle;
};

// The row states in the short words of the row records; UpToDate is "ok" and CannotUpdate is
// "cannot".
QString nameOf(UpdateRow::State state)
{
    switch (state) {
    case UpdateRow::State::Checking: return QStringLiteral("checking");
    case UpdateRow::State::UpToDate: return QStringLiteral("ok");
    case UpdateRow::State::NewVersion: return QStringLiteral("new");
    case UpdateRow::State::CannotUpdate: return QStringLiteral("cannot");
    }
    return QString();
}

// A row's record, "name|installed|available|state|box|ticked", the box
// "box" or "-" and the tick "ticked" or "-".
QString describe(const UpdateRow& row)
{
    // Six fields joined by '|', in the order the drivenRows tables write them; for example an
    // up-to-date row without a box reads "name|installed|-|ok|-|-" when its available text is "-".
    return QStringList{row.name,
                       row.installed,
                       row.available,
                       nameOf(row.state),
                       row.tickable ? QStringLiteral("box") : QStringLiteral("-"),
                       row.ticked ? QStringLiteral("ticked") : QStringLiteral("-")}
        .join(QLatin1Char('|'));
}

// One record per row, in the run's own row order, so the tables also check the order of the rows.
QStringList describe(const QList<UpdateRow>& rows)
{
    QStringList out;
    for (const UpdateRow& row : rows)
        out << describe(row);
    return out;
}

// One module's metadata record of "key: value" lines; only the name and the can_update and
// should_update flags vary, while the local version 1.0.0 and offered version 1.0.1 stay fixed,
// which the row tables expect as installed and available.
QByteArray block(const char* name, bool can, bool should)
{
    return QByteArray("module_name: ") + name + "\nlocal_version: 1.0.0\nlocal_path_old: modules/include/" + name
           + ".lua\nversion: 1.0.1\nrequire_version: 0.2.0\ncan_update: " + (can ? "true" : "false")
           + "\nshould_update: " + (should ? "true" : "false") + "\nwhy_cannot_update:\n";
}

// Completes the engine's commands one after the other ("code|body").
bool answer(Fixture& f, const QList<QByteArray>& answers)
{
    // Feeds the answers in order and returns false as soon as no command is running while an
    // answer is left, so a run that stopped early fails the caller's QVERIFY instead of dropping
    // answers. It has no time-out case; only drivenRuns handles "time-out".
    for (const QByteArray& a : answers) {
        if (!f.shell()->isRunning())
            return false;
        // The exit code is the text before the first bar and the body everything after it; "6|",
        // for example, completes with code 6 and an empty body.
        const qsizetype bar = a.indexOf('|');
        // The body's line ends become CR before completion, as the real shell answers are passed
        // on, which is why the typed results strip a trailing CR.
        f.shell()->complete(a.left(bar).toInt(), normaliseLineEndsToCR(QString::fromUtf8(a.mid(bar + 1))));
    }
    return true;
}

// Version 2.5 is the one drivenRows installs as AppVersion, and 0.2.9 is the fixture's engine
// version, so these two answers make both checks find nothing newer.
const QByteArray kAppSame = "0|2.5->http://example.test/\n";
const QByteArray kEngineSame = "0|0.2.9\n";

} // namespace

// Three groups of data-driven slots: the run's rules one event at a time, the typed version
// results, and whole runs through the engine and its fake shell.
class TestUpdateRun : public QObject {
    Q_OBJECT
private slots:
    // ---- the rules, one step at a time ---------------------------------------------------

    void windowRun_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("offer");
        QTest::addColumn<bool>("rowFailed");
        // The three rows' pending states after the event, in the order pendingOf writes them.
        QTest::addColumn<QString>("pending"); // after the event

        // The usual histories that come before an event: nothing yet, the application check ended,
        // or both version checks ended with nothing newer.
        const QStringList none;
        const QStringList appDone{"app nothing"};
        const QStringList engineDone{"app nothing", "engine nothing"};
        // The application check's ends.
        QTest::newRow("app: nothing newer goes on at once") << none << "app nothing"
                                                            << "engine check"
                                                            << "-" << false << "nothing waiting waiting";
        QTest::newRow("app: service off waits for Continue") << none << "app off"
                                                             << "wait"
                                                             << "Continue" << false << "off waiting waiting";
        QTest::newRow("app: newer offers its page") << none << "app newer"
                                                    << "wait"
                                                    << "Download" << false << "found waiting waiting";
        QTest::newRow("app: failed is marked and waits for Continue") << none << "error application_check_running"
                                                                      << "wait"
                                                                      << "Continue" << true << "failed waiting waiting";
        // The engine check's ends.
        QTest::newRow("engine: nothing newer goes on at once") << appDone << "engine nothing"
                                                               << "module check"
                                                               << "-" << false << "nothing nothing waiting";
        QTest::newRow("engine: service off waits for Continue") << appDone << "engine off"
                                                                << "wait"
                                                                << "Continue" << false << "nothing off waiting";
        QTest::newRow("engine: newer offers its update") << appDone << "engine newer"
                                                         << "wait"
                                                         << "Update engine" << false << "nothing found waiting";
        QTest::newRow("engine: failed is marked and waits for Continue")
            << appDone << "error engine_check_running"
            << "wait"
            << "Continue" << true << "nothing failed waiting";
        // The application row reads "nothing" here, not "off": pressing Continue settles a row
        // that was off, as the press rows below also show.
        QTest::newRow("engine: service off after a continued application")
            << QStringList{"app off", "press"} << "engine off"
            << "wait"
            << "Continue" << false << "nothing off waiting";
        // The action button.
        QTest::newRow("press: Continue past an inactive application") << QStringList{"app off"} << "press"
                                                                      << "engine check"
                                                                      << "-" << false << "nothing waiting waiting";
        QTest::newRow("press: Continue past a failed application")
            << QStringList{"error application_check_running"} << "press"
            << "engine check"
            << "-" << false << "nothing waiting waiting";
        QTest::newRow("press: Download opens the page") << QStringList{"app newer"} << "press"
                                                        << "open page"
                                                        << "-" << false << "found waiting waiting";
        QTest::newRow("press: Continue past an inactive engine") << QStringList{"app nothing", "engine off"} << "press"
                                                                 << "module check"
                                                                 << "-" << false << "nothing nothing waiting";
        QTest::newRow("press: Continue past a failed engine")
            << QStringList{"app nothing", "error engine_check_running"} << "press"
            << "module check"
            << "-" << false << "nothing nothing waiting";
        QTest::newRow("press: Update downloads the engine") << QStringList{"app nothing", "engine newer"} << "press"
                                                            << "engine download"
                                                            << "-" << false << "nothing found waiting";
        QTest::newRow("press: Update downloads the modules")
            << QStringList{"app nothing", "engine nothing", "modules ticked"} << "press"
            << "module download"
            << "-" << false << "nothing nothing found";
        QTest::newRow("press: Close with nothing pending")
            << QStringList{"app nothing", "engine nothing", "modules none"} << "press"
            << "close window"
            << "-" << false << "nothing nothing nothing";
        // With no row reported, a press treats the first row as found and chooses the
        // application's download page, without changing any pending state.
        QTest::newRow("press: before any report, the first row counts as found")
            << none << "press"
            << "open page"
            << "-" << false << "waiting waiting waiting";
        // The module check.
        QTest::newRow("modules: a module found waits for the check's end") << engineDone << "found"
                                                                           << "wait"
                                                                           << "-" << false << "nothing nothing waiting";
        QTest::newRow("modules: updates ticked offer their update")
            << engineDone << "modules ticked"
            << "wait"
            << "Update modules" << false << "nothing nothing found";
        QTest::newRow("modules: updates none can install offer Close") << engineDone << "modules unticked"
                                                                       << "wait"
                                                                       << "Close" << false << "nothing nothing nothing";
        QTest::newRow("modules: nothing newer offers Close") << engineDone << "modules none"
                                                             << "wait"
                                                             << "Close" << false << "nothing nothing nothing";
        QTest::newRow("modules: metadata failed") << engineDone << "error modules_check_fetching_metadata"
                                                  << "wait"
                                                  << "Close" << true << "nothing nothing nothing";
        // A module step's time-out marks the row failed but offers nothing and leaves modules
        // waiting; the stop that follows settles every row and offers Close, as the stop rows
        // show.
        QTest::newRow("modules: a module step's time-out waits for the stop")
            << engineDone << "error modules_check_running"
            << "wait"
            << "-" << true << "nothing nothing waiting";
        // The download.
        QTest::newRow("download: its end offers Close")
            << QStringList{"app nothing", "engine nothing", "modules ticked", "press"} << "downloaded"
            << "wait"
            << "Close" << false << "nothing nothing nothing";
        // A time-out while fetching does not mark the row, and modules stay "found" until the stop
        // settles them.
        QTest::newRow("download: a fetch's time-out waits for the stop")
            << QStringList{"app nothing", "engine nothing", "modules ticked", "press"}
            << "error modules_download_running"
            << "wait"
            << "-" << false << "nothing nothing found";
        // Unlike a time-out, a failure at the download's start settles the modules row and offers
        // Close at once.
        QTest::newRow("download: failed at its start")
            << QStringList{"app nothing", "engine nothing", "modules ticked", "press"}
            << "error modules_download_starting"
            << "wait"
            << "Close" << true << "nothing nothing nothing";
        // Stops: every row settles and Close is offered, whatever was pending.
        QTest::newRow("stop: after a newer application") << QStringList{"app newer"} << "stopped"
                                                         << "wait"
                                                         << "Close" << false << "nothing nothing nothing";
        QTest::newRow("stop: after a time-out, over its Continue")
            << QStringList{"error application_check_running"} << "stopped"
            << "wait"
            << "Close" << false << "nothing nothing nothing";
        // A failure reported while no check is running changes neither the offer nor any pending
        // state.
        QTest::newRow("error of no check changes nothing") << QStringList{"app newer"} << "error idle"
                                                           << "wait"
                                                           << "-" << false << "found waiting waiting";
    }
    void windowRun()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, event);
        QFETCH(QString, next);
        QFETCH(QString, offer);
        QFETCH(bool, rowFailed);
        QFETCH(QString, pending);
        // Each table row gets a fresh interactive run, started before the history is replayed, so
        // no state carries over between rows.
        UpdateRun run(UpdateRun::Kind::Interactive);
        run.start();
        for (const QString& e : before)
            apply(run, e);
        const UpdateRun::Step step = apply(run, event);
        QCOMPARE(nameOf(step.next), next);
        QCOMPARE(nameOf(step.offer), offer);
        QCOMPARE(step.lastRowFailed, rowFailed);
        QCOMPARE(pendingOf(run), pending);
    }

    // The background run: nothing offered, nothing marked; the first thing
    // found stops it, a failed check is passed over.
    void backgroundRun_data()
    {
        // Only the next step is tabled: every background row must also leave the offer Unchanged
        // and no row marked, which the test checks for each event.
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("next");
        QTest::newRow("app nothing") << "app nothing"
                                     << "engine check";
        QTest::newRow("app off") << "app off"
                                 << "engine check";
        QTest::newRow("app newer") << "app newer"
                                   << "stop";
        QTest::newRow("engine nothing") << "engine nothing"
                                        << "module check";
        QTest::newRow("engine off") << "engine off"
                                    << "module check";
        QTest::newRow("engine newer") << "engine newer"
                                      << "stop";
        QTest::newRow("a module found") << "found"
                                        << "stop";
        QTest::newRow("module check without updates") << "modules none"
                                                      << "stop";
        QTest::newRow("module check with updates") << "modules ticked"
                                                   << "stop";
        // A failure in any application stage passes on to the engine check, and one in any engine
        // stage to the module check.
        for (const char* s : {"application_check_starting", "application_check_running", "application_check_done"})
            QTest::newRow(s) << QStringLiteral("error ") + s << "engine check";
        for (const char* s : {"engine_check_starting", "engine_check_running", "engine_check_done"})
            QTest::newRow(s) << QStringLiteral("error ") + s << "module check";
        // A failure in these module-check stages ends the background run.
        for (const char* s : {"modules_check_starting", "modules_check_fetching_metadata", "modules_check_done"})
            QTest::newRow(s) << QStringLiteral("error ") + s << "stop";
        // These failures, a stop, a download's end and a press all leave a background run waiting;
        // each of these rows starts from a fresh run with no history.
        for (const char* s : {"modules_check_running", "idle", "modules_download_running"})
            QTest::newRow(s) << QStringLiteral("error ") + s << "wait";
        QTest::newRow("stopped") << "stopped"
                                 << "wait";
        QTest::newRow("downloaded") << "downloaded"
                                    << "wait";
        QTest::newRow("press") << "press"
                               << "wait";
    }
    void backgroundRun()
    {
        QFETCH(QString, event);
        QFETCH(QString, next);
        // Every row starts a fresh background run and applies a single event, so each row checks
        // one transition from the start state.
        UpdateRun run(UpdateRun::Kind::Background);
        run.start();
        const UpdateRun::Step step = apply(run, event);
        QCOMPARE(nameOf(step.next), next);
        QCOMPARE(step.offer, Offer::Unchanged);
        QVERIFY(!step.lastRowFailed);
    }

    // ---- typed results ---------------------------------------------------------------------------

    void newerApplication_data()
    {
        // The file text of a newer application holds the version, then "->", then the download
        // page's address; downloadPage stays empty unless the address is accepted.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QUrl>("page");
        // The trailing CR is dropped from the address, and the version is the text before the
        // first arrow.
        QTest::newRow("http") << "2.6->http://example.test/dl\r"
                              << "2.6"
                              << "http://example.test/dl" << QUrl("http://example.test/dl");
        QTest::newRow("https with a query") << "2.6->https://example.test/a?b=c"
                                            << "2.6"
                                            << "https://example.test/a?b=c" << QUrl("https://example.test/a?b=c");
        // The address keeps its case while QUrl lowercases the scheme, so the page still compares
        // equal to the lower-case form.
        QTest::newRow("upper-case scheme") << "2.6->HTTP://example.test/"
                                           << "2.6"
                                           << "HTTP://example.test/" << QUrl("http://example.test/");
        // Only the text up to a second arrow is the address; the rest is dropped.
        QTest::newRow("a further arrow ends the address") << "2.6->http://a.test/->http://b.test/"
                                                          << "2.6"
                                                          << "http://a.test/" << QUrl("http://a.test/");
        // The version keeps its surrounding spaces exactly as written.
        QTest::newRow("the version as written") << " 2.6 ->http://example.test/"
                                                << " 2.6 "
                                                << "http://example.test/" << QUrl("http://example.test/");
        // These rows keep the address text but leave downloadPage empty: only http and https
        // addresses with a host are accepted.
        QTest::newRow("ftp is refused") << "2.6->ftp://example.test/"
                                        << "2.6"
                                        << "ftp://example.test/" << QUrl();
        QTest::newRow("a file is refused") << "2.6->file:///etc/passwd"
                                           << "2.6"
                                           << "file:///etc/passwd" << QUrl();
        QTest::newRow("script is refused") << "2.6->javascript:alert(1)"
                                           << "2.6"
                                           << "javascript:alert(1)" << QUrl();
        QTest::newRow("no host is refused") << "2.6->http:///dl"
                                            << "2.6"
                                            << "http:///dl" << QUrl();
        // An empty address gives an empty page while the result still counts as newer.
        QTest::newRow("no address") << "2.6->"
                                    << "2.6"
                                    << "" << QUrl();
    }
    void newerApplication()
    {
        QFETCH(QString, file);
        QFETCH(QString, version);
        QFETCH(QString, address);
        QFETCH(QUrl, page);
        // Every row checks that the result counts as newer, even when its page is refused or
        // missing.
        const VersionCheckResult r = VersionCheckResult::newerApplication(file);
        QVERIFY(r.isNewer());
        QCOMPARE(r.version, version);
        QCOMPARE(r.pageAddress, address);
        QCOMPARE(r.downloadPage, page);
    }

    void newerEngine_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("version");
        // A trailing CR or CR LF is removed from the version; other text such as the "-2" suffix
        // is kept.
        QTest::newRow("CR") << "0.3.0\r"
                            << "0.3.0";
        QTest::newRow("CR LF") << "0.3.0\r\n"
                               << "0.3.0";
        QTest::newRow("no line end") << "0.3.0-2"
                                     << "0.3.0-2";
    }
    void newerEngine()
    {
        QFETCH(QString, file);
        QFETCH(QString, version);
        const VersionCheckResult r = VersionCheckResult::newerEngine(file);
        QVERIFY(r.isNewer());
        QCOMPARE(r.version, version);
        // An engine result never carries a download page.
        QVERIFY(r.downloadPage.isEmpty());
    }

    // ---- whole runs through the engine --------------------------------------------------------

    // Each answer completes the running command ("code|body") or lets the
    // stage run out of time ("time-out"); the run is followed by its rules
    // from inside the engine's signals, as the windows follow it.
    void drivenRuns_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("stage");
        // Only the window's offers are tabled; background rows carry an empty list, which is never
        // compared.
        QTest::addColumn<QStringList>("offers"); // the window's, in order
        // How many UpdateProcessStopped signals the engine emitted during the whole run.
        QTest::addColumn<int>("stops");

        const QByteArray appSame = "0|2.5->http://example.test/\n";
        const QByteArray engineSame = "0|0.2.9\n";
        // Alpha can update but should not, beta can and should, and gamma should but cannot;
        // drivenRows shows beta as a ticked row and gamma as one that cannot update.
        const QByteArray modules =
            "0|" + block("alpha", true, false) + "\n" + block("beta", true, true) + "\n" + block("gamma", false, true);
        const QStringList allThree{"app", "engine", "metadata"};
        using Answers = QList<QByteArray>;

        QTest::newRow("background: a newer application ends the run")
            << false << Answers{"0|2.6->http://example.test/dl\n"} << QStringList{"app"} << "idle" << QStringList()
            << 1;
        // The module check's answer with a module to update produces two stop signals in a
        // background run.
        QTest::newRow("background: the first module with an update ends the run")
            << false << Answers{appSame, engineSame, modules} << allThree << "idle" << QStringList() << 2;
        // The application fails with code 6 and the engine answers with a page that is not a
        // version, both passed over; code 1 for the metadata ends the run.
        QTest::newRow("background: failed checks are passed over, a failed metadata fetch ends it")
            << false << Answers{"6|", "0|<html>oops</html>\n", "1|"} << allThree << "idle" << QStringList() << 1;
        // The time-out's error moves the run on to the engine check, whose command is then
        // stopped, so two commands are seen and the run ends idle after one stop.
        QTest::newRow("background: a time-out stops the check its error started")
            << false << Answers{"time-out"} << QStringList{"app", "engine"} << "idle" << QStringList() << 1;
        QTest::newRow("background: nothing newer anywhere")
            << false << Answers{"0|-1->\n", "0|-1.0.0\n", "0|" + block("alpha", true, false)} << allThree << "idle"
            << QStringList() << 1;

        QTest::newRow("window: inactive application waits") << true << Answers{"0|-1->\n"} << QStringList{"app"}
                                                            << "application_check_done" << QStringList{"Continue"} << 0;
        QTest::newRow("window: newer application offers its page")
            << true << Answers{"0|2.6->http://example.test/dl\n"} << QStringList{"app"} << "application_check_done"
            << QStringList{"Download"} << 0;
        QTest::newRow("window: failed application waits")
            << true << Answers{"6|"} << QStringList{"app"} << "application_check_running" << QStringList{"Continue"}
            << 0;
        // The time-out's error first offers Continue, then the stop that follows replaces it with
        // Close and leaves the engine idle.
        QTest::newRow("window: a time-out's stop replaces its Continue")
            << true << Answers{"time-out"} << QStringList{"app"} << "idle" << QStringList{"Continue", "Close"} << 1;
        QTest::newRow("window: newer engine offers its update")
            << true << Answers{appSame, "0|0.3.0\n"} << QStringList{"app", "engine"} << "engine_check_done"
            << QStringList{"Update engine"} << 0;
        QTest::newRow("window: modules to update") << true << Answers{appSame, engineSame, modules} << allThree
                                                   << "idle" << QStringList{"Update modules"} << 0;
        QTest::newRow("window: modules that can't update now")
            << true << Answers{appSame, engineSame, "0|" + block("gamma", false, true)} << allThree << "idle"
            << QStringList{"Close"} << 0;
        QTest::newRow("window: nothing newer anywhere")
            << true << Answers{appSame, engineSame, "0|" + block("alpha", true, false)} << allThree << "idle"
            << QStringList{"Close"} << 0;
        QTest::newRow("window: a failed metadata fetch")
            << true << Answers{appSame, engineSame, "1|"} << allThree << "modules_check_fetching_metadata"
            << QStringList{"Close"} << 0;
    }
    void drivenRuns()
    {
        QFETCH(bool, window);
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QStringList, commands);
        QFETCH(QString, stage);
        QFETCH(QStringList, offers);
        QFETCH(int, stops);

        // A fresh fixture per row; without a window the run follows the engine through the static
        // followQuietly, with no display to report to.
        Fixture f;
        std::unique_ptr<WindowDriver> driver;
        if (window)
            driver = std::make_unique<WindowDriver>(&f.engine);
        else
            UpdateRun::followQuietly(&f.engine);
        // The recorder is attached before the check starts, so it sees every signal of the run.
        orvtest::UpdaterEvents events(&f.engine);
        if (driver)
            driver->run.startCheck();
        else
            f.engine.StartUpdateCheck();
        // Each answer completes the command running at that moment, so the answers must come in
        // the order the engine starts commands.
        for (const QByteArray& answer : answers) {
            if (answer == "time-out") {
                // A bounded count of ticks: the period's worth and one more.
                for (int i = 0; i <= f.engine.TimeOutPeriod() / f.engine.stageClock().period(); ++i)
                    f.engine.stageClock().fire();
                continue;
            }
            // The recorded event texts become the failure message, so a run that stopped early
            // shows what it did.
            QVERIFY2(f.shell()->isRunning(), qPrintable(events.texts().join(QLatin1Char('\n'))));
            const qsizetype bar = answer.indexOf('|');
            f.shell()->complete(answer.left(bar).toInt(),
                                normaliseLineEndsToCR(QString::fromUtf8(answer.mid(bar + 1))));
        }
        QCOMPARE(f.commands(), commands);
        QCOMPARE(KR_Updater::stageName(f.engine.UpdateStage()), stage);
        QCOMPARE(events.count(QStringLiteral("UpdateProcessStopped")), stops);
        if (window)
            QCOMPARE(driver->offers, offers);
        // Nothing runs on once the run has ended or waits for the user.
        QVERIFY(!f.shell()->isRunning());
    }

    // The rows of the window's list as the interactive run keeps them: a row
    // for each check as it starts, written when it ends; the modules found,
    // with a box for those that can update; a failed check's row marked.
    void drivenRows_data()
    {
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QStringList>("rows");
        using Answers = QList<QByteArray>;
        // The installed versions come from AppVersion, set in the test, and from the fixture's
        // engine version source; "-" stands where an up-to-date row shows no available version.
        const QString appOk = "Orvanta application|2.5|-|ok|-|-";
        const QString engineOk = "Korvel engine (korveld service)|0.2.9|-|ok|-|-";

        // With no answer the application row already exists in its checking state, because rows
        // are added as each check starts.
        QTest::newRow("the application being checked")
            << Answers{} << QStringList{"Orvanta application|2.5|(checking...)|checking|-|-"};
        // A newer application's row is ticked yet has no box, so the user cannot untick it.
        QTest::newRow("a newer application: ticked, without a box")
            << Answers{"0|2.6->http://example.test/dl\n"} << QStringList{"Orvanta application|2.5|2.6|new|-|ticked"};
        QTest::newRow("the application's service off")
            << Answers{"0|-1->\n"} << QStringList{"Orvanta application|2.5|(inactive)|cannot|-|-"};
        QTest::newRow("the application's check failed")
            << Answers{"6|"} << QStringList{"Orvanta application|2.5|(error)|cannot|-|-"};
        QTest::newRow("a newer engine") << Answers{
            kAppSame, "0|0.3.0\n"} << QStringList{appOk, "Korvel engine (korveld service)|0.2.9|0.3.0|new|-|ticked"};
        QTest::newRow("the engine's check failed")
            << Answers{kAppSame, "22|"}
            << QStringList{appOk, "Korvel engine (korveld service)|0.2.9|(error)|cannot|-|-"};
        // After the heading, rows appear only for modules that should update: alpha, which can but
        // should not, gets none, and gamma appears as one that cannot update.
        QTest::newRow("modules found: one to tick, one that can't update")
            << Answers{kAppSame, kEngineSame,
                       "0|" + block("alpha", true, false) + "\n" + block("beta", true, true) + "\n"
                           + block("gamma", false, true)}
            << QStringList{appOk, engineOk, "Modules & Plug-ins:|||checking|-|-", "beta|1.0.0|1.0.1|new|box|ticked",
                           "gamma ()|1.0.0|1.0.1|cannot|-|-"};
        // With no module to update, the heading row itself turns into an up-to-date row reading
        // OK.
        QTest::newRow("no module to update: the heading says OK")
            << Answers{kAppSame, kEngineSame, "0|" + block("alpha", true, false)}
            << QStringList{appOk, engineOk, "Modules & Plug-ins|OK|-|ok|-|-"};
        QTest::newRow("the metadata fetch failed")
            << Answers{kAppSame, kEngineSame, "1|"}
            << QStringList{appOk, engineOk, "Modules & Plug-ins:||(error)|cannot|-|-"};
    }
    void drivenRows()
    {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QStringList, rows);
        Fixture f;
        // Set before the check starts, so the application row's installed version reads 2.5.
        f.app.AppVersion = QStringLiteral("2.5");
        WindowDriver driver(&f.engine);
        driver.run.startCheck();
        // A false result means the run stopped running commands before every answer was used.
        QVERIFY(answer(f, answers));
        QCOMPARE(describe(driver.run.rows()), rows);
        // The window heard of every row.
        for (int row = 0; row < rows.size(); ++row)
            QVERIFY(driver.changedRows.contains(row));
    }

    // The action button: the window is told the press's choice before the
    // run starts the stage it leads to; the download fetches the ticked
    // modules with a newer version, read from the rows.
    void pressDrives_data()
    {
        using Stage = KR_Updater::Stage;
        using Answers = QList<QByteArray>;
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QStringList>("untick");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<Stage>("whenChosen"); // the engine's stage as the window is told
        QTest::addColumn<Stage>("after");
        QTest::addColumn<QStringList>("fetched"); // the download's modules

        // Both modules can and should update, so both rows are ticked until the test unticks one.
        const QByteArray two = "0|" + block("alpha", true, true) + "\n" + block("beta", true, true);
        QTest::newRow("Continue past an inactive application")
            << Answers{"0|-1->\n"} << QStringList() << "engine check" << Stage::ApplicationDone << Stage::EngineRunning
            << QStringList();
        QTest::newRow("Continue past a failed engine check")
            << Answers{kAppSame, "22|"} << QStringList() << "module check" << Stage::EngineRunning
            << Stage::ModulesFetchingMetadata << QStringList();
        QTest::newRow("Update fetches every ticked module")
            << Answers{kAppSame, kEngineSame, two} << QStringList() << "module download" << Stage::Idle
            << Stage::DownloadRunning << QStringList{"alpha", "beta"};
        QTest::newRow("an unticked module is not fetched")
            << Answers{kAppSame, kEngineSame, two} << QStringList{"alpha"} << "module download" << Stage::Idle
            << Stage::DownloadRunning << QStringList{"beta"};
        // Opening the page and the engine download are left to the window: the stage stays the
        // same and no new command starts.
        QTest::newRow("Download opens the page, nothing starts")
            << Answers{"0|2.6->http://example.test/dl\n"} << QStringList() << "open page" << Stage::ApplicationDone
            << Stage::ApplicationDone << QStringList();
        QTest::newRow("Update of the engine is the window's")
            << Answers{kAppSame, "0|0.3.0\n"} << QStringList() << "engine download" << Stage::EngineDone
            << Stage::EngineDone << QStringList();
        QTest::newRow("Close with nothing pending")
            << Answers{kAppSame, kEngineSame, "0|" + block("alpha", true, false)} << QStringList() << "close window"
            << Stage::Idle << Stage::Idle << QStringList();
    }
    void pressDrives()
    {
        using Stage = KR_Updater::Stage;
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QStringList, untick);
        QFETCH(QString, chosen);
        QFETCH(Stage, whenChosen);
        QFETCH(Stage, after);
        QFETCH(QStringList, fetched);
        Fixture f;
        WindowDriver driver(&f.engine);
        driver.run.startCheck();
        QVERIFY(answer(f, answers));
        // Each named row is found by its name and unticked by its index in the run's list; a
        // missing name fails the test before the press.
        for (const QString& name : untick) {
            const QList<UpdateRow>& rows = driver.run.rows();
            const auto row =
                std::find_if(rows.cbegin(), rows.cend(), [&](const UpdateRow& r) { return r.name == name; });
            QVERIFY(row != rows.cend());
            driver.run.tick(int(row - rows.cbegin()), false);
        }
        // The command count before the press; the comparison below requires a new command exactly
        // when the press moved the engine to another stage.
        const qsizetype commands = f.shell()->commands.size();

        driver.run.press();
        QCOMPARE(driver.chosen, QStringList{chosen});
        QCOMPARE(driver.stageWhenChosen, whenChosen);
        QCOMPARE(f.engine.UpdateStage(), after);
        QCOMPARE(f.shell()->commands.size() > commands, after != whenChosen);
        // Rows with an empty fetched list skip this check, so no module list is compared for them.
        if (!fetched.isEmpty())
            QCOMPARE(f.engine.ModulesArray_module_name(), fetched);
    }
};

ORVANTA_TEST_MAIN(TestUpdateRun)
#include "tst_updaterun.moc"
