#pragma once
// Test entry point: every test program runs with its own private HOME and
// XDG folders, so nothing a test does reaches the user's real files.
#if ORVANTA_TEST_WITHOUT_WIDGETS
#include <QGuiApplication>
#else
#include <QApplication>
#endif
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

namespace orvtest {

// Points HOME and the XDG folders into a fresh temporary folder. Call before
// the QApplication is created. The folder is removed when the program ends.
inline QTemporaryDir& privateHome()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvanta-test-XXXXXX"));
    static bool done = false;
    if (!done) {
        done = true;
        const QByteArray root = dir.path().toUtf8();
        for (const char* sub : {"config", "data", "cache", "state", "runtime"})
            QDir().mkpath(dir.path() + QLatin1Char('/') + QLatin1String(sub));
        ::setenv("HOME", root.constData(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
        ::setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
        ::setenv("XDG_STATE_HOME", (root + "/state").constData(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
        QFile::setPermissions(dir.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ::setenv("XDG_CONFIG_DIRS", (root + "/config").constData(), 1);
        ::setenv("XDG_DATA_DIRS", (root + "/data").constData(), 1);
        if (!std::getenv("QT_QPA_PLATFORM"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    return dir;
}

} // namespace orvtest

// The tests of the layers below the windows run without Qt Widgets.
#if ORVANTA_TEST_WITHOUT_WIDGETS
using OrvantaTestApplication = QGuiApplication;
#else
using OrvantaTestApplication = QApplication;
#endif

#define ORVANTA_TEST_MAIN(TestObject)                                                                                  \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        orvtest::privateHome();                                                                                        \
        OrvantaTestApplication app(argc, argv);                                                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
