// The update window: its rows as the update engine reports, the errors routed
// by stage, the module rows and their installation, the click and tick rules,
// the painting, the action button, the ways it closes, and the update command
// that shows it and reopens the main window after an engine update.
#include "app/App.h"
#include "core/EngineDownload.h"
#include "core/KR_Updater.h"
#include "gui/BusySymbol.h"
#include "gui/MenuBar.h"
#include "gui/RuleControls.h"
#include "gui/UpdateListBox.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowUpdate.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/TestArchive.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/UpdaterEvents.h"
#include "support/UpdaterInternals.h"
#include "support/Watchdog.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>

using namespace orv;
using orvtest::FakeAsyncShell;
using orvtest::TestHttpServer;
using orvtest::WindowFixture;

namespace {

const QString kOk = QStringLiteral("icona_ok");
const QString kNew = QStringLiteral("icona_newversion");
const QString kCannot = QStringLiteral("icona_cannotupdate");

const QByteArray kAppSame = "2.5->http://example.test/download\n";
const QByteArray kEngineSame = "0.2.9\n";

constexpr int kName = 1, kInstalled = 2, kAvailable = 3, kCheck = 4, kKeyword = 5;

const QString kContinue = Bi("Continue...", "Continua...");
const QString kClose = Bi("Close", "Chiudi");
const QString kUpdate = Bi("Update...", "Aggiorna...");

QString checkingModules()
{
    return CR + Bi("Checking modules and plug-ins version...", "Controllo la versione dei moduli e plug-ins...");
}

QString updateError(const QString& stage, const QString& message)
{
    return CR
           + Bi("An error occurred during the updating process.",
                "Si \u00e8 verificato un errore nel processo di aggiornamento.")
           + CR + QStringLiteral("Update stage: ") + stage + CR + message;
}

QByteArray block(const char* name, const char* local, const char* available, bool can, bool should,
                 const char* why = "")
{
    return QByteArray("module_name: ") + name + "\nlocal_version: " + local + "\nlocal_path_old: modules/include/"
           + name + ".lua\nversion: " + available + "\nrequire_version: 0.2.0\ncan_update: " + (can ? "true" : "false")
           + "\nshould_update: " + (should ? "true" : "false") + "\nwhy_cannot_update: " + why + "\n";
}

// The keyword of the icon a row shows, by its record: none while checked,
// a tick, a newer version, or an item that can't be updated.
QString keywordOf(const WindowUpdate* w, int row)
{
    switch (w->updateRun().rows().at(row).state) {
    case UpdateRow::State::Checking: return QString();
    case UpdateRow::State::UpToDate: return kOk;
    case UpdateRow::State::NewVersion: return kNew;
    case UpdateRow::State::CannotUpdate: return kCannot;
    }
    return QString();
}

QByteArray metadata(std::initializer_list<QByteArray> blocks)
{
    QByteArray out;
    for (const QByteArray& b : blocks)
        out += (out.isEmpty() ? QByteArray() : QByteArray("\n")) + b;
    return out;
}

// A main window against fakes with its own checks at rest, as the update
// command leaves it, and an update window opened beside it.
struct Run {
    Run()
    {
        main = f.open();
        App().services().updater.ResetUpdateProcess();
        controlNamed<ModeTimer>(main, "TimerControllo")->setMode(ModeTimer::Mode::Off);
        w = WindowUpdate::instance();
    }
    ~Run()
    {
        if (w)
            w->done(QDialog::Rejected);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    KR_Updater* engine() const { return controlNamed<KR_Updater>(w, "UpdaterEngine"); }
    FakeAsyncShell* shell() const { return static_cast<FakeAsyncShell*>(engine()->UpdaterShell()); }
    void complete(int exitCode, const QByteArray& output)
    {
        shell()->complete(exitCode, normaliseLineEndsToCR(QString::fromUtf8(output)));
    }
    UpdateListBox* list() const { return controlNamed<UpdateListBox>(w, "ListBoxUpdate"); }
    QString cell(int row, int column) const { return list()->Cell(row, column); }
    // A row's record, as the run keeps it.
    const UpdateRow& record(int row) const { return w->updateRun().rows().at(row); }
    QString keyword(int row) const { return keywordOf(w, row); }
    // The row's check value, kept by a row without a box too.
    bool ticked(int row) const { return record(row).ticked; }
    QString status() const { return controlNamed<QLabel>(w, "LabelStato")->text(); }
    bool barShown() const { return !controlNamed<QProgressBar>(w, "ProgressUpdateBar")->isHidden(); }
    bool busyShown() const { return !controlNamed<BusySymbol>(w, "SimboloAttesa")->isHidden(); }
    // The run's pending states of the application, engine and module rows:
    // "waiting" (not reported), "nothing", "off", "failed", "found" (the
    // application's with its download page).
    QStringList pending() const
    {
        const UpdateRun& run = w->updateRun();
        auto word = [](UpdateRun::Pending p) {
            switch (p) {
            case UpdateRun::Pending::NotReported: return QStringLiteral("waiting");
            case UpdateRun::Pending::Nothing: return QStringLiteral("nothing");
            case UpdateRun::Pending::ServiceOff: return QStringLiteral("off");
            case UpdateRun::Pending::CheckFailed: return QStringLiteral("failed");
            case UpdateRun::Pending::Found: return QStringLiteral("found");
            }
            return QString();
        };
        QString application = word(run.application());
        if (run.application() == UpdateRun::Pending::Found)
            application += QLatin1Char(' ') + run.applicationResult().downloadPage.toString();
        return {application, word(run.engine()), word(run.modules())};
    }
    // A newer engine offered from server; the action button starts its download.
    void toEngineDownload(TestHttpServer& server)
    {
        App().EngineVersionDownloadURL = server.baseUrl() + QStringLiteral("/dl/");
        complete(0, kAppSame);
        complete(0, "9.9.9\n");
        QCOMPARE(pending(), (QStringList{"nothing", "found", "waiting"}));
        QCOMPARE(cell(1, 3), QStringLiteral("9.9.9"));
        w->setDownloadStallTimeoutMs(300);
        controlNamed<QPushButton>(w, "BottoneOK")->click();
    }
    QString partFile() const
    {
        return App().supportPath(App().EngineVersionDownloadFileName) + QStringLiteral(".part");
    }

    // Application and engine up to date: the module metadata are being fetched.
    void toModules()
    {
        complete(0, kAppSame);
        complete(0, kEngineSame);
    }
    // Lets the module steps (each continues from the event loop) run to the
    // end; a watchdog of tens of seconds, which only steps that never end reach.
    bool settle()
    {
        const QDeadlineTimer watchdog(30000);
        while (engine()->UpdateStage() != KR_Updater::Stage::Idle && !watchdog.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return engine()->UpdateStage() == KR_Updater::Stage::Idle;
    }
    // A run that offers the modules of `meta` for update.
    bool toOffer(const QByteArray& meta)
    {
        toModules();
        complete(0, meta);
        return settle();
    }
    void timeOut()
    {
        for (int i = 0; i <= engine()->TimeOutPeriod() / engine()->stageClock().period(); ++i)
            engine()->stageClock().fire();
    }
    // A module row as the check reports it, the engine's dictionaries filled.
    void reportModule(const QString& name, const QString& local, bool canUpdate, const QString& why = QString())
    {
        KR_Updater* e = engine();
        KR_Updater::Module& record = internals(e).Modules[name];
        record.local_version = local;
        record.available_version = QStringLiteral("9.9.9");
        record.can_update = canUpdate;
        record.why_cannont_update = why;
        record.local_path_old = QStringLiteral("modules/include/") + name + QStringLiteral(".lua");
        emit e->module_check_done(name);
    }
    QPushButton* action() const { return controlNamed<QPushButton>(w, "BottoneOK"); }
    QPushButton* cancel() const { return controlNamed<QPushButton>(w, "BottoneAnnulla"); }
    // Shown and the active window, as the user has it in front of them.
    bool activate()
    {
        w->show();
        QApplication::setActiveWindow(w);
        return QTest::qWaitForWindowActive(w);
    }
    // A key as the user types it: to the control that has the focus, or to
    // the window when none has.
    void type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        if (key == Qt::Key_Enter)
            modifiers |= Qt::KeypadModifier;
        QTest::keyClick(target ? target : w.data(), Qt::Key(key), modifiers);
    }
    bool showWindow()
    {
        w->show();
        return QTest::qWaitForWindowExposed(w);
    }
    void click(int row, int column)
    {
        const QRect cellRect = list()->visualRect(list()->model()->index(row, column));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, cellRect.center());
    }

    WindowFixture f;
    QPointer<WindowCtrl> main;
    QPointer<WindowUpdate> w;
};

// The colour of a cell's background, away from its text and its bottom line.
QColor backgroundAt(const QImage& image, UpdateListBox* list, int row, int column)
{
    const int x = list->columnViewportPosition(column) + list->columnWidth(column) - 2;
    const int y = row * UpdateListBox::kRowHeight + 1;
    return image.pixelColor(x, y);
}

// The darkest value of any colour channel in a cell's area.
int darkest(const QImage& image, const QRect& area)
{
    int value = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            value = qMin(value, qMin(c.red(), qMin(c.green(), c.blue())));
        }
    }
    return value;
}

// An engine archive whose daemon is a script that answers "-V" only once
// the test opens its gate; each run of it leaves a line in a file.
struct GatedEngine {
    GatedEngine()
    {
        const QByteArray dir = QFile::encodeName(folder.path());
        const QByteArray script = "#!/bin/sh\necho run >> '" + dir + "/runs'\nwhile [ ! -e '" + dir
                                  + "/gate' ]; do sleep 0.02; done\necho korveld 9.9.9\n";
        archive = orvtest::makeArchive(
            {{'f', "korveld", script, 0755}, {'d', "src/lua/", {}, 0755}, {'f', "src/lua/new_plugin.lua", "-- new\n"}},
            QByteArray());
    }
    // The times the daemon was started.
    int runs() const
    {
        QFile f(folder.filePath(QStringLiteral("runs")));
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
    void open() const
    {
        QFile gate(folder.filePath(QStringLiteral("gate")));
        gate.open(QIODevice::WriteOnly);
    }
    // Serves the archive where the update window downloads it.
    void serve(TestHttpServer& server) const
    {
        server.setResponse(QStringLiteral("/dl/korvel_engine_osx.tar.gz"), 200, archive);
    }

    QTemporaryDir folder;
    QByteArray archive;
};

// Lets a staged engine's daemon really run, however it is asked.
void letStagedDaemonRun(orvtest::FakeShell* shell)
{
    shell->setHandler([](const ShellCommand& c) -> std::optional<ShellResult> {
        if (!c.program.contains(QLatin1String("/.engine-update/")))
            return std::nullopt;
        ProcessShell real;
        return real.run(c);
    });
}

// The commands that asked a daemon called korveld for its version.
int versionAskings(const QList<ShellCommand>& commands)
{
    int n = 0;
    for (const ShellCommand& c : commands)
        n += QFileInfo(c.program).fileName() == QLatin1String("korveld") && c.arguments == QStringList{"-V"};
    return n;
}

// The download server's answer: a status, no answer, or a body that stalls.
TestHttpServer::Response downloadAnswer(int status, bool silent = false, bool stalls = false)
{
    TestHttpServer::Response response;
    response.body = QByteArray(64 * 1024, 'x');
    response.status = status;
    response.neverAnswer = silent;
    if (stalls) {
        response.slowChunk = 16 * 1024;
        response.slowIntervalMs = 5000;
    }
    return response;
}

// How far a run gets before the failure: the application check, the
// engine check, the metadata fetch, the module check, the module download.
enum class Reach { App, Engine, Metadata, Modules, Download };

// How a check ends in the update window: not reached, failed, nothing
// newer, an update offered, or modules that can't be updated now.
enum class CheckEnd { NotReached, Error, None, Update, Stuck };

// The update window's state as Return is pressed.
enum class ActionState { Checking, Continue, Offer, Unticked, Close };

// Where the focus is in the update window.
enum class FocusOn { Window, Cancel, Action, List };

// What a key does in the update window: nothing, presses the action button
// or Cancel, closes the window, or ticks the list's current row.
enum class KeyEffect { Nothing, Action, Cancel, Closed, Tick };

// How the update window is closed: its Cancel button, Escape, the close
// box, the action button with nothing pending, or not at all.
enum class CloseBy { Cancel, Escape, CloseBox, Action, Nothing };

} // namespace

class TestUpdateWindow : public QObject {
    Q_OBJECT
private slots:
    // A new window clears the reopen mark and the pending states and starts
    // its run at once: the application row is its first row.
    void openingStartsTheRun()
    {
        WindowFixture f;
        f.open();
        f.app.setReopenWindow(true);
        QPointer<WindowUpdate> w = WindowUpdate::instance();
        QCOMPARE(WindowUpdate::instance(), w.data());
        QVERIFY(!f.app.reopenWindow());
        QCOMPARE(w->objectName(), QStringLiteral("WindowUpdate"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Aggiornamento software..."));
        QVERIFY(!w->parentWidget());
        QCOMPARE(w->updateRun().application(), UpdateRun::Pending::NotReported);
        QCOMPARE(w->updateRun().engine(), UpdateRun::Pending::NotReported);
        QCOMPARE(w->updateRun().modules(), UpdateRun::Pending::NotReported);

        UpdateListBox* list = controlNamed<UpdateListBox>(w, "ListBoxUpdate");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->Cell(0, kName), QStringLiteral("Orvanta application"));
        QCOMPARE(list->Cell(0, kInstalled), QStringLiteral("2.5"));
        QCOMPARE(list->Cell(0, kAvailable), QStringLiteral("(checking...)"));
        QCOMPARE(keywordOf(w, 0), QString());
        QVERIFY(list->IsCellPlain(0, kCheck));
        QCOMPARE(controlNamed<QLabel>(w, "LabelStato")->text(),
                 crToDisplay(CR
                             + Bi("Checking for Orvanta application version...",
                                  "Controllo la versione dell'applicazione Orvanta...")));
        QCOMPARE(controlNamed<QLabel>(w, "LabelStato")->textFormat(), Qt::PlainText);
        QVERIFY(!controlNamed<QPushButton>(w, "BottoneOK")->isEnabled());
        QCOMPARE(controlNamed<QPushButton>(w, "BottoneOK")->text(), QStringLiteral("Update"));
        QVERIFY(!controlNamed<QProgressBar>(w, "ProgressUpdateBar")->isHidden());
        QVERIFY(controlNamed<BusySymbol>(w, "SimboloAttesa")->isHidden());
        // Its engine download fails after 30 seconds without news, or 30
        // minutes after it began.
        QCOMPARE(w->downloadStallTimeoutMs(), 30000);
        QCOMPARE(w->downloadTimeLimitMs(), 1800000);

        // The headings; the keyword and path columns are never shown.
        QStringList headings;
        for (int c = 0; c < 6; ++c)
            headings << list->horizontalHeaderItem(c)->text();
        QCOMPARE(headings, (QStringList{QString::fromUtf8("\u2022"), Bi("Item name", "Nome elemento"),
                                        Bi("Installed", "Installato"), Bi("Update", "Disponibile"),
                                        QString::fromUtf8("\u221a"), QStringLiteral("iconastato")}));
        QVERIFY(list->isColumnHidden(kKeyword));
        // No column lies beyond them: the module's path is its row's record.
        QCOMPARE(list->columnCount(), 6);

        // Its own engine, in normal mode, fetching the application version file.
        KR_Updater* engine = controlNamed<KR_Updater>(w, "UpdaterEngine");
        QVERIFY(engine != &App().services().updater);
        QVERIFY(!engine->FastCheckMode());
        QVERIFY(engine->stageClock().isArmed());
        QCOMPARE(engine->UpdateStage(), KR_Updater::Stage::ApplicationRunning);
        auto* shell = static_cast<FakeAsyncShell*>(engine->UpdaterShell());
        QCOMPARE(shell->commands.size(), 1);
        QCOMPARE(shell->commands.first().arguments.last(), f.app.AppVersionCheckURL);

        w->done(QDialog::Rejected);
        QCOMPARE(WindowUpdate::existing(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w);
        // The next window starts anew.
        QPointer<WindowUpdate> next = WindowUpdate::instance();
        QCOMPARE(controlNamed<UpdateListBox>(next, "ListBoxUpdate")->rowCount(), 1);
        next->done(QDialog::Rejected);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // What each result of the application and engine checks leaves behind.
    void checkOutcomes_data()
    {
        QTest::addColumn<QByteArray>("appFile");
        QTest::addColumn<QByteArray>("engineFile"); // empty: no engine check reached
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("available");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("pending");
        QTest::addColumn<int>("rows");

        const QString engineChecking =
            CR + Bi("Checking for Korvel engine version...", "Controllo la versione del motore Korvel...");
        QTest::newRow("application inactive")
            << QByteArray("-1->http://example.test/\n") << QByteArray() << 0 << "(inactive)" << kCannot
            << CR
                   + Bi("The on-line update service for Orvanta is currently unavailable. Please try again later.",
                        "Il sistema di aggiornamento on-line per Orvanta \u00e8 momentaneamente disattivato. "
                        "Riprovare pi\u00f9 tardi.")
            << kContinue << true << QStringList{"off", "waiting", "waiting"} << 1;
        QTest::newRow("application newer")
            << QByteArray("2.6->http://example.test/download\n") << QByteArray() << 0 << "2.6" << kNew
            << Bi("A new version (2.6) of whole Orvanta application is available.",
                  "E' disponibile una nuova versione (2.6) dell'intera applicazione Orvanta.")
                   + CR
                   + Bi("Click the Download button to be redirected to the web site.",
                        "Clicca sul bottone Download per essere reindirizzato al sito web.")
            << "Download" << true << QStringList{"found http://example.test/download", "waiting", "waiting"} << 1;
        QTest::newRow("application up to date")
            << kAppSame << QByteArray() << 0 << "-" << kOk << engineChecking << "Update" << false
            << QStringList{"nothing", "waiting", "waiting"} << 2;
        QTest::newRow("engine inactive")
            << kAppSame << QByteArray("-1.0.0\n") << 1 << "(inactive)" << kCannot
            << CR
                   + Bi("The on-line update service for Korvel engine is currently unavailable. Please try again "
                        "later.",
                        "Il sistema di aggiornamento on-line per Korvel engine \u00e8 momentaneamente disattivato. "
                        "Riprovare pi\u00f9 tardi.")
            << kContinue << true << QStringList{"nothing", "off", "waiting"} << 2;
        QTest::newRow("engine newer") << kAppSame << QByteArray("0.3.0\n") << 1 << "0.3.0" << kNew
                                      << CR
                                             + Bi("A new version (0.3.0) of korveld service is available.",
                                                  "E' disponibile la versione 0.3.0 del servizio korveld.")
                                             + CR
                                             + Bi("Click the Update button to download and install it.",
                                                  "Clicca su Aggiorna per scaricarla ed installarla.")
                                      << kUpdate << true << QStringList{"nothing", "found", "waiting"} << 2;
        QTest::newRow("engine up to date") << kAppSame << kEngineSame << 1 << "-" << kOk
                                           << checkingModules() + CR + QStringLiteral("Downloading modules metadata...")
                                           << "Update" << false << QStringList{"nothing", "nothing", "waiting"} << 3;
    }

    void checkOutcomes()
    {
        QFETCH(QByteArray, appFile);
        QFETCH(QByteArray, engineFile);
        QFETCH(int, row);
        QFETCH(QString, available);
        QFETCH(QString, keyword);
        QFETCH(QString, status);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        QFETCH(QStringList, pending);
        QFETCH(int, rows);

        Run t;
        t.complete(0, appFile);
        if (!engineFile.isEmpty()) {
            QCOMPARE(t.cell(1, kAvailable), QStringLiteral("(checking...)"));
            t.complete(0, engineFile);
        }
        QCOMPARE(t.cell(row, kName),
                 row == 0 ? QStringLiteral("Orvanta application") : QStringLiteral("Korvel engine (korveld service)"));
        QCOMPARE(t.cell(row, kInstalled), row == 0 ? QStringLiteral("2.5") : QStringLiteral("0.2.9"));
        QCOMPARE(t.cell(row, kAvailable), available);
        QCOMPARE(t.keyword(row), keyword);
        // Never a box on these rows; a newer item has its check value set all the same.
        QVERIFY(t.list()->IsCellPlain(row, kCheck));
        QVERIFY(!t.list()->item(row, kCheck)->data(Qt::CheckStateRole).isValid());
        QCOMPARE(t.ticked(row), keyword == kNew);
        QCOMPARE(t.status(), crToDisplay(status));
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneOK")->text(), caption);
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled(), enabled);
        // The bar stays while the next check runs and goes with an offer.
        QCOMPARE(t.barShown(), !enabled);
        QCOMPARE(t.pending(), pending);
        QCOMPARE(t.list()->rowCount(), rows);
    }

    // Every failure, with the stage it happened in: the row marked, the
    // caption left, the pending states. A time-out is followed by a stop in
    // the same timer action, whose settings remain.
    void failures_data()
    {
        QTest::addColumn<Reach>("reach");
        QTest::addColumn<int>("exitCode"); // -1: the stage runs out of time
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("marked"); // -1: no row marked
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("pending");
        QTest::addColumn<int>("stops");

        const QString timeOut = QStringLiteral("Operation timeout (60 sec)");
        const QStringList allDone{"nothing", "nothing", "nothing"};
        QTest::newRow("application file failed") << Reach::App << 6 << QByteArray() << "application_check_running"
                                                 << "Error while downloading application version data (code 6)" << 0
                                                 << kContinue << QStringList{"failed", "waiting", "waiting"} << 0;
        QTest::newRow("application file malformed")
            << Reach::App << 0 << QByteArray("<b>not a version</b>\n") << "application_check_running"
            << "Error while downloading application version data (unexpected format)" << 0 << kContinue
            << QStringList{"failed", "waiting", "waiting"} << 0;
        QTest::newRow("engine file failed") << Reach::Engine << 22 << QByteArray() << "engine_check_running"
                                            << "Error while downloading engine version data (code 22)" << 1 << kContinue
                                            << QStringList{"nothing", "failed", "waiting"} << 0;
        QTest::newRow("metadata fetch failed")
            << Reach::Metadata << 1 << QByteArray() << "modules_check_fetching_metadata"
            << "Error while fetching metadata (code 1)" << 2 << kClose << allDone << 0;
        QTest::newRow("time-out, application") << Reach::App << -1 << QByteArray() << "application_check_running"
                                               << timeOut << 0 << kClose << allDone << 1;
        QTest::newRow("time-out, engine")
            << Reach::Engine << -1 << QByteArray() << "engine_check_running" << timeOut << 1 << kClose << allDone << 1;
        QTest::newRow("time-out, metadata")
            << Reach::Metadata << -1 << QByteArray() << "modules_check_fetching_metadata" << timeOut << 2 << kClose
            << allDone << 1;
        QTest::newRow("time-out, module check") << Reach::Modules << -1 << QByteArray() << "modules_check_running"
                                                << timeOut << 2 << kClose << allDone << 1;
        QTest::newRow("time-out, module download")
            << Reach::Download << -1 << QByteArray() << "modules_download_running" << timeOut << -1 << kClose << allDone
            << 1;
    }

    void failures()
    {
        QFETCH(Reach, reach);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QFETCH(QString, stage);
        QFETCH(QString, message);
        QFETCH(int, marked);
        QFETCH(QString, caption);
        QFETCH(QStringList, pending);
        QFETCH(int, stops);

        Run t;
        if (reach != Reach::App && reach != Reach::Download)
            t.complete(0, kAppSame);
        if (reach == Reach::Metadata)
            t.complete(0, kEngineSame);
        if (reach == Reach::Modules) {
            t.complete(0, kEngineSame);
            t.complete(0, metadata({block("alpha", "1.0.0", "1.1.0", true, true)}));
        }
        if (reach == Reach::Download) {
            QVERIFY(t.toOffer(metadata({block("alpha", "1.0.0", "1.1.0", true, true)})));
            controlNamed<QPushButton>(t.w, "BottoneOK")->click();
            QVERIFY(t.busyShown());
        }
        QCOMPARE(t.engine()->UpdateStage(), orvtest::stageNamed(stage));
        const int rows = t.list()->rowCount();
        QStringList keywordsBefore;
        for (int r = 0; r < rows; ++r)
            keywordsBefore << t.keyword(r);

        orvtest::UpdaterEvents events(t.engine());
        if (exitCode < 0)
            t.timeOut();
        else
            t.complete(exitCode, output);

        QCOMPARE(events.count("UpdateProcessStopped"), stops);
        QCOMPARE(t.status(), crToDisplay(updateError(stage, message)));
        QCOMPARE(t.list()->rowCount(), rows);
        for (int r = 0; r < rows; ++r) {
            if (r == marked) {
                QCOMPARE(t.cell(r, kAvailable), QStringLiteral("(error)"));
                QCOMPARE(t.keyword(r), kCannot);
                QVERIFY(t.list()->IsCellPlain(r, kCheck));
            } else {
                QCOMPARE(t.keyword(r), keywordsBefore.at(r));
            }
        }
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneOK")->text(), caption);
        QVERIFY(controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
        QVERIFY(!t.barShown());
        QCOMPARE(t.pending(), pending);
        // A stop during the downloads leaves the busy symbol as it was.
        QCOMPARE(t.busyShown(), reach == Reach::Download);
    }

    // An error whose stage names no check changes only the status text.
    void errorOfAnotherStage()
    {
        Run t;
        t.complete(0, "2.6->http://example.test/download\n");
        emit t.engine()->UpdateProcessError(KR_Updater::Stage::Idle, QStringLiteral("<i>odd</i>"));
        QCOMPARE(t.status(), crToDisplay(updateError(QStringLiteral("idle"), QStringLiteral("<i>odd</i>"))));
        QCOMPARE(t.keyword(0), kNew);
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneOK")->text(), QStringLiteral("Download"));
        QCOMPARE(t.pending().first(), QStringLiteral("found http://example.test/download"));
    }

    // "Continue..." after an inactive or failed check goes on with the next
    // check; an inactive engine after a continued application goes on with
    // the modules, not with the engine again.
    void continueGoesOn_data()
    {
        QTest::addColumn<QList<QByteArray>>("files"); // completions; an empty entry fails with code 6
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("pending");

        QTest::newRow("application inactive")
            << QList<QByteArray>{"-1->http://example.test/\n"} << "engine_check_running" << 2
            << QStringList{"nothing", "waiting", "waiting"};
        QTest::newRow("application failed") << QList<QByteArray>{QByteArray()} << "engine_check_running" << 2
                                            << QStringList{"nothing", "waiting", "waiting"};
        QTest::newRow("engine inactive after a continued application")
            << QList<QByteArray>{"-1->http://example.test/\n", "CONTINUE", "-1.0.0\n"}
            << "modules_check_fetching_metadata" << 3 << QStringList{"nothing", "nothing", "waiting"};
        QTest::newRow("engine failed") << QList<QByteArray>{kAppSame, QByteArray()} << "modules_check_fetching_metadata"
                                       << 3 << QStringList{"nothing", "nothing", "waiting"};
    }

    void continueGoesOn()
    {
        QFETCH(QList<QByteArray>, files);
        QFETCH(QString, stage);
        QFETCH(int, rows);
        QFETCH(QStringList, pending);

        Run t;
        for (const QByteArray& file : files) {
            if (file == "CONTINUE")
                controlNamed<QPushButton>(t.w, "BottoneOK")->click();
            else if (file.isEmpty())
                t.complete(6, QByteArray());
            else
                t.complete(0, file);
        }
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneOK")->text(), kContinue);
        controlNamed<QPushButton>(t.w, "BottoneOK")->click();
        QCOMPARE(t.engine()->UpdateStage(), orvtest::stageNamed(stage));
        QCOMPARE(t.list()->rowCount(), rows);
        QCOMPARE(t.pending(), pending);
        QVERIFY(!controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
        QVERIFY(t.barShown());
        QCOMPARE(WindowUpdate::existing(), t.w.data());
        QVERIFY(t.f.revealer->urls.isEmpty());
    }

    // The texts that close the checks, for each way the application, engine
    // and module checks can end. A check that failed and was passed over with
    // "Continue..." is never reported as up to date: the closing text says
    // that not everything could be checked, and the failed row keeps its
    // error to the end. A newer application or engine ends the checks with
    // its offer.
    void closingTexts_data()
    {
        QTest::addColumn<CheckEnd>("app");
        QTest::addColumn<CheckEnd>("engine");
        QTest::addColumn<CheckEnd>("modules");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("caption");

        const QString notAll = Bi("Not everything could be checked.", "Non \u00e8 stato possibile controllare tutto.");
        const QString upToDate = CR
                                 + Bi("All software is already updated at the latest available version.",
                                      "Tutto il software \u00e8 aggiornato all'ultima versione disponibile.");
        const QString nothingNewerFound =
            CR + notAll + CR
            + Bi("No newer version was found for the items that could be checked.",
                 "Per gli elementi controllati non \u00e8 stata trovata alcuna versione pi\u00f9 recente.");
        const QString offer = Bi("Some updates are availables.", "Sono disponibili alcuni aggiornamenti.") + CR
                              + Bi("Select the desired updates and click the Update buton to download end install "
                                   "them.",
                                   "Seleziona quelli di interesse e clicca sul bottone Aggiorna per scaricarli ed "
                                   "installarli.");
        const QString stuck = Bi("Some updates are available but they can't be installed now.",
                                 "Sono disponibili alcuni aggiornamenti dei moduli ma non possono essere installati "
                                 "ora.")
                              + CR
                              + Bi("An updated version of Korvel engine (korveld service) is probably needed and it "
                                   "will be released as soon as possible.",
                                   "Probabilmente \u00e8 necessaria una versione aggiornata di Korvel engine "
                                   "(korveld service) che verr\u00e0 rilasciata il prima possibile.");
        const QString metadataFailed = updateError(QStringLiteral("modules_check_fetching_metadata"),
                                                   QStringLiteral("Error while fetching metadata (code 1)"));

        QTest::newRow("application update")
            << CheckEnd::Update << CheckEnd::NotReached << CheckEnd::NotReached
            << Bi("A new version (2.6) of whole Orvanta application is available.",
                  "E' disponibile una nuova versione (2.6) dell'intera applicazione Orvanta.")
                   + CR
                   + Bi("Click the Download button to be redirected to the web site.",
                        "Clicca sul bottone Download per essere reindirizzato al sito web.")
            << "Download";
        const std::pair<const char*, CheckEnd> ends[] = {{"error", CheckEnd::Error}, {"none", CheckEnd::None}};
        for (const auto& [app, appEnd] : ends) {
            QTest::addRow("application %s, engine update", app)
                << appEnd << CheckEnd::Update << CheckEnd::NotReached
                << CR
                       + Bi("A new version (0.3.0) of korveld service is available.",
                            "E' disponibile la versione 0.3.0 del servizio korveld.")
                       + CR
                       + Bi("Click the Update button to download and install it.",
                            "Clicca su Aggiorna per scaricarla ed installarla.")
                << kUpdate;
            for (const auto& [engine, engineEnd] : ends) {
                const bool failed = appEnd == CheckEnd::Error || engineEnd == CheckEnd::Error;
                QTest::addRow("application %s, engine %s, modules error", app, engine)
                    << appEnd << engineEnd << CheckEnd::Error << metadataFailed << kClose;
                QTest::addRow("application %s, engine %s, modules none", app, engine)
                    << appEnd << engineEnd << CheckEnd::None << (failed ? nothingNewerFound : upToDate) << "Close";
                QTest::addRow("application %s, engine %s, modules update", app, engine)
                    << appEnd << engineEnd << CheckEnd::Update << (failed ? notAll + CR + offer : CR + offer)
                    << kUpdate;
                QTest::addRow("application %s, engine %s, modules that can't update", app, engine)
                    << appEnd << engineEnd << CheckEnd::Stuck << (failed ? notAll + CR + stuck : stuck) << kClose;
            }
        }
    }

    void closingTexts()
    {
        QFETCH(CheckEnd, app);
        QFETCH(CheckEnd, engine);
        QFETCH(CheckEnd, modules);
        QFETCH(QString, status);
        QFETCH(QString, caption);

        Run t;
        // A failed check is passed over with "Continue...".
        auto endCheck = [&](CheckEnd outcome, int failure, const QByteArray& same, const QByteArray& newer) {
            if (outcome == CheckEnd::Error) {
                t.complete(failure, QByteArray());
                QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneOK")->text(), kContinue);
                controlNamed<QPushButton>(t.w, "BottoneOK")->click();
            } else {
                t.complete(0, outcome == CheckEnd::None ? same : newer);
            }
        };
        endCheck(app, 6, kAppSame, "2.6->http://example.test/download\n");
        if (engine != CheckEnd::NotReached)
            endCheck(engine, 22, kEngineSame, "0.3.0\n");
        if (modules == CheckEnd::Error) {
            t.complete(1, QByteArray());
        } else if (modules != CheckEnd::NotReached) {
            const bool newer = modules != CheckEnd::None;
            t.complete(0, metadata({block("alpha", "1.0.0", newer ? "1.1.0" : "1.0.0", modules != CheckEnd::Stuck,
                                          newer, "needs Korvel 0.3.0")}));
            QVERIFY(t.settle());
        }
        QCOMPARE(t.status(), crToDisplay(status));
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneOK")->text(), caption);
        QVERIFY(controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());

        // Each of the application and engine rows tells how its check ended.
        const struct {
            CheckEnd outcome;
            QString newer;
        } rows[] = {{app, QStringLiteral("2.6")}, {engine, QStringLiteral("0.3.0")}};
        for (int r = 0; r < 2; ++r) {
            const CheckEnd outcome = rows[r].outcome;
            if (outcome == CheckEnd::NotReached) {
                QCOMPARE(t.list()->rowCount(), r);
                break;
            }
            QCOMPARE(t.cell(r, kAvailable), outcome == CheckEnd::Error  ? QStringLiteral("(error)")
                                            : outcome == CheckEnd::None ? QStringLiteral("-")
                                                                        : rows[r].newer);
            QCOMPARE(t.keyword(r), outcome == CheckEnd::Error ? kCannot : outcome == CheckEnd::None ? kOk : kNew);
        }
    }

    // The keys in the window, wherever the focus is: Return and Enter press
    // the push button that has the focus, Cancel included; elsewhere they
    // press the action button while it is enabled and do nothing while it
    // is disabled. Space presses the focused button or ticks the list's
    // current row; Escape closes the window.
    void keysInTheWindow_data()
    {
        QTest::addColumn<ActionState>("state");
        QTest::addColumn<FocusOn>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<KeyEffect>("effect");
        const std::pair<const char*, ActionState> states[] = {{"checking", ActionState::Checking},
                                                              {"continue", ActionState::Continue},
                                                              {"offer", ActionState::Offer},
                                                              {"unticked", ActionState::Unticked},
                                                              {"close", ActionState::Close}};
        const std::pair<const char*, FocusOn> focuses[] = {{"window", FocusOn::Window},
                                                           {"cancel", FocusOn::Cancel},
                                                           {"action", FocusOn::Action},
                                                           {"list", FocusOn::List}};
        const std::pair<const char*, int> keys[] = {
            {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}, {"Escape", Qt::Key_Escape}};
        for (const auto& [state, stateValue] : states) {
            const bool actionEnabled = stateValue != ActionState::Checking && stateValue != ActionState::Unticked;
            // The list's current row is its last: a module's box in these two.
            const bool boxInList = stateValue == ActionState::Offer || stateValue == ActionState::Unticked;
            for (const auto& [focus, focusValue] : focuses) {
                if (focusValue == FocusOn::Action && !actionEnabled)
                    continue; // a disabled button never has the focus
                for (const auto& [key, keyValue] : keys) {
                    KeyEffect effect = KeyEffect::Nothing;
                    if (keyValue == Qt::Key_Escape)
                        effect = KeyEffect::Closed;
                    else if (focusValue == FocusOn::Cancel)
                        effect = KeyEffect::Cancel;
                    else if (focusValue == FocusOn::Action)
                        effect = KeyEffect::Action;
                    else if (keyValue == Qt::Key_Space)
                        effect = focusValue == FocusOn::List && boxInList ? KeyEffect::Tick : KeyEffect::Nothing;
                    else
                        effect = actionEnabled ? KeyEffect::Action : KeyEffect::Nothing;
                    QTest::addRow("%s, focus on %s, %s", state, focus, key)
                        << stateValue << focusValue << keyValue << effect;
                }
            }
        }
    }

    void keysInTheWindow()
    {
        QFETCH(ActionState, state);
        QFETCH(FocusOn, focus);
        QFETCH(int, key);
        QFETCH(KeyEffect, effect);

        Run t;
        QVERIFY(t.activate());
        if (state == ActionState::Continue) {
            t.complete(6, QByteArray());
        } else if (state == ActionState::Offer || state == ActionState::Unticked) {
            QVERIFY(t.toOffer(metadata({block("alpha", "1.0.0", "1.1.0", true, true)})));
            if (state == ActionState::Unticked)
                t.click(3, kCheck);
        } else if (state == ActionState::Close) {
            QVERIFY(t.toOffer(metadata({block("alpha", "1.0.0", "1.0.0", true, false)})));
        }
        const bool actionEnabled = state != ActionState::Checking && state != ActionState::Unticked;
        QCOMPARE(t.action()->isEnabled(), actionEnabled);

        QWidget* target = t.w;
        if (focus == FocusOn::Cancel)
            target = t.cancel();
        else if (focus == FocusOn::Action)
            target = t.action();
        else if (focus == FocusOn::List)
            target = t.list();
        if (focus == FocusOn::List)
            t.list()->setCurrentCell(t.list()->rowCount() - 1, kName);
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), target);
        // The default button, the one Return presses, is drawn as such: the
        // focused push button, else the action button while it is enabled;
        // a disabled button is never shown as the default.
        QPushButton* expectedDefault = focus == FocusOn::Cancel ? t.cancel() : actionEnabled ? t.action() : nullptr;
        QCOMPARE(t.action()->isDefault(), expectedDefault == t.action());
        QCOMPARE(t.cancel()->isDefault(), expectedDefault == t.cancel());
        const int lastRow = t.list()->rowCount() - 1;
        const bool ticked = t.ticked(lastRow);
        const KR_Updater::Stage stage = t.engine()->UpdateStage();
        const qsizetype commands = t.shell()->commands.size();
        QSignalSpy pressed(t.action(), &QPushButton::clicked);
        QSignalSpy cancelled(t.cancel(), &QPushButton::clicked);
        t.type(key);

        QCOMPARE(pressed.size(), effect == KeyEffect::Action ? 1 : 0);
        QCOMPARE(cancelled.size(), effect == KeyEffect::Cancel ? 1 : 0);
        const bool closes = effect == KeyEffect::Cancel || effect == KeyEffect::Closed
                            || (effect == KeyEffect::Action && state == ActionState::Close);
        if (closes) {
            QCOMPARE(WindowUpdate::existing(), nullptr);
            return;
        }
        QCOMPARE(WindowUpdate::existing(), t.w.data());
        QCOMPARE(t.ticked(lastRow), effect == KeyEffect::Tick ? !ticked : ticked);
        if (effect == KeyEffect::Tick)
            QCOMPARE(t.action()->isEnabled(), !ticked); // the only module: the button follows its box
        if (effect == KeyEffect::Action && state == ActionState::Continue) {
            QCOMPARE(t.engine()->UpdateStage(), KR_Updater::Stage::EngineRunning);
        } else if (effect == KeyEffect::Action && state == ActionState::Offer) {
            QCOMPARE(t.shell()->commands.size(), commands + 1);
            QCOMPARE(t.shell()->commands.last().arguments.mid(t.shell()->commands.last().arguments.size() - 2),
                     (QStringList{"fetch_module", "alpha"}));
        } else {
            QCOMPARE(t.engine()->UpdateStage(), stage);
            QCOMPARE(t.shell()->commands.size(), commands);
        }
    }

    // Tab and Shift+Tab go round the window's controls, the list being one
    // stop whatever its current row: from the control the window opened
    // with, every stop is reached once and the walk comes back round.
    void tabWalk_data()
    {
        QTest::addColumn<ActionState>("state");
        QTest::addColumn<int>("stops");
        QTest::newRow("checking: Cancel and the list") << ActionState::Checking << 2;
        QTest::newRow("offer: the action button, Cancel and the list") << ActionState::Offer << 3;
    }

    void tabWalk()
    {
        QFETCH(ActionState, state);
        QFETCH(int, stops);

        Run t;
        QVERIFY(t.activate());
        if (state == ActionState::Offer)
            QVERIFY(t.toOffer(
                metadata({block("alpha", "1.0.0", "1.1.0", true, true), block("beta", "1.0.0", "1.2.0", true, true)})));
        QWidget* const first = QApplication::focusWidget();
        QVERIFY(first);
        QCOMPARE(first->window(), t.w.data());

        // Each walk ends back at the first control, or after a bounded count.
        constexpr int kBound = 12;
        auto walk = [&](Qt::KeyboardModifiers modifiers) {
            QList<QWidget*> visited{first};
            for (int press = 0; press < kBound; ++press) {
                // Inside the list the arrow keys move its current row first.
                if (QApplication::focusWidget() == t.list()) {
                    t.type(Qt::Key_Down);
                    t.type(Qt::Key_Down);
                }
                t.type(Qt::Key_Tab, modifiers);
                if (QApplication::focusWidget() == first)
                    return visited;
                visited << QApplication::focusWidget();
            }
            return visited << nullptr; // never came back
        };
        const QList<QWidget*> forward = walk(Qt::NoModifier);
        QCOMPARE(forward.size(), stops);
        QVERIFY(forward.contains(t.cancel()));
        QVERIFY(forward.contains(t.list()));
        QCOMPARE(forward.contains(t.action()), state == ActionState::Offer);
        QList<QWidget*> backward = walk(Qt::ShiftModifier);
        std::reverse(backward.begin() + 1, backward.end());
        QCOMPARE(backward, forward);
    }

    // In the list the arrow keys move the current row, whichever column, and
    // Space ticks its box; a row without a box takes no tick. The action
    // button follows the boxes as with clicks.
    void listKeys()
    {
        Run t;
        QVERIFY(t.activate());
        QVERIFY(t.toOffer(metadata({
            block("alpha", "1.0.0", "1.1.0", true, true),
            block("gamma", "0.1.0", "0.2.0", false, true, "needs Korvel 0.3.0"),
            block("beta", "1.0.0", "1.2.0", true, true),
        })));
        t.cancel()->setFocus(Qt::TabFocusReason);
        t.type(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), t.list());
        // The current row is shown as soon as the list takes the focus.
        QCOMPARE(t.list()->currentRow(), 0);
        QVERIFY(t.list()->item(0, kName)->isSelected());

        const struct {
            int key;
            int row;          // the current row after the key
            bool alpha, beta; // the boxes after it
            bool actionEnabled;
        } steps[] = {
            {Qt::Key_Space, 0, true, true, true}, // the application's row has no box
            {Qt::Key_Down, 1, true, true, true},   {Qt::Key_Down, 2, true, true, true},
            {Qt::Key_Down, 3, true, true, true},   {Qt::Key_Space, 3, false, true, true},
            {Qt::Key_Right, 3, false, true, true}, {Qt::Key_Down, 4, false, true, true},
            {Qt::Key_Space, 4, false, true, true}, // gamma can't update
            {Qt::Key_Down, 5, false, true, true},  {Qt::Key_Space, 5, false, false, false},
            {Qt::Key_Space, 5, false, true, true}, {Qt::Key_Up, 4, false, true, true},
            {Qt::Key_Up, 3, false, true, true},    {Qt::Key_Space, 3, true, true, true},
        };
        for (const auto& step : steps) {
            t.type(step.key);
            QCOMPARE(QApplication::focusWidget(), t.list());
            QCOMPARE(t.list()->currentRow(), step.row);
            QVERIFY(t.list()->item(step.row, kName)->isSelected());
            QCOMPARE(t.ticked(3), step.alpha);
            QCOMPARE(t.ticked(5), step.beta);
            QVERIFY(!t.ticked(4));
            QCOMPARE(t.action()->isEnabled(), step.actionEnabled);
        }
        // What Space ticked is what the Update button fetches, first alpha.
        t.type(Qt::Key_Return);
        QCOMPARE(t.shell()->commands.last().arguments.mid(t.shell()->commands.last().arguments.size() - 2),
                 (QStringList{"fetch_module", "alpha"}));
    }

    // "Download" opens the page the version file names, trimmed, when it is a
    // web address with a host, and closes the window; nothing more is checked.
    void downloadPage_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("opened"); // empty: nothing opened

        QTest::newRow("http") << QByteArray("2.6->http://example.test/download\n") << "http://example.test/download";
        QTest::newRow("https, blanks around")
            << QByteArray("2.6->  https://example.test/get?v=2.6  \r\n") << "https://example.test/get?v=2.6";
        QTest::newRow("up to a further arrow")
            << QByteArray("2.6->http://example.test/a->http://elsewhere.test/\n") << "http://example.test/a";
        QTest::newRow("ftp refused") << QByteArray("2.6->ftp://example.test/orvanta.zip\n") << QString();
        QTest::newRow("script refused") << QByteArray("2.6->javascript:alert(1)\n") << QString();
        QTest::newRow("file refused") << QByteArray("2.6->file:///etc/passwd\n") << QString();
        QTest::newRow("no host refused") << QByteArray("2.6->http:///download\n") << QString();
    }

    void downloadPage()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, opened);

        Run t;
        t.complete(0, file);
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneOK")->text(), QStringLiteral("Download"));
        orvtest::UpdaterEvents events(t.engine());
        controlNamed<QPushButton>(t.w, "BottoneOK")->click();
        QCOMPARE(t.f.revealer->urls, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
        QCOMPARE(events.count("engine_check_starting"), 0);
        QCOMPARE(t.shell()->commands.size(), 1);
        if (!opened.isEmpty()) {
            QCOMPARE(WindowUpdate::existing(), nullptr);
            return;
        }
        // A refused address is said, and the window stays.
        QCOMPARE(WindowUpdate::existing(), t.w.data());
        const QString address = QString::fromUtf8(file).section(QStringLiteral("->"), 1, 1).trimmed();
        QCOMPARE(t.status(), crToDisplay(WindowUpdate::refusedPageText(address)));
    }

    // The engine download's failures as the window shows them: a refusal by
    // the server keeps "Cancel" and the bar where the connection left it; a
    // connection that fails fills the bar and offers "Close".
    void engineDownloadFailures_data()
    {
        QTest::addColumn<TestHttpServer::Response>("answer");
        QTest::addColumn<bool>("closed"); // the port closed before the download
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<int>("barValue");
        QTest::newRow("404") << downloadAnswer(404) << false << "A connection error occurred!!! (404)"
                             << "Cancel" << 0;
        QTest::newRow("403") << downloadAnswer(403) << false << "A connection error occurred!!! (403)"
                             << "Cancel" << 0;
        QTest::newRow("500") << downloadAnswer(500) << false << "A connection error occurred!!! (500)"
                             << "Cancel" << 0;
        QTest::newRow("closed port") << downloadAnswer(200) << true << "A connection error occurred!!! (1)"
                                     << "Close" << 100;
        QTest::newRow("no answer") << downloadAnswer(200, true) << false << "A connection error occurred!!! (4)"
                                   << "Close" << 100;
        QTest::newRow("stalls within the body")
            << downloadAnswer(200, false, true) << false << "A connection error occurred!!! (4)"
            << "Close" << 100;
    }
    void engineDownloadFailures()
    {
        QFETCH(TestHttpServer::Response, answer);
        QFETCH(bool, closed);
        QFETCH(QString, text);
        QFETCH(QString, cancel);
        QFETCH(int, barValue);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setResponse(QStringLiteral("/dl/korvel_engine_osx.tar.gz"), answer);
        if (closed)
            server.close();

        Run t;
        t.toEngineDownload(server);
        QCOMPARE(controlNamed<QProgressBar>(t.w, "ProgressUpdateBar")->maximum(), 0); // busy until the server answers
        QTRY_VERIFY_WITH_TIMEOUT(t.status().contains(QLatin1String("A connection error")), orvtest::kEventWaitMs);
        QCOMPARE(t.status(), text);
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneAnnulla")->text(), cancel);
        QCOMPARE(controlNamed<QProgressBar>(t.w, "ProgressUpdateBar")->maximum(), 100);
        QCOMPARE(controlNamed<QProgressBar>(t.w, "ProgressUpdateBar")->value(), barValue);
        QVERIFY(!controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
        QVERIFY(!t.list()->isEnabled());
        QVERIFY(!QFileInfo::exists(t.partFile()));
    }

    // Closing the window ends a download that still runs at once, whichever
    // way it is closed, also one that trickles in byte by byte.
    void closingEndsTheDownload_data()
    {
        QTest::addColumn<CloseBy>("how");
        QTest::newRow("Cancel button") << CloseBy::Cancel;
        QTest::newRow("close box") << CloseBy::CloseBox;
        QTest::newRow("Escape") << CloseBy::Escape;
    }
    void closingEndsTheDownload()
    {
        QFETCH(CloseBy, how);
        TestHttpServer server;
        QVERIFY(server.listen());
        TestHttpServer::Response response;
        // A byte every 20 ms: the download lasts far beyond any wait of the test.
        response.body = QByteArray(1 << 20, 'x');
        response.slowChunk = 1;
        response.slowIntervalMs = 20;
        server.setResponse(QStringLiteral("/dl/korvel_engine_osx.tar.gz"), response);

        Run t;
        t.w->show();
        t.toEngineDownload(server);
        QTRY_VERIFY_WITH_TIMEOUT(t.status().contains(QLatin1String("KBytes")), orvtest::kEventWaitMs);
        QCOMPARE(controlNamed<QProgressBar>(t.w, "ProgressUpdateBar")->maximum(), 100);
        QVERIFY(QFileInfo::exists(t.partFile()));
        if (how == CloseBy::Cancel)
            controlNamed<QPushButton>(t.w, "BottoneAnnulla")->click();
        else if (how == CloseBy::CloseBox)
            t.w->close();
        else
            QTest::keyClick(t.w, Qt::Key_Escape);
        QVERIFY(!QFileInfo::exists(t.partFile()));
        QVERIFY(t.w->isHidden());
    }

    // The downloaded engine is installed beside the event loop: while its
    // staged daemon takes its time to answer "-V", the window answers,
    // shows that it installs and keeps its buttons and list disabled; the
    // user's closes wait for the answer. Only the answer brings the
    // installed display, the new version in the engine row, and the reopen mark.
    void engineInstallationKeepsTheWindowAnswering()
    {
        GatedEngine engine;
        TestHttpServer server;
        QVERIFY(server.listen());
        engine.serve(server);
        Run t;
        const auto openAtEnd = qScopeGuard([&] { engine.open(); });
        letStagedDaemonRun(t.f.shell);
        QVERIFY(t.showWindow());
        t.toEngineDownload(server);
        QTRY_VERIFY_WITH_TIMEOUT(engine.runs() == 1, orvtest::kEventWaitMs);

        bool fired = false;
        QString statusWhenFired;
        QTimer::singleShot(0, t.w, [&] {
            fired = true;
            statusWhenFired = t.status();
        });
        QTRY_VERIFY_WITH_TIMEOUT(fired, orvtest::kEventWaitMs);
        QCOMPARE(statusWhenFired, crToDisplay(EngineDownload::installingText()));
        QCOMPARE(engine.runs(), 1);
        QVERIFY(!controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
        QVERIFY(!controlNamed<QPushButton>(t.w, "BottoneAnnulla")->isEnabled());
        QVERIFY(!t.list()->isEnabled());
        QCOMPARE(t.keyword(1), kNew);
        QCOMPARE(t.cell(1, kInstalled), QStringLiteral("0.2.9"));
        QVERIFY(!App().reopenWindow());
        QVERIFY(App().disableDonationWindow());
        t.w->close();
        QTest::keyClick(t.w, Qt::Key_Escape);
        QVERIFY(t.w->isVisible());
        QCOMPARE(WindowUpdate::existing(), t.w.data());
        // A start asked from the status-bar menu meanwhile would run a daemon
        // from a folder half swapped: nothing starts, and the user is told.
        const qsizetype messagesBefore = t.f.dialogs->messages.size();
        t.main->StartStopServer();
        QCOMPARE(t.f.launcher->starts.size(), 0);
        QCOMPARE(t.f.dialogs->messages.size(), messagesBefore + 1);
        QCOMPARE(t.f.dialogs->messages.last(),
                 Bi("The korveld service was not started: a new Korvel engine is being installed. Start the "
                    "service once the installation has ended.",
                    "Il servizio korveld non è stato avviato: è in corso l'installazione di un nuovo Korvel engine. "
                    "Avvia il servizio quando l'installazione sarà terminata."));

        engine.open();
        QTRY_COMPARE_WITH_TIMEOUT(t.status(), crToDisplay(EngineDownload::installedText()), orvtest::kEventWaitMs);
        QCOMPARE(t.keyword(1), kOk);
        // The engine row shows the version now installed, as the new daemon gave it.
        QCOMPARE(t.cell(1, kInstalled), QStringLiteral("9.9.9"));
        QCOMPARE(t.cell(1, kAvailable), QStringLiteral("9.9.9"));
        // The main window is marked for reopening, donation window included.
        QVERIFY(App().reopenWindow());
        QVERIFY(!App().disableDonationWindow());
        QVERIFY(controlNamed<QPushButton>(t.w, "BottoneAnnulla")->isEnabled());
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneAnnulla")->text(), EngineDownload::closeCaption());
        QVERIFY(QFileInfo::exists(t.f.support.filePath(QStringLiteral("src/lua/new_plugin.lua"))));
        QCOMPARE(engine.runs(), 1);
        t.w->close();
        QVERIFY(t.w->isHidden());
    }

    // Once the engine installation has ended, installed or refused, "Close"
    // is the window's one way on: it has the focus and is the default
    // button, so Return or Enter closes the window, and Tab keeps the focus
    // on it.
    void closeTakesTheFocusAfterAnEngineInstallation_data()
    {
        QTest::addColumn<bool>("installs");
        QTest::addColumn<int>("key");
        QTest::newRow("installed, Return") << true << int(Qt::Key_Return);
        QTest::newRow("installed, Enter") << true << int(Qt::Key_Enter);
        QTest::newRow("refused, Return") << false << int(Qt::Key_Return);
        QTest::newRow("refused, Enter") << false << int(Qt::Key_Enter);
    }

    void closeTakesTheFocusAfterAnEngineInstallation()
    {
        QFETCH(bool, installs);
        QFETCH(int, key);
        GatedEngine engine;
        engine.open();
        TestHttpServer server;
        QVERIFY(server.listen());
        if (installs)
            engine.serve(server);
        else // a daemon file that cannot be run
            server.setResponse(
                QStringLiteral("/dl/korvel_engine_osx.tar.gz"), 200,
                orvtest::makeArchive({{'f', "korveld", "#!/bin/sh\necho korveld 9.9.9\n", 0644}}, QByteArray()));
        Run t;
        letStagedDaemonRun(t.f.shell);
        QVERIFY(t.activate());
        t.toEngineDownload(server);
        if (installs)
            QTRY_COMPARE_WITH_TIMEOUT(t.status(), crToDisplay(EngineDownload::installedText()), orvtest::kEventWaitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(
                t.status().startsWith(crToDisplay(Bi("The new Korvel engine could not be installed",
                                                     "Impossibile installare il nuovo Korvel engine"))),
                orvtest::kEventWaitMs);

        QCOMPARE(t.cancel()->text(), EngineDownload::closeCaption());
        QCOMPARE(QApplication::focusWidget(), t.cancel());
        QVERIFY(t.cancel()->isDefault());
        QVERIFY(!t.action()->isDefault());
        t.type(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), t.cancel());
        QSignalSpy closed(t.cancel(), &QPushButton::clicked);
        t.type(key);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(WindowUpdate::existing(), nullptr);
        QCOMPARE(App().reopenWindow(), installs);
    }

    // The main window reopened after an engine installation shows the new
    // engine's version, kept from the installation's own asking: the daemon
    // is not asked again.
    void reopenAsksTheNewDaemonNoMore()
    {
        GatedEngine engine;
        engine.open();
        TestHttpServer server;
        QVERIFY(server.listen());
        engine.serve(server);
        WindowFixture f;
        QPointer<WindowCtrl> old = f.open();
        letStagedDaemonRun(f.shell);
        qsizetype askedBefore = -1;
        f.dialogs->onModal = [&](QDialog& dialog) {
            auto* w = qobject_cast<WindowUpdate*>(&dialog);
            if (!w)
                return int(QDialog::Rejected);
            auto* shell = static_cast<FakeAsyncShell*>(controlNamed<KR_Updater>(w, "UpdaterEngine")->UpdaterShell());
            App().EngineVersionDownloadURL = server.baseUrl() + QStringLiteral("/dl/");
            shell->complete(0, normaliseLineEndsToCR(QString::fromUtf8(kAppSame)));
            shell->complete(0, QStringLiteral("9.9.9\r"));
            controlNamed<QPushButton>(w, "BottoneOK")->click();
            if (!QTest::qWaitFor(
                    [&] {
                        return controlNamed<QLabel>(w, "LabelStato")->text()
                               == crToDisplay(EngineDownload::installedText());
                    },
                    30000))
                return int(QDialog::Rejected);
            askedBefore = f.shell->commands.size();
            controlNamed<QPushButton>(w, "BottoneAnnulla")->click();
            return int(QDialog::Rejected);
        };
        App().CheckUpdate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(askedBefore >= 0);
        QCOMPARE(engine.runs(), 1);
        WindowCtrl* reopened = WindowCtrl::existing();
        QVERIFY(reopened);
        QVERIFY(!old);
        QVERIFY2(reopened->windowTitle().endsWith(QLatin1String(" - korveld 9.9.9")),
                 qPrintable(reopened->windowTitle()));
        QCOMPARE(versionAskings(f.shell->commands.mid(askedBefore)), 0);
    }

    // An archive that would unpack far past its bound is refused by the
    // installation as it reads it: the window tells why, its bar goes,
    // Cancel closes, and nothing is marked for a reopen.
    void refusedEngineArchiveIsTold()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        // Zero bytes pack a thousandfold: a small download, a large unpacking.
        server.setResponse(QStringLiteral("/dl/korvel_engine_osx.tar.gz"), 200,
                           orvtest::makeArchive({{'f', "korveld", "#!/bin/sh\necho korveld 9.9.9\n", 0755},
                                                 {'f', "zeros.bin", QByteArray(64 * 1024 * 1024, '\0')}},
                                                QByteArray()));
        Run t;
        t.toEngineDownload(server);
        QTRY_VERIFY_WITH_TIMEOUT(t.status().contains(Bi("would unpack to", "occuperebbe")), orvtest::kEventWaitMs);
        QVERIFY2(t.status().startsWith(crToDisplay(Bi("The new Korvel engine could not be installed; the installed "
                                                      "engine was left as it was.",
                                                      "Impossibile installare il nuovo Korvel engine; il motore "
                                                      "installato non è stato modificato."))),
                 qPrintable(t.status()));
        QVERIFY(!t.barShown());
        QVERIFY(controlNamed<QPushButton>(t.w, "BottoneAnnulla")->isEnabled());
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneAnnulla")->text(), EngineDownload::closeCaption());
        QCOMPARE(t.keyword(1), kNew);
        QCOMPARE(t.cell(1, kInstalled), QStringLiteral("0.2.9"));
        QVERIFY(!App().reopenWindow());
        QVERIFY(!QFileInfo::exists(t.f.support.filePath(QStringLiteral("korveld"))));
        QVERIFY(!QFileInfo::exists(t.f.support.filePath(QStringLiteral(".engine-update"))));
        QVERIFY(!QFileInfo::exists(t.f.support.filePath(QStringLiteral("korvel_engine_osx.tar.gz"))));
        controlNamed<QPushButton>(t.w, "BottoneAnnulla")->click();
        QVERIFY(t.w->isHidden());
    }

    // A close by the program while the engine is being installed (the quit
    // ends the update window's loop and the update command closes it) waits
    // for the installation: the engine is never left half swapped, and its
    // result is dropped with the window.
    void closeDuringInstallationWaitsForIt()
    {
        GatedEngine engine;
        TestHttpServer server;
        QVERIFY(server.listen());
        engine.serve(server);
        Run t;
        const auto openAtEnd = qScopeGuard([&] { engine.open(); });
        letStagedDaemonRun(t.f.shell);
        t.toEngineDownload(server);
        QTRY_VERIFY_WITH_TIMEOUT(engine.runs() == 1, orvtest::kEventWaitMs);
        const QString status = t.status();
        engine.open();
        t.w->done(QDialog::Rejected);
        // Nothing of the work is left, and the new engine is whole.
        QVERIFY(!QFileInfo::exists(t.f.support.filePath(QStringLiteral(".engine-update"))));
        QVERIFY(QFileInfo(t.f.support.filePath(QStringLiteral("korveld"))).isExecutable());
        QVERIFY(QFileInfo::exists(t.f.support.filePath(QStringLiteral("src/lua/new_plugin.lua"))));
        QCoreApplication::processEvents();
        QCOMPARE(WindowUpdate::existing(), nullptr);
        QVERIFY(!App().reopenWindow());
        if (t.w)
            QCOMPARE(t.status(), status);
    }

    // Without a program for web pages the user is told the page's address.
    void downloadWithoutABrowserIsTold()
    {
        Run t;
        t.f.revealer->works = false;
        t.complete(0, QByteArray("2.6->https://example.test/download\n"));
        controlNamed<QPushButton>(t.w, "BottoneOK")->click();
        QCOMPARE(t.f.revealer->urls, QList<QUrl>{QUrl(QStringLiteral("https://example.test/download"))});
        const QString told = Bi("No program was found to open the web address:",
                                "Non è stato trovato alcun programma per aprire l'indirizzo web:")
                             + CR + QStringLiteral("https://example.test/download");
        QCOMPARE(t.f.dialogs->messages.count(told), 1);
    }

    // The module check with nothing newer: the heading row reads OK.
    void noModuleNewer()
    {
        Run t;
        t.toModules();
        QCOMPARE(t.cell(2, kName), QStringLiteral("Modules & Plug-ins:"));
        QCOMPARE(t.cell(2, kAvailable), QStringLiteral("(checking...)"));
        QVERIFY(t.barShown());
        t.complete(
            0, metadata({block("alpha", "1.0.0", "1.0.0", true, false), block("beta", "0.2.0", "0.2.0", true, false)}));
        QVERIFY(t.settle());
        QCOMPARE(t.list()->rowCount(), 3);
        QCOMPARE(t.cell(2, kName), QStringLiteral("Modules & Plug-ins"));
        QCOMPARE(t.cell(2, kInstalled), QStringLiteral("OK"));
        QCOMPARE(t.cell(2, kAvailable), QStringLiteral("-"));
        QCOMPARE(t.keyword(2), kOk);
        QVERIFY(t.list()->IsCellPlain(2, kCheck));
        QCOMPARE(t.status(), crToDisplay(CR
                                         + Bi("All software is already updated at the latest available version.",
                                              "Tutto il software \u00e8 aggiornato all'ultima versione "
                                              "disponibile.")));
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneOK")->text(), QStringLiteral("Close"));
        QVERIFY(controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
        QVERIFY(!t.barShown());
        QVERIFY(!t.busyShown());
        QCOMPARE(t.w->updateRun().modules(), UpdateRun::Pending::Nothing);
        // "Close" closes.
        controlNamed<QPushButton>(t.w, "BottoneOK")->click();
        QCOMPARE(WindowUpdate::existing(), nullptr);
    }

    // Modules with something newer, in the metadata's order: those that can
    // update ticked, those that cannot with their reason and no box.
    void moduleRows()
    {
        Run t;
        QVERIFY(t.toOffer(metadata({
            block("alpha", "1.0.0", "1.1.0", true, true),
            block("quiet", "1.0.0", "1.0.0", true, false),
            block("beta", "0.0.0", "0.3.1", true, true),
            block("gamma", "0.1.0", "0.2.0", false, true, "needs Korvel 0.3.0"),
            block("delta", "", "2.0.0", false, true, ""),
        })));
        QCOMPARE(t.list()->rowCount(), 7);
        QCOMPARE(t.cell(2, kName), QStringLiteral("Modules & Plug-ins:"));
        QCOMPARE(t.cell(2, kAvailable), QString());
        QCOMPARE(t.keyword(2), QString());

        const struct {
            const char *name, *installed, *available, *keyword;
            bool box;
        } rows[] = {
            {"alpha", "1.0.0", "1.1.0", "icona_newversion", true},
            {"beta", "(not installed)", "0.3.1", "icona_newversion", true},
            {"gamma (needs Korvel 0.3.0)", "0.1.0", "0.2.0", "icona_cannotupdate", false},
            {"delta ()", "", "2.0.0", "icona_cannotupdate", false},
        };
        for (int i = 0; i < 4; ++i) {
            const int r = 3 + i;
            QCOMPARE(t.cell(r, kName), QString::fromLatin1(rows[i].name));
            QCOMPARE(t.cell(r, kInstalled),
                     i == 1 ? Bi("(not installed)", "(non installato)") : QString::fromLatin1(rows[i].installed));
            QCOMPARE(t.cell(r, kAvailable), QString::fromLatin1(rows[i].available));
            QCOMPARE(t.keyword(r), QString::fromLatin1(rows[i].keyword));
            QCOMPARE(t.list()->IsCellPlain(r, kCheck), !rows[i].box);
            QCOMPARE(t.ticked(r), rows[i].box);
            QVERIFY(t.record(r).path.startsWith(QStringLiteral("modules/include/")));
        }
        QCOMPARE(t.status(),
                 crToDisplay(CR + Bi("Some updates are availables.", "Sono disponibili alcuni aggiornamenti.") + CR
                             + Bi("Select the desired updates and click the Update buton to download end "
                                  "install them.",
                                  "Seleziona quelli di interesse e clicca sul bottone Aggiorna per "
                                  "scaricarli ed installarli.")));
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneOK")->text(), kUpdate);
        QVERIFY(controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
        QVERIFY(!t.barShown());
        QCOMPARE(t.w->updateRun().modules(), UpdateRun::Pending::Found);
    }

    // Nothing ticked when the check ends (every newer module is stuck, or the
    // user cleared the boxes meanwhile): nothing can be installed now.
    void nothingTickedAtTheEnd_data()
    {
        QTest::addColumn<bool>("clearedByUser");
        QTest::newRow("every newer module cannot update") << false;
        QTest::newRow("boxes cleared during the check") << true;
    }

    void nothingTickedAtTheEnd()
    {
        QFETCH(bool, clearedByUser);
        Run t;
        QVERIFY(t.showWindow());
        t.toModules();
        internals(t.engine()).UpdateStage = KR_Updater::Stage::ModulesRunning;
        t.reportModule(QStringLiteral("alpha"), QStringLiteral("1.0.0"), clearedByUser, QStringLiteral("too new"));
        if (clearedByUser) {
            t.click(3, kCheck);
            QVERIFY(!t.ticked(3));
            QVERIFY(!controlNamed<QPushButton>(t.w, "BottoneOK")
                         ->isEnabled()); // the check still runs: the button stays as it is
        }
        internals(t.engine()).UpdateStage = KR_Updater::Stage::ModulesDone;
        emit t.engine()->modulesCheckDone(ModuleCheckResult{{QStringLiteral("alpha")}}, QString());
        QCOMPARE(t.status(), crToDisplay(Bi("Some updates are available but they can't be installed now.",
                                            "Sono disponibili alcuni aggiornamenti dei moduli ma non possono essere "
                                            "installati ora.")
                                         + CR
                                         + Bi("An updated version of Korvel engine (korveld service) is probably "
                                              "needed and it will be released as soon as possible.",
                                              "Probabilmente \u00e8 necessaria una versione aggiornata di Korvel "
                                              "engine (korveld service) che verr\u00e0 rilasciata il prima "
                                              "possibile.")));
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneOK")->text(), kClose);
        QVERIFY(controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
        QCOMPARE(t.w->updateRun().modules(), UpdateRun::Pending::Nothing);
    }

    // The progress of the check and of the downloads: "(i/n) " and the
    // engine's text, the bar at i - 1 of n.
    void moduleProgress()
    {
        Run t;
        t.toModules();
        emit t.engine()->moduleStarted(KR_Updater::Stage::ModulesRunning, QStringLiteral("beta"), 2, 5,
                                       QStringLiteral("beta"));
        QCOMPARE(t.status(), crToDisplay(checkingModules() + CR + QStringLiteral("(2/5) beta")));
        QCOMPARE(controlNamed<QProgressBar>(t.w, "ProgressUpdateBar")->maximum(), 5);
        QCOMPARE(controlNamed<QProgressBar>(t.w, "ProgressUpdateBar")->value(), 1);
        QVERIFY(!t.busyShown());

        emit t.engine()->stageStarted(KR_Updater::Stage::DownloadStarting, QString());
        QVERIFY(t.busyShown());
        QVERIFY(t.barShown());
        QCOMPARE(controlNamed<QProgressBar>(t.w, "ProgressUpdateBar")->maximum(), 0); // busy until the first module
        const QString downloading = CR
                                    + Bi("Downloading and installing new version of modules and plug-ins...",
                                         "Scarico e installo le nuove versioni dei moduli e plug-ins...");
        emit t.engine()->moduleStarted(KR_Updater::Stage::DownloadRunning, QStringLiteral("gamma"), 3, 3,
                                       QStringLiteral("gamma"));
        QCOMPARE(t.status(), crToDisplay(downloading + CR + QStringLiteral("(3/3) gamma")));
        QCOMPARE(controlNamed<QProgressBar>(t.w, "ProgressUpdateBar")->maximum(), 3);
        QCOMPARE(controlNamed<QProgressBar>(t.w, "ProgressUpdateBar")->value(), 2);
        emit t.engine()->moduleDone(KR_Updater::ModuleStep::Install, true, QStringLiteral("gamma"), 3, 3,
                                    QStringLiteral("gamma.. downloading... installing..."));
        QCOMPARE(t.status(),
                 crToDisplay(downloading + CR + QStringLiteral("(3/3) gamma.. downloading... installing...")));
    }

    // An installation result marks the first row of that name only.
    void installResultMarksTheFirstRowOfTheName()
    {
        Run t;
        t.toModules();
        t.reportModule(QStringLiteral("alpha"), QStringLiteral("1.0.0"), true);
        t.reportModule(QStringLiteral("alpha"), QStringLiteral("1.0.0"), true);
        emit t.engine()->moduleDone(KR_Updater::ModuleStep::Install, true, QStringLiteral("alpha"), 1, 1,
                                    QStringLiteral("alpha"));
        QCOMPARE(t.keyword(3), kOk);
        QVERIFY(t.list()->IsCellPlain(3, kCheck));
        QVERIFY(t.ticked(3)); // the value stays set
        QCOMPARE(t.keyword(4), kNew);
        QVERIFY(!t.list()->IsCellPlain(4, kCheck));
        // A name no row holds changes nothing.
        emit t.engine()->moduleDone(KR_Updater::ModuleStep::Install, false, QStringLiteral("zeta"), 1, 1,
                                    QStringLiteral("zeta"));
        QCOMPARE(t.keyword(4), kNew);
    }

    // The Update button installs the ticked modules that can update, through
    // the engine; each row and the closing text tell how it went.
    void moduleInstallation_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("local");       // alpha's version before
        QTest::addColumn<QString>("shownInstalled"); // alpha's installed column afterwards

        const QByteArray module("MODULE_VERSION = \"1.1.0\"\nreturn {}\n");
        const QString notInstalled = Bi("(not installed)", "(non installato)");
        QTest::newRow("installed") << 0 << module << kOk << true << QByteArray("1.0.0") << "1.1.0";
        QTest::newRow("installed, none before") << 0 << module << kOk << true << QByteArray("0.0.0") << "1.1.0";
        QTest::newRow("fetched text is no module")
            << 0 << QByteArray("<html>busy</html>\n") << kCannot << false << QByteArray("1.0.0") << "1.0.0";
        QTest::newRow("fetch failed") << 1 << QByteArray() << kCannot << false << QByteArray("0.0.0") << notInstalled;
    }

    void moduleInstallation()
    {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, source);
        QFETCH(QString, keyword);
        QFETCH(bool, installed);
        QFETCH(QByteArray, local);
        QFETCH(QString, shownInstalled);

        Run t;
        QVERIFY(t.showWindow());
        QVERIFY(t.toOffer(metadata({
            block("alpha", local.constData(), "1.1.0", true, true),
            block("gamma", "0.1.0", "0.2.0", false, true, "needs Korvel 0.3.0"),
            block("beta", "1.0.0", "1.2.0", true, true),
        })));
        // The user clears beta's box: only alpha is fetched.
        t.click(5, kCheck);
        QVERIFY(!t.ticked(5));
        QVERIFY(controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
        const int before = t.shell()->commands.size();
        controlNamed<QPushButton>(t.w, "BottoneOK")->click();
        QVERIFY(!controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
        QVERIFY(t.busyShown());
        QCOMPARE(t.shell()->commands.size(), before + 1);
        QCOMPARE(t.shell()->commands.last().arguments.mid(t.shell()->commands.last().arguments.size() - 2),
                 (QStringList{"fetch_module", "alpha"}));

        t.complete(exitCode, source);
        QVERIFY(t.settle());
        QCOMPARE(t.shell()->commands.size(), before + 1);
        QCOMPARE(t.keyword(3), keyword);
        QCOMPARE(t.cell(3, kInstalled), shownInstalled);
        QCOMPARE(t.cell(3, kAvailable), QStringLiteral("1.1.0"));
        QVERIFY(t.list()->IsCellPlain(3, kCheck));
        QCOMPARE(t.keyword(5), kNew); // not chosen, untouched
        QCOMPARE(t.cell(5, kInstalled), QStringLiteral("1.0.0"));
        QCOMPARE(QFile::exists(t.f.support.path() + QStringLiteral("/modules/include/alpha.lua")), installed);
        QCOMPARE(t.status(),
                 crToDisplay(CR
                             + (installed ? Bi("The selected updates are successfully installed.",
                                               "Gli aggiornamenti selezionati sono stati installati con successo.")
                                          : Bi("Some of the selected updates could not be installed.",
                                               "Alcuni degli aggiornamenti selezionati non sono stati "
                                               "installati."))));
        QCOMPARE(controlNamed<QPushButton>(t.w, "BottoneOK")->text(), kClose);
        QVERIFY(controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
        QVERIFY(!t.barShown());
        QVERIFY(!t.busyShown());
        QCOMPARE(t.w->updateRun().modules(), UpdateRun::Pending::Nothing);
        controlNamed<QPushButton>(t.w, "BottoneOK")->click();
        QCOMPARE(WindowUpdate::existing(), nullptr);
    }

    // Only the check column takes clicks; a tick while the engine rests
    // enables the button exactly while some box is ticked.
    void clicksAndTicks()
    {
        Run t;
        QVERIFY(t.showWindow());
        t.toModules();
        t.reportModule(QStringLiteral("alpha"), QStringLiteral("1.0.0"), true);
        t.reportModule(QStringLiteral("beta"), QStringLiteral("1.0.0"), true);
        t.reportModule(QStringLiteral("gamma"), QStringLiteral("1.0.0"), false, QStringLiteral("too new"));
        internals(t.engine()).UpdateStage = KR_Updater::Stage::Idle;
        controlNamed<QPushButton>(t.w, "BottoneOK")->setEnabled(true);

        // Outside the check column nothing is selected and nothing changes.
        for (int column : {0, kName, kInstalled, kAvailable}) {
            t.click(3, column);
            QVERIFY(t.list()->selectedItems().isEmpty());
            QVERIFY(t.ticked(3));
            QVERIFY(controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
        }
        // Below the rows, neither.
        QTest::mouseClick(t.list()->viewport(), Qt::LeftButton, {}, QPoint(100, t.list()->viewport()->height() - 3));
        QVERIFY(t.list()->selectedItems().isEmpty());

        // The box: selected and toggled.
        t.click(3, kCheck);
        QVERIFY(t.list()->item(3, kName)->isSelected());
        QVERIFY(!t.ticked(3));
        QVERIFY(controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled()); // beta still ticked
        t.click(4, kCheck);
        QVERIFY(!controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
        t.click(4, kCheck);
        QVERIFY(controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());

        // A plain cell is selected but does not toggle.
        t.click(5, kCheck);
        QVERIFY(t.list()->item(5, kName)->isSelected());
        QVERIFY(!t.ticked(5));

        // While modules download a tick leaves the button as it is.
        internals(t.engine()).UpdateStage = KR_Updater::Stage::DownloadRunning;
        t.click(4, kCheck);
        QVERIFY(!t.ticked(4));
        QVERIFY(controlNamed<QPushButton>(t.w, "BottoneOK")->isEnabled());
    }

    // Rows tinted and white in turn, the empty area below striped the same
    // way, a line under each, the status picture, grey text for items that
    // cannot update, the selection's colour, and no box on a plain cell.
    void painting()
    {
        Run t;
        QVERIFY(t.showWindow());
        t.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(t.w));
        t.complete(0, kAppSame);                                                // row 0: up to date
        t.complete(0, QByteArray("-1.0.0\n"));                                  // row 1: inactive
        t.reportModule(QStringLiteral("alpha"), QStringLiteral("1.0.0"), true); // row 2, ticked
        UpdateListBox* list = t.list();
        QImage image = list->viewport()->grab().toImage();

        const QColor tint(232, 235, 255), white(255, 255, 255), line(225, 225, 225);
        QCOMPARE(backgroundAt(image, list, 0, kName), tint);
        QCOMPARE(backgroundAt(image, list, 1, kName), white);
        QCOMPARE(backgroundAt(image, list, 2, kName), tint);
        QCOMPARE(backgroundAt(image, list, 3, kName), white); // empty area
        QCOMPARE(backgroundAt(image, list, 4, kName), tint);
        QCOMPARE(image.pixelColor(list->columnViewportPosition(kName) + 5, UpdateListBox::kRowHeight - 1), line);
        QCOMPARE(image.pixelColor(list->columnViewportPosition(kName) + 5, 4 * UpdateListBox::kRowHeight - 1), line);

        // The picture in column 0 of a row with a keyword, none below the rows.
        const QRect picture0(3, 3, 14, 14);
        QVERIFY(darkest(image, picture0) < 200);
        QCOMPARE(darkest(image, picture0.translated(0, 3 * UpdateListBox::kRowHeight)), 255);

        // Grey text on the inactive engine row, black on the others.
        auto nameArea = [&](int row) {
            return QRect(list->columnViewportPosition(kName) + 2, row * UpdateListBox::kRowHeight + 2, 150, 15);
        };
        QVERIFY(darkest(image, nameArea(0)) < 80);
        QVERIFY(darkest(image, nameArea(1)) >= 100);

        // A box on the ticked module row; none on the plain cells of rows 0 and 1.
        auto checkArea = [&](int row) {
            return QRect(list->columnViewportPosition(kCheck) + 1, row * UpdateListBox::kRowHeight + 1,
                         list->columnWidth(kCheck) - 2, UpdateListBox::kRowHeight - 3);
        };
        QVERIFY(darkest(image, checkArea(2)) < 200);
        QCOMPARE(darkest(image, checkArea(0)), 232);
        QCOMPARE(darkest(image, checkArea(1)), 255);

        // The selected row, in the active window and when another is in front.
        t.click(2, kCheck);
        image = list->viewport()->grab().toImage();
        QCOMPARE(backgroundAt(image, list, 2, kName), QColor(100, 100, 255));
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        image = list->viewport()->grab().toImage();
        QCOMPARE(backgroundAt(image, list, 2, kName), QColor(180, 180, 180));
    }

    // A new keyword repaints its whole row on screen (picture and text
    // colours follow it), although its own column is never shown.
    void keywordChangeRepaintsTheRow()
    {
        Run t;
        QVERIFY(t.showWindow());
        QCoreApplication::processEvents();
        struct PaintRecorder : QObject {
            QRegion painted;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    painted += static_cast<QPaintEvent*>(e)->region();
                return false;
            }
        } recorder;
        t.list()->viewport()->installEventFilter(&recorder);
        t.complete(0, "2.6->http://example.test/download\n");
        QTRY_VERIFY(!recorder.painted.isEmpty());
        const QRect picture = t.list()->visualRect(t.list()->model()->index(0, 0));
        const QRect name = t.list()->visualRect(t.list()->model()->index(0, kName));
        QVERIFY(recorder.painted.contains(picture));
        QVERIFY(recorder.painted.contains(name));
    }

    // While the window is in front its menus offer the about box and not the
    // daemon, window, log, plug-ins folder or donation commands.
    void menuEnabling()
    {
        Run t;
        auto* bar = t.w->findChild<QMenuBar*>();
        QVERIFY(bar);
        QVERIFY(controlNamed<QWidget>(t.w, "WindowUpdateContent")->geometry().top() >= 0);
        QCOMPARE(controlNamed<QWidget>(t.w, "WindowUpdateContent")->size(), QSize(480, 316));
        App().menuBar1()->updateEnabling(t.w);
        QStringList enabled;
        for (QAction* a : App().menuBar1()->items()) {
            if (!a->isSeparator() && a->isEnabled())
                enabled << a->objectName();
        }
        QCOMPARE(enabled, (QStringList{"FileQuit", "MenuOpzioni", "AppleAboutBox"}));
    }

    // However the window closes, its engine is reset once, the instance goes
    // and the main window's checks start again.
    void closePaths_data()
    {
        QTest::addColumn<CloseBy>("how");
        QTest::newRow("Cancel button") << CloseBy::Cancel;
        QTest::newRow("Escape") << CloseBy::Escape;
        QTest::newRow("close box") << CloseBy::CloseBox;
        QTest::newRow("action button with nothing pending") << CloseBy::Action;
        QTest::newRow("show returns with the window still open") << CloseBy::Nothing;
    }

    void closePaths()
    {
        QFETCH(CloseBy, how);
        WindowFixture f;
        QPointer<WindowCtrl> main = f.open();
        QPointer<WindowUpdate> seen;
        std::unique_ptr<orvtest::UpdaterEvents> events;
        std::unique_ptr<QSignalSpy> destroyed;
        std::optional<ModeTimer::Mode> timerDuring;
        KR_Updater::Stage stageDuring = KR_Updater::Stage::ModulesDone;
        bool goneAtOnce = false;
        f.dialogs->onModal = [&](QDialog& dialog) {
            auto* w = qobject_cast<WindowUpdate*>(&dialog);
            seen = w;
            if (!w)
                return int(QDialog::Rejected);
            timerDuring = controlNamed<ModeTimer>(main, "TimerControllo")->mode();
            stageDuring = App().services().updater.UpdateStage();
            events = std::make_unique<orvtest::UpdaterEvents>(controlNamed<KR_Updater>(w, "UpdaterEngine"));
            destroyed = std::make_unique<QSignalSpy>(w, &QObject::destroyed);
            w->show();
            switch (how) {
            case CloseBy::Cancel: controlNamed<QPushButton>(w, "BottoneAnnulla")->click(); break;
            case CloseBy::Escape: QTest::keyClick(w, Qt::Key_Escape); break;
            case CloseBy::CloseBox: w->close(); break;
            case CloseBy::Action:
                // Every row settled with nothing pending, as after a stop,
                // which the engine's events counted below leave out.
                controlNamed<KR_Updater>(w, "UpdaterEngine")->StopUpdateProcess();
                events->take();
                controlNamed<QPushButton>(w, "BottoneOK")->click();
                break;
            case CloseBy::Nothing: break;
            }
            goneAtOnce = !WindowUpdate::existing() && !w->isVisible();
            return int(QDialog::Rejected);
        };
        App().CheckUpdate();
        QCOMPARE(f.dialogs->modalWindows, QStringList{"WindowUpdate"});
        QCOMPARE(timerDuring, std::optional(ModeTimer::Mode::Off));
        QCOMPARE(stageDuring, KR_Updater::Stage::Idle);
        QCOMPARE(goneAtOnce, how != CloseBy::Nothing);
        QVERIFY(events);
        QCOMPARE(events->count("UpdateProcessStopped"), 1);
        QCOMPARE(WindowUpdate::existing(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!seen);
        QCOMPARE(destroyed->size(), 1);
        QCOMPARE(events->count("UpdateProcessStopped"), 1); // not again when it goes
        // The main window stays, its checks going again.
        QCOMPARE(WindowCtrl::existing(), main.data());
        QCOMPARE(controlNamed<ModeTimer>(main, "TimerControllo")->mode(), ModeTimer::Mode::OneShot);
        QCOMPARE(App().services().updater.UpdateStage(), KR_Updater::Stage::ApplicationRunning);
    }

    // A second update request while the window is shown brings that window
    // forward and starts nothing.
    void secondRequestWhileShown()
    {
        WindowFixture f;
        f.open();
        int rowsSeen = -1;
        f.dialogs->onModal = [&](QDialog& dialog) {
            auto* w = qobject_cast<WindowUpdate*>(&dialog);
            App().CheckUpdate();
            rowsSeen = WindowUpdate::existing() == w ? controlNamed<UpdateListBox>(w, "ListBoxUpdate")->rowCount() : -1;
            return int(QDialog::Rejected);
        };
        App().CheckUpdate();
        QCOMPARE(f.dialogs->modalWindows, QStringList{"WindowUpdate"});
        QCOMPARE(rowsSeen, 1);
        QCOMPARE(WindowUpdate::existing(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // After an engine installation the main window is closed and a new one
    // opens at the same place, with the options view open or closed and the
    // tab selected as they were, and the options written before the close.
    void reopenAfterEngineUpdate_data()
    {
        QTest::addColumn<bool>("optionsShown");
        QTest::addColumn<int>("tab");
        QTest::newRow("options view shown, Orvanta tab") << true << 0;
        QTest::newRow("options view shown, service tab") << true << 1;
        QTest::newRow("options view shown, plug-ins tab") << true << 2;
        QTest::newRow("options view hidden") << false << 0;
        QTest::newRow("options view hidden, service tab") << false << 1;
    }

    void reopenAfterEngineUpdate()
    {
        QFETCH(bool, optionsShown);
        QFETCH(int, tab);
        WindowFixture f;
        QPointer<WindowCtrl> old = f.open();
        controlNamed<DisclosureTriangle>(old, "TriangoloOpzioni")->setValue(true);
        controlNamed<QTabWidget>(old, "TabPanel1")->setCurrentIndex(tab);
        controlNamed<DisclosureTriangle>(old, "TriangoloOpzioni")->setValue(optionsShown);
        controlNamed<DeactivableEditField>(old, "FieldProxyAddress")->setText(QStringLiteral("10.1.2.3"));
        QRect place = old->geometry();
        place.moveTopLeft(QPoint(137, 91));
        old->setGeometry(place);
        QCOMPARE(old->geometry().topLeft(), QPoint(137, 91));

        f.dialogs->onModal = [&](QDialog& dialog) {
            auto* w = qobject_cast<WindowUpdate*>(&dialog);
            if (!w)
                return int(QDialog::Rejected);
            // As an installed engine archive leaves it.
            App().setReopenWindow(true);
            controlNamed<QPushButton>(w, "BottoneAnnulla")->click();
            return int(QDialog::Rejected);
        };
        App().CheckUpdate();
        // The application holds the new window; the closed one, deleted
        // later, is no longer its.
        QVERIFY(f.app.mainWindow());
        QVERIFY(f.app.mainWindow() != old.data());
        QCOMPARE(f.app.mainWindow(), WindowCtrl::existing());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(!old);
        WindowCtrl* reopened = WindowCtrl::existing();
        QVERIFY(reopened);
        QCOMPARE(f.app.mainWindow(), reopened);
        QVERIFY(!WindowCtrl::quitRequested());
        QVERIFY(!f.app.reopenWindow());
        QVERIFY(reopened->isVisible());
        QCOMPARE(reopened->geometry().topLeft(), QPoint(137, 91));
        QCOMPARE(controlNamed<DisclosureTriangle>(reopened, "TriangoloOpzioni")->Value(), optionsShown);
        QCOMPARE(reopened->contentHeight(), optionsShown ? WindowCtrl::kOpenHeight : WindowCtrl::kClosedHeight);
        QCOMPARE(controlNamed<QTabWidget>(reopened, "TabPanel1")->currentIndex(), tab);
        QCOMPARE(controlNamed<QTabWidget>(reopened, "TabPanel1")->isVisible(), optionsShown);
        QCOMPARE(controlNamed<DeactivableEditField>(reopened, "FieldProxyAddress")->text(), QStringLiteral("10.1.2.3"));
        QVERIFY(f.readPreferences().contains("137"));
        QCOMPARE(controlNamed<ModeTimer>(reopened, "TimerControllo")->mode(), ModeTimer::Mode::OneShot);
    }
};

ORVANTA_TEST_MAIN(TestUpdateWindow)
#include "tst_updatewindow.moc"
