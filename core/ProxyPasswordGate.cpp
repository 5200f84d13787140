#include "core/ProxyPasswordGate.h"

#include "platform/Text.h"

#include <QPointer>
#include <utility>

namespace orv {

ProxyPasswordGate::ProxyPasswordGate(std::function<Options()> options, std::function<bool()> quitAsked, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_quitAsked(std::move(quitAsked))
{}

void ProxyPasswordGate::setRelease(Waiter waiter, std::function<void()> release)
{
    (waiter == Waiter::Start ? m_releaseStart : m_releaseUpdateCheck) = std::move(release);
}

bool ProxyPasswordGate::passwordAwaited(const Options& options) const
{
    return options.useProxy && options.proxyAuth && m_passwordToCome && options.proxyPassword.isEmpty();
}

bool ProxyPasswordGate::passwordAwaited() const
{
    return m_passwordToCome && passwordAwaited(m_options ? m_options() : Options());
}

bool ProxyPasswordGate::updateCheckMayRun()
{
    // The check goes through the proxy with its password: it waits for the
    // keyring's answer.
    m_updateCheckHeld = passwordAwaited();
    return !m_updateCheckHeld;
}

void ProxyPasswordGate::windowClosing()
{
    m_closing = true;
    m_startHeld = false;
    m_updateCheckHeld = false;
}

void ProxyPasswordGate::reset()
{
    m_passwordToCome = false;
    m_closing = false;
    m_startHeld = false;
    m_updateCheckHeld = false;
}

void ProxyPasswordGate::answered(bool readFailed, const std::function<void()>& takeAnswer)
{
    // A start or an update check waits for this answer: without it they use
    // the proxy without its password, which the user must hear.
    const bool awaited = passwordAwaited();
    m_passwordToCome = false;
    if (takeAnswer)
        takeAnswer();
    if (awaited && readFailed) {
        QPointer<ProxyPasswordGate> alive(this);
        emit tell(Bi("The proxy password could not be read from the system keyring: until you type it again in the "
                     "options of the korveld service, the proxy is used without it.",
                     "Impossibile leggere la password del proxy dal portachiavi di sistema: finché non la digiti di "
                     "nuovo nelle opzioni del servizio korveld, il proxy viene usato senza password."),
                  MessageBoxRequest::Icon::Warning);
        // A quit asked while the message was shown has closed the window.
        if (!alive || m_closing)
            return;
    }
    const bool start = std::exchange(m_startHeld, false);
    const bool updateCheck = std::exchange(m_updateCheckHeld, false);
    // Nothing starts once a quit has been asked or while the window closes.
    if (m_closing || (m_quitAsked && m_quitAsked()))
        return;
    if (updateCheck && m_options && m_options().updateNotification && m_releaseUpdateCheck)
        m_releaseUpdateCheck();
    if (start && m_releaseStart)
        m_releaseStart();
}

} // namespace orv
