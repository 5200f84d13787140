// The preferences file's format, without a window: one entry's reader, the
// preferences as a value, and the file's bytes written from it and read back.
#include "core/Options.h"
#include "core/PreferencesFormat.h"
#include "support/TestMain.h"

using namespace orv;

Q_DECLARE_METATYPE(orv::Preferences)

namespace {

// The preferences a missing or empty file gives: the reader's defaults.
Preferences defaults()
{
    return readPreferences(QString());
}

// The values the program's design gives its options: the fields' defaults,
// and the update check on. Every other option is off or empty by design. A
// new option adds its line here only when the design gives it a value of its
// own.
const QHash<QString, QString> kDesignValues{
    {PrefKey::DisableAutoUpdateCheck, QStringLiteral("on")},
    {PrefKey::Address, QStringLiteral("0.0.0.0")},
    {PrefKey::Port, QStringLiteral("2000")},
    {PrefKey::UserAgent, QStringLiteral("(a random browser)")},
    {PrefKey::MaxConnections, QStringLiteral("5")},
};

// The line of a file's bytes that holds the entry of key; empty when none
// does, and a failure when more than one does.
QByteArray lineOf(const QByteArray& file, const char* key)
{
    const QByteArray start = QByteArray("<") + key + '=';
    QByteArray found;
    for (const QByteArray& line : file.split('\n')) {
        if (!line.startsWith(start))
            continue;
        if (!found.isEmpty())
            qFatal("the entry %s stands twice", key);
        found = line;
    }
    return found;
}

// The value as one comparable text, for a readable failure.
QString describe(const Preferences& p)
{
    auto b = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    return QStringList{QString::number(p.x),
                       QString::number(p.y),
                       b(p.autoStart) + b(p.autoCloseApp) + b(p.autoStop) + b(p.crashSafe) + b(p.hideWindow)
                           + b(p.statusMenu) + b(p.updateNotification) + b(p.disableDonationWindow),
                       p.address,
                       p.port,
                       p.userAgent,
                       p.maxConnections,
                       b(p.useLog) + p.logFormat,
                       b(p.useProxy) + p.proxyAddress + QLatin1Char(':') + p.proxyPort,
                       b(p.proxyAuth) + p.proxyUsername + QLatin1Char('/') + p.proxyPassword,
                       b(p.useCustomParam) + p.customParam}
        .join(QLatin1Char('|'));
}

} // namespace

class TestPreferencesFormat : public QObject {
    Q_OBJECT
private slots:
    void getParam_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "<Port=2100>"
                               << "Port"
                               << "2100";
        QTest::newRow("not inside a longer key") << "<ProxyPort=8080>"
                                                 << "Port"
                                                 << "";
        QTest::newRow("first occurrence wins") << "<Port=1>\n<Port=2>"
                                               << "Port"
                                               << "1";
        QTest::newRow("several on a line") << "<A=1><Port=3><B=2>"
                                           << "Port"
                                           << "3";
        QTest::newRow("value ends at =") << "<CustomParam=-b=x>"
                                         << "CustomParam"
                                         << "-b";
        QTest::newRow("percent codes read as written") << "<CustomParam=a%3Db%3Ec%25d%41>"
                                                       << "CustomParam"
                                                       << "a%3Db%3Ec%25d%41";
        QTest::newRow("escaped form comes back whole") << "<CustomParam=a%3Db%3Ec%25d%41=%>"
                                                       << "CustomParam"
                                                       << "a=b>c%d%41";
        QTest::newRow("a second = with more than the mark") << "<CustomParam=a%3Db=%x>"
                                                            << "CustomParam"
                                                            << "a%3Db";
        QTest::newRow("empty") << "<Port=>"
                               << "Port"
                               << "";
        QTest::newRow("missing") << "<X=1>"
                                 << "Port"
                                 << "";
        QTest::newRow("cut short") << "<Port=21\n<X=1"
                                   << "Port"
                                   << "21";
    }
    void getParam()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(GetParam(text, key), value);
    }

    // Each entry read by its key alone, into the value as the file holds it.
    void read_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << ""
                                 << "0|0|00000010|0.0.0.0|2000|(a random browser)|5|0|0:|0/|0";
        QTest::newRow("markers only")
            << "<Orvanta section>\n</Orvanta section>\n<korveld section>\n</korveld section>\n"
            << "0|0|00000010|0.0.0.0|2000|(a random browser)|5|0|0:|0/|0";
        QTest::newRow("flags: only 1 is on")
            << "<AutoStart=1><AutoCloseApp=yes><AutoStop=1><CrashSafe=true><HideWin=1><MenuBar=01>"
               "<DisableAutoUpdateCheck=1><DisableDonationWindow=1><UseLog=1><UseProxy=0><ProxyAuth=1>"
               "<UseCustomParam= 1>"
            << "0|0|10101001|0.0.0.0|2000|(a random browser)|5|1|0:|1/|0";
        QTest::newRow("update notification on unless 1") << "<DisableAutoUpdateCheck=0>"
                                                         << "0|0|00000010|0.0.0.0|2000|(a random browser)|5|0|0:|0/|0";
        QTest::newRow("texts as they stand")
            << "<Address=10.0.0.1><Port=2100><UserAgent=Agent 5%><MaxConnections=x><LogFormat=-v>"
               "<ProxyAddress=proxy%3Dhost><ProxyPort=3128><ProxyUsername=me><ProxyPassword=p%3Ew=%>"
               "<CustomParam=-b 127.0.0.1>"
            << "0|0|00000010|10.0.0.1|2100|Agent 5%|x|0-v|0proxy%3Dhost:3128|0me/p>w|0-b 127.0.0.1";
        // An empty value of an option with a field of its own is an empty
        // field (its box checked); a missing one is the field's default.
        QTest::newRow("option values empty") << "<Address=><Port=><UserAgent=><MaxConnections=><LogFormat=>"
                                             << "0|0|00000010|||||0|0:|0/|0";
        QTest::newRow("option values set, the others missing") << "<Port=2110><UserAgent=Agent>"
                                                               << "0|0|00000010|0.0.0.0|2110|Agent|5|0|0:|0/|0";
        QTest::newRow("position: leading whole number")
            << "<Win_X= -40px><Win_Y=+30.5>"
            << "-40|30|00000010|0.0.0.0|2000|(a random browser)|5|0|0:|0/|0";
        QTest::newRow("position: no number") << "<Win_X=left><Win_Y=>"
                                             << "0|0|00000010|0.0.0.0|2000|(a random browser)|5|0|0:|0/|0";
        QTest::newRow("position: at the edge")
            << "<Win_X=1048576><Win_Y=-1048576>"
            << "1048576|-1048576|00000010|0.0.0.0|2000|(a random browser)|5|0|0:|0/|0";
        QTest::newRow("position: past the edge")
            << "<Win_X=1048577><Win_Y=-1048577>"
            << "1048576|-1048576|00000010|0.0.0.0|2000|(a random browser)|5|0|0:|0/|0";
        QTest::newRow("position: past any integer")
            << "<Win_X=99999999999999999999><Win_Y=-99999999999999999999>"
            << "1048576|-1048576|00000010|0.0.0.0|2000|(a random browser)|5|0|0:|0/|0";
    }
    void read()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(readPreferences(text)), expected);
    }

    // A missing or empty file opens every option of the table at the value
    // the design gives it, and only there: a text with a box of its own at
    // its default, its box not ticked.
    void defaultsAreTheDesignValues()
    {
        const Preferences p = defaults();
        QStringList differing;
        for (const OptionRow& row : optionTable()) {
            QString value;
            switch (row.kind) {
            case OptionKind::Flag:
            case OptionKind::InvertedFlag: value = p.*row.flag ? QStringLiteral("on") : QStringLiteral("off"); break;
            case OptionKind::Text: value = p.*row.text; break;
            case OptionKind::TextWithDefault:
                value = p.*row.text + (p.*row.flag ? QStringLiteral(" (its box ticked)") : QString());
                break;
            }
            const bool flag = row.kind == OptionKind::Flag || row.kind == OptionKind::InvertedFlag;
            const QString key = QString::fromLatin1(row.key);
            const QString design = kDesignValues.value(key, flag ? QStringLiteral("off") : QString());
            if (value != design)
                differing << key + QStringLiteral(" is ") + value + QStringLiteral(", by design ") + design;
        }
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(QStringLiteral("; "))));
        for (auto it = kDesignValues.cbegin(); it != kDesignValues.cend(); ++it)
            QVERIFY2(optionRow(it.key()), qPrintable(it.key()));
    }

    // The format's own example: the file's lines in their order, each ended
    // by a line end.
    void write()
    {
        Preferences p = defaults();
        p.x = 12;
        p.y = -34;
        p.autoStart = true;
        p.autoStop = true;
        p.port = QStringLiteral("2110");
        p.useLog = true;
        p.logFormat = QStringLiteral("-w");
        p.useProxy = true;
        p.proxyAddress = QStringLiteral("proxy.example");
        p.proxyPort = QStringLiteral("3128");
        p.disableDonationWindow = true;
        QCOMPARE(QString::fromUtf8(writePreferences(p)),
                 QStringLiteral("<Orvanta section>\n<Win_X=12>\n<Win_Y=-34>\n<AutoStart=1>\n<AutoCloseApp=0>\n"
                                "<AutoStop=1>\n<CrashSafe=0>\n<HideWin=0>\n<MenuBar=0>\n"
                                "<DisableAutoUpdateCheck=0>\n<DisableDonationWindow=1>\n</Orvanta section>\n"
                                "<korveld section>\n<Address=0.0.0.0>\n<Port=2110>\n"
                                "<UserAgent=(a random browser)>\n<MaxConnections=5>\n<UseLog=1>\n"
                                "<LogFormat=-w>\n<UseProxy=1>\n<ProxyAddress=proxy.example>\n<ProxyPort=3128>\n"
                                "<ProxyAuth=0>\n<ProxyUsername=>\n<ProxyPassword=>\n<UseCustomParam=0>\n"
                                "<CustomParam=>\n</korveld section>\n"));
        p.updateNotification = false;
        p.logFormat.clear();
        const QByteArray off = writePreferences(p);
        QVERIFY(off.contains("\n<DisableAutoUpdateCheck=1>\n"));
        QVERIFY(off.contains("\n<LogFormat=>\n"));
    }

    // A value is written as it stands unless it holds "=" or ">"; only such a
    // value takes the escaped form, and every value reads back whole.
    void valueForms_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line");
        QTest::newRow("percent sign") << "-p 50%off"
                                      << "<CustomParam=-p 50%off>";
        QTest::newRow("percent code of =") << "a%3Db"
                                           << "<CustomParam=a%3Db>";
        QTest::newRow("percent code of %") << "100%25"
                                           << "<CustomParam=100%25>";
        QTest::newRow("empty") << ""
                               << "<CustomParam=>";
        QTest::newRow("=") << "-u a=b"
                           << "<CustomParam=-u a%3Db=%>";
        QTest::newRow("> and %") << "x>y 5%"
                                 << "<CustomParam=x%3Ey 5%25=%>";
        QTest::newRow("= beside a percent code") << "k=%3D"
                                                 << "<CustomParam=k%3D%253D=%>";
        QTest::newRow("ends with the mark's characters") << "a=%"
                                                         << "<CustomParam=a%3D%25=%>";
    }
    void valueForms()
    {
        QFETCH(QString, value);
        QFETCH(QString, line);
        Preferences p = defaults();
        p.customParam = value;
        p.proxyPassword = value;
        const QByteArray bytes = writePreferences(p);
        QCOMPARE(QString::fromUtf8(lineOf(bytes, PrefKey::CustomParam)), line);
        QString passwordLine = line;
        passwordLine.replace(QLatin1String("<CustomParam="), QLatin1String("<ProxyPassword="));
        QCOMPARE(QString::fromUtf8(lineOf(bytes, PrefKey::ProxyPassword)), passwordLine);
        // Every other line is as it was, none added or split.
        QByteArray others = bytes;
        others.replace(lineOf(bytes, PrefKey::CustomParam), "<CustomParam=>");
        others.replace(lineOf(bytes, PrefKey::ProxyPassword), "<ProxyPassword=>");
        QCOMPARE(others, writePreferences(defaults()));

        const Preferences back = readPreferences(QString::fromUtf8(bytes));
        QCOMPARE(back.customParam, value);
        QCOMPARE(back.proxyPassword, value);
    }

    // An option with a field and a box of its own: the box is checked
    // exactly when the file holds a value other than the field's default,
    // the empty value included; an entry missing altogether (an older or
    // hand-made file) leaves the default, unchecked. Each such option of the
    // table, with each value.
    void valueOfAnOptionWithABox_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("entry"); // the file's text; %1 the option's default
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("value"); // %1 the option's default
        for (const OptionRow& row : optionTable()) {
            if (row.kind != OptionKind::TextWithDefault)
                continue;
            const QString key = QString::fromLatin1(row.key);
            QTest::addRow("%s empty", row.key) << key << "<" + key + "=>" << true << QString();
            QTest::addRow("%s missing", row.key) << key << QStringLiteral("<Other=1>") << false << "%1";
            QTest::addRow("%s the default", row.key) << key << "<" + key + "=%1>" << false << "%1";
            QTest::addRow("%s another value", row.key) << key << "<" + key + "=7 x>" << true << "7 x";
            QTest::addRow("%s cut short", row.key) << key << "<" + key + "=" << true << QString();
        }
    }
    void valueOfAnOptionWithABox()
    {
        QFETCH(QString, key);
        QFETCH(QString, entry);
        QFETCH(bool, checked);
        QFETCH(QString, value);
        const OptionRow* row = nullptr;
        for (const OptionRow& r : optionTable())
            if (key == QLatin1String(r.key))
                row = &r;
        QVERIFY(row);
        const QString fallback = QString::fromLatin1(row->defaultText);
        const Preferences p = readPreferences(entry.contains(QLatin1String("%1")) ? entry.arg(fallback) : entry);
        QCOMPARE(p.*row->flag, checked);
        QCOMPARE(p.*row->text, value.contains(QLatin1String("%1")) ? value.arg(fallback) : value);
    }

    // Every preference comes back from the file as it was, and a file the
    // writer made is written again byte for byte.
    void roundTrip_data()
    {
        QTest::addColumn<Preferences>("value");
        QTest::newRow("the defaults") << defaults();
        Preferences all;
        all.x = -1048576;
        all.y = 1048576;
        all.autoStart = all.autoCloseApp = all.autoStop = all.crashSafe = all.hideWindow = all.statusMenu = true;
        all.updateNotification = false;
        all.disableDonationWindow = true;
        all.useAddress = all.usePort = all.useUserAgent = all.useMaxConnections = true;
        all.address = QStringLiteral("127.0.0.1");
        all.port = QStringLiteral("2100");
        all.userAgent = QStringLiteral("Agent <5> = \"x\"");
        all.maxConnections = QStringLiteral("12");
        all.useLog = true;
        all.logFormat = QStringLiteral("-v");
        all.useProxy = all.proxyAuth = all.useCustomParam = true;
        all.proxyAddress = QStringLiteral("proxy%3Dhost");
        all.proxyPort = QStringLiteral("3128");
        all.proxyUsername = QStringLiteral("me%25");
        all.proxyPassword = QStringLiteral("p=ss>w%rd");
        all.customParam = QStringLiteral("-b 127.0.0.1 -u \"a=b>c\" -x 100%");
        QTest::newRow("every option on, the format's own characters") << all;
        Preferences unicode = defaults();
        unicode.proxyUsername = QStringLiteral("utente àèìòù");
        unicode.customParam = QStringLiteral("-u \u00e9=\u4e2d>");
        QTest::newRow("text beyond ASCII") << unicode;
        Preferences emptied = defaults();
        emptied.useAddress = emptied.usePort = emptied.useUserAgent = emptied.useMaxConnections = true;
        emptied.address = emptied.port = emptied.userAgent = emptied.maxConnections = QString();
        QTest::newRow("options checked with their fields emptied") << emptied;
    }
    void roundTrip()
    {
        QFETCH(Preferences, value);
        const QByteArray bytes = writePreferences(value);
        const Preferences back = readPreferences(QString::fromUtf8(bytes));
        QCOMPARE(describe(back), describe(value));
        QVERIFY(back == value);
        QCOMPARE(writePreferences(back), bytes);
    }
};

ORVANTA_TEST_MAIN(TestPreferencesFormat)
#include "tst_preferencesformat.moc"
