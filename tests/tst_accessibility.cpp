// What assistive tools hear: every window walked through its accessibility
// tree in each state the fixtures reach, no control known by its control
// name, no field or button without a name; the option fields named by the
// control in front of them, the picture buttons by what they do, the status
// picture by the status it shows and the donation countdown by what it counts.
#include "app/App.h"
#include "core/DaemonSupervisor.h"
#include "gui/BusySymbol.h"
#include "gui/RuleControls.h"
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
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QToolButton>

using namespace orv;
using orvtest::FakeAsyncShell;
using orvtest::WindowFixture;

namespace {

// Every object name below a window, its own included: the names of the code.
QSet<QString> objectNames(const QObject* window)
{
    QSet<QString> names{window->objectName()};
    for (const QObject* child : window->findChildren<QObject*>()) {
        if (!child->objectName().isEmpty())
            names.insert(child->objectName());
    }
    names.remove(QString());
    return names;
}

// A control's name as the code makes them: its kind, then words run together.
bool looksLikeControlName(const QString& name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(Field|EditField|Check|Menu|PopupMenu|Label|StaticText|Bottone|Button|BevelButton|Timer|"
                       "Simbolo|ListBox|Canvas|Separator|Immagine|Triangolo|Progress\\w*Bar|GroupBox|TabPanel)"
                       "([A-Z]\\w*)?\\d*$"));
    return pattern.match(name).hasMatch();
}

bool isButton(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid: return true;
    default: return false;
    }
}

struct Walk {
    QSet<QString> codeNames;
    QStringList faults;
    int visited = 0;
};

QString describe(QAccessibleInterface* node)
{
    const QObject* object = node->object();
    return QStringLiteral("role %1 \"%2\" (%3)")
        .arg(int(node->role()))
        .arg(node->text(QAccessible::Name),
             object ? QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + object->objectName()
                    : QStringLiteral("an item"));
}

// The faults of one node and of everything below it. The walk is bounded:
// a tree that never ends stops it, it does not hang.
void walk(QAccessibleInterface* node, Walk& w, int depth = 0)
{
    if (!node || !node->isValid() || depth > 40 || ++w.visited > 20000)
        return;
    const QString name = node->text(QAccessible::Name);
    if (!name.isEmpty() && (w.codeNames.contains(name) || looksLikeControlName(name)))
        w.faults << QStringLiteral("a control name is heard: ") + describe(node);
    // What is not shown is not heard either; a name the code gave it still counts above.
    if (!node->state().invisible) {
        if (node->role() == QAccessible::EditableText && name.isEmpty())
            w.faults << QStringLiteral("a field without a name: ") + describe(node);
        if (isButton(node->role()) && name.isEmpty())
            w.faults << QStringLiteral("a button without a name: ") + describe(node);
    }
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), w, depth + 1);
}

QStringList accessibilityFaults(QWidget* window)
{
    Walk w;
    w.codeNames = objectNames(window);
    walk(QAccessible::queryAccessibleInterface(window), w);
    if (w.visited < 2)
        w.faults << QStringLiteral("the window's tree is empty");
    return w.faults;
}

QString heardName(QObject* control)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
    return node ? node->text(QAccessible::Name) : QString();
}

// The window and its state a row walks.
enum class Scene {
    MainWindowClosed,
    MainWindowOrvantaTab,
    MainWindowServiceTab,
    MainWindowPlugInsTab,
    MainWindowRunning,
    PlugInDetails,
    MailClientPanel,
    UpdateChecking,
    UpdateFailed,
    UpdateOffer,
    UpdateUpToDate,
    UpdateDownloading,
    LogViewer,
    AboutBox,
    DonationCountdown,
    DonationFromMenu,
};

const QByteArray kAppSame = "2.5->http://example.test/download\n";
const QByteArray kEngineSame = "0.2.9\n";

QByteArray moduleMetadata(const char* available, bool should)
{
    return QByteArray("module_name: alpha\nlocal_version: 1.0.0\nlocal_path_old: modules/include/alpha.lua\nversion: ")
           + available + "\nrequire_version: 0.2.0\ncan_update: true\nshould_update: " + (should ? "true" : "false")
           + "\nwhy_cannot_update: \n";
}

// The update window beside a main window whose own checks rest, its
// commands answered by the test.
struct UpdateRunFixture {
    explicit UpdateRunFixture(WindowFixture& f)
    {
        WindowCtrl* main = f.open();
        App().services().updater.ResetUpdateProcess();
        controlNamed<ModeTimer>(main, "TimerControllo")->setMode(ModeTimer::Mode::Off);
        w = WindowUpdate::instance();
        w->show();
    }
    ~UpdateRunFixture()
    {
        if (w)
            w->done(QDialog::Rejected);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    KR_Updater* engine() const { return controlNamed<KR_Updater>(w, "UpdaterEngine"); }
    void complete(int exitCode, const QByteArray& output)
    {
        static_cast<FakeAsyncShell*>(engine()->UpdaterShell())
            ->complete(exitCode, normaliseLineEndsToCR(QString::fromUtf8(output)));
    }
    // The module steps continue from the event loop; a watchdog of tens of
    // seconds, which only steps that never end reach.
    bool settle()
    {
        const QDeadlineTimer watchdog(30000);
        while (engine()->UpdateStage() != KR_Updater::Stage::Idle && !watchdog.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return engine()->UpdateStage() == KR_Updater::Stage::Idle;
    }
    bool toModules(const QByteArray& metadata)
    {
        complete(0, kAppSame);
        complete(0, kEngineSame);
        complete(0, metadata);
        return settle();
    }
    QPointer<WindowUpdate> w;
};

// The main window shown with its options view open at `tab`.
WindowCtrl* openOptionsView(WindowFixture& f, int tab)
{
    WindowCtrl* w = f.openQuiet();
    w->show();
    controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
    controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(tab);
    return w;
}

} // namespace

Q_DECLARE_METATYPE(Scene)

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void everyWindowIsHeardByWhatItShows_data()
    {
        QTest::addColumn<Scene>("scene");
        QTest::newRow("main window, options view closed") << Scene::MainWindowClosed;
        QTest::newRow("main window, Orvanta page") << Scene::MainWindowOrvantaTab;
        QTest::newRow("main window, service page") << Scene::MainWindowServiceTab;
        QTest::newRow("main window, plug-ins page") << Scene::MainWindowPlugInsTab;
        QTest::newRow("main window, service running") << Scene::MainWindowRunning;
        QTest::newRow("plug-in details drawer") << Scene::PlugInDetails;
        QTest::newRow("mail-client panel") << Scene::MailClientPanel;
        QTest::newRow("update window, checking") << Scene::UpdateChecking;
        QTest::newRow("update window, check failed") << Scene::UpdateFailed;
        QTest::newRow("update window, modules offered") << Scene::UpdateOffer;
        QTest::newRow("update window, up to date") << Scene::UpdateUpToDate;
        QTest::newRow("update window, downloading") << Scene::UpdateDownloading;
        QTest::newRow("log viewer") << Scene::LogViewer;
        QTest::newRow("about box") << Scene::AboutBox;
        QTest::newRow("donation window, countdown") << Scene::DonationCountdown;
        QTest::newRow("donation window, from the menu") << Scene::DonationFromMenu;
    }

    void everyWindowIsHeardByWhatItShows()
    {
        QFETCH(Scene, scene);
        WindowFixture f;
        QStringList faults;
        switch (scene) {
        case Scene::MainWindowClosed: {
            WindowCtrl* w = f.openQuiet();
            w->show();
            faults = accessibilityFaults(w);
            break;
        }
        case Scene::MainWindowOrvantaTab:
        case Scene::MainWindowServiceTab:
        case Scene::MainWindowPlugInsTab:
            faults = accessibilityFaults(openOptionsView(f, int(scene) - int(Scene::MainWindowOrvantaTab)));
            break;
        case Scene::MainWindowRunning: {
            WindowCtrl* w = openOptionsView(f, 1);
            f.processes->addDaemon();
            controlNamed<ModeTimer>(w, "TimerControllo")->fire();
            QVERIFY(f.app.services().supervisor.lastDaemonStatus());
            faults = accessibilityFaults(w);
            break;
        }
        case Scene::PlugInDetails: {
            WindowCtrl* w = openOptionsView(f, 2);
            WindowPlugInInfo* panel = WindowPlugInInfo::instance();
            panel->ShowWithin(w, DrawerEdge::Right);
            panel->setPluginFile(QStringLiteral("aurora_mail.lua"), QByteArray());
            panel->AddInfo("Name: ", "Aurora\n", 12, 12);
            faults = accessibilityFaults(w);
            break;
        }
        case Scene::MailClientPanel: {
            WindowCtrl* w = openOptionsView(f, 1);
            WindowClientSetting::instance()->ShowWithin(w, DrawerEdge::Bottom);
            faults = accessibilityFaults(w);
            WindowClientSetting::instance()->Close();
            break;
        }
        case Scene::UpdateChecking:
        case Scene::UpdateFailed:
        case Scene::UpdateOffer:
        case Scene::UpdateUpToDate:
        case Scene::UpdateDownloading: {
            UpdateRunFixture t(f);
            if (scene == Scene::UpdateFailed)
                t.complete(6, QByteArray());
            if (scene == Scene::UpdateOffer || scene == Scene::UpdateDownloading)
                QVERIFY(t.toModules(moduleMetadata("1.1.0", true)));
            if (scene == Scene::UpdateUpToDate)
                QVERIFY(t.toModules(moduleMetadata("1.0.0", false)));
            if (scene == Scene::UpdateDownloading) {
                controlNamed<QPushButton>(t.w, "BottoneOK")->click();
                QVERIFY(!controlNamed<BusySymbol>(t.w, "SimboloAttesa")->isHidden());
            }
            faults = accessibilityFaults(t.w);
            break;
        }
        case Scene::LogViewer: {
            f.open();
            WindowLog* log = WindowLog::instance();
            log->show();
            controlNamed<ModeTimer>(log, "TimerResoconto")->setMode(ModeTimer::Mode::Off);
            faults = accessibilityFaults(log);
            log->close();
            break;
        }
        case Scene::AboutBox: {
            f.open();
            WindowAboutBox box;
            box.show();
            faults = accessibilityFaults(&box);
            break;
        }
        case Scene::DonationCountdown:
        case Scene::DonationFromMenu: {
            f.app.UseDonationTimer = scene == Scene::DonationCountdown;
            WindowDonate d;
            d.show();
            faults = accessibilityFaults(&d);
            break;
        }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QString& fault : faults)
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), "the faults are listed above");
    }

    // A field is heard by the control in front of it: its box, its label, or
    // the box of the option it depends on; the triangle by its caption.
    void optionFieldsAreNamedByTheControlInFront_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QByteArray>("inFront");
        QTest::newRow("port") << QByteArray("FieldPorta") << QByteArray("CheckPorta");
        QTest::newRow("address") << QByteArray("FieldIndirizzo") << QByteArray("CheckIndirizzo");
        QTest::newRow("identity") << QByteArray("FieldIdentificazione") << QByteArray("CheckIdentificazione");
        QTest::newRow("connections") << QByteArray("FieldMaxConnessioni") << QByteArray("CheckMaxConnessioni");
        QTest::newRow("proxy address, after its box") << QByteArray("FieldProxyAddress") << QByteArray("CheckProxy");
        QTest::newRow("proxy port") << QByteArray("FieldProxyPort") << QByteArray("LabelProxyPort");
        QTest::newRow("proxy user") << QByteArray("FieldProxyUsername") << QByteArray("LabelProxyUsername");
        QTest::newRow("proxy password") << QByteArray("FieldProxyPassword") << QByteArray("LabelProxyPassword");
        QTest::newRow("free parameter line") << QByteArray("FieldCustomParam") << QByteArray("LabelComando");
        QTest::newRow("options triangle") << QByteArray("TriangoloOpzioni") << QByteArray("StaticText2");
    }

    void optionFieldsAreNamedByTheControlInFront()
    {
        QFETCH(QByteArray, control);
        QFETCH(QByteArray, inFront);
        WindowFixture f;
        WindowCtrl* w = openOptionsView(f, 1);
        QWidget* front = controlNamed<QWidget>(w, inFront.constData());
        const auto* label = qobject_cast<QLabel*>(front);
        const QString caption = label ? label->text() : static_cast<QAbstractButton*>(front)->text();
        QVERIFY(!caption.isEmpty());
        QCOMPARE(heardName(controlNamed<QWidget>(w, control.constData())), caption);
    }

    // A picture button says what it does, in the words of its tool tip.
    void pictureButtonsSayWhatTheyDo()
    {
        WindowFixture f;
        WindowCtrl* w = openOptionsView(f, 2);
        WindowPlugInInfo* panel = WindowPlugInInfo::instance();
        panel->ShowWithin(w, DrawerEdge::Right);
        WindowLog* log = WindowLog::instance();
        controlNamed<ModeTimer>(log, "TimerResoconto")->setMode(ModeTimer::Mode::Off);
        const std::pair<QToolButton*, QString> buttons[] = {
            {controlNamed<QToolButton>(log, "BottoneMostraLog"),
             Bi("Show the log file", "Mostra il file del resoconto")},
            {controlNamed<QToolButton>(panel, "BottoneMostra"),
             Bi("Show the plug-in file", "Mostra il file del plug-in")},
        };
        for (const auto& [button, says] : buttons) {
            QCOMPARE(heardName(button), says);
            QCOMPARE(button->toolTip(), says);
        }
        log->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The status picture is heard as the status it shows, in step with it.
    void statusPictureFollowsTheStatus()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        QLabel* picture = controlNamed<QLabel>(w, "ImmagineStato");
        const QString stopped = Bi("korveld service not running", "Servizio korveld non attivo");
        const QString running = Bi("korveld service running", "Servizio korveld attivo");
        QCOMPARE(heardName(picture), stopped);
        f.processes->addDaemon();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(heardName(picture), running);
        f.processes->removeAll();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        QCOMPARE(heardName(picture), stopped);
    }

    // The countdown's digit says what it counts, and the count itself, at
    // every tick; its tool tip tells when "Later" works.
    void donationCountdownSaysWhatItCounts()
    {
        WindowFixture f;
        f.app.UseDonationTimer = true;
        WindowDonate d;
        QLabel* digit = controlNamed<QLabel>(&d, "FieldTime");
        const auto heard = [](int seconds) {
            return Bi("Seconds until this window closes: %1", "Secondi alla chiusura della finestra: %1").arg(seconds);
        };
        QCOMPARE(digit->toolTip(), Bi("Counts down the seconds until this window closes by itself; \"Maybe later\" "
                                      "works from 5 down.",
                                      "Conta i secondi che mancano alla chiusura automatica di questa finestra; "
                                      "\"Forse più tardi\" funziona da 5 in giù."));
        QCOMPARE(heardName(digit), heard(10));
        for (int seconds = 9; seconds >= 0; --seconds) {
            controlNamed<ModeTimer>(&d, "TimerChiusura")->fire();
            QCOMPARE(digit->text(), QString::number(seconds));
            QCOMPARE(heardName(digit), heard(seconds));
        }
        // The window's texts stay as they were.
        QCOMPARE(controlNamed<QPushButton>(&d, "ButtonLater")->text(), Bi("Maybe later", "Forse più tardi"));
    }
};

ORVANTA_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
