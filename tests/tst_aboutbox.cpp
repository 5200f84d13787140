// The about box: its title line, the engine version taken from the daemon's
// version text each time it is made, and its two link labels (red while
// pressed, opening only web addresses).
#include "BuildConfig.h"
#include "app/App.h"
#include "gui/WindowAboutBox.h"
#include "gui/WindowCtrl.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "support/Control.h"
#include "support/Standin.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>

using namespace orv;
using orvtest::WindowFixture;

namespace {

// The expected engine label for a version: the version sits in the parentheses and a line break
// separates it from the pointer to the project site, so an empty version gives "()" followed by
// the break.
QString engineLabel(const QString& version)
{
    return Bi("Includes the binary version of korvel (", "Include la versione binaria di korvel (") + version
           + QStringLiteral(")\n")
           + Bi("For more information visit the project site at:", "Per ulteriori informazioni visitare il sito:");
}

} // namespace

class TestAboutBox : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the faked daemon's exit code and output, and the version the label must show.
    // The rows make the version the second blank-separated word with its CR or CR LF dropped:
    // "korveld 1.0.0-rc1 (build 7)\r" gives "1.0.0-rc1" and "whatever text here" gives "text".
    // Empty output, exit code 127 with no output, and a single word all give an empty version.
    void texts_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("version");
        QTest::newRow("stand-in") << 0 << "korveld 0.2.9\r"
                                  << "0.2.9";
        QTest::newRow("empty output") << 0 << ""
                                      << "";
        QTest::newRow("no engine") << 127 << ""
                                   << "";
        QTest::newRow("CR LF line end") << 0 << "korveld 0.3.0\r\n"
                                        << "0.3.0";
        QTest::newRow("more words") << 0 << "korveld 1.0.0-rc1 (build 7)\r"
                                    << "1.0.0-rc1";
        QTest::newRow("second word unchecked") << 0 << "whatever text here"
                                               << "text";
        QTest::newRow("no blank") << 0 << "korveld\r"
                                  << "";
    }

    void texts()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, version);
        WindowFixture f;
        f.open();
        // The answer is set before the box is constructed, and the label is read straight after
        // construction without showing the box, so the version has to be available by then.
        f.shell->answer(QStringLiteral("korveld"), exitCode, output);
        WindowAboutBox box;
        // Constructing the box registers it as the existing instance, and the check after reject()
        // expects that registration to be cleared.
        QCOMPARE(WindowAboutBox::existing(), &box);
        QCOMPARE(controlNamed<QLabel>(&box, "StaticText1")->text(), QStringLiteral("Orvanta v." ORVANTA_VERSION));
        QCOMPARE(controlNamed<QLabel>(&box, "StaticText2")->text(),
                 Bi("Made by the Orvanta developers", "Realizzato dagli sviluppatori di Orvanta"));
        QCOMPARE(controlNamed<QLabel>(&box, "StaticText4")->text(), engineLabel(version));
        // Character 13 is the CR that ends the daemon's output; it must not reach the label for
        // either line-end style.
        QVERIFY(!controlNamed<QLabel>(&box, "StaticText4")->text().contains(QChar(13)));
        QCOMPARE(controlNamed<LinkLabel>(&box, "StaticText3")->text(), WindowAboutBox::kApplicationSite);
        QCOMPARE(controlNamed<LinkLabel>(&box, "StaticText5")->text(), WindowAboutBox::kEngineSite);
        // This fixed size matches the minimum and maximum sizes checked in frame().
        QCOMPARE(box.size(), QSize(289, 217));
        QCOMPARE(box.windowTitle(), Bi("About Orvanta", "Informazioni su Orvanta"));
        // Every label, the link labels included, must use plain text, so version text and
        // addresses are never interpreted as markup.
        for (QLabel* label : box.findChildren<QLabel*>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        box.reject();
        QVERIFY(!WindowAboutBox::existing());
    }

    void realStandInVersion()
    {
        // The stand-in engine in the support folder, asked for its version.
        WindowFixture f;
        f.app.DaemonBinaryName = orvtest::ownDaemonName(QStringLiteral("about"));
        const QString exe = orvtest::installStandin(f.support.path(), f.app.DaemonBinaryName);
        QVERIFY(!exe.isEmpty());
        QFile conf(f.support.path() + QStringLiteral("/korveld.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("version=0.4.2-test\n");
        conf.close();
        f.shell->setHandler([exe](const ShellCommand& c) -> std::optional<ShellResult> {
            if (c.program != exe || c.arguments != QStringList{QStringLiteral("-V")})
                return std::nullopt;
            return ProcessShell().run(c);
        });
        f.open();
        WindowAboutBox box;
        QCOMPARE(controlNamed<QLabel>(&box, "StaticText4")->text(), engineLabel(QStringLiteral("0.4.2-test")));
    }

    void eachShowingRebuildsTheTexts()
    {
        WindowFixture f;
        f.open();
        QStringList shown;
        QList<bool> registered;
        // The modal hook replaces actually running the dialog. During each showing it records the
        // engine label and whether the shown dialog is the registered instance. It then returns 0
        // at once so that the action returns.
        f.dialogs->onModal = [&](QDialog& d) {
            shown << controlNamed<QLabel>(&d, "StaticText4")->text();
            registered << (WindowAboutBox::existing() == &d);
            return 0;
        };
        // The first showing uses the fixture's default answer, which the expected list below makes
        // version 0.2.9. The action's result is expected to be false.
        QVERIFY(!App().AppleAboutBox_Action());
        // The answer changes between showings, and the second label shows 0.3.5, so each showing
        // builds a fresh box that queries the version again.
        f.shell->answer(QStringLiteral("korveld"), 0, QStringLiteral("korveld 0.3.5\r"));
        App().AppleAboutBox_Action();
        QCOMPARE(shown, (QStringList{engineLabel(QStringLiteral("0.2.9")), engineLabel(QStringLiteral("0.3.5"))}));
        QCOMPARE(registered, (QList<bool>{true, true}));
        QCOMPARE(f.dialogs->modalWindows,
                 (QStringList{QStringLiteral("WindowAboutBox"), QStringLiteral("WindowAboutBox")}));
    }

    // The press is always at (140, 10) on the label, while the release point varies. (140, 300)
    // lies below the 217-pixel-high box, yet the address still opens, so opening does not require
    // releasing over the link.
    void linkLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QPoint>("release");
        QTest::newRow("application site") << "StaticText3" << QPoint(140, 10);
        QTest::newRow("engine site, released outside") << "StaticText5" << QPoint(140, 300);
    }

    void linkLabels()
    {
        QFETCH(QString, label);
        QFETCH(QPoint, release);
        WindowFixture f;
        WindowAboutBox box;
        box.show();
        auto* link = box.findChild<LinkLabel*>(label);
        QVERIFY(link);
        // At rest the link is blue and underlined. It turns red between press and release, opens
        // nothing on press, and opens its own text as a URL exactly once on release.
        QCOMPARE(link->textColour(), QColor(0, 0, 255));
        QVERIFY(link->font().underline());
        QTest::mousePress(link, Qt::LeftButton, {}, QPoint(140, 10));
        QCOMPARE(link->textColour(), QColor(255, 0, 0));
        QVERIFY(f.revealer->urls.isEmpty());
        QTest::mouseRelease(link, Qt::LeftButton, {}, release);
        QCOMPARE(link->textColour(), QColor(0, 0, 255));
        QCOMPARE(f.revealer->urls, QList<QUrl>{QUrl(link->text())});
        box.reject();
    }

    // From the keyboard: at opening no link has the focus, and Return or
    // Escape closes the box; a link reached with Tab (from the top down and
    // round) opens with Return, Enter or Space, and keeps the box open; a key
    // repeating while held opens nothing more.
    void keys_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("opened"); // the link whose address opens, empty for none
        QTest::addColumn<bool>("closes");
        QTest::newRow("no link, Return") << 0 << int(Qt::Key_Return) << "" << true;
        QTest::newRow("no link, Enter") << 0 << int(Qt::Key_Enter) << "" << true;
        QTest::newRow("no link, Escape") << 0 << int(Qt::Key_Escape) << "" << true;
        QTest::newRow("no link, Space") << 0 << int(Qt::Key_Space) << "" << false;
        QTest::newRow("application site, Return") << 1 << int(Qt::Key_Return) << "StaticText3" << false;
        QTest::newRow("application site, Space") << 1 << int(Qt::Key_Space) << "StaticText3" << false;
        QTest::newRow("application site, Escape") << 1 << int(Qt::Key_Escape) << "" << true;
        QTest::newRow("engine site, Space") << 2 << int(Qt::Key_Space) << "StaticText5" << false;
        QTest::newRow("engine site, Enter") << 2 << int(Qt::Key_Enter) << "StaticText5" << false;
        // Three Tabs wrap past the engine link back to the application link; this is the parity
        // rule used in the check below.
        QTest::newRow("round to the application site, Return") << 3 << int(Qt::Key_Return) << "StaticText3" << false;
    }
    void keys()
    {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(QString, opened);
        QFETCH(bool, closes);
        WindowFixture f;
        WindowAboutBox box;
        box.show();
        QApplication::setActiveWindow(&box);
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // On failure, the name of the focused widget is printed, showing which control took the
        // initial focus instead of a non-link.
        QVERIFY2(!qobject_cast<LinkLabel*>(focus), qPrintable(focus->objectName()));
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        if (tabs > 0) {
            QVERIFY(qobject_cast<LinkLabel*>(target));
            // Odd Tab counts must land on StaticText3 and even counts on StaticText5. For example,
            // 1 and 3 reach the application site and 2 reaches the engine site.
            QCOMPARE(target->objectName(), tabs % 2 ? QStringLiteral("StaticText3") : QStringLiteral("StaticText5"));
        }
        QVERIFY(f.revealer->urls.isEmpty());
        QTest::keyClick(target, Qt::Key(key));
        // Builds the expected list: none when the row names no link, otherwise the named link's
        // own text as the single URL.
        const QList<QUrl> urls =
            opened.isEmpty() ? QList<QUrl>{}
                             : QList<QUrl>{QUrl(controlNamed<LinkLabel>(&box, opened.toLatin1().constData())->text())};
        QCOMPARE(f.revealer->urls, urls);
        QCOMPARE(box.isVisible(), !closes);
        QCOMPARE(WindowAboutBox::existing() == &box, !closes);
        if (!opened.isEmpty()) {
            QCOMPARE(controlNamed<LinkLabel>(&box, opened.toLatin1().constData())->textColour(), QColor(0, 0, 255));
            // The final true marks the press as auto-repeat. Sending it must leave the count at
            // one opened URL.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key(key), Qt::NoModifier, QString(), true);
            QApplication::sendEvent(target, &repeat);
            QCOMPARE(f.revealer->urls.size(), 1);
        }
        box.reject();
    }

    // The link that has the focus shows it: the style's focus frame round
    // its address, drawn only while it has the focus.
    void focusFrameShows()
    {
        WindowFixture f;
        WindowAboutBox box;
        box.show();
        QApplication::setActiveWindow(&box);
        QVERIFY(QTest::qWaitForWindowActive(&box));
        auto* link = controlNamed<LinkLabel>(&box, "StaticText3");
        // A snapshot taken before the link has focus. After Tab moves focus onto the link, the
        // rendering must differ, which shows the focus frame being drawn.
        const QImage before = link->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), link);
        QVERIFY(link->grab().toImage() != before);
        box.reject();
    }

    // The box keeps its size: a close button and no minimise or maximise button.
    void frame()
    {
        WindowFixture f;
        WindowAboutBox box;
        const Qt::WindowFlags flags = box.windowFlags();
        // With CustomizeWindowHint set, the button hints alone decide the title-bar buttons. Equal
        // minimum and maximum sizes stop resizing.
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(box.minimumSize(), QSize(289, 217));
        QCOMPARE(box.maximumSize(), QSize(289, 217));
    }

    void onlyWebAddressesOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://www.orvanta.example/" << true;
        QTest::newRow("http") << "http://korvel.example/docs?x=1" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("mailto") << "mailto:someone@example.com" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("empty") << "" << false;
    }

    void onlyWebAddressesOpen()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        WindowFixture f;
        // The return value reports whether the address was opened, and each accepted address
        // reaches the fixture's revealer exactly once while a refused one never does.
        QCOMPARE(openWebAddress(address), opens);
        QCOMPARE(f.revealer->urls.size(), opens ? 1 : 0);
    }
};

ORVANTA_TEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
