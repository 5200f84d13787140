// The application's start-up tells the user why the packaged engine could not
// be installed.
#include "app/App.h"
#include "core/SupportFolder.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "support/Fakes.h"
#include "support/TestArchive.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace orv;

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

private slots:
    void startUpShowsTheFailure()
    {
        QVERIFY(m_root.isValid());
        const QString data = m_root.path() + QStringLiteral("/data");
        const QString config = m_root.path() + QStringLiteral("/config");
        const QString bin = m_root.path() + QStringLiteral("/bin");
        QDir().mkpath(data);
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        Paths::setExecutableDirOverride(bin);
        writeFile(config + QStringLiteral("/Preferenze Orvanta 2"), "");
        // The packaged engine's daemon cannot be run.
        writeFile(bin + QStringLiteral("/korvel_engine_osx.tar.gz"),
                  orvtest::makeArchive({{'f', "korveld", "#!/bin/sh\necho korveld 9.9.9\n", 0644}}, {}));

        auto* dialogs = new orvtest::FakeDialogs;
        Platform::setDialogs(std::unique_ptr<Dialogs>(dialogs));
        Platform::setTrayFactory([] { return std::make_unique<orvtest::FakeTrayItem>(); });
        {
            OrvantaApp app;
            app.Event_Open();
            app.Event_Close();
        }
        const QStringList messages = dialogs->messages;
        Platform::reset();
        QCOMPARE(messages, QStringList{startupEngineFailureText(
                               false, QStringLiteral("The archive's daemon \"korveld\" is not executable."))});
        QVERIFY(!QFileInfo::exists(data + QStringLiteral("/Orvanta/korveld")));
    }
};

ORVANTA_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
