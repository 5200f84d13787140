// Version comparison, the system-version probe and the key-and-value reader.
#include "core/AppConfig.h"
#include "core/KR_Updater.h"
#include "core/SystemVersion.h"
#include "core/Versions.h"
#include "platform/Platform.h"
#include "support/Fakes.h"
#include "support/TestMain.h"

using namespace orv;

// Data-driven QtTest suite: each slot ending in _data builds a table of named rows, and the slot
// of the same name runs once per row, reading the columns with QFETCH by the names given to
// addColumn.
class TestVersions : public QObject {
    Q_OBJECT
private slots:
    void compare_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("newer3");
        QTest::addColumn<bool>("newer4");
        // Row tags read "a vs b", with "(empty)" standing in for an empty string so the two
        // empty-input rows stay readable.
        auto row = [](const char* a, const char* b, bool r3, bool r4) {
            QTest::addRow("%s vs %s", a[0] ? a : "(empty)", b[0] ? b : "(empty)")
                << QString::fromLatin1(a) << QString::fromLatin1(b) << r3 << r4;
        };
        row("0.2.9", "0.2.10", true, true);
        row("0.2.10", "0.2.9", false, false);
        row("0.2.9", "0.2.9", false, false);
        row("0.3.0", "0.2.9", false, false);
        row("1.0.0", "0.9.9", false, false);
        // A missing third field counts as 0: 0.2 equals 0.2.0 but is older than 0.2.1.
        row("0.2", "0.2.0", false, false);
        row("0.2", "0.2.1", true, true);
        row("", "0.0.1", true, true);
        row("", "", false, false);
        // The dash suffix acts as a fourth level: only the four-level check sees 0.2.9-1 as newer
        // than 0.2.9.
        row("0.2.9", "0.2.9-1", false, true);
        // Suffixes compare as numbers, so 10 beats 2 where text order would not.
        row("0.2.9-2", "0.2.9-10", false, true);
        row("0.2.9-1", "0.2.10", true, true);
        row("0.2.9-1", "0.2.9", false, false);
        // The rows expect the non-numeric suffix rc1 to rank below 1.
        row("0.2.9-rc1", "0.2.9-1", false, true);
        row("1.2.3.4", "1.2.3.9", false, false);
        // The rows expect fields that are not plain numbers to rank low: 0.2.x is older than
        // 0.2.1, and r2.0.0 is older than 0.5.0.
        row("0.2.x", "0.2.1", true, true);
        row("r2.0.0", "0.5.0", true, true);
        row("korveld 1.0.0", "0.0.1", true, true); // a leading word reads as 0.0.0
        row("0.2.9\r", "0.2.10\r", true, true);    // a version word keeps its line end
    }
    void compare()
    {
        QFETCH(QString, current);
        QFETCH(QString, candidate);
        QFETCH(bool, newer3);
        QFETCH(bool, newer4);
        QCOMPARE(CheckNewVersion_3Level(current, candidate), newer3);
        QCOMPARE(CheckNewVersion_4Level(current, candidate), newer4);
    }

    // The expected word is the text after the first blank, up to the next blank or the end, with a
    // trailing CR left in it.
    void versionWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        QTest::newRow("plain") << "korveld 0.2.9"
                               << "0.2.9";
        QTest::newRow("line end kept") << "korveld 0.2.9\r"
                                       << "0.2.9\r";
        QTest::newRow("third word") << "korveld 0.2.9 (osx)"
                                    << "0.2.9";
        QTest::newRow("no blank") << "korveld"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void versionWord()
    {
        QFETCH(QString, text);
        QFETCH(QString, word);
        QCOMPARE(orv::versionWord(text), word);
    }

    void metadataReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("first line") << "module_name: foo\rversion: 1"
                                    << "module_name"
                                    << "foo";
        QTest::newRow("later line, trimmed") << "a: 1\rversion:   2.0 \r"
                                             << "version"
                                             << "2.0";
        QTest::newRow("first line wins") << "k: one\rk: two"
                                         << "k"
                                         << "one";
        // Only the first colon ends the key, so the value keeps its own colons.
        QTest::newRow("value with colons") << "url: http://x:80/"
                                           << "url"
                                           << "http://x:80/";
        // An empty value after the colon yields an empty string, the same result as a missing key
        // in the next row.
        QTest::newRow("empty value") << "k:\rz: 1"
                                     << "k"
                                     << "";
        QTest::newRow("missing") << "a: 1"
                                 << "b"
                                 << "";
        // The key must sit right after a line break: neither xk nor a blank before k counts as k.
        QTest::newRow("only at line start") << "xk: 1\r k: 2"
                                            << "k"
                                            << "";
        // Only CR separates lines, so the k after an LF is part of the first line's value.
        QTest::newRow("LF is not a line break") << "a: 1\nk: 2"
                                                << "k"
                                                << "";
    }
    void metadataReader()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // A bare engine is enough, as the reader uses no timer or update state.
        KR_Updater engine;
        QCOMPARE(engine.GetModuleMetaDataValue(text, key), value);
    }

    // Each row feeds sw_vers a result and names the daemon binary expected: only a 10.2 version
    // with a third field selects korveld-osx10.2, and anything else keeps korveld.
    void probe_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("daemon");
        const QString head = QStringLiteral("ProductName:\tMac OS X\r");
        QTest::newRow("10.2.8") << 0 << head + "ProductVersion:\t10.2.8\rBuildVersion:\t6R73\r"
                                << "korveld-osx10.2";
        QTest::newRow("10.2 without third field") << 0 << head + "ProductVersion:\t10.2\r"
                                                  << "korveld";
        QTest::newRow("10.3.9") << 0 << head + "ProductVersion:\t10.3.9\r"
                                << "korveld";
        QTest::newRow("10.4.11") << 0 << head + "ProductVersion:\t10.4.11\r"
                                 << "korveld";
        QTest::newRow("10.12.6") << 0 << head + "ProductVersion:\t10.12.6\r"
                                 << "korveld";
        QTest::newRow("blanks after colon") << 0 << head + "ProductVersion:    10.2.3\r"
                                            << "korveld-osx10.2";
        // The version line may be the very first line, with no CR before it, but it must start a
        // line, as the next row shows.
        QTest::newRow("first line") << 0 << QStringLiteral("ProductVersion: 10.2.1") << "korveld-osx10.2";
        QTest::newRow("not at a line start") << 0 << QStringLiteral("Name: x ProductVersion: 10.2.1") << "korveld";
        // A non-zero exit code makes the output count for nothing, even when it names 10.2.
        QTest::newRow("failing probe") << 1 << head + "ProductVersion:\t10.2.8\r"
                                       << "korveld";
        QTest::newRow("probe missing") << 127 << QString() << "korveld";
        QTest::newRow("no version line") << 0 << head << "korveld";
    }
    void probe()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, daemon);
        // The fake answers sw_vers with the row's exit code and output and records the commands it
        // is asked to run.
        auto shell = std::make_unique<orvtest::FakeShell>();
        shell->answer(QStringLiteral("sw_vers"), exitCode, output);
        // The raw pointer is taken before the move, since afterwards Platform owns the fake and
        // shell is empty.
        auto* raw = shell.get();
        Platform::setShell(std::move(shell));
        AppConfig app;
        ProbeSystemVersion(app);
        QCOMPARE(app.DaemonBinaryName, daemon);
        // The probe must run sw_vers exactly once, whatever the answer.
        QCOMPARE(raw->commands.size(), 1);
        QCOMPARE(raw->commands.first().program, QStringLiteral("sw_vers"));
        // Undoes setShell so later tests do not talk to this fake.
        Platform::reset();
    }

    // Configure must fill in the name, the version and the update URLs, and the engine's check and
    // download URLs must be equal.
    void configuration()
    {
        AppConfig app;
        app.Configure();
        QCOMPARE(app.AppName, QStringLiteral("Orvanta"));
        QCOMPARE(app.AppVersion, QStringLiteral("2.5"));
        QVERIFY(app.AppVersionCheckURL.startsWith(QLatin1String("https://")));
        QVERIFY(
            app.AppVersionCheckURL.endsWith(QLatin1String("/orvanta/online_update/version_2.1/Orvanta_version.txt")));
        QVERIFY(app.EngineVersionCheckURL.endsWith(QLatin1String("/orvanta/online_update/version_2.1/")));
        QCOMPARE(app.EngineVersionDownloadURL, app.EngineVersionCheckURL);
        QCOMPARE(app.ModulesVersionCheckCommand, QStringLiteral("-e updater.lua php"));
        // The expected URL percent-encodes +, @, - and spaces with lowercase hex, and a false
        // third argument gives lc=EN.
        QCOMPARE(buildDonationURL(QStringLiteral("pay.example"), QStringLiteral("a.b+c@x.example"), false),
                 QStringLiteral("https://pay.example/cgi-bin/webscr?cmd=_xclick&business=a.b%2bc%40x.example"
                                "&item_name=Orvanta&item_number=1&page_style=Orvanta&no_shipping=1"
                                "&cn=Commento%20su%20Orvanta&tax=0&currency_code=EUR&lc=EN&bn=PP%2dDonationsBF"
                                "&charset=UTF%2d8"));
        // A true third argument switches the language to lc=IT.
        QVERIFY(buildDonationURL(QStringLiteral("h"), QStringLiteral("r"), true).contains(QLatin1String("&lc=IT&")));
    }
};

ORVANTA_TEST_MAIN(TestVersions)
#include "tst_versions.moc"
