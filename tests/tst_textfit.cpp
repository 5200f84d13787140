// Every text the windows show fits its control in the edition that is built:
// no label, check box, button or column heading cuts its text off, and no
// wrapping label runs under a control laid over it, in English or in Italian.
#include "app/App.h"
#include "core/EngineDownload.h"
#include "core/KR_Updater.h"
#include "gui/WindowAboutBox.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowDonate.h"
#include "gui/WindowLog.h"
#include "gui/WindowPlugInInfo.h"
#include "gui/WindowUpdate.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/Fakes.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/UpdaterInternals.h"
#include "support/WindowFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextLayout>
#include <QtMath>

using namespace orv;
using orvtest::WindowFixture;

namespace {

// How far the widest line of a text reaches when drawn in a font: its ink,
// not the room the last character leaves after it.
int widestLine(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    // tightBoundingRect's right edge is inclusive, hence the +1; an empty line's rectangle gives
    // -1 + 1, and the qMax with 0 keeps any line from counting negative.
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, qMax(0, metrics.tightBoundingRect(line).right() + 1));
    return widest;
}

// Where the lines of a text wrapped at word boundaries into `room` lie, each
// as wide as its ink, from the room's top.
QList<QRect> wrappedLines(const QFont& font, const QString& text, const QRect& room)
{
    QList<QRect> lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    // y runs on across paragraphs, so each paragraph's lines sit below the previous paragraph's.
    qreal y = room.top();
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Each line is broken at the room's width; its naturalTextWidth is the ink actually
            // used, so most lines come out narrower than the room.
            line.setLineWidth(room.width());
            // A blank paragraph still advances y by its height but adds no rectangle, so it can
            // never be reported as overlapping a control.
            if (line.naturalTextWidth() > 0)
                lines << QRect(room.left(), qRound(y), qCeil(line.naturalTextWidth()), qCeil(line.height()));
            y += line.height();
        }
        layout.endLayout();
    }
    return lines;
}

// What does not fit among the texts shown inside `window`, one entry each.
QStringList clippedTexts(QWidget* window)
{
    QStringList clipped;
    // Widgets hidden from the window, such as those on another tab or in a closed section, are
    // skipped, as are any with no width yet.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() <= 0)
            continue;
        const QFontMetrics metrics(w->font());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty())
                continue;
            // The room the text may use: the contents rect with the label's own margin taken off
            // each side.
            const QRect room = label->contentsRect().marginsRemoved(
                QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
            bool fits;
            if (label->wordWrap()) {
                // heightForWidth gives the height the wrapped text needs at the label's present
                // width; more than the label's height means lines are cut off at the bottom.
                fits = label->heightForWidth(label->width()) <= label->height();
                // A single word longer than the line is cut even when wrapped;
                // a path's words end at the breaks after its slashes.
                for (const QString& word : text.split(QRegularExpression(QStringLiteral("[\\s\\x{200B}]+"))))
                    fits = fits && metrics.horizontalAdvance(word) <= room.width();
            } else {
                // Without wrapping every line must fit: for example three lines at a lineSpacing
                // of 16 with leading 1 need 48 pixels, allowed in a room 47 high, since the last
                // line needs no gap after it; a single line skips the height test.
                const int lines = int(text.count(QLatin1Char('\n'))) + 1;
                fits = widestLine(metrics, text) <= room.width()
                       && (lines == 1 || lines * metrics.lineSpacing() <= room.height() + metrics.leading());
            }
            if (!fits)
                clipped << QStringLiteral("%1 (%2 wide, the text %3): %4")
                               .arg(label->objectName())
                               .arg(room.width())
                               .arg(widestLine(metrics, text))
                               .arg(text);
            // The lines a wrapping label reads from its top must stay clear
            // of the controls laid over it.
            if (label->wordWrap() && (label->alignment() & Qt::AlignTop)) {
                // This room is in the parent's coordinates, so it compares directly with the
                // siblings' geometry below.
                const QRect room = label->contentsRect().translated(label->pos());
                // Only direct siblings are checked; other labels and widgets hidden from the
                // window are passed over.
                for (QWidget* other : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (other == label || qobject_cast<QLabel*>(other) || !other->isVisibleTo(window))
                        continue;
                    for (const QRect& line : wrappedLines(label->font(), text, room)) {
                        if (line.intersects(other->geometry())) {
                            clipped << QStringLiteral("%1 (a line at %2,%3 %4x%5) runs under %6: %7")
                                           .arg(label->objectName())
                                           .arg(line.x())
                                           .arg(line.y())
                                           .arg(line.width())
                                           .arg(line.height())
                                           .arg(other->objectName(), text);
                            // One report per overlapping control is enough, so its remaining lines
                            // are not checked.
                            break;
                        }
                    }
                }
            }
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            if (box->text().isEmpty())
                continue;
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            // SE_CheckBoxContents is the style's room for the text beside the indicator, which is
            // narrower than the box itself.
            const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            if (widestLine(metrics, box->text()) > room.width())
                clipped << QStringLiteral("%1 (%2 wide, the text %3): %4")
                               .arg(box->objectName())
                               .arg(room.width())
                               .arg(widestLine(metrics, box->text()))
                               .arg(box->text());
        } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
            // Column headings: their text between the section's margins.
            QHeaderView* header = table->horizontalHeader();
            // The style's header margin is counted on both sides of the heading text.
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            const QFontMetrics headerMetrics(header->font());
            for (int column = 0; column < table->columnCount(); ++column) {
                const QTableWidgetItem* heading = table->horizontalHeaderItem(column);
                if (!heading || table->isColumnHidden(column) || !header->isVisibleTo(window))
                    continue;
                // For example a heading whose ink is 60 pixels wide, with a margin of 4, needs 68
                // and is reported in a section 66 wide.
                const int needed = widestLine(headerMetrics, heading->text()) + 2 * margin;
                if (needed > header->sectionSize(column))
                    clipped << QStringLiteral("%1 heading %2 (%3 wide, needs %4): %5")
                                   .arg(table->objectName())
                                   .arg(column)
                                   .arg(header->sectionSize(column))
                                   .arg(needed)
                                   .arg(heading->text());
            }
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            QStyleOptionButton option;
            option.initFrom(button);
            // The button needs its text's ink plus the style's button margin and, when it has an
            // icon, the icon's width plus 4 pixels.
            const int frame = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            const int needed = widestLine(metrics, button->text()) + icon + frame;
            if (needed > button->width())
                clipped << QStringLiteral("%1 (%2 wide, needs %3): %4")
                               .arg(button->objectName())
                               .arg(button->width())
                               .arg(needed)
                               .arg(button->text());
        }
    }
    return clipped;
}

// One module's block as the engine's updater describes it.
QString moduleBlock(const char* name, const char* installed, const char* available, bool canUpdate,
                    const char* whyNot = "", bool newer = true)
{
    // A module that can be updated is placed under modules/include/, one that can't under
    // src/lua/.
    const QString folder = QLatin1String(canUpdate ? "modules/include/" : "src/lua/");
    // Each field is one key: value line; for example moduleBlock("http", "1.3.0", "1.3.2", true)
    // gives local_path_old: modules/include/http.lua, can_update: true, should_update: true and an
    // empty why_cannot_update.
    return QStringLiteral("module_name: %1\nlocal_version: %2\nlocal_path_old: %3%1.lua\nversion: %4\n"
                          "require_version: 0.2.0\ncan_update: %5\nshould_update: %6\nwhy_cannot_update: %7\n")
        .arg(QLatin1String(name), QLatin1String(installed), folder, QLatin1String(available),
             QLatin1String(canUpdate ? "true" : "false"), QLatin1String(newer ? "true" : "false"),
             QLatin1String(whyNot));
}

// The lists that run into a control beside them, or out of their window's
// content: a list makes room for a status text that grows above it by
// growing shorter, never by sliding over what is below.
QStringList crowdedLists(QWidget* window)
{
    QStringList crowded;
    for (QAbstractItemView* list : window->findChildren<QAbstractItemView*>()) {
        // A view placed inside another view, directly or inside its viewport, is skipped; only
        // views whose parent is an ordinary widget are judged against their siblings.
        QWidget* parent = list->parentWidget();
        if (!parent || !list->isVisibleTo(window) || qobject_cast<QAbstractItemView*>(parent)
            || qobject_cast<QAbstractItemView*>(parent->parentWidget()))
            continue;
        // The parent's rect and the list's geometry are both in the parent's coordinates, so the
        // list must lie wholly inside it.
        if (!parent->rect().contains(list->geometry()))
            crowded << QStringLiteral("%1 leaves its parent").arg(list->objectName());
        // Any visible direct sibling whose rectangle meets the list's is reported.
        for (QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != list && other->isVisibleTo(window) && other->geometry().intersects(list->geometry()))
                crowded << QStringLiteral("%1 runs over %2").arg(list->objectName(), other->objectName());
        }
    }
    return crowded;
}

void expectAllFit(QWidget* window)
{
    // Crowding is checked first; a failed QVERIFY2 returns from this helper, so a crowded window's
    // clipped texts are not reported in the same run.
    const QStringList crowded = crowdedLists(window);
    QVERIFY2(crowded.isEmpty(), qPrintable(crowded.join(QStringLiteral(" | "))));
    const QStringList clipped = clippedTexts(window);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));
}

// A window other than the main one, shown for its texts to be checked.
enum class Shown { AboutBox, DonationWithCountdown, Donation, LogViewer };

// The engine download's answer in the update window: none asked for, no
// answer, a slow one, the file missing, or a file that is no archive (and
// the previous engine kept aside as it fails).
enum class Download { None, Silent, Slow, Missing, NoArchive, NoArchiveKeptAside, NoArchiveKeptAsideFolderLeft };

} // namespace

class TestTextFit : public QObject {
    Q_OBJECT
private slots:
    // page is the options tab index, and -1 leaves the options closed; running adds a daemon
    // before the texts are checked.
    void mainWindow_data()
    {
        QTest::addColumn<int>("page"); // -1: the options view closed
        QTest::addColumn<bool>("running");
        QTest::newRow("status area") << -1 << false;
        QTest::newRow("status area, daemon running") << -1 << true;
        QTest::newRow("application options") << 0 << false;
        QTest::newRow("daemon options") << 1 << false;
        QTest::newRow("plug-ins") << 2 << false;
    }
    void mainWindow()
    {
        QFETCH(int, page);
        QFETCH(bool, running);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        if (running) {
            f.processes->addDaemon();
            // One tick of TimerControllo after the daemon is added, then it is switched off so no
            // later tick changes the texts while they are measured.
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            controlNamed<ModeTimer>(w, "TimerControllo")->setMode(ModeTimer::Mode::Off);
        }
        if (page >= 0) {
            // The options section is opened first so that the tab pages count as visible to the
            // window.
            controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
            controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(page);
        }
        expectAllFit(w);
        // Closed only if such a panel exists, so it does not outlive the row.
        if (WindowClientSetting* panel = WindowClientSetting::existing())
            panel->Close();
    }

    // The main window's update button while its own check runs and after it.
    void updateCheckButton_data()
    {
        QTest::addColumn<int>("stage"); // 0: starting, 1: a module of many, 2: updates found
        QTest::newRow("checking") << 0;
        QTest::newRow("checking a module") << 1;
        QTest::newRow("updates found") << 2;
    }
    void updateCheckButton()
    {
        QFETCH(int, stage);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        KR_Updater* e = &App().services().updater;
        // The updater's signals are emitted by hand, so the button shows each stage without a real
        // check running.
        emit e->stageStarted(KR_Updater::Stage::ApplicationStarting, QString());
        if (stage == 1)
            emit e->moduleStarted(KR_Updater::Stage::ModulesRunning, QStringLiteral("support.html"), 24, 24, QString());
        if (stage == 2) {
            // SomeUpdatesAvailables is set before UpdateProcessStopped is emitted, giving the
            // button its state after a check that found updates.
            internals(e).SomeUpdatesAvailables = true;
            emit e->UpdateProcessStopped();
        }
        QVERIFY(controlNamed<QPushButton>(w, "BottoneStatoAggiornamento")->isVisibleTo(w));
        expectAllFit(w);
        // The updater is reached through App(), not the fixture, so it is reset before the next
        // row.
        e->ResetUpdateProcess();
    }

    void panels_data()
    {
        QTest::addColumn<DrawerEdge>("edge");
        QTest::newRow("mail-client settings") << DrawerEdge::Bottom;
        QTest::newRow("plug-in details") << DrawerEdge::Right;
    }
    void panels()
    {
        QFETCH(DrawerEdge, edge);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
        // Each row shows one drawer panel at its edge of the main window; the plug-in details get
        // a file name so their label has a text to measure.
        DrawerPanel* panel = nullptr;
        if (edge == DrawerEdge::Bottom) {
            panel = WindowClientSetting::instance();
        } else {
            WindowPlugInInfo* details = WindowPlugInInfo::instance();
            controlNamed<QLabel>(details, "LabelPluginFileName")->setText(QStringLiteral("quillpost.lua"));
            panel = details;
        }
        panel->ShowWithin(w, edge);
        expectAllFit(panel);
        panel->Close();
        // Runs deferred deletions now, so anything the close scheduled for deletion is gone before
        // the next row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void windows_data()
    {
        QTest::addColumn<Shown>("window");
        QTest::newRow("about box") << Shown::AboutBox;
        QTest::newRow("donation window, with its countdown") << Shown::DonationWithCountdown;
        QTest::newRow("donation window, from the menu") << Shown::Donation;
        QTest::newRow("log viewer") << Shown::LogViewer;
    }
    void windows()
    {
        QFETCH(Shown, window);
        WindowFixture f;
        f.openQuiet();
        if (window == Shown::AboutBox) {
            // The about box and the donation window are local objects destroyed at the end of
            // their branch; the log viewer comes from instance() and is closed instead.
            WindowAboutBox about;
            about.show();
            expectAllFit(&about);
        } else if (window == Shown::DonationWithCountdown || window == Shown::Donation) {
            WindowDonate donate(window == Shown::DonationWithCountdown ? WindowDonate::Countdown::On
                                                                       : WindowDonate::Countdown::Off);
            donate.show();
            expectAllFit(&donate);
        } else {
            WindowLog* log = WindowLog::instance();
            log->show();
            expectAllFit(log);
            log->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The update window in its states: the checks, the module rows, each
    // closing text, and the engine's download and installation. Each step
    // is "CODE:OUTPUT" (the running command ends so), "settle" (the module
    // steps run to their end) or "update" (the action button is pressed).
    void updateWindow_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<Download>("download"); // the engine download's answer, after the steps
        // Each step string is what the running command ends with: its exit code before the colon
        // and its output after it.
        const QString app = QStringLiteral("0:2.5->http://example.test/download\n");
        const QString engine = QStringLiteral("0:0.2.9\n");
        // Three modules: two that can be installed and one blocked with a reason, so rows of both
        // kinds appear together.
        const QString modules = QStringLiteral("0:") + moduleBlock("http", "1.3.0", "1.3.2", true) + QLatin1Char('\n')
                                + moduleBlock("mime", "0.0.0", "0.8.1", true) + QLatin1Char('\n')
                                + moduleBlock("duskmail", "0.8.0", "0.9.0", false, "needs Korvel 0.3.0");
        const QString stuck =
            QStringLiteral("0:") + moduleBlock("duskmail", "0.8.0", "0.9.0", false, "needs Korvel 0.3.0");
        // newer is false and both versions match, so this module is already current.
        const QString current = QStringLiteral("0:") + moduleBlock("http", "1.3.2", "1.3.2", true, "", false);
        const QString newerEngine = QStringLiteral("0:0.3.0\n");

        QTest::newRow("checking") << QStringList{} << Download::None;
        QTest::newRow("newer application") << QStringList{"0:2.6->http://example.test/download\n"} << Download::None;
        QTest::newRow("application service off") << QStringList{"0:-1->http://example.test/\n"} << Download::None;
        QTest::newRow("application check failed") << QStringList{"7:"} << Download::None;
        QTest::newRow("application version unreadable") << QStringList{"0:garbage"} << Download::None;
        QTest::newRow("newer engine") << QStringList{app, newerEngine} << Download::None;
        QTest::newRow("engine service off") << QStringList{app, "0:-1.0.0\n"} << Download::None;
        QTest::newRow("engine check failed") << QStringList{app, "0:garbage"} << Download::None;
        QTest::newRow("fetching module data") << QStringList{app, engine} << Download::None;
        QTest::newRow("module data failed") << QStringList{app, engine, "3:"} << Download::None;
        QTest::newRow("modules offered") << QStringList{app, engine, modules, "settle"} << Download::None;
        QTest::newRow("modules that can't be installed now")
            << QStringList{app, engine, stuck, "settle"} << Download::None;
        QTest::newRow("everything up to date") << QStringList{app, engine, current, "settle"} << Download::None;
        // After a check that failed and was passed over, each closing text
        // says that not everything could be checked.
        QTest::newRow("engine check failed, modules up to date")
            << QStringList{app, "0:garbage", "update", current, "settle"} << Download::None;
        QTest::newRow("engine check failed, modules offered")
            << QStringList{app, "0:garbage", "update", modules, "settle"} << Download::None;
        QTest::newRow("engine check failed, modules that can't be installed now")
            << QStringList{app, "0:garbage", "update", stuck, "settle"} << Download::None;
        QTest::newRow("modules installing") << QStringList{app, engine, modules, "settle", "update"} << Download::None;
        // Each installation answers with the module's new MODULE_VERSION, and each settle waits
        // until the next module's command has started or the updater is idle.
        QTest::newRow("modules installed") << QStringList{app,      engine,
                                                          modules,  "settle",
                                                          "update", "0:MODULE_VERSION = \"1.3.2\"\n",
                                                          "settle", "0:MODULE_VERSION = \"0.8.1\"\n",
                                                          "settle"}
                                           << Download::None;
        // Both installations end with exit code 1 and no output.
        QTest::newRow("modules partly installed")
            << QStringList{app, engine, modules, "settle", "update", "1:", "settle", "1:", "settle"} << Download::None;
        QTest::newRow("engine download connecting") << QStringList{app, newerEngine} << Download::Silent;
        QTest::newRow("engine download under way") << QStringList{app, newerEngine} << Download::Slow;
        QTest::newRow("engine download failed") << QStringList{app, newerEngine} << Download::Missing;
        QTest::newRow("engine installation failed") << QStringList{app, newerEngine} << Download::NoArchive;
        // The rare failure in which the previous engine can't be put back
        // whole, shown where the window shows the other one.
        QTest::newRow("engine installation failed, previous engine kept aside")
            << QStringList{app, newerEngine} << Download::NoArchiveKeptAside;
        // The longest status the window shows: that failure, and an update's
        // work folder that could not be removed.
        QTest::newRow("engine installation failed, previous engine kept aside, work folder left")
            << QStringList{app, newerEngine} << Download::NoArchiveKeptAsideFolderLeft;
    }
    void updateWindow()
    {
        QFETCH(QStringList, steps);
        QFETCH(Download, download);
        WindowFixture f;
        WindowCtrl* main = f.open();
        // The updater is reset and the main window's timer stopped, so only the steps below drive
        // the update window.
        App().services().updater.ResetUpdateProcess();
        controlNamed<ModeTimer>(main, "TimerControllo")->setMode(ModeTimer::Mode::Off);
        QPointer<WindowUpdate> w = WindowUpdate::instance();
        w->show();
        // The updater's shell is the test's fake asynchronous one; complete() ends its running
        // command with the given code and output.
        auto* shell =
            static_cast<orvtest::FakeAsyncShell*>(controlNamed<KR_Updater>(w, "UpdaterEngine")->UpdaterShell());
        for (const QString& step : steps) {
            if (step == QLatin1String("settle")) {
                // settle waits until the updater is idle or has started its next command,
                // whichever comes first.
                QTRY_VERIFY(controlNamed<KR_Updater>(w, "UpdaterEngine")->UpdateStage() == KR_Updater::Stage::Idle
                            || shell->isRunning());
            } else if (step == QLatin1String("update")) {
                QVERIFY(controlNamed<QPushButton>(w, "BottoneOK")->isEnabled());
                controlNamed<QPushButton>(w, "BottoneOK")->click();
            } else {
                QVERIFY(shell->isRunning());
                // A step such as "7:" gives code 7 and empty output; the output passes through
                // normaliseLineEndsToCR before it is delivered.
                const int colon = int(step.indexOf(QLatin1Char(':')));
                shell->complete(step.left(colon).toInt(), normaliseLineEndsToCR(step.mid(colon + 1)));
            }
        }

        orvtest::TestHttpServer server;
        if (download != Download::None) {
            QVERIFY(server.listen());
            // The response is registered under the engine file name the fixture's app downloads,
            // and the download URL is pointed at this server.
            const QString path = QStringLiteral("/") + f.app.EngineVersionDownloadFileName;
            orvtest::TestHttpServer::Response answer;
            // 512 KiB of body: sent 4096 bytes every 50 ms, that is 128 pieces over about 6.4
            // seconds, so the slow download can be caught while it is under way.
            answer.body = QByteArray(512 * 1024, 'x');
            if (download == Download::Silent) {
                answer.neverAnswer = true;
            } else if (download == Download::Slow) {
                answer.slowChunk = 4096;
                answer.slowIntervalMs = 50;
            } else if (download == Download::Missing) {
                answer.status = 404;
            }
            server.setResponse(path, answer);
            f.app.EngineVersionDownloadURL = server.baseUrl() + QLatin1Char('/');
            controlNamed<QPushButton>(w, "BottoneOK")->click();
            if (download == Download::Silent) {
                // Silent: waiting only until the request has reached the server, since no answer
                // will come.
                QVERIFY(server.waitForRequests(1));
            } else if (download == Download::Slow) {
                // Slow: waiting until the bar shows a percentage range and some progress.
                QTRY_VERIFY(controlNamed<QProgressBar>(w, "ProgressUpdateBar")->maximum() == 100
                            && controlNamed<QProgressBar>(w, "ProgressUpdateBar")->value() > 0);
            } else if (download == Download::Missing) {
                // The server refused the file: its answer shows, Cancel keeps its caption.
                QTRY_VERIFY(controlNamed<QLabel>(w, "LabelStato")->text().contains(EngineDownload::failureText(404, 0))
                            && controlNamed<QPushButton>(w, "BottoneAnnulla")->isEnabled());
            } else {
                // The download (and the installation) has ended.
                QTRY_VERIFY(controlNamed<QPushButton>(w, "BottoneAnnulla")->text() == EngineDownload::closeCaption()
                            && controlNamed<QPushButton>(w, "BottoneAnnulla")->isEnabled()
                            && controlNamed<QLabel>(w, "LabelStato")->text()
                                   != crToDisplay(EngineDownload::installingText()));
            }
            if (download == Download::NoArchiveKeptAside || download == Download::NoArchiveKeptAsideFolderLeft) {
                // Kept in the support folder, whose path grows with the
                // user's home folder (ctest also runs this check with a long
                // one): far wider than a status line, it is shown whole,
                // wrapped at its slashes.
                const QString kept = App().supportPath(QStringLiteral(".engine-update/previous"));
                // A made-up result is handed to engineInstalled, so the kept-aside path is shown
                // without a real installation failing.
                EngineInstallResult result;
                result.error = QStringLiteral("The staged engine did not answer -V.");
                result.previousEngineIncomplete = true;
                result.keptPreviousEngine = kept;
                if (download == Download::NoArchiveKeptAsideFolderLeft)
                    result.workFoldersLeft = {App().supportPath(QStringLiteral(".engine-update/work-1"))};
                w->engineInstalled(result);
                const QString shown = controlNamed<QLabel>(w, "LabelStato")->text();
                // The zero-width spaces are removed before comparing; the kept path must then
                // stand whole on a line of its own.
                QVERIFY2(QString(shown).remove(QChar(0x200B)).contains(QLatin1Char('\n') + kept + QLatin1Char('\n')),
                         qPrintable(shown));
                // The tooltip must also carry the whole path.
                QVERIFY(controlNamed<QLabel>(w, "LabelStato")->toolTip().contains(kept));
            }
        }
        expectAllFit(w);
        // w is a QPointer, so this is skipped if the window has already been deleted.
        if (w)
            w->done(QDialog::Rejected);
        // Runs deferred deletions now, so the update window's teardown finishes before the server
        // and fixture go out of scope.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

ORVANTA_TEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
