// Every text the windows show fits its control in the edition that is built:
// no label, check box or button cuts its text off, in English or in Italian.
#include "control/WindowCtrl.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "shell/App.h"
#include "support/TestMain.h"
#include "support/Fakes.h"
#include "support/WindowFixture.h"
#include "updater/KR_Updater.h"
#include "updater/WindowUpdate.h"
#include "windows/WindowAboutBox.h"
#include "windows/WindowClientSetting.h"
#include "windows/WindowDonate.h"
#include "windows/WindowLog.h"
#include "windows/WindowPlugInInfo.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>

using namespace orv;
using orvtest::WindowFixture;

namespace {

// How far the widest line of a text reaches when drawn in a font: its ink,
// not the room the last character leaves after it.
int widestLine(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, qMax(0, metrics.tightBoundingRect(line).right() + 1));
    return widest;
}

// What does not fit among the texts shown inside `window`, one entry each.
QStringList clippedTexts(QWidget* window)
{
    QStringList clipped;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() <= 0)
            continue;
        const QFontMetrics metrics(w->font());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty())
                continue;
            const QRect room = label->contentsRect().marginsRemoved(
                QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
            bool fits;
            if (label->wordWrap()) {
                fits = label->heightForWidth(label->width()) <= label->height();
                // A single word longer than the line is cut even when wrapped.
                for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+"))))
                    fits = fits && metrics.horizontalAdvance(word) <= room.width();
            } else {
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
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            if (box->text().isEmpty())
                continue;
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            if (widestLine(metrics, box->text()) > room.width())
                clipped << QStringLiteral("%1 (%2 wide, the text %3): %4")
                               .arg(box->objectName())
                               .arg(room.width())
                               .arg(widestLine(metrics, box->text()))
                               .arg(box->text());
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            QStyleOptionButton option;
            option.initFrom(button);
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

void expectAllFit(QWidget* window)
{
    const QStringList clipped = clippedTexts(window);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));
}

} // namespace

class TestTextFit : public QObject {
    Q_OBJECT
private slots:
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
            w->TimerControllo->fire();
            w->TimerControllo->setMode(0);
        }
        if (page >= 0) {
            w->TriangoloOpzioni->setValue(true);
            w->TabPanel1->setCurrentIndex(page);
        }
        expectAllFit(w);
        if (WindowClientSetting* panel = WindowClientSetting::existing())
            panel->Close();
    }

    void panels_data()
    {
        QTest::addColumn<int>("edge");
        QTest::newRow("mail-client settings") << 1;
        QTest::newRow("plug-in details") << 2;
    }
    void panels()
    {
        QFETCH(int, edge);
        WindowFixture f;
        WindowCtrl* w = f.openQuiet();
        w->TriangoloOpzioni->setValue(true);
        DrawerPanel* panel = nullptr;
        if (edge == 1) {
            panel = WindowClientSetting::instance();
        } else {
            WindowPlugInInfo* details = WindowPlugInInfo::instance();
            details->LabelPluginFileName->setText(QStringLiteral("quillpost.lua"));
            panel = details;
        }
        panel->ShowWithin(w, edge);
        expectAllFit(panel);
        panel->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void windows_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("about box") << "about";
        QTest::newRow("donation window, with its countdown") << "donate-timer";
        QTest::newRow("donation window, from the menu") << "donate";
        QTest::newRow("log viewer") << "log";
    }
    void windows()
    {
        QFETCH(QString, window);
        WindowFixture f;
        f.openQuiet();
        if (window == QLatin1String("about")) {
            WindowAboutBox about;
            about.show();
            expectAllFit(&about);
        } else if (window.startsWith(QLatin1String("donate"))) {
            f.app.UseDonationTimer = window.endsWith(QLatin1String("timer"));
            WindowDonate donate;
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

    // The update window in its states: checking, a newer application, a
    // newer engine, an error.
    void updateWindow_data()
    {
        QTest::addColumn<QByteArrayList>("outputs"); // what each check's command prints, in turn
        QTest::addColumn<int>("lastExitCode");
        QTest::newRow("checking") << QByteArrayList{} << 0;
        QTest::newRow("newer application") << QByteArrayList{"2.6->http://example.test/download\n"} << 0;
        QTest::newRow("newer engine")
            << QByteArrayList{"2.5->http://example.test/download\n", "0.3.0\n"} << 0;
        QTest::newRow("error") << QByteArrayList{"nothing"} << 7;
    }
    void updateWindow()
    {
        QFETCH(QByteArrayList, outputs);
        QFETCH(int, lastExitCode);
        WindowFixture f;
        WindowCtrl* main = f.open();
        main->UpdaterEngine->ResetUpdateProcess();
        main->TimerControllo->setMode(0);
        QPointer<WindowUpdate> w = WindowUpdate::instance();
        w->show();
        for (qsizetype i = 0; i < outputs.size(); ++i) {
            auto* shell = static_cast<orvtest::FakeAsyncShell*>(w->UpdaterEngine->UpdaterShell.get());
            shell->complete(i + 1 == outputs.size() ? lastExitCode : 0,
                            normaliseLineEndsToCR(QString::fromUtf8(outputs.at(i))));
        }
        expectAllFit(w);
        if (w)
            w->done(QDialog::Rejected);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

ORVANTA_TEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
