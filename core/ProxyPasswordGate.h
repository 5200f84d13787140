#pragma once
// The wait for the proxy password from the keyring. While the options use the
// proxy with authentication, the password field is empty and the keyring's
// answer is still to come, what goes through the proxy with the password
// waits: the daemon's start (the password goes on its command line) and the
// background update check. Each is held, one at most, until the keyring has
// answered; then it runs, unless a quit was asked or the main window is
// closing. The application object owns the one gate of the run; the
// supervisor holds its starts here, the main window its update check.
#include "core/Options.h"
#include "platform/Dialogs.h"

#include <QObject>
#include <functional>

namespace orv {

class ProxyPasswordGate : public QObject {
    Q_OBJECT
public:
    // What waits for the password.
    enum class Waiter { Start, UpdateCheck };

    // `options`: the options as they stand now; `quitAsked`: true once the
    // application has been asked to quit.
    ProxyPasswordGate(std::function<Options()> options, std::function<bool()> quitAsked, QObject* parent = nullptr);

    // What runs when a held waiter is let go by the keyring's answer: the
    // start only when no daemon runs by then, the update check only while its
    // option is on.
    void setRelease(Waiter waiter, std::function<void()> release);

    // The keyring's answer is to fill the proxy password field: it was (or
    // will be) asked for, and nothing settled the password meanwhile.
    void setPasswordToCome(bool toCome) { m_passwordToCome = toCome; }
    // True while the proxy, with authentication, is on, its password is still
    // to come from the keyring and the field is empty.
    bool passwordAwaited() const;
    bool passwordAwaited(const Options& options) const;

    // Holds `waiter` until the answer comes.
    void hold(Waiter waiter) { held(waiter) = true; }
    // The background update check was switched on: true when it may run now;
    // while the password is awaited it is held (false) until the answer comes.
    bool updateCheckMayRun();
    // A held waiter no longer waits (the update check switched off).
    void drop(Waiter waiter) { held(waiter) = false; }
    bool holds(Waiter waiter) const { return waiter == Waiter::Start ? m_startHeld : m_updateCheckHeld; }

    // The main window closes: what waited is dropped, and nothing of it runs
    // when the answer comes; a close taken back lifts that. A new main window
    // begins with nothing awaited and nothing held.
    void windowClosing();
    void closeCancelled() { m_closing = false; }
    void reset();

    // The keyring has answered: `takeAnswer` fills the field (the reader's
    // part); a failed read is told when something waited for it; then what
    // was held runs, unless a quit was asked or the window is closing: the
    // update check first, then the start.
    void answered(bool readFailed, const std::function<void()>& takeAnswer = {});

signals:
    // A message for the user, to be shown modally before the call returns.
    void tell(const QString& text, MessageBoxRequest::Icon kind);

private:
    bool& held(Waiter waiter) { return waiter == Waiter::Start ? m_startHeld : m_updateCheckHeld; }

    std::function<Options()> m_options;
    std::function<bool()> m_quitAsked;
    std::function<void()> m_releaseStart;
    std::function<void()> m_releaseUpdateCheck;
    bool m_passwordToCome = false;
    bool m_closing = false;
    bool m_startHeld = false;
    bool m_updateCheckHeld = false;
};

} // namespace orv
