// The module metadata the updater script prints, read by the update engine
// as it reads it in a module check (the later commands go to a shell that
// only records them).
#include "FuzzSupport.h"
#include "core/AppConfig.h"
#include "core/KR_Updater.h"
#include "platform/Platform.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// A shell that records nothing but being busy: execute marks it running, and finish emits
// completed with the given code and output, as the end of a command would.
class QuietShell final : public orv::AsyncShell {
public:
    void execute(const orv::ShellCommand&) override { m_running = true; }
    bool isRunning() const override { return m_running; }
    qint64 processId() const override { return 0; }
    void close() override { m_running = false; }
    void finish(int code, const QString& output)
    {
        m_running = false;
        emit completed(code, output);
    }

private:
    bool m_running = false;
};

// The configuration, a support folder and one update engine, made once for the whole run. The
// factory set here makes every shell the engine asks for a QuietShell, which the cast in the test
// relies on.
struct World {
    World()
    {
        app.Configure();
        app.DaemonBinaryName = QStringLiteral("korveld");
        // A fresh temporary folder, so the emptiness check after each input sees only what a check
        // wrote.
        app.WorkingMacDir = support.path();
        orv::Platform::setAsyncShellFactory([] { return std::make_unique<QuietShell>(); });
        engine.setProxySource([] { return orv::Options(); });
        // Default proxy options and a fixed engine version text, so each input meets the same
        // surroundings.
        engine.setEngineVersionSource([] { return QStringLiteral("korveld 0.2.9"); });
    }
    orv::AppConfig app;
    QTemporaryDir support;
    orv::KR_Updater engine;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    orvfuzz::makeApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once and never deleted, so the engine lives across inputs; ResetUpdateProcess ends each
    // input's check before the next.
    static World* world = new World;
    orv::KR_Updater& engine = world->engine;
    engine.StartUpdateCheck();
    engine.CheckUpdate_Modules();
    auto* shell = static_cast<QuietShell*>(engine.UpdaterShell());
    if (!shell)
        orvfuzz::fail("no shell for the module check");
    // Finishing with code 0 hands the fuzz input, with its line ends made CR, to the engine as the
    // module check's output.
    shell->finish(0, orvfuzz::output(data, size));
    for (const QString& name : engine.ModulesArray_module_name()) {
        if (!orv::KR_Updater::isAcceptableModuleName(name))
            orvfuzz::fail("a module name taken that is not acceptable", name);
    }
    engine.ResetUpdateProcess();
    // Nothing is written by a check.
    if (!QDir(world->support.path()).isEmpty())
        orvfuzz::fail("the module check wrote into the support folder");
    return 0;
}
