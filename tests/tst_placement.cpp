// The main window's place on a screen 1024 pixels wide and 768 high: the
// position read from the preferences keeps the title bar on the screen, and a
// window moved to make room for a drawer goes back where the user had it when
// the drawer closes, which is also the position written. The log viewer, the
// parameters list and the donation window open centred on the main window,
// inside the screen's free area.
#include "app/App.h"
#include "core/PreferencesFormat.h"
#include "gui/WindowClientSetting.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowDonate.h"
#include "gui/WindowLog.h"
#include "gui/WindowPlacement.h"
#include "gui/WindowPlugInInfo.h"
#include "platform/Dialogs.h"
#include "support/Control.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

using namespace orv;
using orvtest::WindowFixture;

namespace {

QPoint savedPosition(const WindowFixture& f)
{
    const QString text = QString::fromUtf8(f.readPreferences());
    return {GetParam(text, QStringLiteral("Win_X")).toInt(), GetParam(text, QStringLiteral("Win_Y")).toInt()};
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// How a drawer goes: closed, or hidden (and shown again).
enum class DrawerGoes { Closed, Hidden };

// A window opened over the main window.
enum class Opened { LogViewer, ParametersList, DonationWindow };

// The frame of the window `opened` as it is shown over the main window `w`.
QRect frameOfOpened(orvtest::WindowFixture& f, WindowCtrl* w, Opened opened)
{
    QRect frame;
    switch (opened) {
    case Opened::LogViewer: {
        App().MenuResoconto_Action();
        WindowLog* log = WindowLog::existing();
        if (!log)
            return {};
        frame = log->frameGeometry();
        log->close();
        break;
    }
    case Opened::DonationWindow:
        f.dialogs->onModal = [&frame](QDialog& dialog) {
            dialog.show();
            frame = dialog.frameGeometry();
            return int(QDialog::Rejected);
        };
        App().MenuMakeDonation_Action();
        break;
    case Opened::ParametersList: {
        // The real box, with a usage text of many lines, closed once shown.
        QString usage;
        for (int i = 0; i < 30; ++i)
            usage += QStringLiteral("  -%1 <value>   an option of the daemon, with its long explanation\n").arg(i);
        f.shell->answer(QStringLiteral("korveld"), 0, usage);
        Platform::setDialogs(std::make_unique<WidgetDialogs>());
        QTimer::singleShot(0, [&frame] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                frame = box->frameGeometry();
                box->close();
            }
        });
        controlNamed<QPushButton>(w, "BottoneParametri")->click();
        auto fake = std::make_unique<orvtest::FakeDialogs>();
        f.dialogs = fake.get();
        Platform::setDialogs(std::move(fake));
        break;
    }
    }
    return frame;
}

} // namespace

class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The screen this program runs on (main() below sets it up).
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1024, 768));
    }

    // The arithmetic alone, on a screen 1280 x 800 whose top 24 pixels hold a
    // panel (the free area starts below it), for a frame 406 x 161 (a title
    // bar of 20).
    void placementArithmetic_data()
    {
        QTest::addColumn<QPoint>("frame");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("reachable");
        QTest::addColumn<QPoint>("fitted");
        const QSize small(406, 161);
        QTest::newRow("at 0,0: under the panel") << QPoint(0, 0) << small << QPoint(0, 24) << QPoint(0, 24);
        QTest::newRow("above the screen") << QPoint(100, -300) << small << QPoint(100, 24) << QPoint(100, 24);
        QTest::newRow("just below the panel") << QPoint(100, 24) << small << QPoint(100, 24) << QPoint(100, 24);
        QTest::newRow("left edge off the screen") << QPoint(-40, 300) << small << QPoint(-40, 300) << QPoint(0, 300);
        QTest::newRow("right edge off the screen")
            << QPoint(1000, 300) << small << QPoint(1000, 300) << QPoint(874, 300);
        QTest::newRow("bottom off the screen") << QPoint(200, 700) << small << QPoint(200, 700) << QPoint(200, 639);
        QTest::newRow("below the screen") << QPoint(200, 900) << small << QPoint(200, 900) << QPoint(200, 639);
        QTest::newRow("both edges off, above") << QPoint(-40, -20) << small << QPoint(-40, 24) << QPoint(0, 24);
        QTest::newRow("larger than the free area")
            << QPoint(300, 300) << QSize(1400, 900) << QPoint(300, 300) << QPoint(0, 24);
    }
    void placementArithmetic()
    {
        QFETCH(QPoint, frame);
        QFETCH(QSize, size);
        QFETCH(QPoint, reachable);
        QFETCH(QPoint, fitted);
        const QRect free(0, 24, 1280, 776);
        QCOMPARE(titleBarReachable(QRect(frame, size), free), reachable);
        QCOMPARE(fittedInside(QRect(frame, size), free), fitted);
    }

    // A window opened over another, on the same screen with its panel: a
    // frame 398 x 330 centred on a frame 406 x 161, then kept inside.
    void centredOverArithmetic_data()
    {
        QTest::addColumn<QPoint>("over");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("room all round") << QPoint(400, 300) << QPoint(404, 216);
        QTest::newRow("at the bottom right: up and left") << QPoint(1000, 700) << QPoint(882, 470);
        QTest::newRow("under the panel: down") << QPoint(100, 24) << QPoint(104, 24);
        QTest::newRow("left edge off: right") << QPoint(-300, 300) << QPoint(0, 216);
    }
    void centredOverArithmetic()
    {
        QFETCH(QPoint, over);
        QFETCH(QPoint, placed);
        const QRect free(0, 24, 1280, 776);
        QCOMPARE(centredOver(QRect(QPoint(), QSize(398, 330)), QRect(over, QSize(406, 161)), free), placed);
    }

    // The position the preferences give a window that is on the screen: the
    // title bar kept on the screen, every other coordinate as read.
    void readPosition_data()
    {
        QTest::addColumn<QByteArray>("entries");
        QTest::addColumn<QPoint>("expected"); // of the window's content
        QTest::newRow("no position") << QByteArray("") << QPoint(0, 2);
        QTest::newRow("title bar above the screen") << QByteArray("<Win_X=100>\n<Win_Y=-30>\n") << QPoint(100, 2);
        QTest::newRow("title bar just on the screen") << QByteArray("<Win_X=100>\n<Win_Y=2>\n") << QPoint(100, 2);
        QTest::newRow("left edge off the screen") << QByteArray("<Win_X=-40>\n<Win_Y=100>\n") << QPoint(-40, 100);
        QTest::newRow("partly below the screen") << QByteArray("<Win_X=900>\n<Win_Y=700>\n") << QPoint(900, 700);
    }
    void readPosition()
    {
        QFETCH(QByteArray, entries);
        QFETCH(QPoint, expected);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        // Read into the window on the screen, as a window manager places a
        // window where it is asked to.
        f.writePreferences("<Orvanta section>\n" + entries + "<DisableDonationWindow=1>\n</Orvanta section>\n");
        f.app.LeggiPreferenze();
        QCOMPARE(w->geometry().topLeft(), expected);
        QVERIFY2(w->frameGeometry().top() >= 0, qPrintable(describe(w->frameGeometry())));
        f.app.RegistraPreferenze();
        QCOMPARE(savedPosition(f), expected);
    }

    // A drawer that does not fit where the window stands moves the window as
    // far as it must; when the drawer closes the window goes back, and while
    // it is open the position written is the one the user gave it.
    void drawerMovesAndReturns_data()
    {
        QTest::addColumn<QPoint>("at");      // the window's content, where the user put it
        QTest::addColumn<bool>("details");   // the details at the right, else the mail-client panel below
        QTest::addColumn<bool>("userMoves"); // the user moves the window while the drawer is open
        QTest::addColumn<DrawerGoes>("closing");
        QTest::newRow("mail panel at the bottom") << QPoint(300, 560) << false << false << DrawerGoes::Closed;
        QTest::newRow("mail panel hidden with the window") << QPoint(300, 560) << false << false << DrawerGoes::Hidden;
        QTest::newRow("mail panel, left edge off the screen")
            << QPoint(-40, 560) << false << false << DrawerGoes::Closed;
        QTest::newRow("details on a narrow screen") << QPoint(500, 100) << true << false << DrawerGoes::Closed;
        QTest::newRow("details at the bottom right") << QPoint(500, 400) << true << false << DrawerGoes::Closed;
        QTest::newRow("mail panel, then moved by the user") << QPoint(300, 560) << false << true << DrawerGoes::Closed;
        QTest::newRow("details, then moved by the user") << QPoint(500, 100) << true << true << DrawerGoes::Closed;
    }
    void drawerMovesAndReturns()
    {
        QFETCH(QPoint, at);
        QFETCH(bool, details);
        QFETCH(bool, userMoves);
        QFETCH(DrawerGoes, closing);
        WindowFixture f;
        f.writePreferences(
            QStringLiteral("<Win_X=%1>\n<Win_Y=%2>\n<DisableDonationWindow=1>\n").arg(at.x()).arg(at.y()).toUtf8());
        WindowCtrl* w = f.openQuiet();
        if (details)
            controlNamed<DisclosureTriangle>(w, "TriangoloOpzioni")->setValue(true);
        f.app.LeggiPreferenze();
        QCOMPARE(w->geometry().topLeft(), at);
        const QRect free = w->screen()->availableGeometry();

        DrawerPanel* drawer = nullptr;
        if (details) {
            drawer = WindowPlugInInfo::instance();
            drawer->ShowWithin(w, DrawerEdge::Right);
        } else {
            drawer = WindowClientSetting::instance();
            drawer->ShowWithin(w, DrawerEdge::Bottom);
        }
        // Moved, as little as it takes, so that the drawer is on the screen.
        QVERIFY2(w->geometry().topLeft() != at, qPrintable(describe(w->frameGeometry())));
        if (details) {
            QCOMPARE(w->frameGeometry().right(), free.right());
        } else {
            QCOMPARE(w->frameGeometry().bottom(), free.bottom());
            QCOMPARE(w->geometry().x(), qMax(at.x(), 2));
        }
        QPoint user = at;
        if (userMoves) {
            user = w->geometry().topLeft() - QPoint(10, 10);
            w->move(w->pos() - QPoint(10, 10));
            QCOMPARE(w->geometry().topLeft(), user);
        }
        // A quit now writes where the user had the window.
        f.app.RegistraPreferenze();
        QCOMPARE(savedPosition(f), user);

        if (closing == DrawerGoes::Hidden)
            drawer->Hide();
        else
            drawer->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(w->geometry().topLeft(), user);
        f.app.RegistraPreferenze();
        QCOMPARE(savedPosition(f), user);

        // Opened again, it moves again, and goes back again.
        if (closing == DrawerGoes::Hidden) {
            drawer->Show();
            QVERIFY(w->geometry().topLeft() != user);
            drawer->Close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(w->geometry().topLeft(), user);
        }
    }

    // The log viewer, the parameters list and the donation window open over
    // the main window, centred on it; where that would leave the screen's
    // free area they are moved as little as it takes to stay inside it.
    void openedOverTheMainWindow_data()
    {
        QTest::addColumn<Opened>("opened");
        QTest::addColumn<QPoint>("at"); // the main window's content
        QTest::addColumn<bool>("optionsView");
        const struct {
            const char* name;
            Opened opened;
        } windows[] = {{"log viewer", Opened::LogViewer},
                       {"parameters list", Opened::ParametersList},
                       {"donation window", Opened::DonationWindow}};
        for (const auto& window : windows) {
            QTest::addRow("%s, main window up and left", window.name) << window.opened << QPoint(150, 120) << false;
            QTest::addRow("%s, main window at the bottom right", window.name)
                << window.opened << QPoint(615, 600) << false;
            QTest::addRow("%s, main window at the top, left edge off", window.name)
                << window.opened << QPoint(-150, 2) << true;
        }
    }
    void openedOverTheMainWindow()
    {
        QFETCH(Opened, opened);
        QFETCH(QPoint, at);
        QFETCH(bool, optionsView);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        w->setOptionsViewOpen(optionsView);
        if (optionsView)
            controlNamed<QTabWidget>(w, "TabPanel1")->setCurrentIndex(1);
        w->placeAt(at);
        w->showWindow();
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        const QRect main = w->frameGeometry();
        const QRect free = w->screen()->availableGeometry();

        const QRect frame = frameOfOpened(f, w, opened);
        QVERIFY(frame.isValid());
        QVERIFY2(free.contains(frame), qPrintable(describe(frame)));
        // Centred on each axis, unless held at an edge of the free area.
        const QPoint off = frame.center() - main.center();
        QVERIFY2(qAbs(off.x()) <= 1 || frame.left() == free.left() || frame.right() == free.right(),
                 qPrintable(describe(frame) + QStringLiteral(" over ") + describe(main)));
        QVERIFY2(qAbs(off.y()) <= 1 || frame.top() == free.top() || frame.bottom() == free.bottom(),
                 qPrintable(describe(frame) + QStringLiteral(" over ") + describe(main)));
        // Never left where the screen's corner would have it, away from the window.
        QVERIFY(frame.intersects(main));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Without a preferences file (the first start) the main window opens in
    // the middle of the screen's free area; with one, where the file says.
    void firstStartInTheMiddle()
    {
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        const QRect free = w->screen()->availableGeometry();
        const QPoint off = w->geometry().center() - free.center();
        QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1, qPrintable(describe(w->geometry())));
        f.closeQuietly();
        f.writePreferences("<Orvanta section>\n<Win_X=100>\n<Win_Y=90>\n</Orvanta section>\n");
        w = f.openQuiet();
        QCOMPARE(w->geometry().topLeft(), QPoint(100, 90));
    }

    // At the first start the main window has no place yet when the donation
    // window opens over it: the window manager will put it in the middle of
    // the screen, and the donation window opens there, not at the corner.
    void openedOverAWindowNotPlacedYet()
    {
        QWidget main;
        main.resize(404, 139);
        QWidget opened;
        opened.resize(463, 274);
        placeOver(&opened, &main);
        const QRect free = main.screen()->availableGeometry();
        const QPoint off = opened.frameGeometry().center() - free.center();
        QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1, qPrintable(describe(opened.frameGeometry())));
        // Once placed, it is the window's own place that counts.
        main.move(20, 30);
        placeOver(&opened, &main);
        QVERIFY(opened.frameGeometry().intersects(QRect(20, 30, 404, 139)));
        QVERIFY(!opened.frameGeometry().contains(free.center()));
    }
};

int main(int argc, char** argv)
{
    orvtest::privateHome();
    // The offscreen platform with one screen 1024 pixels wide and 768 high.
    const QString config = orvtest::privateHome().path() + QStringLiteral("/screen.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(R"({"screens": [{"name": "narrow", "x": 0, "y": 0, "width": 1024, "height": 768,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
               < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestPlacement tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_placement.moc"
