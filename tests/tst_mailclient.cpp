// The mail-client settings panel: the address and port it tells, worked out
// from the options or the free parameter line, its texts, its place as the
// main window's bottom drawer and its values kept for the life of the panel.
#include "gui/WindowClientSetting.h"
#include "gui/WindowCtrl.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QGroupBox>
#include <QLabel>

using namespace orv;
using orvtest::WindowFixture;

// Checks the mail-client panel's shown address and port in two ways: through the free function
// mailClientServer, and through a panel built from a main window whose controls hold the same
// options.
class TestMailClient : public QObject {
    Q_OBJECT

private slots:
    // Each row lists the free-line switch, the free line, the address and port fields, then the
    // address and port the panel should show. The same row drives both the free function and the
    // panel made from the window.
    void addressAndPort_data()
    {
        QTest::addColumn<bool>("freeLine");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("addressField");
        QTest::addColumn<QString>("portField");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        // The every-address text serves both as a field value and as an expected result. Rows use
        // it to show when it turns into the loopback and when it is shown as written.
        const QString any = QStringLiteral("0.0.0.0");
        // Free line off: the fields, every-address shown as the loopback.
        QTest::newRow("off, defaults") << false << "" << any << "2000"
                                       << "127.0.0.1"
                                       << "2000";
        // With the free line off, an address and port typed into the fields pass through
        // unchanged.
        QTest::newRow("off, own values") << false << ""
                                         << "192.168.1.5"
                                         << "2110"
                                         << "192.168.1.5"
                                         << "2110";
        // With the free line off, a line holding both options is ignored: the results come from
        // the fields, which hold the designed texts.
        QTest::newRow("off, the line is not read") << false << "-b 10.0.0.2 -p 2001" << any << "2000"
                                                   << "127.0.0.1"
                                                   << "2000";
        QTest::newRow("off, whole-text comparison") << false << ""
                                                    << "0.0.0.0 "
                                                    << "2000"
                                                    << "0.0.0.0 "
                                                    << "2000";
        // Free line on: its options, the designed texts where it lacks one.
        QTest::newRow("on, both options, first at the start") << true << "-b 10.0.0.2 -p 2001 -t 5"
                                                              << "192.168.1.5"
                                                              << "2110"
                                                              << "10.0.0.2"
                                                              << "2001";
        // An every-address taken from the line is not turned into the loopback. The port falls
        // back to "2000" because the line has no -p, and the port field's "2110" is not read while
        // the line is on.
        QTest::newRow("on, every address kept as written")
            << true << "-t 5 -b 0.0.0.0" << any << "2110" << any << "2000";
        // With the line on, an empty line uses neither field: both results are the designed
        // loopback and 2000.
        QTest::newRow("on, empty line") << true << ""
                                        << "192.168.1.5"
                                        << "2110"
                                        << "127.0.0.1"
                                        << "2000";
        // Options other than -b and -p leave both results at the designed texts.
        QTest::newRow("on, neither option") << true << "-t 5 -v" << any << "2000"
                                            << "127.0.0.1"
                                            << "2000";
        // A "-p" ending the line yields an empty port, not the designed 2000. The option counts as
        // present with nothing after it.
        QTest::newRow("on, option ends the line") << true << "-v -p" << any << "2000"
                                                  << "127.0.0.1"
                                                  << "";
        // The option may be the whole line. Here "-b" alone gives an empty address while the port
        // keeps its default.
        QTest::newRow("on, line is only the option") << true << "-b" << any << "2000"
                                                     << ""
                                                     << "2000";
        // The value stops at the first blank after the option's own blank. With two blanks the
        // value is the empty text between them, so the port is empty.
        QTest::newRow("on, blank right after the option") << true << "-p  2001" << any << "2000"
                                                          << "127.0.0.1"
                                                          << "";
        // Option letters are case-sensitive. "-P" is not the port option, and its "proxy:8080" is
        // not read as a port; the later "-p 2001" supplies it.
        QTest::newRow("on, proxy option is not the port") << true << "-t 5 -P proxy:8080 -p 2001" << any << "2000"
                                                          << "127.0.0.1"
                                                          << "2001";
        // A line with only "-P" has no port option, so the port stays at 2000.
        QTest::newRow("on, only the proxy option") << true << "-P proxy:8080" << any << "2000"
                                                   << "127.0.0.1"
                                                   << "2000";
        // When -p appears twice, the later one (after a blank) gives the value: "2002", not
        // "2001".
        QTest::newRow("on, inner option wins over the leading one") << true << "-p 2001 -p 2002" << any << "2000"
                                                                    << "127.0.0.1"
                                                                    << "2002";
        // An option counts only at the start of the line or after a blank. "x-b" and "--p" are
        // preceded by other characters, so both results stay at the defaults.
        QTest::newRow("on, part of a word") << true << "x-b 10.0.0.2 --p 3" << any << "2000"
                                            << "127.0.0.1"
                                            << "2000";
        QTest::newRow("on, tab is no blank") << true << "-b\t10.0.0.2" << any << "2000"
                                             << "127.0.0.1"
                                             << "2000";
        QTest::newRow("on, value runs to the next blank") << true << "-b 10.0.0.2\t-x -p 2001;x" << any << "2000"
                                                          << "10.0.0.2\t-x"
                                                          << "2001;x";
    }

    void addressAndPort()
    {
        QFETCH(bool, freeLine);
        QFETCH(QString, line);
        QFETCH(QString, addressField);
        QFETCH(QString, portField);
        QFETCH(QString, address);
        QFETCH(QString, port);
        // The pure computation, with no window involved, has to give the row's results.
        const MailClientServer server = mailClientServer(freeLine, line, addressField, portField);
        QCOMPARE(server.address, address);
        QCOMPARE(server.port, port);

        // The panel made from a main window holding these options shows the same.
        WindowFixture f;
        // Opens a main window whose named controls the panel reads its options from.
        WindowCtrl* w = f.open();
        // The options are set on the window's controls before the panel exists, because the panel
        // works out its texts when it is created.
        controlNamed<DeactivableCheckBox>(w, "CheckCustomParam")->setChecked(freeLine);
        controlNamed<DeactivableEditField>(w, "FieldCustomParam")->setText(line);
        controlNamed<DeactivableEditField>(w, "FieldIndirizzo")->setText(addressField);
        controlNamed<DeactivableEditField>(w, "FieldPorta")->setText(portField);
        // instance() creates the panel here, so it picks up the four values just set.
        WindowClientSetting* panel = WindowClientSetting::instance();
        QCOMPARE(controlNamed<QLabel>(panel, "FieldClientIndirizzo")->text(), address);
        QCOMPARE(controlNamed<QLabel>(panel, "FieldClientPorta")->text(), port);
        // Close followed by a flush of deferred deletions removes the panel. The next row then
        // creates a fresh one instead of reusing this one's texts.
        panel->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Checks the panel's title and label texts for each edition, the look of the value labels, and
    // that every label shows plain text.
    void texts()
    {
        WindowFixture f;
        f.open();
        WindowClientSetting* panel = WindowClientSetting::instance();
        QCOMPARE(panel->windowTitle(), QStringLiteral("Configurazione del client di posta"));
        // The Italian edition checks only one phrase inside the first text and the user-name
        // label. The other edition compares each label whole.
        if (kItalianEdition) {
            QVERIFY(controlNamed<QLabel>(panel, "StaticText1")
                        ->text()
                        .contains(QStringLiteral("(Mail, Thunderbird, Entourage...)")));
            QCOMPARE(controlNamed<QLabel>(panel, "StaticText4")->text(), QStringLiteral("Nome utente:"));
        } else {
            QCOMPARE(controlNamed<QLabel>(panel, "StaticText1")->text(),
                     QStringLiteral("To use Orvanta you must configure the account of interest into your e-mail client "
                                    "(Mail, Thunderbird, Enturage...) with the following settings for Incoming Mail "
                                    "(POP3):"));
            QCOMPARE(controlNamed<QLabel>(panel, "StaticText2")->text(),
                     QStringLiteral("Incoming e-mail server (POP3):"));
            QCOMPARE(controlNamed<QLabel>(panel, "StaticText3")->text(), QStringLiteral("Port (advanced setting):"));
            QCOMPARE(controlNamed<QLabel>(panel, "StaticText4")->text(), QStringLiteral("User/account name:"));
            QCOMPARE(controlNamed<QLabel>(panel, "StaticText5")->text(), QStringLiteral("Your e-mail address"));
            QCOMPARE(controlNamed<QLabel>(panel, "StaticText6")->text(),
                     QStringLiteral("Orvanta has no effects on Outgoing Mail (SMTP)."));
        }
        // The two computed values and the e-mail address label are set off in bold, pure red text.
        for (QLabel* value :
             {controlNamed<QLabel>(panel, "FieldClientIndirizzo"), controlNamed<QLabel>(panel, "FieldClientPorta"),
              controlNamed<QLabel>(panel, "StaticText5")}) {
            QVERIFY(value->font().bold());
            QCOMPARE(value->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        }
        // Every label in the panel is plain text, so an address or free-line value containing
        // markup characters is shown as written rather than formatted.
        for (QLabel* label : panel->findChildren<QLabel*>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        panel->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The panel as the main window's bottom drawer: it resizes the window, sits below its content,
    // and keeps the texts it computed until it is closed.
    void bottomDrawerKeepsItsValues()
    {
        WindowFixture f;
        WindowCtrl* w = f.open();
        controlNamed<DeactivableEditField>(w, "FieldIndirizzo")->setText(QStringLiteral("192.168.1.5"));
        controlNamed<DeactivableEditField>(w, "FieldPorta")->setText(QStringLiteral("2110"));
        // The height before the drawer opens, used to check both the growth and the return to it.
        const int heightBefore = w->height();

        WindowClientSetting* panel = WindowClientSetting::instance();
        // Attached to the bottom edge, the panel becomes part of the main window and adds its
        // height plus the bottom margin.
        panel->ShowWithin(w, DrawerEdge::Bottom);
        QCOMPARE(panel->window(), static_cast<QWidget*>(w));
        QCOMPARE(w->height(), heightBefore + WindowClientSetting::kHeight + WindowClientSetting::kBottomMargin);
        // The panel is its 131-high body plus the bottom margin. Checked against kBottomMargin,
        // not a literal, so the margin value can change.
        QCOMPARE(panel->height(), 131 + WindowClientSetting::kBottomMargin);
        QWidget* body = panel->findChild<QWidget*>(QStringLiteral("WindowClientSettingBody"));
        QVERIFY(body);
        // The named body keeps the designed 385 by 131 size inside the wider drawer.
        QCOMPARE(body->size(), QSize(385, 131));
        QCOMPARE(controlNamed<QGroupBox>(panel, "GroupBox1")->geometry(), QRect(12, 56, 360, 58));
        // Below the main window's content.
        QCOMPARE(panel->mapTo(w, QPoint(0, 0)).y(), w->height() - panel->height());

        // Computed once: later option changes, hiding and showing keep the texts.
        controlNamed<DeactivableEditField>(w, "FieldIndirizzo")->setText(QStringLiteral("10.1.1.1"));
        // Hiding removes the drawer's height from the window again.
        panel->Hide();
        QCOMPARE(w->height(), heightBefore);
        panel->Show();
        QCOMPARE(WindowClientSetting::instance(), panel);
        QCOMPARE(controlNamed<QLabel>(panel, "FieldClientIndirizzo")->text(), QStringLiteral("192.168.1.5"));
        QCOMPARE(controlNamed<QLabel>(panel, "FieldClientPorta")->text(), QStringLiteral("2110"));

        // Closing ends it; the next one computes them afresh.
        panel->Close();
        // After Close, existing() reports no panel even before the deferred deletion runs.
        QVERIFY(!WindowClientSetting::existing());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Once the deletion has run, the window is back to its height before the drawer.
        QCOMPARE(w->height(), heightBefore);
        // A new instance computes afresh and shows the address typed after the first panel was
        // made.
        WindowClientSetting* fresh = WindowClientSetting::instance();
        QCOMPARE(controlNamed<QLabel>(fresh, "FieldClientIndirizzo")->text(), QStringLiteral("10.1.1.1"));
        fresh->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The status poll creates and shows the panel only once a daemon process is found.
    void shownByTheStatusPoll()
    {
        // The running daemon brings the panel below the main window.
        WindowFixture f;
        WindowCtrl* w = f.open();
        // Fire runs one status tick by hand. Switching the timer off afterwards stops further
        // ticks on their own from changing what the test sees.
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        controlNamed<ModeTimer>(w, "TimerControllo")->setMode(ModeTimer::Mode::Off);
        // With no daemon running, the first tick creates no panel.
        QVERIFY(!WindowClientSetting::existing());
        // The fixture's process list now reports a running daemon, so the next tick finds it.
        f.processes->addDaemon();
        controlNamed<ModeTimer>(w, "TimerControllo")->fire();
        controlNamed<ModeTimer>(w, "TimerControllo")->setMode(ModeTimer::Mode::Off);
        // The tick created the panel, so existing() now returns it without making a new one.
        WindowClientSetting* panel = WindowClientSetting::existing();
        QVERIFY(panel);
        QCOMPARE(panel->edge(), DrawerEdge::Bottom);
        QVERIFY(panel->isVisible());
        // With the options at their design values, the panel shows the loopback and 2000.
        QCOMPARE(controlNamed<QLabel>(panel, "FieldClientIndirizzo")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(controlNamed<QLabel>(panel, "FieldClientPorta")->text(), QStringLiteral("2000"));
    }
};

ORVANTA_TEST_MAIN(TestMailClient)
#include "tst_mailclient.moc"
