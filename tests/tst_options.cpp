// The options' table, walked row by row: every option goes through the
// preferences file and comes back, and every daemon option reaches the
// daemon's command line. A new row is tested here without a new list.
#include "core/DaemonControl.h"
#include "core/Options.h"
#include "core/PreferencesFormat.h"
#include "support/TestMain.h"

using namespace orv;

namespace {

// The options a file without entries opens with.
Preferences defaults()
{
    return readPreferences(QString());
}

// The keys of the options whose values differ, for a readable failure.
QStringList differing(const Options& a, const Options& b)
{
    QStringList keys;
    for (const OptionRow& row : optionTable()) {
        if ((row.flag && a.*row.flag != b.*row.flag) || (row.text && a.*row.text != b.*row.text))
            keys << QString::fromLatin1(row.key);
    }
    return keys;
}

// A text no option holds by default, with the file's own characters in it.
QString distinctValue(const OptionRow& row)
{
    // The log format's value is its menu row's tag.
    if (row.text == &Options::logFormat)
        return QStringLiteral("-v");
    return QStringLiteral("v %1 =>%%").arg(QString::fromLatin1(row.key));
}

// `options` with the option of `row` set to a value other than its default,
// and the flags it depends on ticked.
Options withOptionSet(Options options, const OptionRow& row)
{
    for (const OptionRow* above = row.under ? optionRow(QString::fromLatin1(row.under)) : nullptr; above;
         above = above->under ? optionRow(QString::fromLatin1(above->under)) : nullptr)
        options.*above->flag = true;
    if (row.flag)
        options.*row.flag = row.kind == OptionKind::TextWithDefault || !(defaults().*row.flag);
    if (row.text)
        options.*row.text = distinctValue(row);
    return options;
}

// The options with every daemon option set but those that replace the
// others (and what lies under them).
Options everyOtherDaemonOptionSet()
{
    Options o = defaults();
    for (const OptionRow& row : optionTable()) {
        const OptionRow* above = row.under ? optionRow(QString::fromLatin1(row.under)) : nullptr;
        if (row.section == OptionSection::Daemon && !row.replacesOthers && !(above && above->replacesOthers))
            o = withOptionSet(o, row);
    }
    return o;
}

void addRowPerOption(bool (*wanted)(const OptionRow&))
{
    QTest::addColumn<QString>("key");
    for (const OptionRow& row : optionTable()) {
        if (wanted(row))
            QTest::newRow(row.key) << QString::fromLatin1(row.key);
    }
}

} // namespace

class TestOptions : public QObject {
    Q_OBJECT
private slots:
    // The table itself: one row a key, each with its value, each control named
    // once, each dependency on a flag of the table.
    void tableWellFormed()
    {
        QSet<QString> keys, controls;
        for (const OptionRow& row : optionTable()) {
            const QString key = QString::fromLatin1(row.key);
            QVERIFY2(!keys.contains(key), row.key);
            keys << key;
            QVERIFY2(row.control, row.key);
            for (const char* name : {row.control, row.box, row.companion, row.label}) {
                if (!name)
                    continue;
                QVERIFY2(!controls.contains(QString::fromLatin1(name)), name);
                controls << QString::fromLatin1(name);
            }
            switch (row.kind) {
            case OptionKind::Flag:
            case OptionKind::InvertedFlag: QVERIFY2(row.flag && !row.text && !row.box, row.key); break;
            case OptionKind::Text: QVERIFY2(row.text && !row.flag && !row.box, row.key); break;
            case OptionKind::TextWithDefault:
                QVERIFY2(row.flag && row.text && row.box && row.defaultText, row.key);
                break;
            }
            if (row.under) {
                const OptionRow* above = optionRow(QString::fromLatin1(row.under));
                QVERIFY2(above && above->kind == OptionKind::Flag, row.key);
            }
            // Every daemon option is locked while the daemon runs: it is read
            // when the daemon starts, and a change would not reach it.
            QCOMPARE(row.lockedWhileRunning, row.section == OptionSection::Daemon);
        }
    }

    // Every option set to a value other than its default is written to its
    // own entry and read back as it was, the others staying as they were.
    void everyOptionThroughTheFile_data()
    {
        addRowPerOption([](const OptionRow&) { return true; });
    }
    void everyOptionThroughTheFile()
    {
        QFETCH(QString, key);
        const OptionRow& row = *optionRow(key);
        Preferences value = defaults();
        static_cast<Options&>(value) = withOptionSet(value, row);
        const QByteArray bytes = writePreferences(value);
        QCOMPARE(bytes.count(QByteArray("\n<" + QByteArray(row.key) + '=')), 1);
        QVERIFY(bytes != writePreferences(defaults()));
        const Preferences back = readPreferences(QString::fromUtf8(bytes));
        QVERIFY2(back == value, qPrintable(differing(back, value).join(QLatin1Char(' '))));
    }

    // Every daemon option reaches the command line: set, it changes the
    // arguments, and a text of its own is one of them or part of one.
    void everyDaemonOptionOnTheCommandLine_data()
    {
        addRowPerOption([](const OptionRow& row) { return row.section == OptionSection::Daemon; });
    }
    void everyDaemonOptionOnTheCommandLine()
    {
        QFETCH(QString, key);
        const OptionRow& row = *optionRow(key);
        const Options set = withOptionSet(everyOtherDaemonOptionSet(), row);
        // The same with only this option back to its default.
        Options unset = set;
        const Options plain = defaults();
        if (row.flag)
            unset.*row.flag = plain.*row.flag;
        if (row.text)
            unset.*row.text = plain.*row.text;
        const QStringList arguments = buildDaemonArguments(set);
        QVERIFY2(arguments != buildDaemonArguments(unset), qPrintable(arguments.join(QLatin1Char(' '))));
        if (row.text && row.text != &Options::logFormat) {
            const QString value = set.*row.text;
            QVERIFY2(std::any_of(arguments.begin(), arguments.end(),
                                 [&value](const QString& a) { return a.contains(value) || value.contains(a); }),
                     qPrintable(arguments.join(QLatin1Char(' '))));
        }
    }

    // Ticked, an option that replaces the others is the whole command line,
    // whatever else is set.
    void replacingOptionAlone()
    {
        for (const OptionRow& row : optionTable()) {
            if (!row.replacesOthers)
                continue;
            Options o = everyOtherDaemonOptionSet();
            o.*optionsUnder(row).constFirst()->text = QStringLiteral("-x 1");
            o.*row.flag = true;
            QCOMPARE(buildDaemonArguments(o), (QStringList{"-x", "1"}));
            o.*row.flag = false;
            QVERIFY(buildDaemonArguments(o) != row.arguments(o));
        }
    }
};

ORVANTA_TEST_MAIN(TestOptions)
#include "tst_options.moc"
