#include "platform/WarmUp.h"

#include <system_error>

#if ORVANTA_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif
#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#endif

namespace orv {

WarmUpThread::WarmUpThread(const std::function<void()>& work)
{
    try {
        m_thread = std::thread(work);
    } catch (const std::system_error&) {
    }
}

WarmUpThread::~WarmUpThread()
{
    wait();
}

void WarmUpThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void readFontConfiguration()
{
#if ORVANTA_HAVE_FONTCONFIG
    FcInit();
#endif
}

void connectSessionBus()
{
#if defined(Q_OS_LINUX)
    (void)QDBusConnection::sessionBus().isConnected();
#endif
}

} // namespace orv
