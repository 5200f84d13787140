// The platform layer's runners, timer and message boxes.
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "platform/Shell.h"
#include "platform/Timer.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <csignal>

using namespace orv;

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void syncShell_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("line ends become CR") << "printf" << QStringList{"a\\nb\\r\\nc\\n"} << QByteArray() << 0
                                            << "a\rb\rc\r";
        QTest::newRow("argument reaches the program whole")
            << "printf" << QStringList{"%s|", "\"; rm -rf ~", "$(x) `y` *"} << QByteArray() << 0
            << "\"; rm -rf ~|$(x) `y` *|";
        QTest::newRow("exit code kept") << "sh" << QStringList{"-c", "echo out; exit 3"} << QByteArray() << 3
                                        << "out\r";
        QTest::newRow("standard input") << "cat" << QStringList{} << QByteArray("secret\n") << 0 << "secret\r";
        QTest::newRow("missing program is 127") << "/nonexistent/program" << QStringList{} << QByteArray() << 127
                                                << "";
    }
    void syncShell()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        ShellCommand c;
        c.program = program;
        c.arguments = args;
        c.standardInput = input;
        const ShellResult r = ProcessShell().run(c);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.output, output);
        QVERIFY(!r.timedOut);
    }

    void syncShellTimeLimit()
    {
        QElapsedTimer t;
        t.start();
        const ShellResult r = ProcessShell().run(QStringLiteral("sleep"), {QStringLiteral("30")}, QString(), 300);
        QVERIFY(r.timedOut);
        QVERIFY(r.exitCode != 0);
        QVERIFY(t.elapsed() < 10000);
    }

    void asyncShell()
    {
        auto shell = makeProcessAsyncShell();
        QSignalSpy done(shell.get(), &AsyncShell::completed);
        ShellCommand c;
        c.program = QStringLiteral("sh");
        c.arguments = {QStringLiteral("-c"), QStringLiteral("echo one; echo two; exit 4")};
        shell->execute(c);
        QVERIFY(shell->isRunning());
        QVERIFY(done.wait(5000));
        QCOMPARE(done.first().at(0).toInt(), 4);
        QCOMPARE(done.first().at(1).toString(), QStringLiteral("one\rtwo\r"));
    }

    void asyncShellCannotStart()
    {
        auto shell = makeProcessAsyncShell();
        QSignalSpy done(shell.get(), &AsyncShell::completed);
        ShellCommand c;
        c.program = QStringLiteral("/nonexistent/program");
        shell->execute(c);
        QCOMPARE(done.count(), 0); // never inside execute()
        QVERIFY(done.wait(2000));
        QCOMPARE(done.first().at(0).toInt(), 127);
    }

    // A command replaced by another, or closed, never completes; close() ends
    // the whole process group it started.
    void asyncShellReplacedAndClosed()
    {
        auto shell = makeProcessAsyncShell();
        QSignalSpy done(shell.get(), &AsyncShell::completed);
        ShellCommand slow;
        slow.program = QStringLiteral("sh");
        slow.arguments = {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $!; wait")};
        shell->execute(slow);
        QTRY_VERIFY(shell->processId() > 0);
        const qint64 firstPid = shell->processId();
        ShellCommand quick;
        quick.program = QStringLiteral("echo");
        quick.arguments = {QStringLiteral("second")};
        shell->execute(quick);
        QVERIFY(done.wait(5000));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(1).toString(), QStringLiteral("second\r"));
        // The first command and its child are gone.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(firstPid), 0) != 0, 5000);

        shell->execute(slow);
        QTRY_VERIFY(shell->processId() > 0);
        const qint64 pid = shell->processId();
        shell->close();
        QVERIFY(!shell->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0, 5000);
        QTest::qWait(200);
        QCOMPARE(done.count(), 1);
    }

    void timerModes()
    {
        ModeTimer t;
        int ticks = 0;
        t.onAction = [&] { ++ticks; };
        t.setPeriod(20);
        t.setMode(1);
        QTRY_COMPARE(ticks, 1);
        QTest::qWait(100);
        QCOMPARE(ticks, 1);        // one shot
        QCOMPARE(t.mode(), 0);

        // Re-armed from its own action it goes on, one tick at a time.
        t.onAction = [&] {
            if (++ticks < 4)
                t.setMode(1);
        };
        t.setMode(1);
        QTRY_COMPARE(ticks, 4);

        ticks = 0;
        t.onAction = [&] { ++ticks; };
        t.setMode(2);
        QTRY_VERIFY(ticks >= 3);
        t.setMode(0);
        const int stopped = ticks;
        QTest::qWait(100);
        QCOMPARE(ticks, stopped);

        // fire() is a tick: a spent one-shot is off unless the action re-arms it.
        t.setMode(1);
        t.fire();
        QCOMPARE(t.mode(), 0);
        QVERIFY(!t.isArmed());
    }

    // A text in columns shows unwrapped in a fixed-pitch font, in a box that
    // stays inside the screen however long the text; the others keep the
    // ordinary box. The text stays plain.
    void messageBoxFont_data()
    {
        QTest::addColumn<bool>("fixedPitch");
        QTest::addColumn<int>("lines");
        QTest::newRow("fixed pitch") << true << 3;
        QTest::newRow("fixed pitch, longer than the screen") << true << 400;
        QTest::newRow("ordinary") << false << 3;
    }
    void messageBoxFont()
    {
        QFETCH(bool, fixedPitch);
        QFETCH(int, lines);
        QStringList text{QStringLiteral("usage: ./korveld [-b address] [-p port] [-t connections] [-u identity] "
                                        "[-v | -w] [-P host:port [-A user:password]]")};
        for (int i = 1; i < lines; ++i)
            text << QStringLiteral("  -p <port>   port number %1").arg(i);
        MessageBoxRequest request;
        request.text = text.join(CR);
        request.buttons = {QStringLiteral("OK")};
        request.fixedPitch = fixedPitch;
        bool seen = false, fixed = false, unwrapped = false, inside = false;
        QString shown;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            auto* area = box->findChild<QPlainTextEdit*>();
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (area) {
                seen = true;
                fixed = QFontInfo(area->font()).fixedPitch();
                unwrapped = area->lineWrapMode() == QPlainTextEdit::NoWrap && area->isReadOnly();
                shown = area->toPlainText();
            } else if (label) {
                seen = true;
                fixed = QFontInfo(label->font()).fixedPitch();
                shown = label->text();
                QCOMPARE(label->textFormat(), Qt::PlainText);
            }
            inside = box->screen()->availableGeometry().contains(box->frameGeometry());
            QTest::keyClick(box, Qt::Key_Return);
        });
        QCOMPARE(WidgetDialogs().ask(request), 0);
        QVERIFY(seen);
        QCOMPARE(fixed, fixedPitch);
        QCOMPARE(unwrapped, fixedPitch);
        QVERIFY(inside);
        QCOMPARE(shown, text.join(QLatin1Char('\n')));
    }
};

ORVANTA_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
