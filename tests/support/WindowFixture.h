#pragma once
// Builds the application object and a main window against fakes, in a private
// support folder, so window-level tests need no real daemon or desktop.
#include "app/App.h"
#include "gui/WindowCtrl.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "support/Fakes.h"

#include <QPointer>
#include <QTemporaryDir>
#include <memory>

namespace orvtest {

class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();

    // Opens a main window (running its Open event) and finishes the opening
    // as its first drawing does; closes any earlier one first. The fake
    // keyring's answers have come, unless it holds them.
    orv::WindowCtrl* open();
    // The same, the window not drawn yet: the opening's last part not done.
    orv::WindowCtrl* openUndrawn();
    // Opens a main window, runs its first tick (the stopped display) and stops
    // its timer, so that only the test ticks it.
    orv::WindowCtrl* openQuiet();
    // Closes the window without quitting and without writing the preferences.
    void closeQuietly();
    // Runs the update check as an engine installed by the update window ends
    // it: the update window, shown, asks for the main window's reopening and
    // is closed (every window shown later is closed as well). Returns the
    // main window opened in the old one's place, the old one deleted.
    orv::WindowCtrl* reopenAfterEngineUpdate();

    QString preferencesPath() const;
    void writePreferences(const QByteArray& content) const;
    QByteArray readPreferences() const;

    orv::OrvantaApp app;
    FakeShell* shell = nullptr;
    FakeDialogs* dialogs = nullptr;
    FakeSecretStore* secrets = nullptr;
    FakeTrayItem* tray = nullptr;
    FakeDock* dock = nullptr;
    FakeRevealer* revealer = nullptr;
    FakeProcessTable* processes = nullptr;
    FakeLauncher* launcher = nullptr;
    QTemporaryDir support;

private:
    std::unique_ptr<orv::TrayItem> m_tray;
};

// Kills the daemon the window finds when it goes out of scope, whatever
// happened in the test: no daemon a test started outlives it (nothing when
// the window is gone by then).
struct WindowDaemonReaper {
    QPointer<orv::WindowCtrl> window;
    ~WindowDaemonReaper();
};

} // namespace orvtest
