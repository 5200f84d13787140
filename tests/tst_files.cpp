// Showing the engine's files and folders, reading plug-in file values, and
// the reset command.
#include "app/App.h"
#include "core/PluginScan.h"
#include "gui/WindowAboutBox.h"
#include "gui/WindowCtrl.h"
#include "gui/WindowDonate.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "support/Control.h"
#include "support/TestMain.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

using namespace orv;
using orvtest::WindowFixture;

namespace {

void touch(const QString& path)
{
    // The parent folders are made first because callers pass paths several levels deep, such as
    // src/lua/aurora_mail.lua, whose folders do not exist yet in a fresh support folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed open records the failure and returns from this helper only; the calling test goes
    // on and fails later on the missing file.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x\n");
}

// The confirmation text must match the box's text exactly: it is compared both with the asked box
// and with the list of messages shown.
const QString kConfirmation = Bi(
    "This command allow to delete all support files (korveld service) that Orvanta has installed into the "
    "system.\r Do you confirm this operation?\r\r- If you wish to reset Orvanta, confirm the operation and reopen it "
    "(all eventual updates shall be re-downloaded).\r\r- If you wish to uninstall Orvanta, confirm the operation "
    "and trash its folder.\r\r\r",
    "Questo comando consente di eliminare tutti i file di supporto (servizio korveld) che Orvanta ha installato nel "
    "sistema.\rConfermi questa l'operazione?\r\r- Se vuoi resettare Orvanta, conferma l'operazione e poi riaprilo "
    "nuovamente (tutti gli eventuali aggiornamenti dovranno essere nuovamente scaricati).\r\r- Se vuoi "
    "disinstallare Orvanta, conferma l'operazione e cestina la cartella che lo contiene.\r\r\r");
// Matched exactly in the message hook of resetDeletesTheSupportFolderAndQuits to find the moment
// the success message is shown.
const QString kSuccess = Bi("The operation was successfull. Now Orvanta will be closed.",
                            "L'operazione è stata eseguita con successo. Orvanta verrà ora chiuso.");
// Only a prefix: the refusal message must start with it and be longer, so a reason has to follow
// it.
const QString kFailure = Bi("An unexpected error occurred.", "Si è verificato un errore imprevisto.") + CR;

// A support folder where the application keeps it, with a sibling beside it.
struct DataFolder {
    // The real application data folder, not a temporary one; support and sibling are built from
    // it, so data must stay declared before them for the member initialisation order to hold.
    QString data = Paths::applicationSupportDir();
    QString support = data + QStringLiteral("/Orvanta");
    QString sibling = data + QStringLiteral("/Neighbour");
    // The support folder gets an engine file, a plug-in and a log, and the sibling one file; the
    // reset tests check which of these survive.
    DataFolder()
    {
        touch(support + QStringLiteral("/korveld"));
        touch(support + QStringLiteral("/src/lua/aurora_mail.lua"));
        touch(support + QStringLiteral("/korveld.log"));
        touch(sibling + QStringLiteral("/keep.txt"));
    }
    // Only the two folders made here are removed; the data folder itself is left in place.
    ~DataFolder()
    {
        QDir(support).removeRecursively();
        QDir(sibling).removeRecursively();
    }
};

// The command that shows a file, a folder or an address.
enum class Show { PluginsFolder, PluginFile, LogFile, Donation, Link };

// The folder the application believes is its support folder: outside the
// data folder, the data folder itself, another folder in it, or none.
enum class Believed { Temp, DataFolder, Sibling, Unknown };

} // namespace

// Each test builds a WindowFixture, whose revealer and dialogs record what would have been shown
// or said instead of showing it.
class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void reveal_data()
    {
        // Each row runs one show command on a freshly filled support folder and checks both the
        // warning said and the path handed to the revealer.
        QTest::addColumn<Show>("command");
        QTest::addColumn<QStringList>("files"); // made in the support folder first; "/" ends a folder
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("shown"); // path relative to the support folder, "" none
        QTest::addColumn<QString>("message");
        const QString noFolder =
            Bi("The plug-ins folder could not be found.", "Impossibile localizzare la cartella dei plug-ins.");
        const QString noPlugin =
            Bi("The plug-in file could not be found.", "Impossibile localizzare il file del plug-in.");
        const QString noLog = Bi("The log file could not be found.", "Impossibile localizzare il file del resoconto.");
        // The usual engine layout: the daemon, one plug-in file and a plug-in subfolder, the last
        // made as a folder because of its trailing slash.
        const QStringList engine{"korveld", "src/lua/aurora_mail.lua", "src/lua/common/"};

        QTest::newRow("plug-ins folder") << Show::PluginsFolder << engine << ""
                                         << "src/lua"
                                         << "";
        // With only the daemon there is no src/lua folder, so the folder command warns instead of
        // showing anything.
        QTest::newRow("plug-ins folder before the engine is installed")
            << Show::PluginsFolder << QStringList{"korveld"} << ""
            << "" << noFolder;
        QTest::newRow("plug-in file") << Show::PluginFile << engine << "aurora_mail.lua"
                                      << "src/lua/aurora_mail.lua"
                                      << "";
        // A plug-in name that names a folder is still shown, as the folder path itself.
        QTest::newRow("plug-in name of a folder") << Show::PluginFile << engine << "common"
                                                  << "src/lua/common"
                                                  << "";
        QTest::newRow("plug-in file missing") << Show::PluginFile << engine << "nowhere.lua"
                                              << "" << noPlugin;
        QTest::newRow("plug-in file, no plug-ins folder") << Show::PluginFile << QStringList{} << "aurora_mail.lua"
                                                          << "" << noPlugin;
        // The log file exists, yet a name that climbs out of the plug-ins folder is refused with
        // the plug-in warning.
        QTest::newRow("plug-in name leaving the folder")
            << Show::PluginFile << (engine + QStringList{"korveld.log"}) << "../../korveld.log"
            << "" << noPlugin;
        QTest::newRow("log file") << Show::LogFile << (engine + QStringList{"korveld.log"}) << "korveld.log"
                                  << "korveld.log"
                                  << "";
        QTest::newRow("log not written yet") << Show::LogFile << engine << "korveld.log"
                                             << "" << noLog;
        // A log name is taken only as a file directly in the support folder; a relative path to a
        // file deeper down gets the log warning.
        QTest::newRow("log name of a file deeper down") << Show::LogFile << engine << "src/lua/aurora_mail.lua"
                                                        << "" << noLog;
    }

    void reveal()
    {
        QFETCH(Show, command);
        QFETCH(QStringList, files);
        QFETCH(QString, argument);
        QFETCH(QString, shown);
        QFETCH(QString, message);
        WindowFixture f;
        const QString root = f.support.path();
        // Entries ending in a slash become empty folders; all others become small files through
        // touch.
        for (const QString& file : files) {
            if (file.endsWith(QLatin1Char('/')))
                QDir().mkpath(root + QLatin1Char('/') + file);
            else
                touch(root + QLatin1Char('/') + file);
        }

        // Only the three file commands occur in these rows; Donation and Link are exercised in
        // noProgramToShowItIsTold.
        if (command == Show::PluginsFolder)
            f.app.MostraCartellaPlugins();
        else if (command == Show::PluginFile)
            f.app.MostraFilePlugin(argument);
        else
            f.app.MostraFileResoconto(argument);

        // Either no message at all or exactly the one expected, and any such message must be a
        // warning.
        QCOMPARE(f.dialogs->messages, message.isEmpty() ? QStringList{} : QStringList{message});
        if (!message.isEmpty())
            QCOMPARE(f.dialogs->kinds.last(), MessageBoxRequest::Icon::Warning);
        // The expected path is absolute: the relative one from the row joined to the fixture's
        // support folder.
        const QStringList expected = shown.isEmpty() ? QStringList{} : QStringList{root + QLatin1Char('/') + shown};
        // The folder command must reach only the revealer's folder list and the file commands only
        // its revealed list; the other list must stay empty in each case.
        QCOMPARE(command == Show::PluginsFolder ? f.revealer->folders : f.revealer->revealed, expected);
        QCOMPARE(command == Show::PluginsFolder ? f.revealer->revealed : f.revealer->folders, QStringList{});
    }

    // Where the desktop has no program to open an address or show a folder or
    // a file, the user is told which, instead of nothing happening.
    void noProgramToShowItIsTold_data()
    {
        QTest::addColumn<Show>("command");
        QTest::addColumn<QString>("message"); // its first line; the address or path follows
        QTest::addColumn<QString>("target");  // relative to the support folder, or an address
        const QString folder = Bi("No program was found to show the folder:",
                                  "Non è stato trovato alcun programma per mostrare la cartella:");
        const QString file =
            Bi("No program was found to show the file:", "Non è stato trovato alcun programma per mostrare il file:");
        const QString web = Bi("No program was found to open the web address:",
                               "Non è stato trovato alcun programma per aprire l'indirizzo web:");
        QTest::newRow("Show Plug-ins Folder...") << Show::PluginsFolder << folder << "src/lua";
        QTest::newRow("plug-in file's reveal button") << Show::PluginFile << file << "src/lua/aurora_mail.lua";
        QTest::newRow("log file's reveal button") << Show::LogFile << file << "korveld.log";
        QTest::newRow("Make donation...") << Show::Donation << web << "https://donate.example.test/orvanta";
        QTest::newRow("about box's link") << Show::Link << web << "https://www.example.test/orvanta";
        // A long address is shown whole, in lines a message box can show.
        QTest::newRow("long address")
            << Show::Donation << web
            << "https://www.example.test/cgi-bin/webscr?cmd=_xclick&business=donations%40orvanta.example&"
               "item_name=Orvanta&item_number=1&no_shipping=1&currency_code=EUR";
    }
    void noProgramToShowItIsTold()
    {
        QFETCH(Show, command);
        QFETCH(QString, message);
        QFETCH(QString, target);
        WindowFixture f;
        // With works false the revealer reports that no program could show the target, which is
        // the case under test.
        f.revealer->works = false;
        const QString root = f.support.path();
        // Every target is created first, so the only message can be about a missing program, not a
        // missing file.
        for (const char* file : {"korveld", "korveld.log", "src/lua/aurora_mail.lua"})
            touch(root + QLatin1Char('/') + QLatin1String(file));
        switch (command) {
        case Show::PluginsFolder: f.app.MostraCartellaPlugins(); break;
        case Show::PluginFile: f.app.MostraFilePlugin(QStringLiteral("aurora_mail.lua")); break;
        case Show::LogFile: f.app.MostraFileResoconto(QStringLiteral("korveld.log")); break;
        // The donation goes through the window's button with its countdown off, so the click acts
        // at once.
        case Show::Donation: {
            f.app.DonationURL = target;
            WindowDonate donate(WindowDonate::Countdown::Off);
            controlNamed<QPushButton>(&donate, "ButtonDonate")->click();
            break;
        }
        // Here the call itself must report failure, besides the message checked below.
        case Show::Link: QVERIFY(!openWebAddress(target)); break;
        }
        // Addresses are expected as given; file and folder targets as absolute paths under the
        // support folder.
        const QString shown = target.contains(QLatin1String("://")) ? target : root + QLatin1Char('/') + target;
        QCOMPARE(f.dialogs->messages.size(), 1);
        // The message is split at CR: the first piece must be the row's line, and the rest joined
        // again must give the whole target, each piece at most 64 characters long.
        QStringList lines = f.dialogs->messages.first().split(CR);
        QCOMPARE(lines.takeFirst(), message);
        QCOMPARE(lines.join(QString()), shown);
        for (const QString& line : std::as_const(lines))
            QVERIFY2(line.size() <= 64, qPrintable(line));
        // With a program for it, nothing is said.
        f.revealer->works = true;
        f.dialogs->messages.clear();
        if (command == Show::PluginsFolder)
            f.app.MostraCartellaPlugins();
        else if (command == Show::Link)
            QVERIFY(openWebAddress(target));
        QCOMPARE(f.dialogs->messages, QStringList{});
    }

    void plugInFileValue_data()
    {
        // The rows pin down how a value is found: the first occurrence of the key's text anywhere,
        // even inside a longer word or a comment, then the text between the next two double quotes
        // after it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "PLUGIN_NAME = \"Mail\"\n"
                               << "PLUGIN_NAME"
                               << "Mail";
        QTest::newRow("empty quotes") << "PLUGIN_NAME = \"\"\nPLUGIN_VERSION = \"1.0\""
                                      << "PLUGIN_NAME"
                                      << "";
        QTest::newRow("absent key") << "PLUGIN_NAME = \"Mail\""
                                    << "PLUGIN_VERSION"
                                    << "";
        // MY_PLUGIN_NAME contains the key's text and comes first, so its value Other wins over the
        // real entry.
        QTest::newRow("inside a longer word") << "MY_PLUGIN_NAME = \"Other\"\nPLUGIN_NAME = \"Mail\""
                                              << "PLUGIN_NAME"
                                              << "Other";
        // The key first appears in a comment, and the next double-quoted text after it is docs on
        // the following line.
        QTest::newRow("first occurrence in a comment")
            << "-- PLUGIN_NAME is set below\n-- see \"docs\"\nPLUGIN_NAME = \"Mail\""
            << "PLUGIN_NAME"
            << "docs";
        // Single quotes are skipped over, so the value comes from the next double-quoted text,
        // that of PLUGIN_VERSION.
        QTest::newRow("single quotes are not quotes") << "PLUGIN_NAME = 'Mail'\nPLUGIN_VERSION = \"0.1\""
                                                      << "PLUGIN_NAME"
                                                      << "0.1";
        // PLUGIN_REQUIRE_VERSION does not contain PLUGIN_VERSION as text, so the first occurrence
        // found is the real key.
        QTest::newRow("version keys stay apart") << "PLUGIN_REQUIRE_VERSION = \"0.1.9\"\nPLUGIN_VERSION = \"1.2\""
                                                 << "PLUGIN_VERSION"
                                                 << "1.2";
        QTest::newRow("required version") << "PLUGIN_VERSION = \"1.2\"\nPLUGIN_REQUIRE_VERSION = \"0.1.9\""
                                          << "PLUGIN_REQUIRE_VERSION"
                                          << "0.1.9";
        QTest::newRow("value across lines") << "PLUGIN_NAME = \"two\nlines\""
                                            << "PLUGIN_NAME"
                                            << "two\nlines";
        // An opening quote without its closing one gives an empty value.
        QTest::newRow("one quote only") << "PLUGIN_NAME = \"Mail"
                                        << "PLUGIN_NAME"
                                        << "";
        // The quotes on the earlier line lie before the key and are not used; none follow it, so
        // the value is empty.
        QTest::newRow("no quote after the key") << "x = \"a\"\nPLUGIN_NAME = Mail"
                                                << "PLUGIN_NAME"
                                                << "";
        QTest::newRow("case matters") << "plugin_name = \"mail\""
                                      << "PLUGIN_NAME"
                                      << "";
    }

    void plugInFileValue()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // Both the text and the key are handed over as UTF-8 bytes.
        QCOMPARE(GetPlugInFileValue(text.toUtf8(), key.toUtf8()), value);
    }

    void resetAsksFirstAndCancelDeletesNothing()
    {
        WindowFixture f;
        DataFolder data;
        f.app.WorkingMacDir = data.support;
        WindowCtrl* w = f.openQuiet();
        // With no answers queued the box ends as if Escape were pressed, which selects the second
        // button.
        f.app.ResetOrvanta(); // no answer: the box is closed with Escape

        QCOMPARE(f.dialogs->asked.size(), 1);
        const MessageBoxRequest& box = f.dialogs->asked.first();
        QCOMPARE(box.title, Bi("Confirm operation...", "Conferma operazione..."));
        QCOMPARE(box.text, kConfirmation);
        QCOMPARE(box.icon, MessageBoxRequest::Icon::Warning);
        QCOMPARE(box.buttons.size(), 2);
        QCOMPARE(box.buttons.first(), QStringLiteral("OK"));
        // Both Return and Escape select the second button, so only an explicit OK goes on with the
        // deletion.
        QCOMPARE(box.defaultButton, 1); // Return cancels
        QCOMPARE(box.escapeButton, 1);
        QCOMPARE(f.dialogs->messages, QStringList{kConfirmation});
        QVERIFY(QFileInfo::exists(data.support + QStringLiteral("/src/lua/aurora_mail.lua")));
        QCOMPARE(WindowCtrl::existing(), w);
        // Empty preferences show the window's close path never ran, so the application did not
        // quit.
        QVERIFY(f.readPreferences().isEmpty());

        // The second button is Cancel; it too must leave the folder and the window as they were.
        f.dialogs->answers = {1}; // Cancel pressed
        f.app.ResetOrvanta();
        QVERIFY(QFileInfo::exists(data.support + QStringLiteral("/korveld")));
        QCOMPARE(WindowCtrl::existing(), w);
    }

    void resetDeletesTheSupportFolderAndQuits()
    {
        WindowFixture f;
        DataFolder data;
        f.app.WorkingMacDir = data.support;
        // The status timer is set to one-shot here, so the hook below can see whether the reset
        // has already turned it off.
        controlNamed<ModeTimer>(f.openQuiet(), "TimerControllo")->setMode(ModeTimer::Mode::OneShot);
        // The first button, OK, confirms the deletion.
        f.dialogs->answers = {0};
        bool windowOpenAtMessage = false;
        // The state is recorded at the moment the success message is shown, while the window must
        // still exist with its poll already stopped.
        f.dialogs->onMessage = [&](const QString& text) {
            if (text == kSuccess)
                windowOpenAtMessage = WindowCtrl::existing()
                                      && controlNamed<ModeTimer>(WindowCtrl::existing(), "TimerControllo")->mode()
                                             == ModeTimer::Mode::Off;
        };

        f.app.ResetOrvanta();
        // Deferred deletions are flushed so that the window closed by the quit is really gone
        // before existing() is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(!QFileInfo::exists(data.support));
        // Only the support folder is removed; a sibling folder in the same data folder keeps its
        // file.
        QVERIFY(QFileInfo::exists(data.sibling + QStringLiteral("/keep.txt")));
        QCOMPARE(f.dialogs->messages.last(), kSuccess);
        QCOMPARE(f.dialogs->kinds.last(), MessageBoxRequest::Icon::Information);
        QVERIFY(windowOpenAtMessage); // the message first, the status poll already stopped
        // The quit went through the main window's close path: it wrote the
        // preferences (outside the support folder) and recreated nothing.
        QVERIFY(!WindowCtrl::existing());
        // The preferences file lies outside the support folder, so writing it on close does not
        // bring the deleted folder back.
        QVERIFY(f.readPreferences().contains("<Orvanta section>"));
        QVERIFY(!QFileInfo::exists(data.support));
    }

    void resetRefusesAnythingButTheSupportFolder_data()
    {
        // Each row points the believed support folder at a place the reset must refuse to delete.
        QTest::addColumn<Believed>("where");
        QTest::newRow("outside the data folder") << Believed::Temp;
        QTest::newRow("the data folder itself") << Believed::DataFolder;
        QTest::newRow("another folder in the data folder") << Believed::Sibling;
        QTest::newRow("unknown") << Believed::Unknown;
    }

    void resetRefusesAnythingButTheSupportFolder()
    {
        QFETCH(Believed, where);
        WindowFixture f;
        DataFolder data;
        WindowCtrl* w = f.openQuiet();
        // A daemon file in the fixture's temporary support folder, which the Temp row must not
        // remove.
        touch(f.support.path() + QStringLiteral("/korveld"));
        // Unknown is the empty string: no folder at all is believed to be the support folder.
        const QString target = where == Believed::Temp         ? f.support.path()
                               : where == Believed::DataFolder ? data.data
                               : where == Believed::Sibling    ? data.sibling
                                                               : QString();
        f.app.WorkingMacDir = target;
        // Two answers: OK on the confirmation, then one to close the failure message that follows.
        f.dialogs->answers = {0, 0};

        f.app.ResetOrvanta();

        // Exactly two messages: the confirmation and the critical failure with its reason.
        QCOMPARE(f.dialogs->messages.size(), 2);
        QVERIFY(f.dialogs->messages.last().startsWith(kFailure));
        QVERIFY(f.dialogs->messages.last().size() > kFailure.size()); // with a reason
        QCOMPARE(f.dialogs->kinds.last(), MessageBoxRequest::Icon::Critical);
        // None of the three folders may lose anything, whichever of them was believed to be the
        // support folder.
        QVERIFY(QFileInfo::exists(f.support.path() + QStringLiteral("/korveld")));
        QVERIFY(QFileInfo::exists(data.support + QStringLiteral("/korveld")));
        QVERIFY(QFileInfo::exists(data.sibling + QStringLiteral("/keep.txt")));
        QCOMPARE(WindowCtrl::existing(), w); // still running
        // No preferences were written, so the refusal did not quit through the window's close
        // path.
        QVERIFY(f.readPreferences().isEmpty());

        // The command can be chosen again and asks again.
        f.app.ResetOrvanta();
        // The count of confirmation requests rises to two, so a refusal leaves the command usable
        // and it asks again before doing anything.
        QCOMPARE(f.dialogs->asked.size(), 2);
    }
};

ORVANTA_TEST_MAIN(TestFiles)
#include "tst_files.moc"
