// The modal boxes of the platform layer's widget half.
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>

using namespace orv;

// Lets the request's icon kind serve as a test-data column, which boxKinds_data fetches with
// QFETCH.
Q_DECLARE_METATYPE(orv::MessageBoxRequest::Icon)

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    // A text in columns shows unwrapped in a fixed-pitch font, in a box that
    // stays inside the screen however long the text; the others keep the
    // ordinary box. The text stays plain.
    void messageBoxFont_data()
    {
        QTest::addColumn<bool>("fixedPitch");
        QTest::addColumn<int>("lines");
        // Three lines fit any screen; four hundred lines are far taller than one, so that row
        // checks that the box is held inside the available area.
        QTest::newRow("fixed pitch") << true << 3;
        QTest::newRow("fixed pitch, longer than the screen") << true << 400;
        QTest::newRow("ordinary") << false << 3;
    }
    void messageBoxFont()
    {
        QFETCH(bool, fixedPitch);
        QFETCH(int, lines);
        // The first line is one long usage line, so any wrapping would change how it is laid out;
        // each further line is an indented option row.
        QStringList text{QStringLiteral("usage: ./korveld [-b address] [-p port] [-t connections] [-u identity] "
                                        "[-v | -w] [-P host:port [-A user:password]]")};
        // Starts at 1 because the usage line is already in the list: for lines = 3 it adds rows
        // numbered 1 and 2.
        for (int i = 1; i < lines; ++i)
            text << QStringLiteral("  -p <port>   port number %1").arg(i);
        MessageBoxRequest request;
        // The lines are joined with CR, yet the final check expects them joined with '\n', so the
        // box must turn each CR break into a newline.
        request.text = text.join(CR);
        request.buttons = {QStringLiteral("OK")};
        request.fixedPitch = fixedPitch;
        bool seen = false, fixed = false, unwrapped = false, inside = false;
        QString shown;
        // ask() blocks in its own modal loop, so this zero-delay timer first runs inside that
        // loop. It reads the box and then presses Return to close it. Without a modal widget it
        // returns early, seen stays false and the QVERIFY after ask() fails.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            // A fixed-pitch box is expected to hold a QPlainTextEdit; an ordinary one is read
            // through the QMessageBox label, found by Qt's own object name for it.
            auto* area = box->findChild<QPlainTextEdit*>();
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (area) {
                seen = true;
                fixed = QFontInfo(area->font()).fixedPitch();
                // Only the text area can set unwrapped. A label leaves it false, so the check
                // after ask() needs the read-only, non-wrapping area exactly when fixedPitch is
                // set.
                unwrapped = area->lineWrapMode() == QPlainTextEdit::NoWrap && area->isReadOnly();
                shown = area->toPlainText();
            } else if (label) {
                seen = true;
                fixed = QFontInfo(label->font()).fixedPitch();
                shown = label->text();
                // A failing QCOMPARE here only leaves the lambda early, but the test is still
                // marked as failed.
                QCOMPARE(label->textFormat(), Qt::PlainText);
            }
            // frameGeometry takes in the window frame, so the title bar must fit inside the
            // screen's available area too.
            inside = box->screen()->availableGeometry().contains(box->frameGeometry());
            // Return presses the only button, index 0, which is what ask() is compared with.
            QTest::keyClick(box, Qt::Key_Return);
        });
        QCOMPARE(WidgetDialogs().ask(request), 0);
        QVERIFY(seen);
        QCOMPARE(fixed, fixedPitch);
        QCOMPARE(unwrapped, fixedPitch);
        QVERIFY(inside);
        QCOMPARE(shown, text.join(QLatin1Char('\n')));
    }

    // A message of each kind, and a question, shows its kind's icon, whether
    // it is told with one OK button or asked.
    void boxKinds_data()
    {
        using Icon = MessageBoxRequest::Icon;
        QTest::addColumn<bool>("asked");
        QTest::addColumn<Icon>("kind");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::newRow("information told") << false << Icon::Information << QMessageBox::Information;
        QTest::newRow("warning told") << false << Icon::Warning << QMessageBox::Warning;
        QTest::newRow("error told") << false << Icon::Critical << QMessageBox::Critical;
        QTest::newRow("warning asked") << true << Icon::Warning << QMessageBox::Warning;
        QTest::newRow("question asked") << true << Icon::Question << QMessageBox::Question;
    }
    void boxKinds()
    {
        QFETCH(bool, asked);
        QFETCH(MessageBoxRequest::Icon, kind);
        QFETCH(QMessageBox::Icon, icon);
        bool seen = false;
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        bool pictured = false;
        QTimer::singleShot(0, [&] {
            // qobject_cast gives null for any modal widget that is no QMessageBox, so such a box
            // leaves seen false.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = true;
            shown = box->icon();
            // Checks that an icon picture is really drawn, not only that the icon kind is set.
            pictured = !box->iconPixmap().isNull();
            // Escape closes either kind of box; the answer is not checked here.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        WidgetDialogs dialogs;
        if (asked) {
            MessageBoxRequest request;
            request.icon = kind;
            request.text = QStringLiteral("Go on?");
            request.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
            // Button index 1, Cancel, is the one Escape chooses.
            request.escapeButton = 1;
            dialogs.ask(request);
        } else {
            // The told form takes only a text and a kind and offers a single OK button.
            dialogs.message(QStringLiteral("Something to tell."), kind);
        }
        QVERIFY(seen);
        QCOMPARE(shown, icon);
        QVERIFY(pictured);
    }

    // A message box keeps its size: its frame offers a close button, and no
    // minimise or maximise button.
    void messageBoxOffersNoMinimiseOrMaximise()
    {
        // No buttons are set; the box is closed with Escape.
        MessageBoxRequest request;
        request.text = QStringLiteral("Text");
        bool seen = false;
        Qt::WindowFlags flags;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            seen = true;
            // The flags are read while the box is up, before Escape closes it.
            flags = box->windowFlags();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        WidgetDialogs().ask(request);
        QVERIFY(seen);
        // Only a frame with its buttons named leaves the others out.
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    }
};

ORVANTA_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
