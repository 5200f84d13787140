/*
 * Installs fakes in place of the platform services, then builds the application object in a
 * private support folder. It keeps a raw pointer to each fake while the platform owns it. The
 * constructor must run before any window opens. The destructor closes the window, deletes the
 * preferences and resets the platform and the quit request, so each test starts from the same
 * state.
 */
#include "support/WindowFixture.h"
#include "support/Control.h"

#include "gui/WindowUpdate.h"
#include "platform/Timer.h"

#include <QFile>
#include <QtTest>

#include <csignal>

namespace orvtest {

WindowFixture::WindowFixture()
{
    auto s = std::make_unique<FakeShell>();
    shell = s.get();
    // The same name is set as DaemonBinaryName below, so the application's calls of its daemon get
    // this status 0 answer.
    shell->answer(QStringLiteral("korveld"), 0, QStringLiteral("korveld 0.2.9\r"));
    orv::Platform::setShell(std::move(s));
    auto d = std::make_unique<FakeDialogs>();
    dialogs = d.get();
    orv::Platform::setDialogs(std::move(d));
    auto k = std::make_unique<FakeSecretStore>();
    secrets = k.get();
    orv::Platform::setSecrets(std::move(k));
    auto dk = std::make_unique<FakeDock>();
    dock = dk.get();
    orv::Platform::setDock(std::move(dk));
    auto r = std::make_unique<FakeRevealer>();
    revealer = r.get();
    orv::Platform::setRevealer(std::move(r));
    auto pt = std::make_unique<FakeProcessTable>();
    processes = pt.get();
    orv::Platform::setProcesses(std::move(pt));
    auto l = std::make_unique<FakeLauncher>();
    launcher = l.get();
    launcher->table = processes;
    orv::Platform::setLauncher(std::move(l));
    orv::Platform::setAsyncShellFactory([] { return std::make_unique<FakeAsyncShell>(); });

    app.Configure();
    app.DaemonBinaryName = QStringLiteral("korveld");
    app.WorkingMacDir = support.path();
    app.setDisableDonationWindow(true);
    m_tray = std::make_unique<FakeTrayItem>();
    // m_tray keeps the ownership, since StatusItem gets only the raw pointer; the cast holds
    // because it was just made a FakeTrayItem.
    tray = static_cast<FakeTrayItem*>(m_tray.get());
    app.StatusItem = m_tray.get();
    // A preferences file left by an earlier test would change what the window reads when it opens.
    QFile::remove(preferencesPath());
}

WindowFixture::~WindowFixture()
{
    closeQuietly();
    QFile::remove(preferencesPath());
    orv::Platform::reset();
    orv::WindowCtrl::resetQuitRequest();
}

orv::WindowCtrl* WindowFixture::open()
{
    orv::WindowCtrl* w = openUndrawn();
    if (w)
        app.finishOpening();
    // A keyring that answers at once: its answer has come.
    if (secrets && !secrets->holdReads)
        secrets->answerReads();
    return w;
}

orv::WindowCtrl* WindowFixture::openUndrawn()
{
    closeQuietly();
    return orv::WindowCtrl::instance();
}

orv::WindowCtrl* WindowFixture::openQuiet()
{
    orv::WindowCtrl* w = open();
    orv::controlNamed<orv::ModeTimer>(w, "TimerControllo")->fire();
    orv::controlNamed<orv::ModeTimer>(w, "TimerControllo")->setMode(orv::ModeTimer::Mode::Off);
    return w;
}

void WindowFixture::closeQuietly()
{
    if (orv::WindowCtrl* w = orv::WindowCtrl::existing()) {
        const bool reopen = app.reopenWindow();
        // The old value comes back after the close, so a test's own reopen setting is kept.
        app.setReopenWindow(true); // a close that neither writes nor quits
        w->close();
        app.setReopenWindow(reopen);
        // Runs the posted deferred deletions now, so the closed window is gone before the next one
        // opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

orv::WindowCtrl* WindowFixture::reopenAfterEngineUpdate()
{
    // Rejects every modal dialog; only the update window also asks for the reopening.
    dialogs->onModal = [](QDialog& dialog) {
        if (qobject_cast<orv::WindowUpdate*>(&dialog))
            orv::App().setReopenWindow(true);
        return int(QDialog::Rejected);
    };
    app.CheckUpdate();
    // The old window's deferred deletion runs here, before mainWindow() is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return app.mainWindow();
}

QString WindowFixture::preferencesPath() const
{
    return app.preferencesFilePath();
}

void WindowFixture::writePreferences(const QByteArray& content) const
{
    QFile f(preferencesPath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

QByteArray WindowFixture::readPreferences() const
{
    QFile f(preferencesPath());
    // An absent or unreadable file reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

WindowDaemonReaper::~WindowDaemonReaper()
{
    if (!window)
        return;
    // Only pids above 1: kill with 0 or a negative pid signals a process group or every process,
    // and 1 is init.
    if (const qint64 pid = window->GetPID(); pid > 1)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace orvtest
