// The donation window: its texts, the start-up countdown (Later from the
// fifth tick, closed on the eleventh), the window from the menu without it,
// the "already donated" box and the donate button.
#include "app/App.h"
#include "gui/RuleControls.h"
#include "gui/WindowDonate.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/TestMain.h"
#include "support/Watchdog.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace orv;
using orvtest::WindowFixture;

// Each test builds a WindowFixture before any window. The countdown is driven by calling fire() on
// the TimerChiusura timer, not by waiting for real seconds.
class TestDonation : public QObject {
    Q_OBJECT

private slots:
    void texts()
    {
        WindowFixture f;
        WindowDonate d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Donation window..."));
        // The window has a fixed size of 463 by 274.
        QCOMPARE(d.size(), QSize(463, 274));
        // kItalianEdition picks which of the two texts the label shows; crToDisplay turns its CR
        // breaks into the label's own line breaks.
        const QString text = kItalianEdition ? WindowDonate::italianText() : WindowDonate::englishText();
        QCOMPARE(controlNamed<QLabel>(&d, "LabelStato")->text(), crToDisplay(text));
        QCOMPARE(controlNamed<QLabel>(&d, "LabelStato")->textFormat(), Qt::PlainText);
        // Six lines with two, one, two, one and two breaks between them.
        const QStringList parts = WindowDonate::englishText().split(CR);
        // Nine parts: six text lines at 0, 2, 3, 5, 6 and 8, and empty parts at 1, 4 and 7, which
        // give the double breaks.
        QCOMPARE(parts.size(), 9);
        QCOMPARE(parts.at(0), QStringLiteral("Orvanta is a freeware with optional contribution (donation-ware)."));
        // The apostrophes in the texts are U+2019, not ASCII quotes.
        QCOMPARE(parts.at(2), QString::fromUtf8("- What\u2019s this means?"));
        QCOMPARE(parts.at(5), QString::fromUtf8("- Ok, but what\u2019s about the optional contribution?"));
        QVERIFY(parts.at(6).endsWith(QStringLiteral("the end of the 'ReadMe' file or by clicking the 'Make a "
                                                    "donation...' button.")));
        QCOMPARE(parts.at(8), QString::fromUtf8("You\u2019ll contribute to keep Orvanta free ;-)"));
        for (int i : {1, 4, 7})
            QVERIFY(parts.at(i).isEmpty());
        QVERIFY(WindowDonate::italianText().contains(
            QString::fromUtf8("all'autore utilizzando l\u2019indirizzo postale riportato alla fine del file "
                              "\"Leggimi\" o cliccando sul tasto \"Fai una donazione...\".")));
        // Eight CRs give the Italian text the same nine parts as the English one.
        QCOMPARE(WindowDonate::italianText().count(CR), 8);
        QCOMPARE(controlNamed<RuleCheckBox>(&d, "CheckAlreadyDonated")->text(),
                 Bi("I've already donated!", "Ho già donato!"));
        QCOMPARE(controlNamed<QPushButton>(&d, "ButtonDonate")->text(),
                 Bi("Make a donation...", "Fai una donazione..."));
        QCOMPARE(controlNamed<QPushButton>(&d, "ButtonLater")->text(), Bi("Maybe later", "Forse più tardi"));
        // Both pictures must load; a missing resource would leave an empty pixmap.
        QVERIFY(!controlNamed<QLabel>(&d, "Canvas1")->pixmap().isNull());
        QVERIFY(!controlNamed<QLabel>(&d, "Canvas5")->pixmap().isNull());
    }

    void startUpCountdown()
    {
        WindowFixture f;
        // With the countdown on, the window starts at 10 with Later disabled and the number shown.
        WindowDonate d(WindowDonate::Countdown::On);
        QSignalSpy closed(&d, &QDialog::finished);
        QVERIFY(!controlNamed<QPushButton>(&d, "ButtonLater")->isEnabled());
        QVERIFY(!controlNamed<QLabel>(&d, "FieldTime")->isHidden());
        QCOMPARE(controlNamed<QLabel>(&d, "FieldTime")->text(), QStringLiteral("10"));
        // One tick a second, repeating until the window stops it.
        QCOMPARE(controlNamed<ModeTimer>(&d, "TimerChiusura")->period(), 1000);
        QCOMPARE(controlNamed<ModeTimer>(&d, "TimerChiusura")->mode(), ModeTimer::Mode::Repeating);

        // Tick n shows 10 - n. Later turns on at tick 5, which shows 5. Tick 10 shows 0 and the
        // window stays open.
        for (int tick = 1; tick <= 10; ++tick) {
            controlNamed<ModeTimer>(&d, "TimerChiusura")->fire();
            QCOMPARE(controlNamed<QLabel>(&d, "FieldTime")->text(), QString::number(10 - tick));
            QCOMPARE(controlNamed<QPushButton>(&d, "ButtonLater")->isEnabled(), tick >= 5); // from the tick showing 5
            QCOMPARE(closed.size(), 0);
        }
        // The tick after 0 closes the window and ends the countdown.
        controlNamed<ModeTimer>(&d, "TimerChiusura")->fire();
        // The eleventh tick closes the window once and turns the timer off. The label keeps its
        // last number, 0.
        QCOMPARE(closed.size(), 1);
        QCOMPARE(controlNamed<ModeTimer>(&d, "TimerChiusura")->mode(), ModeTimer::Mode::Off);
        QCOMPARE(controlNamed<QLabel>(&d, "FieldTime")->text(), QStringLiteral("0"));
        // existing() is null once the window has closed itself.
        QVERIFY(!WindowDonate::existing());
    }

    void donateDuringCountdown()
    {
        WindowFixture f;
        WindowDonate d(WindowDonate::Countdown::On);
        QSignalSpy closed(&d, &QDialog::finished);
        // One tick, so the label now shows 9.
        controlNamed<ModeTimer>(&d, "TimerChiusura")->fire();
        QTest::mouseClick(controlNamed<QPushButton>(&d, "ButtonDonate"), Qt::LeftButton);
        // The fixture's revealer records each URL it is asked to open; Donate asks for exactly
        // one, the app's donation URL.
        QCOMPARE(f.revealer->urls, QList<QUrl>{QUrl(f.app.DonationURL)});
        QVERIFY(f.app.DonationURL.startsWith(QStringLiteral("https://")));
        // Donating neither closes the window nor stops the countdown: the next tick shows 8.
        QCOMPARE(closed.size(), 0);
        QCOMPARE(controlNamed<ModeTimer>(&d, "TimerChiusura")->mode(), ModeTimer::Mode::Repeating);
        controlNamed<ModeTimer>(&d, "TimerChiusura")->fire();
        QCOMPARE(controlNamed<QLabel>(&d, "FieldTime")->text(), QStringLiteral("8"));
    }

    void fromTheMenu()
    {
        // No countdown: Later at once, no number, the window stays until closed.
        WindowFixture f;
        // After the opening's donation window, which counts down.
        f.app.setDisableDonationWindow(false);
        // Opening the app shows the start-up donation window; the fixture's dialogs record the
        // object name of each modal window.
        f.open();
        QCOMPARE(f.dialogs->modalWindows, QStringList{QStringLiteral("WindowDonate")});
        // Cleared, so the last check counts only the window opened from the menu.
        f.dialogs->modalWindows.clear();
        bool checked = false;
        // onModal takes the place of running the dialog, and its int result is taken as the
        // dialog's result.
        f.dialogs->onModal = [&](QDialog& dialog) {
            auto& d = static_cast<WindowDonate&>(dialog);
            checked = true;
            // QCOMPARE and QVERIFY return from the function they are in. This void lambda lets
            // them do that while onModal still returns an int.
            [&] {
                QCOMPARE(WindowDonate::existing(), &d);
                QVERIFY(controlNamed<QPushButton>(&d, "ButtonLater")->isEnabled());
                QVERIFY(controlNamed<QLabel>(&d, "FieldTime")->isHidden());
                QCOMPARE(controlNamed<ModeTimer>(&d, "TimerChiusura")->mode(), ModeTimer::Mode::Off);
                QSignalSpy closed(&d, &QDialog::finished);
                QTest::mouseClick(controlNamed<QPushButton>(&d, "ButtonLater"), Qt::LeftButton);
                QCOMPARE(closed.size(), 1);
            }();
            return int(QDialog::Rejected);
        };
        // The menu action gives a false result once the window was rejected.
        QVERIFY(!f.app.MenuMakeDonation_Action());
        QVERIFY(checked);
        QCOMPARE(f.dialogs->modalWindows, QStringList{QStringLiteral("WindowDonate")});
    }

    // Tab goes through the controls from left to right along the bottom row,
    // then to the message above them, and round; a disabled Later button is
    // passed over.
    void tabOrderLeftToRight_data()
    {
        QTest::addColumn<bool>("countdown");
        QTest::addColumn<QStringList>("order");
        // Later is enabled, so Tab goes checkbox, Later, Donate, the message, then back to the
        // checkbox.
        QTest::newRow("from the menu") << false
                                       << QStringList{"CheckAlreadyDonated", "ButtonLater", "ButtonDonate",
                                                      "LabelStato", "CheckAlreadyDonated"};
        // Later is disabled at the start of a countdown, so Tab goes from the checkbox straight to
        // Donate; the five names cover one full round and one more step.
        QTest::newRow("start-up countdown, Later not yet available")
            << true
            << QStringList{"CheckAlreadyDonated", "ButtonDonate", "LabelStato", "CheckAlreadyDonated", "ButtonDonate"};
    }
    void tabOrderLeftToRight()
    {
        QFETCH(bool, countdown);
        QFETCH(QStringList, order);
        // Keys held back after a countdown's close in an earlier test act again.
        QTRY_VERIFY_WITH_TIMEOUT(!WindowDonate::keysHeldBack(), orvtest::kEventWaitMs);
        WindowFixture f;
        WindowDonate d(countdown ? WindowDonate::Countdown::On : WindowDonate::Countdown::Off);
        d.show();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // Focus starts on the checkbox, and that is the first name recorded.
        controlNamed<RuleCheckBox>(&d, "CheckAlreadyDonated")->setFocus(Qt::OtherFocusReason);
        QStringList visited{QApplication::focusWidget()->objectName()};
        // One Tab for each further name: five names take four Tabs.
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, order);
        // Closes the window so it does not stay open into the next row.
        d.reject();
    }

    // A key pressed just as the countdown closes the window at start-up, or
    // held down in it while it closes, does not reach the main window (whose
    // start/stop button Return and Space would press); keys work there again
    // once it is let go and a moment has passed.
    void keyAtSelfCloseDoesNotReachTheMainWindow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("held");
        // Each row is a key and whether it is still held down when the window closes.
        QTest::newRow("Return just after the close") << int(Qt::Key_Return) << false;
        QTest::newRow("Space just after the close") << int(Qt::Key_Space) << false;
        QTest::newRow("Return held in the window, repeating after the close") << int(Qt::Key_Return) << true;
    }
    void keyAtSelfCloseDoesNotReachTheMainWindow()
    {
        QFETCH(int, key);
        QFETCH(bool, held);
        const auto k = Qt::Key(key);
        // The text sent with the hand-made key events: a carriage return for Return, a space for
        // Space.
        const QString text = k == Qt::Key_Return ? QStringLiteral("\r") : QStringLiteral(" ");
        WindowFixture f;
        f.app.setDisableDonationWindow(false);
        bool selfClosed = false;
        // In the held row the key is pressed in the window and not released before it closes.
        // Eleven fires, tick 0 to 10, reach the closing tick.
        f.dialogs->onModal = [&](QDialog& dialog) {
            auto& d = static_cast<WindowDonate&>(dialog);
            d.show();
            if (held)
                QTest::keyPress(&d, k);
            QSignalSpy closed(&d, &QDialog::finished);
            for (int tick = 0; tick <= 10; ++tick)
                controlNamed<ModeTimer>(&d, "TimerChiusura")->fire();
            selfClosed = closed.size() == 1;
            return int(QDialog::Rejected);
        };
        // openQuiet returns the main window after the start-up donation window has gone through
        // onModal.
        WindowCtrl* w = f.openQuiet();
        QVERIFY(selfClosed);
        // The start/stop button is enabled, so a missing press cannot come from its being
        // disabled.
        QVERIFY(controlNamed<QPushButton>(w, "BottoneControllo")->isEnabled());
        QSignalSpy pressed(controlNamed<QPushButton>(w, "BottoneControllo"), &QAbstractButton::pressed);

        if (held) {
            // The key repeats, marked as a repeat or (as some systems deliver
            // it) as presses without releases, also after the moment.
            auto repeat = [&](bool marked) {
                // The last argument marks the event as an auto-repeat; the unmarked form stands
                // for systems that send repeats as plain presses.
                QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text, marked);
                QApplication::sendEvent(controlNamed<QPushButton>(w, "BottoneControllo"), &press);
            };
            repeat(true);
            repeat(false);
            // Even once the hold moment is over, keys stay held back because no release has come
            // yet.
            QTRY_VERIFY_WITH_TIMEOUT(WindowDonate::keyHoldMomentOver(), orvtest::kEventWaitMs);
            QVERIFY(WindowDonate::keysHeldBack());
            repeat(false);
            repeat(true);
            // None of the four repeats, two before the moment ends and two after, pressed the
            // button.
            QCOMPARE(pressed.size(), 0);
            // The release ends the hold.
            QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
            QApplication::sendEvent(controlNamed<QPushButton>(w, "BottoneControllo"), &release);
        } else {
            // In the rows that do not hold the key, one click just after the close is also
            // swallowed.
            QTest::keyClick(controlNamed<QPushButton>(w, "BottoneControllo"), k);
        }
        QCOMPARE(pressed.size(), 0);
        // The launcher recorded no start, so the main window's action never ran.
        QVERIFY(f.launcher->starts.isEmpty());

        // Later keys act again.
        QTRY_VERIFY_WITH_TIMEOUT(!WindowDonate::keysHeldBack(), orvtest::kEventWaitMs);
        // Once keys are no longer held back, the same key presses the button exactly once.
        QTest::keyClick(controlNamed<QPushButton>(w, "BottoneControllo"), k);
        QCOMPARE(pressed.size(), 1);
        f.closeQuietly();
    }

    void alreadyDonatedBox()
    {
        WindowFixture f;
        f.app.setDisableDonationWindow(false);
        {
            WindowDonate d;
            // The box starts unticked because the setting was just turned off.
            QVERIFY(!controlNamed<RuleCheckBox>(&d, "CheckAlreadyDonated")->isChecked());
            QTest::mouseClick(controlNamed<RuleCheckBox>(&d, "CheckAlreadyDonated"), Qt::LeftButton);
            // Each click writes the setting at once, not when the window closes.
            QVERIFY(f.app.disableDonationWindow()); // at once
            QTest::mouseClick(controlNamed<RuleCheckBox>(&d, "CheckAlreadyDonated"), Qt::LeftButton);
            QVERIFY(!f.app.disableDonationWindow());
            // A third click leaves the box ticked when this window is destroyed.
            QTest::mouseClick(controlNamed<RuleCheckBox>(&d, "CheckAlreadyDonated"), Qt::LeftButton);
        }
        // The next window shows the box ticked.
        WindowDonate again;
        // A new window reads the setting when it is built.
        QVERIFY(controlNamed<RuleCheckBox>(&again, "CheckAlreadyDonated")->isChecked());
        QVERIFY(f.app.disableDonationWindow());
    }
};

ORVANTA_TEST_MAIN(TestDonation)
#include "tst_donation.moc"
